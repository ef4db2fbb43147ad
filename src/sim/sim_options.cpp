/*
 * Turns the simulator's command line and optional profile into its settings. parseSimArgs reads
 * the arguments into SimArgs, where each option is an optional set only when given. It stops at
 * the first bad argument with an error text, or at help or version with a flag. resolveSimOptions
 * then layers the sources: the SimOptions defaults, then each non-empty profile key, then every
 * command-line option, so the command line wins. The small parsers shared by both paths return
 * nullopt for bad text, and error lines quote the offending value through echoed.
 */
#include "sim/sim_options.h"

#ifndef ASIO_STANDALONE
#define ASIO_STANDALONE
#endif
#include <asio/ip/address.hpp>

#include <cctype>
#include <charconv>
#include <cstdlib>

#include "platform/china_time.h"
#include "platform/gbk_text.h"
#include "platform/profile_file.h"
#include "quote/transport/frame_codec.h"

namespace qz {

namespace {

// Only ASCII digits count, so a sign, a space or an empty text is refused before any number is
// parsed.
bool allDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

template <typename T>
std::optional<T> parseUnsigned(std::string_view text) {
  if (!allDigits(text)) return std::nullopt;
  T value{};
  // from_chars reports overflow for the target type, so "70000" for a uint16_t gives nullopt; the
  // end check refuses trailing characters.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// It makes no checks of its own. Callers pass only texts already passed by allDigits and at most
// eight digits long, which fit an int.
int digitsValue(std::string_view text) {
  int value = 0;
  for (char c : text) value = value * 10 + (c - '0');
  return value;
}

std::string lowerCase(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char keeps bytes above 0x7f valid arguments for tolower.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Strips spaces, tabs and line ends from both ends; a text of only whitespace becomes empty.
std::string_view trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// A value echoed in an error line: bounded and printable, so the message stays one short line.
std::string echoed(std::string_view text) {
  constexpr size_t kMax = 60;
  std::string out = "'";
  for (size_t i = 0; i < text.size() && i < kMax; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Control bytes become '?', while bytes above 0x7f pass unchanged so GBK or UTF-8 text stays
    // readable. A 100-byte value shows its first 60 bytes followed by "...".
    out += (c < 0x20 || c == 0x7f) ? '?' : static_cast<char>(c);
  }
  if (text.size() > kMax) out += "...";
  return out + "'";
}

// Each expected text closes an error line, after the quoted value, to say which form the option
// takes.
constexpr const char* kPortExpected = "expected 0..65535";
constexpr const char* kSeedExpected = "expected a non-negative integer";
constexpr const char* kBindExpected = "expected a numeric IP address";
constexpr const char* kClockExpected = "expected live, always-open or replay YYYYMMDD-HHMM[SS]";
constexpr const char* kStartExpected = "expected China time YYYYMMDD-HHMM or YYYYMMDD-HHMMSS";
constexpr const char* kVersionExpected = "expected a version in hundredths, such as 437";
constexpr const char* kBytesExpected = "expected a number of bytes";
constexpr const char* kChunkSizeExpected = "expected 1..16777216 bytes";
constexpr const char* kPauseExpected = "expected 0..60000 milliseconds";
constexpr const char* kSecondsExpected = "expected a number of seconds, 0 for never";
constexpr const char* kUsersExpected = "expected a number of users";
constexpr const char* kSourceIdExpected = "expected 0..65535";
constexpr const char* kRefuseExpected = "expected a text of 1..4096 bytes in GBK";
constexpr const char* kDirectoryExpected = "expected a directory";
constexpr const char* kCountExpected = "expected a number";
constexpr const char* kWelcomeExpected = "expected a text shorter than 5000 bytes in GBK";

// 16 MiB, the upper end quoted in kChunkSizeExpected.
constexpr uint32_t kMaxChunkSize = 16u * 1024u * 1024u;
constexpr uint32_t kMaxChunkPauseMs = 60000;
// The terminal drops a server message of 5000 bytes and more.
constexpr size_t kMaxServerMessage = 4999;

std::optional<uint32_t> parseChunkSize(std::string_view text) {
  const auto value = parseUnsigned<uint32_t>(text);
  // Zero is refused as well as sizes above 16 MiB.
  if (!value || *value == 0 || *value > kMaxChunkSize) return std::nullopt;
  return value;
}

std::optional<uint32_t> parseChunkPause(std::string_view text) {
  const auto value = parseUnsigned<uint32_t>(text);
  // Zero is allowed and means no pause; the same bound also serves --broker-delay.
  if (!value || *value > kMaxChunkPauseMs) return std::nullopt;
  return value;
}

}  // namespace

bool validRefuseText(std::string_view utf8) {
  // The limit applies to the text's GBK form, so a UTF-8 text is measured after conversion; an
  // empty text fails.
  const size_t size = utf8ToGbk(utf8).size();
  return size > 0 && size <= kMaxRefuseText;
}

std::optional<uint16_t> parseSimPort(std::string_view text) {
  // Any uint16_t value is accepted, 0 included.
  return parseUnsigned<uint16_t>(text);
}

std::optional<uint64_t> parseSimSeed(std::string_view text) {
  return parseUnsigned<uint64_t>(text);
}

std::optional<std::string> parseSimBindAddress(std::string_view text) {
  if (text.empty()) return std::nullopt;
  asio::error_code ec;
  // make_address parses only numeric IPv4 or IPv6 text and never resolves a host name. The result
  // is the address's own string form.
  const auto address = asio::ip::make_address(std::string(text), ec);
  if (ec) return std::nullopt;
  return address.to_string();
}

std::optional<int64_t> parseSimReplayStart(std::string_view text) {
  // Accepts exactly YYYYMMDD-HHMM (13 characters) or YYYYMMDD-HHMMSS (15). The length test runs
  // first, so text[8] is always in range.
  if ((text.size() != 13 && text.size() != 15) || text[8] != '-') return std::nullopt;
  const std::string_view date = text.substr(0, 8);
  // Both parts must be all digits, which also refuses a sign or a space inside the time.
  const std::string_view time = text.substr(9);
  if (!allDigits(date) || !allDigits(time)) return std::nullopt;
  const int32_t dateNumber = digitsValue(date);
  const int hour = digitsValue(time.substr(0, 2));
  const int minute = digitsValue(time.substr(2, 2));
  const int second = time.size() == 6 ? digitsValue(time.substr(4, 2)) : 0;
  // The date must be a calendar date and each clock field within range. The result is seconds
  // since 1970 for that moment in China time.
  if (!isValidDateNumber(dateNumber) || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  return fromChinaTime(dateNumber / 10000, dateNumber / 100 % 100, dateNumber % 100, hour, minute,
                       second);
}

std::optional<SimClockSetting> parseSimClockSetting(std::string_view text) {
  text = trim(text);
  // The first word is the mode, compared case-insensitively. Whatever follows the first space or
  // tab, trimmed, is its argument.
  const size_t gap = text.find_first_of(" \t");
  const std::string mode = lowerCase(text.substr(0, gap));
  const std::string_view rest = gap == std::string_view::npos ? std::string_view{} : trim(text.substr(gap));
  SimClockSetting setting;
  if (mode == "live" || mode == "always-open") {
    // live and always-open take no argument; anything after them makes the setting invalid.
    if (!rest.empty()) return std::nullopt;
    setting.mode = mode == "live" ? SimClockMode::Live : SimClockMode::AlwaysOpen;
    return setting;
  }
  if (mode == "replay") {
    const auto start = parseSimReplayStart(rest);
    if (!start) return std::nullopt;
    setting.mode = SimClockMode::Replay;
    setting.replayStart = *start;
    return setting;
  }
  return std::nullopt;
}

std::string_view simClockModeName(SimClockMode mode) {
  switch (mode) {
    case SimClockMode::Live: return "live";
    case SimClockMode::AlwaysOpen: return "always-open";
    case SimClockMode::Replay: return "replay";
  }
  // Reached only for a value outside the enumerators.
  return "?";
}

SimArgsResult parseSimArgs(const std::vector<std::string>& args) {
  SimArgsResult result;
  SimArgs& out = result.args;
  // Records the error and returns the result so far; parsing ends at the first error.
  auto fail = [&result](std::string text) {
    result.error = std::move(text);
    return result;
  };

  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // Anything shorter than three characters or not starting with -- is positional, and only -h is
    // accepted among those.
    if (arg.size() < 3 || arg.substr(0, 2) != "--") {
      if (arg == "-h") {
        out.help = true;
        return result;
      }
      return fail("unexpected argument " + echoed(arg) + " (see --help)");
    }
    const size_t eq = arg.find('=');
    // The name is everything before the first '=', or the whole argument when there is none.
    const std::string_view name = arg.substr(0, eq);
    const bool hasInline = eq != std::string_view::npos;

    if (name == "--help" || name == "--version") {
      if (hasInline) return fail("option " + std::string(name) + " takes no value");
      (name == "--help" ? out.help : out.version) = true;
      return result;  // help and version answer at once, whatever follows
    }

    if (name == "--withhold-startup") {
      if (hasInline) return fail("option --withhold-startup takes no value");
      out.withholdStartup = true;
      continue;
    }
    // The broker's switches without a value.
    struct Flag {
      const char* name;
      // A member pointer into BrokerSwitches, so one loop sets whichever switch the name matches.
      bool BrokerSwitches::*target;
    };
    static constexpr Flag kBrokerFlags[] = {
        {"--broker-fill-first", &BrokerSwitches::fillFirst},
        {"--broker-duplicate", &BrokerSwitches::duplicateReturns},
        {"--broker-withhold", &BrokerSwitches::withholdConfirmations},
        {"--broker-refuse-queries", &BrokerSwitches::refuseQueries},
    };
    bool flagged = false;
    for (const auto& flag : kBrokerFlags) {
      if (name != flag.name) continue;
      if (hasInline) return fail("option " + std::string(name) + " takes no value");
      // Repeating one of these flags only sets the same switch again.
      out.brokerSwitches.*flag.target = true;
      flagged = true;
    }
    if (flagged) continue;
    if (name == "--refuse-logins") {
      // The text only after "=": a following argument is the next option, not a refusal text.
      out.refuseLogins = true;
      // A later --refuse-logins without text drops the text of an earlier one.
      out.refuseText.reset();
      if (hasInline) {
        const std::string_view text = arg.substr(eq + 1);
        if (!validRefuseText(text)) {
          return fail("bad value " + echoed(text) + " for --refuse-logins (" + kRefuseExpected + ")");
        }
        out.refuseText = std::string(text);
      }
      continue;
    }

    // Every option that takes a value must be listed here. The chain below treats any known name
    // it has not matched as --clock.
    const bool known = name == "--port" || name == "--bind" || name == "--seed" ||
                       name == "--clock" || name == "--config" || name == "--control-port" ||
                       name == "--announce-version" || name == "--block-version" ||
                       name == "--chunk-threshold" || name == "--chunk-size" ||
                       name == "--chunk-pause" || name == "--idle-timeout" ||
                       name == "--capacity" || name == "--load" || name == "--trade-port" ||
                       name == "--trade-journal" || name == "--broker-delay" ||
                       name == "--broker-refuse-inserts";
    if (!known) return fail("unknown option " + echoed(name) + " (see --help)");

    std::string_view value;
    // The value follows '=' in the same argument or is the next argument, whatever it looks like.
    // So "--port --seed" takes "--seed" as the port and fails.
    if (hasInline) {
      value = arg.substr(eq + 1);
    } else if (i + 1 < args.size()) {
      // Consuming the next argument moves i past it, so the loop resumes after the value.
      value = args[++i];
    } else {
      return fail("option " + std::string(name) + " needs a value");
    }
    // Builds the error for a value that did not parse, naming the option and what it expects.
    auto bad = [&](const char* expected) {
      return fail("bad value " + echoed(value) + " for " + std::string(name) + " (" + expected + ")");
    };

    if (name == "--port") {
      // Repeating an option overwrites the earlier value, so the last one wins.
      out.port = parseSimPort(value);
      if (!out.port) return bad(kPortExpected);
    } else if (name == "--trade-port") {
      out.tradePort = parseSimPort(value);
      if (!out.tradePort) return bad(kPortExpected);
    } else if (name == "--trade-journal") {
      if (value.empty()) return bad(kDirectoryExpected);
      // An empty directory is refused; any other text is kept as a path without checking that it
      // exists.
      out.tradeJournal = std::filesystem::path(std::string(value));
    } else if (name == "--broker-delay") {
      const auto ms = parseChunkPause(value);
      if (!ms) return bad(kPauseExpected);
      out.brokerSwitches.delayMs = *ms;
    } else if (name == "--broker-refuse-inserts") {
      const auto count = parseUnsigned<uint32_t>(value);
      if (!count) return bad(kCountExpected);
      out.brokerSwitches.refuseInserts = *count;
    } else if (name == "--seed") {
      out.seed = parseSimSeed(value);
      if (!out.seed) return bad(kSeedExpected);
    } else if (name == "--bind") {
      out.bindAddress = parseSimBindAddress(value);
      if (!out.bindAddress) return bad(kBindExpected);
    } else if (name == "--control-port") {
      out.controlPort = parseSimPort(value);
      if (!out.controlPort) return bad(kPortExpected);
    } else if (name == "--announce-version" || name == "--block-version") {
      // Both versions are in hundredths and share one parser; the reference selects which field
      // receives the value.
      auto& target = name == "--announce-version" ? out.minimumVersion : out.blockingVersion;
      target = parseUnsigned<uint32_t>(value);
      if (!target) return bad(kVersionExpected);
    } else if (name == "--chunk-threshold") {
      out.chunkThreshold = parseUnsigned<uint32_t>(value);
      if (!out.chunkThreshold) return bad(kBytesExpected);
    } else if (name == "--chunk-size") {
      out.chunkSize = parseChunkSize(value);
      if (!out.chunkSize) return bad(kChunkSizeExpected);
    } else if (name == "--chunk-pause") {
      out.chunkPauseMs = parseChunkPause(value);
      if (!out.chunkPauseMs) return bad(kPauseExpected);
    } else if (name == "--capacity" || name == "--load") {
      auto& target = name == "--capacity" ? out.capacity : out.load;
      target = parseUnsigned<uint32_t>(value);
      if (!target) return bad(kUsersExpected);
    } else if (name == "--idle-timeout") {
      out.idleTimeoutSeconds = parseUnsigned<uint32_t>(value);
      // Zero parses here; the usage text gives it the meaning of never.
      if (!out.idleTimeoutSeconds) return bad(kSecondsExpected);
    } else if (name == "--config") {
      if (value.empty()) return bad("expected a file name");
      out.configFile = std::filesystem::path(value);
    } else {  // --clock
      std::string spec(value);
      // A bare "replay" consumes one more argument as the start time and joins the two with a
      // space. As a result, "--clock replay START" and "--clock 'replay START'" give the same
      // setting.
      if (lowerCase(value) == "replay") {
        if (i + 1 >= args.size()) return fail("option --clock replay needs a start time (" + std::string(kStartExpected) + ")");
        const std::string_view start = args[++i];
        if (!parseSimReplayStart(start)) {
          return fail("bad start time " + echoed(start) + " for --clock replay (" + kStartExpected + ")");
        }
        spec += ' ';
        spec += start;
      }
      // live and always-open pass straight through here. A bad mode or a bad start in one-argument
      // form is reported with the clock's expected forms.
      out.clock = parseSimClockSetting(spec);
      if (!out.clock) return bad(kClockExpected);
    }
  }
  return result;
}

SimOptionsResult resolveSimOptions(const SimArgs& args, const ProfileFile* profile) {
  SimOptionsResult result;
  SimOptions& out = result.options;
  // Set first so profile errors can name the file.
  if (args.configFile) out.configFile = *args.configFile;

  if (profile != nullptr) {
    // An empty or missing key keeps the default, as profile readers expect.
    auto read = [profile](const char* section, const char* key) {
      // Values are trimmed, so a key holding only spaces also keeps its default.
      return std::string(trim(profile->getString(section, key, "")));
    };
    auto bad = [&](const char* section, const char* key, const std::string& value, const char* expected) {
      // The message names value, section, key and file. A Port of 99999 reads: bad value '99999'
      // for [Server] Port in FILE (expected 0..65535).
      result.error = "bad value " + echoed(value) + " for [" + section + "] " + key + " in " +
                     out.configFile.string() + " (" + expected + ")";
      return result;
    };

    // The server name is taken as written, without any check.
    if (const auto name = read("Server", "Name"); !name.empty()) out.serverName = name;
    if (const auto text = read("Server", "Bind"); !text.empty()) {
      const auto address = parseSimBindAddress(text);
      if (!address) return bad("Server", "Bind", text, kBindExpected);
      out.bindAddress = *address;
    }
    if (const auto text = read("Server", "Port"); !text.empty()) {
      const auto port = parseSimPort(text);
      if (!port) return bad("Server", "Port", text, kPortExpected);
      out.port = *port;
    }
    if (const auto text = read("Market", "Seed"); !text.empty()) {
      const auto seed = parseSimSeed(text);
      if (!seed) return bad("Market", "Seed", text, kSeedExpected);
      out.seed = *seed;
    }
    if (const auto text = read("Market", "Clock"); !text.empty()) {
      const auto clock = parseSimClockSetting(text);
      if (!clock) return bad("Market", "Clock", text, kClockExpected);
      out.clock = *clock;
    }
    if (const auto text = read("Server", "SourceId"); !text.empty()) {
      const auto id = parseUnsigned<uint16_t>(text);
      if (!id) return bad("Server", "SourceId", text, kSourceIdExpected);
      out.sourceId = *id;
    }
    if (const auto text = read("Server", "Welcome"); !text.empty()) {
      if (utf8ToGbk(text).size() > kMaxServerMessage) return bad("Server", "Welcome", text, kWelcomeExpected);
      out.welcome = text;
    }
    // One table drives the numeric [Server] keys. Each row names its key, the field it fills, the
    // parser that checks it and the expected text for errors.
    struct Number {
      const char* key;
      uint32_t* target;
      std::optional<uint32_t> (*parse)(std::string_view);
      const char* expected;
    };
    const Number numbers[] = {
        {"ChunkThreshold", &out.chunkThreshold, parseUnsigned<uint32_t>, kBytesExpected},
        {"ChunkSize", &out.chunkSize, parseChunkSize, kChunkSizeExpected},
        {"ChunkPause", &out.chunkPauseMs, parseChunkPause, kPauseExpected},
        {"IdleTimeout", &out.idleTimeoutSeconds, parseUnsigned<uint32_t>, kSecondsExpected},
        {"Capacity", &out.capacity, parseUnsigned<uint32_t>, kUsersExpected},
        {"Load", &out.load, parseUnsigned<uint32_t>, kUsersExpected},
    };
    for (const auto& number : numbers) {
      const auto text = read("Server", number.key);
      if (text.empty()) continue;
      const auto value = number.parse(text);
      // Reading stops at the first bad key, and the result returned carries the error.
      if (!value) return bad("Server", number.key, text, number.expected);
      *number.target = *value;
    }
    // A [Users] section replaces the user list as a whole.
    if (profile->hasSection("Users")) out.users = UserList::fromProfile(*profile, "Users");
    if (const auto text = read("Trade", "Port"); !text.empty()) {
      const auto port = parseSimPort(text);
      if (!port) return bad("Trade", "Port", text, kPortExpected);
      out.tradePort = *port;
    }
    // The journal path is taken as written, without any check.
    if (const auto text = read("Trade", "Journal"); !text.empty()) out.tradeJournal = text;
    if (profile->hasSection("TradeUsers")) {
      std::string error;
      out.tradeUsers = TradeAccountList::fromProfile(*profile, "TradeUsers", error);
      // A failed trade account list reports the reader's own error text, followed by the file
      // name.
      if (!out.tradeUsers) {
        result.error = error + " in " + out.configFile.string();
        return result;
      }
    }
  }

  // Command-line values are applied last, so they override the profile.
  if (args.bindAddress) out.bindAddress = *args.bindAddress;
  if (args.port) out.port = *args.port;
  if (args.seed) out.seed = *args.seed;
  if (args.clock) out.clock = *args.clock;
  if (args.refuseLogins) {
    // Refusal can only be switched on here. Without a text of its own, the switches' existing text
    // remains.
    out.switches.refuseLogins = true;
    if (args.refuseText) out.switches.refuseText = *args.refuseText;
  }
  if (args.withholdStartup) out.switches.withholdStartup = true;
  if (args.minimumVersion) out.switches.minimumVersion = *args.minimumVersion;
  if (args.blockingVersion) out.switches.blockingVersion = *args.blockingVersion;
  if (args.controlPort) out.controlPort = *args.controlPort;
  if (args.chunkThreshold) out.chunkThreshold = *args.chunkThreshold;
  if (args.chunkSize) out.chunkSize = *args.chunkSize;
  if (args.chunkPauseMs) out.chunkPauseMs = *args.chunkPauseMs;
  if (args.idleTimeoutSeconds) out.idleTimeoutSeconds = *args.idleTimeoutSeconds;
  if (args.capacity) out.capacity = *args.capacity;
  if (args.load) out.load = *args.load;
  if (args.tradePort) out.tradePort = *args.tradePort;
  if (args.tradeJournal) out.tradeJournal = *args.tradeJournal;
  // Broker switches come only from the command line and are copied as a whole.
  out.brokerSwitches = args.brokerSwitches;
  return result;
}

std::filesystem::path defaultTradeJournal() {
  // XDG_STATE_HOME counts only when it holds an absolute path. Otherwise HOME's .local/state is
  // used, and without either the journal goes to a relative directory under the working directory.
  if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && *state == '/') {
    return std::filesystem::path(state) / "qzsim" / "broker";
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
    return std::filesystem::path(home) / ".local" / "state" / "qzsim" / "broker";
  }
  return "qzsim-broker";
}

std::string simUsage() {
  // Text only: none of the defaults it quotes is read from here, so changing a default means
  // changing this text too.
  return "usage: qzsim [options]\n"
         "The exchange simulator: a quote server and a broker front over one deterministic\n"
         "simulated market.\n"
         "\n"
         "  --port N          TCP port to listen on (default 7709; 0 picks a free port)\n"
         "  --bind ADDR       numeric address to listen on (default 127.0.0.1)\n"
         "  --seed N          seed of the simulated market (default 1)\n"
         "  --clock MODE      live (default): the real time\n"
         "                    always-open: back-to-back trading days, 09:30-11:30 and 13:00-15:00\n"
         "                    replay START: from START (China time YYYYMMDD-HHMM[SS]) at real speed\n"
         "  --config FILE     profile with [Server], [Market], [Users], [Trade] and [TradeUsers]\n"
         "                    (see src/sim/README.md)\n"
         "  --control-port N  line commands on 127.0.0.1:N (0 picks a free port): drop,\n"
         "                    refuse on|off, withhold on|off, version N [BLOCK], malformed,\n"
         "                    truncated, message TEXT, clients, quit\n"
         "  --help            this text\n"
         "  --version         the version\n"
         "\n"
         "Fault switches (also on the control port):\n"
         "  --refuse-logins[=TEXT]  refuse every login (default text \"主站暂停服务\")\n"
         "  --withhold-startup      accept logins, leave start-up requests unanswered\n"
         "  --announce-version N    minimum client version announced (default 436)\n"
         "  --block-version N       blocking version announced (default 436)\n"
         "\n"
         "Transmission:\n"
         "  --chunk-threshold BYTES frames larger than this go out in pieces (default 65536)\n"
         "  --chunk-size BYTES      size of those pieces (default 16384)\n"
         "  --chunk-pause MS        pause between pieces (default 5)\n"
         "  --idle-timeout SECONDS  drop clients silent this long (default 180, 0 = never)\n"
         "\n"
         "Speed test (UDP on the port + 1):\n"
         "  --capacity N            users the server takes, 0 = unlimited (default 0)\n"
         "  --load N                load reported, plus the logged-in clients (default 0)\n"
         "\n"
         "Broker front (trader API wire, see src/sim/README.md):\n"
         "  --trade-port N          listen for trader connections on N (0 picks a free port);\n"
         "                          without it there is no broker front\n"
         "  --trade-journal DIR     the broker's journal (default ~/.local/state/qzsim/broker)\n"
         "  --broker-fill-first     send a trade return before its order return\n"
         "  --broker-duplicate      send every private return twice\n"
         "  --broker-delay MS       hold private returns back MS milliseconds (0..60000)\n"
         "  --broker-refuse-inserts N  refuse the next N order inserts\n"
         "  --broker-withhold       withhold order confirmations until turned off\n"
         "  --broker-refuse-queries answer queries with \"查询未就绪，请稍后重试\"\n"
         "\n"
         "Command-line options override the profile. Once listening, one line\n"
         "\"qzsim listening on ADDR:PORT\" goes to stdout (then \"qzsim control on\n"
         "127.0.0.1:PORT\" with --control-port, \"qzsim trade on 127.0.0.1:PORT\" with a\n"
         "trade port); logs go to stderr.\n"
         "Exit status: 0 after SIGINT/SIGTERM, 1 when it cannot listen, 2 for bad options.\n";
}

std::string_view simVersion() {
  // Follows the project version in the top-level CMakeLists.txt.
  return "4.36.0";
}

}  // namespace qz
