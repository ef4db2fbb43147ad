#include "sim/sim_options.h"

#ifndef ASIO_STANDALONE
#define ASIO_STANDALONE
#endif
#include <asio/ip/address.hpp>

#include <cctype>
#include <charconv>

#include "platform/china_time.h"
#include "platform/profile_file.h"

namespace qz {

namespace {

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
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

int digitsValue(std::string_view text) {
  int value = 0;
  for (char c : text) value = value * 10 + (c - '0');
  return value;
}

std::string lowerCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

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
    out += (c < 0x20 || c == 0x7f) ? '?' : static_cast<char>(c);
  }
  if (text.size() > kMax) out += "...";
  return out + "'";
}

constexpr const char* kPortExpected = "expected 0..65535";
constexpr const char* kSeedExpected = "expected a non-negative integer";
constexpr const char* kBindExpected = "expected a numeric IP address";
constexpr const char* kClockExpected = "expected live, always-open or replay YYYYMMDD-HHMM[SS]";
constexpr const char* kStartExpected = "expected China time YYYYMMDD-HHMM or YYYYMMDD-HHMMSS";

}  // namespace

std::optional<uint16_t> parseSimPort(std::string_view text) {
  return parseUnsigned<uint16_t>(text);
}

std::optional<uint64_t> parseSimSeed(std::string_view text) {
  return parseUnsigned<uint64_t>(text);
}

std::optional<std::string> parseSimBindAddress(std::string_view text) {
  if (text.empty()) return std::nullopt;
  asio::error_code ec;
  const auto address = asio::ip::make_address(std::string(text), ec);
  if (ec) return std::nullopt;
  return address.to_string();
}

std::optional<int64_t> parseSimReplayStart(std::string_view text) {
  if ((text.size() != 13 && text.size() != 15) || text[8] != '-') return std::nullopt;
  const std::string_view date = text.substr(0, 8);
  const std::string_view time = text.substr(9);
  if (!allDigits(date) || !allDigits(time)) return std::nullopt;
  const int32_t dateNumber = digitsValue(date);
  const int hour = digitsValue(time.substr(0, 2));
  const int minute = digitsValue(time.substr(2, 2));
  const int second = time.size() == 6 ? digitsValue(time.substr(4, 2)) : 0;
  if (!isValidDateNumber(dateNumber) || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  return fromChinaTime(dateNumber / 10000, dateNumber / 100 % 100, dateNumber % 100, hour, minute,
                       second);
}

std::optional<SimClockSetting> parseSimClockSetting(std::string_view text) {
  text = trim(text);
  const size_t gap = text.find_first_of(" \t");
  const std::string mode = lowerCase(text.substr(0, gap));
  const std::string_view rest = gap == std::string_view::npos ? std::string_view{} : trim(text.substr(gap));
  SimClockSetting setting;
  if (mode == "live" || mode == "always-open") {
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
  return "?";
}

SimArgsResult parseSimArgs(const std::vector<std::string>& args) {
  SimArgsResult result;
  SimArgs& out = result.args;
  auto fail = [&result](std::string text) {
    result.error = std::move(text);
    return result;
  };

  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg.size() < 3 || arg.substr(0, 2) != "--") {
      if (arg == "-h") {
        out.help = true;
        return result;
      }
      return fail("unexpected argument " + echoed(arg) + " (see --help)");
    }
    const size_t eq = arg.find('=');
    const std::string_view name = arg.substr(0, eq);
    const bool hasInline = eq != std::string_view::npos;

    if (name == "--help" || name == "--version") {
      if (hasInline) return fail("option " + std::string(name) + " takes no value");
      (name == "--help" ? out.help : out.version) = true;
      return result;  // help and version answer at once, whatever follows
    }

    const bool known = name == "--port" || name == "--bind" || name == "--seed" ||
                       name == "--clock" || name == "--config";
    if (!known) return fail("unknown option " + echoed(name) + " (see --help)");

    std::string_view value;
    if (hasInline) {
      value = arg.substr(eq + 1);
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else {
      return fail("option " + std::string(name) + " needs a value");
    }
    auto bad = [&](const char* expected) {
      return fail("bad value " + echoed(value) + " for " + std::string(name) + " (" + expected + ")");
    };

    if (name == "--port") {
      out.port = parseSimPort(value);
      if (!out.port) return bad(kPortExpected);
    } else if (name == "--seed") {
      out.seed = parseSimSeed(value);
      if (!out.seed) return bad(kSeedExpected);
    } else if (name == "--bind") {
      out.bindAddress = parseSimBindAddress(value);
      if (!out.bindAddress) return bad(kBindExpected);
    } else if (name == "--config") {
      if (value.empty()) return bad("expected a file name");
      out.configFile = std::filesystem::path(value);
    } else {  // --clock
      std::string spec(value);
      if (lowerCase(value) == "replay") {
        if (i + 1 >= args.size()) return fail("option --clock replay needs a start time (" + std::string(kStartExpected) + ")");
        const std::string_view start = args[++i];
        if (!parseSimReplayStart(start)) {
          return fail("bad start time " + echoed(start) + " for --clock replay (" + kStartExpected + ")");
        }
        spec += ' ';
        spec += start;
      }
      out.clock = parseSimClockSetting(spec);
      if (!out.clock) return bad(kClockExpected);
    }
  }
  return result;
}

SimOptionsResult resolveSimOptions(const SimArgs& args, const ProfileFile* profile) {
  SimOptionsResult result;
  SimOptions& out = result.options;
  if (args.configFile) out.configFile = *args.configFile;

  if (profile != nullptr) {
    // An empty or missing key keeps the default, as profile readers expect.
    auto read = [profile](const char* section, const char* key) {
      return std::string(trim(profile->getString(section, key, "")));
    };
    auto bad = [&](const char* section, const char* key, const std::string& value, const char* expected) {
      result.error = "bad value " + echoed(value) + " for [" + section + "] " + key + " in " +
                     out.configFile.string() + " (" + expected + ")";
      return result;
    };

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
  }

  if (args.bindAddress) out.bindAddress = *args.bindAddress;
  if (args.port) out.port = *args.port;
  if (args.seed) out.seed = *args.seed;
  if (args.clock) out.clock = *args.clock;
  return result;
}

std::string simUsage() {
  return "usage: qzsim [options]\n"
         "The exchange simulator: a quote server over one deterministic simulated market.\n"
         "\n"
         "  --port N          TCP port to listen on (default 7709; 0 picks a free port)\n"
         "  --bind ADDR       numeric address to listen on (default 127.0.0.1)\n"
         "  --seed N          seed of the simulated market (default 1)\n"
         "  --clock MODE      live (default): the real time\n"
         "                    always-open: back-to-back trading days, 09:30-11:30 and 13:00-15:00\n"
         "                    replay START: from START (China time YYYYMMDD-HHMM[SS]) at real speed\n"
         "  --config FILE     profile with [Server] and [Market] defaults (see src/sim/README.md)\n"
         "  --help            this text\n"
         "  --version         the version\n"
         "\n"
         "Command-line options override the profile. Once listening, one line\n"
         "\"qzsim listening on ADDR:PORT\" goes to stdout; logs go to stderr.\n"
         "Exit status: 0 after SIGINT/SIGTERM, 1 when it cannot listen, 2 for bad options.\n";
}

std::string_view simVersion() {
  // Follows the project version in the top-level CMakeLists.txt.
  return "4.36.0";
}

}  // namespace qz
