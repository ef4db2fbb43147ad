#pragma once
// The simulator's control commands: one text line each, read from the control port (see
// README.md). Parsing is pure so every form is tested from a table.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qz {

enum class ControlVerb {
  Drop,       // close every client connection now
  Refuse,     // refuse every new login (on, with an optional text) or stop doing so (off)
  Withhold,   // accept logins but leave start-up requests unanswered (on/off)
  Version,    // the minimum and blocking versions announced to new logins
  Malformed,  // send every client a frame with a bad magic
  Truncated,  // send every client a frame header promising more bytes than follow, then close
  Message,    // server message 0x0C00 to every logged-in client
  Clients,    // how many clients are logged in
  Price,      // the next step trades a futures contract at a price
  Quit,       // stop the simulator
  // The broker front's (names "broker-..."): the same switches as its command-line options, and
  // what acts on its sessions, its market state and its accounts.
  BrokerDrop,           // close every trader session, or those of one account
  BrokerFillFirst,      // on/off
  BrokerDuplicate,      // on/off
  BrokerDelay,          // N milliseconds
  BrokerRefuseInserts,  // the next N inserts
  BrokerWithhold,       // on/off
  BrokerRefuseQueries,  // on/off
  BrokerStatus,         // EXCHANGE STATUS: set an exchange's instrument status
  BrokerNextDay,        // roll the broker to the next trade date as at 20:00
  BrokerState,          // ACCOUNT: its orders, trades, positions and funds as one line of JSON
  BrokerSessions,       // the trader sessions as one line of JSON
  BrokerOrder,          // ACCOUNT ID buy|sell open|close|closetoday N: an order at any price from elsewhere
};

struct ControlCommand {
  ControlVerb verb = ControlVerb::Clients;
  bool on = false;                    // Refuse, Withhold
  std::string text;                   // Refuse (may be empty: the default text), Message; UTF-8
  uint32_t minimumVersion = 0;        // Version
  uint32_t blockingVersion = 436;     // Version; the client's own version when not given
  uint32_t number = 0;                // BrokerDelay, BrokerRefuseInserts
  char status = 0;                    // BrokerStatus: the InstrumentStatus code '0'..'6'
  // BrokerDrop (may be empty: every session), BrokerState: the account; BrokerStatus: the
  // ExchangeID.
  std::string name;
  double price = 0;                   // Price; `text` holds the exchange instrument id
  // BrokerOrder: `name` the account, `text` the instrument id, `number` the lots, and the CTP codes
  // of direction ('0' buy, '1' sell) and offset ('0' open, '1' close, '3' close today).
  char direction = '0';
  char offset = '0';
};

// Exactly one of the two is meaningful: `error` is empty on success.
struct ControlParse {
  ControlCommand command;
  std::string error;  // one line, without the "error: " of the reply
};

// The broker front's verbs (the server hands them to its front).
bool isBrokerVerb(ControlVerb verb);

// The verb is matched without regard to case; blanks around words and a trailing CR are
// ignored. The text of `refuse on TEXT` and `message TEXT` is the rest of the line, trimmed.
ControlParse parseControlCommand(std::string_view line);

}  // namespace qz
