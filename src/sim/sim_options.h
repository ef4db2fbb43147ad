#pragma once
// The simulator's start-up options: the command line, the profile file named by --config, and
// the defaults, merged in that order of precedence. Parsing is pure (no I/O besides reading the
// profile the caller hands in) so every rule is tested from a table.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/broker/broker_switches.h"
#include "sim/broker/trade_account_list.h"
#include "sim/user_list.h"

namespace qz {

class ProfileFile;

enum class SimClockMode {
  Live,        // simulated time is the real time
  AlwaysOpen,  // real time mapped onto back-to-back trading days, so a demo moves at any hour
  Replay,      // starts at a given China time and runs forward at real speed
};

struct SimClockSetting {
  SimClockMode mode = SimClockMode::Live;
  int64_t replayStart = 0;  // seconds since 1970 (UTC); used by Replay only
};

inline constexpr uint16_t kSimDefaultPort = 7709;
inline constexpr const char* kSimDefaultBind = "127.0.0.1";
// The terminal's own version in hundredths; announcing it asks for no update.
inline constexpr uint32_t kSimClientVersion = 436;
inline constexpr const char* kSimDefaultRefuseText = "主站暂停服务";

// The fault switches of the quote server: set at start from the command line, changed while it
// runs through the control port. They act on logins and requests that arrive afterwards.
struct QuoteSwitches {
  bool refuseLogins = false;
  std::string refuseText = kSimDefaultRefuseText;  // UTF-8
  bool withholdStartup = false;                    // start-up requests stay unanswered
  uint32_t minimumVersion = kSimClientVersion;     // ACCEPT: above the client's, it updates
  uint32_t blockingVersion = kSimClientVersion;    // ACCEPT: above the client's, it stops working
};

struct SimOptions {
  std::string serverName = "qzsim";
  std::string bindAddress = kSimDefaultBind;
  uint16_t port = kSimDefaultPort;  // 0: the system picks a free port
  uint64_t seed = 1;                // the simulated market is a pure function of it
  SimClockSetting clock;
  std::filesystem::path configFile;  // empty when none was given

  // The quote server.
  uint16_t sourceId = 1;             // ACCEPT: stamped on news titles by the terminal
  std::string welcome;               // UTF-8 server message sent after each login; empty: none
  std::optional<UserList> users;     // none without a [Users] section: every login is accepted
  QuoteSwitches switches;
  std::optional<uint16_t> controlPort;  // none: no control port; 0: a free port
  // Frames larger than the threshold go out in pieces with a pause between them, so a terminal
  // sees a large answer arrive gradually, as over a slow line.
  uint32_t chunkThreshold = 64 * 1024;
  uint32_t chunkSize = 16 * 1024;
  uint32_t chunkPauseMs = 5;
  uint32_t idleTimeoutSeconds = 180;  // a client silent for longer is dropped; 0: never
  // What may wait to be sent: to one client (past it that client is dropped) and to all together
  // (past it the client with the most waiting is dropped), so clients that stop reading cannot
  // make the server grow without end. Not options of the command line; tests lower them.
  size_t queueLimitPerClient = size_t{64} * 1024 * 1024;
  size_t queueLimitTotal = size_t{256} * 1024 * 1024;
  // What the speed-test answers on the port + 1 say: users taken (0 = unlimited) and the load,
  // to which the logged-in clients are added.
  uint32_t capacity = 0;
  uint32_t load = 0;

  // The broker front: only with a trade port.
  std::optional<uint16_t> tradePort;          // none: no broker front; 0: a free port
  std::filesystem::path tradeJournal;         // empty: defaultTradeJournal()
  std::optional<TradeAccountList> tradeUsers;  // none without [TradeUsers]: every account logs in
  BrokerSwitches brokerSwitches;
  // The FrontID every login is answered with; fixed per simulator.
  int32_t frontId = 1;
};

// What the command line said. Unset fields fall back to the profile file, then to SimOptions.
struct SimArgs {
  bool help = false;
  bool version = false;
  std::optional<std::string> bindAddress;
  std::optional<uint16_t> port;
  std::optional<uint64_t> seed;
  std::optional<SimClockSetting> clock;
  std::optional<std::filesystem::path> configFile;
  bool refuseLogins = false;
  std::optional<std::string> refuseText;  // UTF-8; only with refuseLogins
  bool withholdStartup = false;
  std::optional<uint32_t> minimumVersion;
  std::optional<uint32_t> blockingVersion;
  std::optional<uint16_t> controlPort;
  std::optional<uint32_t> chunkThreshold;
  std::optional<uint32_t> chunkSize;
  std::optional<uint32_t> chunkPauseMs;
  std::optional<uint32_t> idleTimeoutSeconds;
  std::optional<uint32_t> capacity;
  std::optional<uint32_t> load;
  std::optional<uint16_t> tradePort;
  std::optional<std::filesystem::path> tradeJournal;
  BrokerSwitches brokerSwitches;  // the switches given; the profile has none
};

// Exactly one of the two is meaningful: `error` is empty on success.
struct SimArgsResult {
  SimArgs args;
  std::string error;  // one line, no trailing newline
};

struct SimOptionsResult {
  SimOptions options;
  std::string error;  // one line, no trailing newline
};

// Parses the arguments after the program name. Options take their value as the next argument or
// after "=" ("--port 0", "--port=0"); "--clock replay START" takes START as a further argument.
// The switches --withhold-startup and --refuse-logins take none, except --refuse-logins=TEXT.
SimArgsResult parseSimArgs(const std::vector<std::string>& args);

// Applies the profile (may be null) under the command line. A bad value in the profile is an
// error naming the section and key.
SimOptionsResult resolveSimOptions(const SimArgs& args, const ProfileFile* profile);

// Value parsers shared by the command line and the profile; nullopt for anything malformed.
std::optional<uint16_t> parseSimPort(std::string_view text);
std::optional<uint64_t> parseSimSeed(std::string_view text);
// A numeric IPv4 or IPv6 address; host names are refused so the bound interface is never a guess.
std::optional<std::string> parseSimBindAddress(std::string_view text);
// China time as YYYYMMDD-HHMM or YYYYMMDD-HHMMSS -> seconds since 1970 (UTC).
std::optional<int64_t> parseSimReplayStart(std::string_view text);
// "live", "always-open", "replay YYYYMMDD-HHMM[SS]" (the profile's Clock= form).
std::optional<SimClockSetting> parseSimClockSetting(std::string_view text);
// A refusal text (UTF-8) that fits a REFUSE frame once in GBK, and is not empty.
bool validRefuseText(std::string_view utf8);

// Where the broker journals without --trade-journal: $XDG_STATE_HOME/qzsim/broker, else
// $HOME/.local/state/qzsim/broker, else ./qzsim-broker.
std::filesystem::path defaultTradeJournal();

std::string_view simClockModeName(SimClockMode mode);
std::string simUsage();
std::string_view simVersion();

}  // namespace qz
