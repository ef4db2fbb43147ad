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
};

struct ControlCommand {
  ControlVerb verb = ControlVerb::Clients;
  bool on = false;                    // Refuse, Withhold
  std::string text;                   // Refuse (may be empty: the default text), Message; UTF-8
  uint32_t minimumVersion = 0;        // Version
  uint32_t blockingVersion = 436;     // Version; the client's own version when not given
  double price = 0;                   // Price; `text` holds the exchange instrument id
};

// Exactly one of the two is meaningful: `error` is empty on success.
struct ControlParse {
  ControlCommand command;
  std::string error;  // one line, without the "error: " of the reply
};

// The verb is matched without regard to case; blanks around words and a trailing CR are
// ignored. The text of `refuse on TEXT` and `message TEXT` is the rest of the line, trimmed.
ControlParse parseControlCommand(std::string_view line);

}  // namespace qz
