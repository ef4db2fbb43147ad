/*
 * Checks that parseControlCommand turns each line typed at the control port into the intended verb
 * and arguments, or into the exact message shown to the operator. describe flattens every parse
 * result into one line, and the test compares each one with a table row. The table fixes several
 * rules: verbs and on/off are matched without regard to case, spaces, tabs and a trailing carriage
 * return are trimmed, and numeric arguments are checked against stated ranges. It also fixes that
 * an unknown verb or exchange lists the accepted ones.
 */
#include "sim/control_command.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace qz {
namespace {

// One line per parsed command, so a table row states the whole outcome.
std::string describe(const ControlParse& p) {
  // A set error wins. The command's fields are not read for a failed parse, so a rejected row
  // shows only its message.
  if (!p.error.empty()) return "error: " + p.error;
  const ControlCommand& c = p.command;
  switch (c.verb) {
    case ControlVerb::Drop: return "drop";
    case ControlVerb::Malformed: return "malformed";
    case ControlVerb::Truncated: return "truncated";
    case ControlVerb::Clients: return "clients";
    case ControlVerb::Quit: return "quit";
    // Text is shown in brackets so that empty or trimmed text stays visible. For example, "refuse
    // on" gives "refuse on []", and "refuse ON  主站 维护中 " gives "refuse on [主站 维护中]".
    case ControlVerb::Refuse: return std::string("refuse ") + (c.on ? "on" : "off") + " [" + c.text + "]";
    case ControlVerb::Withhold: return std::string("withhold ") + (c.on ? "on" : "off");
    case ControlVerb::Version:
      // The table expects that a lone number sets the blocking version one below the minimum:
      // "version 437" gives 437/436. Both numbers must fit an unsigned 32-bit value, so 4294967295
      // passes and 4294967296 fails.
      return "version " + std::to_string(c.minimumVersion) + "/" + std::to_string(c.blockingVersion);
    case ControlVerb::Message: return "message [" + c.text + "]";
    case ControlVerb::BrokerDrop: return "broker-drop [" + c.name + "]";
    case ControlVerb::BrokerFillFirst: return std::string("broker-fill-first ") + (c.on ? "on" : "off");
    case ControlVerb::BrokerDuplicate: return std::string("broker-duplicate ") + (c.on ? "on" : "off");
    case ControlVerb::BrokerWithhold: return std::string("broker-withhold ") + (c.on ? "on" : "off");
    case ControlVerb::BrokerRefuseQueries: return std::string("broker-refuse-queries ") + (c.on ? "on" : "off");
    case ControlVerb::BrokerDelay: return "broker-delay " + std::to_string(c.number);
    case ControlVerb::BrokerRefuseInserts: return "broker-refuse-inserts " + std::to_string(c.number);
    // The exchange name comes back upper-cased and the status is one character. For example,
    // "broker-status shfe 6" gives "SHFE 6".
    case ControlVerb::BrokerStatus: return "broker-status " + c.name + " " + std::string(1, c.status);
    case ControlVerb::BrokerNextDay: return "broker-next-day";
    case ControlVerb::BrokerState: return "broker-state [" + c.name + "]";
    case ControlVerb::BrokerSessions: return "broker-sessions";
    case ControlVerb::BrokerOrder:
      // Direction and offset are single characters printed side by side. The table maps buy open
      // to "00", sell close to "11" and sell closetoday to "13", with lots allowed from 1 to 1000.
      return "broker-order [" + c.name + "] " + c.text + " " + std::string(1, c.direction) +
             std::string(1, c.offset) + " " + std::to_string(c.number);
    case ControlVerb::Price: {
      char price[32];
      // %g drops a needless fraction, so 3512 prints as "3512" and 12.5 as "12.5", matching the
      // typed price.
      std::snprintf(price, sizeof price, "%g", c.price);
      return "price " + c.text + " " + price;
    }
  }
  // Only a verb value outside the listed cases reaches here. It returns "?", which no row expects,
  // so the test fails.
  return "?";
}

TEST(ControlCommand, LinesAndWhatTheyMean) {
  struct Case {
    const char* line;
    const char* expected;
  };
  // Rows pair a raw line with its one-line meaning. The rejected rows probe each limit: extra or
  // missing arguments, negative or fractional numbers, broker-delay above 60000, and an exchange
  // not allowed a given status.
  const std::vector<Case> cases = {
      {"drop", "drop"},
      {"  DROP \r", "drop"},
      {"malformed", "malformed"},
      {"truncated", "truncated"},
      {"clients", "clients"},
      {"quit", "quit"},
      {"refuse on", "refuse on []"},
      {"refuse ON  主站 维护中 ", "refuse on [主站 维护中]"},
      {"refuse off", "refuse off []"},
      {"withhold on", "withhold on"},
      {"withhold\toff", "withhold off"},
      {"version 437", "version 437/436"},
      {"version 437 438", "version 437/438"},
      {"version 0 4294967295", "version 0/4294967295"},
      {"message  今日 收市 ", "message [今日 收市]"},
      {"price rb2605 3512", "price rb2605 3512"},
      {"PRICE m2609-C-2800 12.5", "price m2609-C-2800 12.5"},
      // Rejected forms.
      {"", "error: empty command"},
      {"   ", "error: empty command"},
      {"drop now", "error: drop takes no argument"},
      {"clients 2", "error: clients takes no argument"},
      {"refuse", "error: usage: refuse on|off"},
      {"refuse maybe", "error: usage: refuse on|off"},
      {"refuse off please", "error: usage: refuse on [TEXT] | refuse off"},
      {"withhold", "error: usage: withhold on|off"},
      {"withhold on now", "error: usage: withhold on|off"},
      {"version", "error: usage: version N [BLOCK] (numbers in hundredths, 436 = 4.36)"},
      {"version -1", "error: usage: version N [BLOCK] (numbers in hundredths, 436 = 4.36)"},
      {"version 4.37", "error: usage: version N [BLOCK] (numbers in hundredths, 436 = 4.36)"},
      {"version 4294967296", "error: usage: version N [BLOCK] (numbers in hundredths, 436 = 4.36)"},
      {"version 437 438 439", "error: usage: version N [BLOCK] (numbers in hundredths, 436 = 4.36)"},
      {"message", "error: usage: message TEXT"},
      {"message   ", "error: usage: message TEXT"},
      {"price rb2605", "error: usage: price ID PRICE (an exchange instrument id and a price above 0)"},
      {"price rb2605 abc", "error: usage: price ID PRICE (an exchange instrument id and a price above 0)"},
      {"price rb2605 -3", "error: usage: price ID PRICE (an exchange instrument id and a price above 0)"},
      {"price rb2605 3512 1", "error: usage: price ID PRICE (an exchange instrument id and a price above 0)"},
      {"stop", "error: unknown command 'stop' (drop, refuse, withhold, version, malformed, truncated, message, "
               "clients, price, quit, broker-drop, broker-fill-first, broker-duplicate, broker-delay, "
               "broker-refuse-inserts, broker-withhold, broker-refuse-queries, broker-status, broker-next-day, "
               "broker-state, broker-sessions, broker-order)"},
      // The broker front's commands.
      {"broker-drop", "broker-drop []"},
      {"BROKER-DROP 10001 ", "broker-drop [10001]"},
      {"broker-drop a b", "error: usage: broker-drop [ACCOUNT]"},
      {"broker-state 10001", "broker-state [10001]"},
      {"broker-state", "error: usage: broker-state ACCOUNT"},
      {"broker-fill-first on", "broker-fill-first on"},
      {"broker-duplicate OFF", "broker-duplicate off"},
      {"broker-withhold on", "broker-withhold on"},
      {"broker-refuse-queries on", "broker-refuse-queries on"},
      {"broker-withhold", "error: usage: broker-withhold on|off"},
      {"broker-duplicate on now", "error: usage: broker-duplicate on|off"},
      {"broker-delay 250", "broker-delay 250"},
      {"broker-delay 60001", "error: usage: broker-delay MS (0..60000)"},
      {"broker-delay -1", "error: usage: broker-delay MS (0..60000)"},
      {"broker-refuse-inserts 3", "broker-refuse-inserts 3"},
      {"broker-refuse-inserts", "error: usage: broker-refuse-inserts N"},
      {"broker-status shfe 6", "broker-status SHFE 6"},
      {"broker-status DCE 7", "error: usage: broker-status EXCHANGE STATUS (SHFE|INE|DCE|CZCE|CFFEX, 0..6)"},
      {"broker-status NYSE 2", "error: unknown exchange 'NYSE' (SHFE, INE, DCE, CZCE, CFFEX)"},
      {"broker-next-day", "broker-next-day"},
      {"broker-sessions x", "error: broker-sessions takes no argument"},
      {"broker-order 8001 cu2702 BUY open 2", "broker-order [8001] cu2702 00 2"},
      {"broker-order 8001 rb2705 sell closetoday 1", "broker-order [8001] rb2705 13 1"},
      {"broker-order 8001 rb2705 sell close 1000", "broker-order [8001] rb2705 11 1000"},
      {"broker-order 8001 rb2705 sell close 0", "error: usage: broker-order ACCOUNT ID buy|sell open|close|closetoday LOTS (1..1000)"},
      {"broker-order 8001 rb2705 hold open 1", "error: usage: broker-order ACCOUNT ID buy|sell open|close|closetoday LOTS (1..1000)"},
      {"broker-order 8001 rb2705 buy open", "error: usage: broker-order ACCOUNT ID buy|sell open|close|closetoday LOTS (1..1000)"},
      {"broker-order 8001 rb2705 buy open 1 2", "error: usage: broker-order ACCOUNT ID buy|sell open|close|closetoday LOTS (1..1000)"},
  };
  // The line is quoted in the failure output so that leading or trailing whitespace in a failing
  // row can be seen.
  for (const auto& c : cases) EXPECT_EQ(describe(parseControlCommand(c.line)), c.expected) << "'" << c.line << "'";
}

}  // namespace
}  // namespace qz
