/*
 * Turns one control line into a ControlCommand or an error text. The first word, lowered, picks
 * the verb. Argument-free verbs come from one table and the on/off broker switches from another.
 * Every other verb checks its own word count and ranges, and fills only the fields the header
 * names for it. Each failure returns a fresh ControlParse holding a usage line. isBrokerVerb lets
 * the caller pick out the broker front's verbs from the parsed result.
 */
#include "sim/control_command.h"

#include <charconv>
#include <cstdlib>

namespace qz {

namespace {

// Only these four bytes separate words and are trimmed at the ends; other control bytes stay part
// of a word.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Returns a narrowed view into the caller's buffer, so the result lives only as long as that text;
// an all-blank text becomes empty.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Splits off the first word; `rest` is what follows it, trimmed.
std::string_view firstWord(std::string_view text, std::string_view& rest) {
  // Leading blanks go first so the word starts at index 0: "  on  hi there " gives "on" and rest
  // "hi there". An empty or all-blank text gives an empty word and an empty rest.
  text = trimmed(text);
  size_t end = 0;
  while (end < text.size() && !isBlank(text[end])) ++end;
  rest = trimmed(text.substr(end));
  return text.substr(0, end);
}

// ASCII-only lowercasing; any byte outside A..Z, including UTF-8 multibyte sequences, passes
// through unchanged.
std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Used for every number in this file, not just versions: it accepts only a text made wholly of
// decimal digits whose value fits in uint32_t.
std::optional<uint32_t> parseVersion(std::string_view text) {
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check rejects trailing characters such as "12ms", and ec catches overflow such as
  // "4294967296".
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A failed parse gets a default command, whatever fields the caller had already set on its own
// result.
ControlParse failed(std::string text) {
  ControlParse result;
  result.error = std::move(text);
  return result;
}

}  // namespace

// True for exactly the twelve Broker* verbs and false for every other one, so a new broker verb
// must be listed here too.
bool isBrokerVerb(ControlVerb verb) {
  switch (verb) {
    case ControlVerb::BrokerDrop:
    case ControlVerb::BrokerFillFirst:
    case ControlVerb::BrokerDuplicate:
    case ControlVerb::BrokerDelay:
    case ControlVerb::BrokerRefuseInserts:
    case ControlVerb::BrokerWithhold:
    case ControlVerb::BrokerRefuseQueries:
    case ControlVerb::BrokerStatus:
    case ControlVerb::BrokerNextDay:
    case ControlVerb::BrokerState:
    case ControlVerb::BrokerSessions:
    case ControlVerb::BrokerOrder:
      return true;
    default:
      return false;
  }
}

ControlParse parseControlCommand(std::string_view line) {
  std::string_view rest;
  // Only the verb is lowered; the words after it keep their case, so account and instrument ids
  // stay as typed.
  const std::string verb = lowered(firstWord(line, rest));
  ControlParse result;
  ControlCommand& c = result.command;

  struct Simple {
    const char* name;
    ControlVerb verb;
  };
  // These take no argument at all, so "quit now" fails instead of quitting.
  static constexpr Simple kSimple[] = {
      {"drop", ControlVerb::Drop},           {"malformed", ControlVerb::Malformed},
      {"truncated", ControlVerb::Truncated}, {"clients", ControlVerb::Clients},
      {"quit", ControlVerb::Quit},           {"broker-next-day", ControlVerb::BrokerNextDay},
      {"broker-sessions", ControlVerb::BrokerSessions},
  };
  for (const auto& simple : kSimple) {
    if (verb != simple.name) continue;
    if (!rest.empty()) return failed(verb + " takes no argument");
    c.verb = simple.verb;
    return result;
  }

  // A text is allowed only after "refuse on", so "refuse off x" and "withhold on x" fail. The text
  // is the whole trimmed rest after on|off, with its inner blanks kept.
  if (verb == "refuse" || verb == "withhold") {
    c.verb = verb == "refuse" ? ControlVerb::Refuse : ControlVerb::Withhold;
    std::string_view text;
    const std::string onOff = lowered(firstWord(rest, text));
    if (onOff != "on" && onOff != "off") return failed("usage: " + verb + " on|off");
    c.on = onOff == "on";
    if (!text.empty() && (c.verb == ControlVerb::Withhold || !c.on)) {
      const char* forms = c.verb == ControlVerb::Refuse ? " on [TEXT] | refuse off" : " on|off";
      return failed("usage: " + verb + forms);
    }
    c.text = std::string(text);
    return result;
  }
  if (verb == "version") {
    c.verb = ControlVerb::Version;
    std::string_view more;
    const auto minimum = parseVersion(firstWord(rest, more));
    std::string_view extra;
    const std::string_view blockingText = firstWord(more, extra);
    // With no second number the blocking version is 436, as in the header's default: "version 430"
    // gives minimum 430 and blocking 436, while "version 430 x" fails.
    const auto blocking = blockingText.empty() ? std::optional<uint32_t>(436) : parseVersion(blockingText);
    if (!minimum || !blocking || !extra.empty()) {
      return failed("usage: version N [BLOCK] (numbers in hundredths, 436 = 4.36)");
    }
    c.minimumVersion = *minimum;
    c.blockingVersion = *blocking;
    return result;
  }
  struct OnOff {
    const char* name;
    ControlVerb verb;
  };
  // These switches take exactly one word, on or off, in any case.
  static constexpr OnOff kOnOff[] = {
      {"broker-fill-first", ControlVerb::BrokerFillFirst},
      {"broker-duplicate", ControlVerb::BrokerDuplicate},
      {"broker-withhold", ControlVerb::BrokerWithhold},
      {"broker-refuse-queries", ControlVerb::BrokerRefuseQueries},
  };
  for (const auto& onOff : kOnOff) {
    if (verb != onOff.name) continue;
    std::string_view extra;
    const std::string value = lowered(firstWord(rest, extra));
    if ((value != "on" && value != "off") || !extra.empty()) return failed("usage: " + verb + " on|off");
    c.verb = onOff.verb;
    c.on = value == "on";
    return result;
  }
  // The whole rest must be one unsigned number, so "broker-delay 5 0" fails. Only the delay is
  // bounded: "broker-delay 60001" fails, while "broker-refuse-inserts 100000" passes.
  if (verb == "broker-delay" || verb == "broker-refuse-inserts") {
    const bool delay = verb == "broker-delay";
    const auto number = parseVersion(rest);
    if (!number || (delay && *number > 60000)) {
      return failed(delay ? "usage: broker-delay MS (0..60000)" : "usage: broker-refuse-inserts N");
    }
    c.verb = delay ? ControlVerb::BrokerDelay : ControlVerb::BrokerRefuseInserts;
    c.number = *number;
    return result;
  }
  // An empty account is allowed only for broker-drop, where it means every session; broker-state
  // needs one. Both reject a second word.
  if (verb == "broker-drop" || verb == "broker-state") {
    std::string_view extra;
    const std::string_view account = firstWord(rest, extra);
    if (!extra.empty() || (verb == "broker-state" && account.empty())) {
      return failed(verb == "broker-drop" ? "usage: broker-drop [ACCOUNT]" : "usage: broker-state ACCOUNT");
    }
    c.verb = verb == "broker-drop" ? ControlVerb::BrokerDrop : ControlVerb::BrokerState;
    c.name = std::string(account);
    return result;
  }
  if (verb == "broker-order") {
    // broker-order ACCOUNT ID buy|sell open|close|closetoday N
    std::string_view words[6];
    std::string_view more = rest;
    size_t count = 0;
    // Up to six words are read so that a sixth one can be caught, since exactly five are required.
    // An empty word can only mean the text has ended.
    while (count < 6) {
      std::string_view next;
      words[count] = firstWord(more, next);
      if (words[count].empty()) break;
      ++count;
      more = next;
    }
    const auto lots = count == 5 ? parseVersion(words[4]) : std::nullopt;
    const std::string side = count == 5 ? lowered(words[2]) : std::string();
    const std::string offset = count == 5 ? lowered(words[3]) : std::string();
    if (count != 5 || !lots || *lots < 1 || *lots > 1000 || (side != "buy" && side != "sell") ||
        (offset != "open" && offset != "close" && offset != "closetoday")) {
      return failed("usage: broker-order ACCOUNT ID buy|sell open|close|closetoday LOTS (1..1000)");
    }
    c.verb = ControlVerb::BrokerOrder;
    c.name = std::string(words[0]);
    c.text = std::string(words[1]);
    // "broker-order A1 rb2405 SELL closetoday 2" gives direction '1', offset '3' and number 2;
    // side and offset match in any case.
    c.direction = side == "buy" ? '0' : '1';
    c.offset = offset == "open" ? '0' : (offset == "close" ? '1' : '3');
    c.number = *lots;
    return result;
  }
  if (verb == "broker-status") {
    std::string_view more;
    const std::string_view exchange = firstWord(rest, more);
    std::string_view extra;
    const std::string_view status = firstWord(more, extra);
    // The status must be one character from '0' to '6'. The exchange is checked after
    // upper-casing, so "broker-status shfe 2" is stored as SHFE.
    if (exchange.empty() || status.size() != 1 || status[0] < '0' || status[0] > '6' || !extra.empty()) {
      return failed("usage: broker-status EXCHANGE STATUS (SHFE|INE|DCE|CZCE|CFFEX, 0..6)");
    }
    c.verb = ControlVerb::BrokerStatus;
    std::string upper(exchange);
    for (char& ch : upper) {
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    }
    if (upper != "SHFE" && upper != "INE" && upper != "DCE" && upper != "CZCE" && upper != "CFFEX") {
      // The echoed name is cut to 12 characters so a long word cannot blow up the reply line.
      return failed("unknown exchange '" + upper.substr(0, 12) + "' (SHFE, INE, DCE, CZCE, CFFEX)");
    }
    c.name = upper;
    c.status = status[0];
    return result;
  }
  if (verb == "message") {
    // The text is the trimmed rest of the line, with its case and inner blanks kept.
    if (rest.empty()) return failed("usage: message TEXT");
    c.verb = ControlVerb::Message;
    c.text = std::string(rest);
    return result;
  }
  if (verb == "price") {
    std::string_view more;
    const std::string_view id = firstWord(rest, more);
    std::string_view extra;
    const std::string value(firstWord(more, extra));
    char* end = nullptr;
    // strtod runs on a NUL-terminated copy, so end must reach the terminator; "12.5x" stops at 'x'
    // and fails. When the value is empty, end stays null, and the value.empty() test ahead of *end
    // keeps it from being read. !(price > 0) rejects zero, negatives and NaN.
    const double price = value.empty() ? 0 : std::strtod(value.c_str(), &end);
    if (id.empty() || value.empty() || *end != '\0' || !(price > 0) || !extra.empty())
      return failed("usage: price ID PRICE (an exchange instrument id and a price above 0)");
    c.verb = ControlVerb::Price;
    c.text = std::string(id);
    c.price = price;
    return result;
  }
  // A blank line gives an empty verb. Any other unknown verb is echoed, cut to 40 characters,
  // followed by the list of known verbs.
  if (verb.empty()) return failed("empty command");
  return failed("unknown command '" + verb.substr(0, 40) +
                "' (drop, refuse, withhold, version, malformed, truncated, message, clients, price, quit, "
                "broker-drop, broker-fill-first, broker-duplicate, broker-delay, broker-refuse-inserts, "
                "broker-withhold, broker-refuse-queries, broker-status, broker-next-day, broker-state, "
                "broker-sessions, broker-order)");
}

}  // namespace qz
