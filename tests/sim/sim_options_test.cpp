/*
 * Tests the simulator's options in two stages. parseSimArgs turns a command line into SimArgs or a
 * single error line. resolveSimOptions then lays those SimArgs over an optional ProfileFile to
 * give SimOptions: a value from the command line beats the profile, and the profile beats the
 * built-in defaults. The describe helpers flatten each outcome into one string, so every table row
 * states its whole expected result. The SimProfile fixture writes each profile to its own
 * temporary file; its tests check the merged values and that errors name the file, the section and
 * the key.
 */
#include "sim/sim_options.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/gbk_text.h"
#include "platform/profile_file.h"

namespace qz {
namespace {

// One line per parsed command line, so a table row states the whole outcome.
std::string describe(const SimArgs& a) {
  // to_string of a bool prints 0 or 1. Every optional that was not given prints "-", so an unset
  // field can be told apart from a zero.
  std::string out = "help=" + std::to_string(a.help) + " version=" + std::to_string(a.version);
  out += " bind=" + a.bindAddress.value_or("-");
  out += " port=" + (a.port ? std::to_string(*a.port) : std::string("-"));
  out += " seed=" + (a.seed ? std::to_string(*a.seed) : std::string("-"));
  out += " clock=";
  if (a.clock) {
    out += std::string(simClockModeName(a.clock->mode));
    // A replay start prints as seconds since the epoch, for example replay@1735781400 for
    // 2025-01-02 09:30 China time.
    if (a.clock->mode == SimClockMode::Replay) out += "@" + std::to_string(a.clock->replayStart);
  } else {
    out += "-";
  }
  out += " config=" + (a.configFile ? a.configFile->string() : std::string("-"));
  return out;
}

// 2025-01-02 09:30 in China is 01:30 UTC.
constexpr int64_t kJan2At0930 = 1735781400;

TEST(SimArgs, AcceptedCommandLines) {
  struct Case {
    std::vector<std::string> args;
    std::string expected;
  };
  // The rows cover the spaced and "=" forms, the range ends 0 and 65535 for the port, the largest
  // 64-bit seed, and a repeated option where the last value wins (port=2). They also cover replay
  // taking its start time from the next argument, with or without seconds.
  const std::vector<Case> cases = {
      {{}, "help=0 version=0 bind=- port=- seed=- clock=- config=-"},
      {{"--port", "0"}, "help=0 version=0 bind=- port=0 seed=- clock=- config=-"},
      {{"--port=65535", "--seed=18446744073709551615"},
       "help=0 version=0 bind=- port=65535 seed=18446744073709551615 clock=- config=-"},
      {{"--port", "1", "--port", "2"}, "help=0 version=0 bind=- port=2 seed=- clock=- config=-"},
      {{"--bind", "::1", "--seed", "7"}, "help=0 version=0 bind=::1 port=- seed=7 clock=- config=-"},
      {{"--bind=0.0.0.0"}, "help=0 version=0 bind=0.0.0.0 port=- seed=- clock=- config=-"},
      {{"--clock", "always-open"}, "help=0 version=0 bind=- port=- seed=- clock=always-open config=-"},
      {{"--clock", "live", "--config", "sim.ini"},
       "help=0 version=0 bind=- port=- seed=- clock=live config=sim.ini"},
      {{"--clock", "replay", "20250102-0930", "--port", "5"},
       "help=0 version=0 bind=- port=5 seed=- clock=replay@1735781400 config=-"},
      {{"--clock=replay", "20250102-093007"},
       "help=0 version=0 bind=- port=- seed=- clock=replay@1735781407 config=-"},
      // Help and version answer at once, even before a bad option.
      {{"--help", "--bogus"}, "help=1 version=0 bind=- port=- seed=- clock=- config=-"},
      {{"-h"}, "help=1 version=0 bind=- port=- seed=- clock=- config=-"},
      {{"--port", "9", "--version"}, "help=0 version=1 bind=- port=9 seed=- clock=- config=-"},
  };
  // Each row is parsed on its own. The printed argument vector tells which row failed.
  for (const auto& c : cases) {
    const auto result = parseSimArgs(c.args);
    const std::string where = ::testing::PrintToString(c.args);
    EXPECT_EQ(result.error, "") << where;
    EXPECT_EQ(describe(result.args), c.expected) << where;
  }
}

TEST(SimArgs, RejectedCommandLinesGiveOneClearLine) {
  struct Case {
    std::vector<std::string> args;
    std::string fragment;
  };
  // Single-dash options other than -h and a bare "--" count as unexpected arguments. Values with a
  // sign, a leading space or trailing letters are rejected. A replay start that looks like an
  // option is still read as the start time and fails as one. A newline inside a value is shown as
  // '?', which keeps the error on one line.
  const std::vector<Case> cases = {
      {{"--frobnicate"}, "unknown option '--frobnicate'"},
      {{"--frobnicate=1"}, "unknown option '--frobnicate'"},
      {{"-p", "1"}, "unexpected argument '-p'"},
      {{"7709"}, "unexpected argument '7709'"},
      {{"--"}, "unexpected argument '--'"},
      {{"--port"}, "option --port needs a value"},
      {{"--port", "65536"}, "bad value '65536' for --port"},
      {{"--port", "-1"}, "bad value '-1' for --port"},
      {{"--port", " 80"}, "bad value ' 80' for --port"},
      {{"--port="}, "bad value '' for --port"},
      {{"--seed", "12x"}, "bad value '12x' for --seed"},
      {{"--seed", "18446744073709551616"}, "for --seed"},
      {{"--bind", "localhost"}, "bad value 'localhost' for --bind"},
      {{"--bind", "127.0.0.256"}, "for --bind"},
      {{"--clock", "sometimes"}, "bad value 'sometimes' for --clock"},
      {{"--clock", "live", "x"}, "unexpected argument 'x'"},
      {{"--clock", "replay"}, "--clock replay needs a start time"},
      {{"--clock", "replay", "20250230-0930"}, "bad start time '20250230-0930'"},
      {{"--clock", "replay", "--port"}, "bad start time '--port'"},
      {{"--config="}, "for --config"},
      {{"--help=yes"}, "option --help takes no value"},
      {{"--port", std::string("8\n0")}, "bad value '8?0' for --port"},
  };
  for (const auto& c : cases) {
    const auto result = parseSimArgs(c.args);
    const std::string where = ::testing::PrintToString(c.args);
    // Only a fragment has to appear, so the wording around it may change without breaking the
    // test.
    EXPECT_NE(result.error.find(c.fragment), std::string::npos) << where << " -> " << result.error;
    // Whatever the input, the error must fit on one line.
    EXPECT_EQ(result.error.find('\n'), std::string::npos) << where;
  }
}

TEST(SimArgs, ReplayStartForms) {
  struct Case {
    const char* text;
    std::optional<int64_t> expected;
  };
  // Two forms are accepted: YYYYMMDD-HHMM and YYYYMMDD-HHMMSS, read as China time. As an example,
  // 20250102-0000 is 1735781400 - 9*3600 - 30*60 = 1735747200. Rejected are: 29 February outside a
  // leap year, hour 24, minute 60, second 60, a missing or wrong separator, 3 or 5 time digits, a
  // non-digit, and the empty string.
  const std::vector<Case> cases = {
      {"20250102-0930", kJan2At0930},
      {"20250102-093059", kJan2At0930 + 59},
      {"20240229-2359", 1709222340},  // leap day, 15:59 UTC
      {"20250102-0000", kJan2At0930 - 9 * 3600 - 30 * 60},
      {"20250229-0930", std::nullopt},  // not a leap year
      {"20250102-2400", std::nullopt},
      {"20250102-0960", std::nullopt},
      {"20250102-093060", std::nullopt},
      {"202501020930", std::nullopt},
      {"20250102_0930", std::nullopt},
      {"20250102-930", std::nullopt},
      {"20250102-09300", std::nullopt},
      {"2025010a-0930", std::nullopt},
      {"", std::nullopt},
  };
  // parseSimReplayStart gives nullopt rather than an error text, so only the value or its absence
  // is compared.
  for (const auto& c : cases) EXPECT_EQ(parseSimReplayStart(c.text), c.expected) << c.text;
}

// The quote server's part of resolved options in one line.
std::string describeQuote(const SimOptions& o) {
  // Prints the refusal text in brackets, the versions as minimum/blocking, and the chunk settings
  // as threshold/size/pause.
  const QuoteSwitches& s = o.switches;
  return "refuse=" + std::to_string(s.refuseLogins) + "[" + s.refuseText + "] withhold=" +
         std::to_string(s.withholdStartup) + " versions=" + std::to_string(s.minimumVersion) + "/" +
         std::to_string(s.blockingVersion) + " control=" + (o.controlPort ? std::to_string(*o.controlPort) : "-") +
         " chunks=" + std::to_string(o.chunkThreshold) + "/" + std::to_string(o.chunkSize) + "/" +
         std::to_string(o.chunkPauseMs) + " idle=" + std::to_string(o.idleTimeoutSeconds);
}

TEST(SimArgs, QuoteServerSwitchesAndTransmission) {
  struct Case {
    std::vector<std::string> args;
    std::string expected;
  };
  // Without any switch, the refusal text is the built-in one and both versions are 436.
  const std::string defaults = " withhold=0 versions=436/436 control=- chunks=65536/16384/5 idle=180";
  // A bare --refuse-logins keeps the default text, and a later bare one resets an earlier custom
  // text. --announce-version sets the first (minimum) number and --block-version the second. Zero
  // is allowed for the chunk threshold, the pause and the idle timeout, and 16777216 and 60000 are
  // accepted as the upper ends of chunk size and pause.
  const std::vector<Case> cases = {
      {{}, "refuse=0[主站暂停服务]" + defaults},
      {{"--refuse-logins"}, "refuse=1[主站暂停服务]" + defaults},
      {{"--refuse-logins=系统维护, 请稍候"}, "refuse=1[系统维护, 请稍候]" + defaults},
      {{"--refuse-logins=A", "--refuse-logins"}, "refuse=1[主站暂停服务]" + defaults},
      // The switch takes no following argument: the next option is still read as one.
      {{"--refuse-logins", "--withhold-startup"},
       "refuse=1[主站暂停服务] withhold=1 versions=436/436 control=- chunks=65536/16384/5 idle=180"},
      {{"--announce-version", "437"},
       "refuse=0[主站暂停服务] withhold=0 versions=437/436 control=- chunks=65536/16384/5 idle=180"},
      {{"--announce-version=437", "--block-version", "437", "--control-port", "0"},
       "refuse=0[主站暂停服务] withhold=0 versions=437/437 control=0 chunks=65536/16384/5 idle=180"},
      {{"--chunk-threshold", "0", "--chunk-size=1", "--chunk-pause", "0", "--idle-timeout", "0"},
       "refuse=0[主站暂停服务] withhold=0 versions=436/436 control=- chunks=0/1/0 idle=0"},
      {{"--chunk-size", "16777216", "--chunk-pause", "60000", "--control-port", "65535"},
       "refuse=0[主站暂停服务] withhold=0 versions=436/436 control=65535 chunks=65536/16777216/60000 idle=180"},
  };
  for (const auto& c : cases) {
    const std::string where = ::testing::PrintToString(c.args);
    const auto parsed = parseSimArgs(c.args);
    ASSERT_EQ(parsed.error, "") << where;
    // Passing nullptr means no profile, so every value here comes from the command line or the
    // defaults.
    const auto resolved = resolveSimOptions(parsed.args, nullptr);
    ASSERT_EQ(resolved.error, "") << where;
    EXPECT_EQ(describeQuote(resolved.options), c.expected) << where;
  }

  // These fail during parsing, before any resolving: a value given to a switch, an empty or
  // 4097-byte refusal text, a non-integer version, chunk size 0 or 16777217, pause 60001, a
  // negative idle timeout, and a threshold of 4294967296, which is one past the 32-bit range.
  const std::vector<std::pair<std::vector<std::string>, std::string>> rejected = {
      {{"--withhold-startup=1"}, "option --withhold-startup takes no value"},
      {{"--refuse-logins="}, "bad value '' for --refuse-logins"},
      {{"--refuse-logins=" + std::string(4097, 'x')}, "for --refuse-logins"},
      {{"--announce-version", "4.37"}, "bad value '4.37' for --announce-version"},
      {{"--block-version"}, "option --block-version needs a value"},
      {{"--control-port", "65536"}, "bad value '65536' for --control-port"},
      {{"--chunk-size", "0"}, "bad value '0' for --chunk-size"},
      {{"--chunk-size", "16777217"}, "for --chunk-size"},
      {{"--chunk-pause", "60001"}, "for --chunk-pause"},
      {{"--idle-timeout", "-1"}, "for --idle-timeout"},
      {{"--chunk-threshold", "4294967296"}, "for --chunk-threshold"},
  };
  for (const auto& [args, fragment] : rejected) {
    const auto parsed = parseSimArgs(args);
    EXPECT_NE(parsed.error.find(fragment), std::string::npos) << ::testing::PrintToString(args) << " -> " << parsed.error;
  }
}

// A trade port that was not given prints "-", and so does an empty journal path.
std::string describeBroker(const SimOptions& o) {
  const BrokerSwitches& b = o.brokerSwitches;
  return "trade=" + (o.tradePort ? std::to_string(*o.tradePort) : std::string("-")) +
         " journal=" + (o.tradeJournal.empty() ? std::string("-") : o.tradeJournal.string()) +
         " fill-first=" + std::to_string(b.fillFirst) + " duplicate=" + std::to_string(b.duplicateReturns) +
         " delay=" + std::to_string(b.delayMs) + " refuse-inserts=" + std::to_string(b.refuseInserts) +
         " withhold=" + std::to_string(b.withholdConfirmations) + " refuse-queries=" + std::to_string(b.refuseQueries);
}

TEST(SimArgs, BrokerFrontAndItsSwitches) {
  struct Case {
    std::vector<std::string> args;
    std::string expected;
  };
  // The broker switches are independent of each other and of the trade port.
  // --broker-refuse-inserts takes a number, and the other broker switches are plain flags.
  const std::vector<Case> cases = {
      {{}, "trade=- journal=- fill-first=0 duplicate=0 delay=0 refuse-inserts=0 withhold=0 refuse-queries=0"},
      {{"--trade-port", "0", "--trade-journal=/tmp/j"},
       "trade=0 journal=/tmp/j fill-first=0 duplicate=0 delay=0 refuse-inserts=0 withhold=0 refuse-queries=0"},
      {{"--broker-fill-first", "--broker-duplicate", "--broker-delay", "60000", "--trade-port=17"},
       "trade=17 journal=- fill-first=1 duplicate=1 delay=60000 refuse-inserts=0 withhold=0 refuse-queries=0"},
      {{"--broker-refuse-inserts=3", "--broker-withhold", "--broker-refuse-queries"},
       "trade=- journal=- fill-first=0 duplicate=0 delay=0 refuse-inserts=3 withhold=1 refuse-queries=1"},
  };
  for (const auto& c : cases) {
    const std::string where = ::testing::PrintToString(c.args);
    const auto parsed = parseSimArgs(c.args);
    ASSERT_EQ(parsed.error, "") << where;
    const auto resolved = resolveSimOptions(parsed.args, nullptr);
    ASSERT_EQ(resolved.error, "") << where;
    EXPECT_EQ(describeBroker(resolved.options), c.expected) << where;
  }
  // The limits match the quote server's: a port up to 65535, a delay up to 60000, a numeric insert
  // count, no empty journal path, and no value on a flag.
  const std::vector<std::pair<std::vector<std::string>, std::string>> rejected = {
      {{"--trade-port", "65536"}, "bad value '65536' for --trade-port"},
      {{"--trade-port"}, "option --trade-port needs a value"},
      {{"--trade-journal="}, "bad value '' for --trade-journal"},
      {{"--broker-delay", "60001"}, "for --broker-delay"},
      {{"--broker-refuse-inserts", "x"}, "for --broker-refuse-inserts"},
      {{"--broker-withhold=1"}, "option --broker-withhold takes no value"},
  };
  for (const auto& [args, fragment] : rejected) {
    const auto parsed = parseSimArgs(args);
    EXPECT_NE(parsed.error.find(fragment), std::string::npos) << ::testing::PrintToString(args) << " -> " << parsed.error;
  }
}

// Writes a profile into a fresh temporary file and removes it afterwards.
class SimProfile : public ::testing::Test {
 protected:
  // Each call gets a new file name from the process id plus a counter shared by all instances, so
  // parallel test processes and repeated writes in one test never share a file.
  void write(const std::string& text) {
    static std::atomic<int> counter{0};
    m_path = std::filesystem::temp_directory_path() /
             ("qz_sim_options_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + ".ini");
    // The stream is a temporary, so it is closed and flushed at the end of this statement, before
    // ProfileFile reads the file. Binary mode keeps the \r\n line ends exactly as written.
    std::ofstream(m_path, std::ios::binary) << text;
    m_profile = ProfileFile(m_path);
    // The path goes into the args so that resolved options, and any errors, carry the profile's
    // path.
    m_args.configFile = m_path;
  }
  void TearDown() override {
    // Only the last path written is removed here. Tests that call write several times remove the
    // earlier files themselves.
    if (!m_path.empty()) std::filesystem::remove(m_path);
  }
  std::filesystem::path m_path;
  ProfileFile m_profile;
  SimArgs m_args;
};

TEST_F(SimProfile, DefaultsWithoutProfileListenOnLoopbackOnly) {
  // Both the args and the profile are empty, so every value is a built-in default.
  const auto result = resolveSimOptions(SimArgs{}, nullptr);
  ASSERT_EQ(result.error, "");
  EXPECT_EQ(result.options.bindAddress, "127.0.0.1");
  EXPECT_EQ(result.options.port, 7709);
  EXPECT_EQ(result.options.seed, 1u);
  EXPECT_EQ(result.options.clock.mode, SimClockMode::Live);
  EXPECT_TRUE(result.options.configFile.empty());
}

TEST_F(SimProfile, ProfileSetsDefaultsAndCommandLineWins) {
  // The profile mixes \r\n line ends, a comment line, and sections and keys written in other
  // letter cases ([market], seed) than elsewhere. Resolving them shows that lookups ignore case.
  write("; demo profile\r\n[Server]\r\nName=Demo market\r\nBind=127.0.0.2\r\nPort=8000\r\n"
        "[market]\r\nseed=42\r\nClock=replay 20250102-0930\r\n[Users]\r\ndemo=secret\r\n");
  SimArgs args = m_args;
  // The port and the clock are set on the command line and beat the profile. The name, bind
  // address and seed still come from the profile.
  args.port = 9000;
  args.clock = SimClockSetting{SimClockMode::AlwaysOpen, 0};
  const auto result = resolveSimOptions(args, &m_profile);
  ASSERT_EQ(result.error, "");
  EXPECT_EQ(result.options.serverName, "Demo market");
  EXPECT_EQ(result.options.bindAddress, "127.0.0.2");
  EXPECT_EQ(result.options.port, 9000);
  EXPECT_EQ(result.options.seed, 42u);
  EXPECT_EQ(result.options.clock.mode, SimClockMode::AlwaysOpen);
  EXPECT_EQ(result.options.configFile, m_path);

  // With the profile alone, "Clock=replay 20250102-0930" gives the replay mode and its start from
  // one space-separated value.
  const auto fromFileOnly = resolveSimOptions(m_args, &m_profile);
  ASSERT_EQ(fromFileOnly.error, "");
  EXPECT_EQ(fromFileOnly.options.port, 8000);
  EXPECT_EQ(fromFileOnly.options.clock.mode, SimClockMode::Replay);
  EXPECT_EQ(fromFileOnly.options.clock.replayStart, kJan2At0930);
}

TEST_F(SimProfile, EmptyValuesKeepDefaults) {
  // An empty value counts as absent and falls back to the default; it is not an error.
  write("[Server]\nPort=\nBind=\n[Market]\nSeed=\n");
  const auto result = resolveSimOptions(m_args, &m_profile);
  ASSERT_EQ(result.error, "");
  EXPECT_EQ(result.options.port, 7709);
  EXPECT_EQ(result.options.bindAddress, "127.0.0.1");
  EXPECT_EQ(result.options.seed, 1u);
}

TEST_F(SimProfile, BadProfileValuesNameSectionAndKey) {
  struct Case {
    const char* text;
    const char* fragment;
  };
  const std::vector<Case> cases = {
      {"[Server]\nPort=77x\n", "'77x' for [Server] Port"},
      {"[Server]\nBind=example.com\n", "for [Server] Bind"},
      {"[Market]\nSeed=-3\n", "for [Market] Seed"},
      {"[Market]\nClock=replay\n", "for [Market] Clock"},
  };
  // Each case removes its file at the end, because the next write makes a new path.
  for (const auto& c : cases) {
    write(c.text);
    // A good command-line value does not hide a broken profile.
    SimArgs args = m_args;
    args.port = 1;
    const auto result = resolveSimOptions(args, &m_profile);
    EXPECT_NE(result.error.find(c.fragment), std::string::npos) << c.text << " -> " << result.error;
    // The error also names the profile file, so the broken line can be found.
    EXPECT_NE(result.error.find(m_path.string()), std::string::npos) << result.error;
    std::filesystem::remove(m_path);
  }
}

TEST_F(SimProfile, QuoteServerKeysAndTheUserList) {
  // The profile is stored as GBK. The welcome comes back equal to the UTF-8 literal, while user
  // names and passwords are matched in GBK.
  write(utf8ToGbk("[Server]\r\nSourceId=9\r\nWelcome=欢迎\r\nChunkThreshold=1\r\nChunkSize=2\r\nChunkPause=3\r\n"
                  "IdleTimeout=4\r\n[Users]\r\ndemo=pw\r\n张三=密码\r\ndemo=second\r\n"));
  SimArgs args = m_args;
  // chunkSize is set on the command line, and the profile's ChunkSize=2 loses to it.
  args.chunkSize = 100;
  const auto result = resolveSimOptions(args, &m_profile);
  ASSERT_EQ(result.error, "");
  const SimOptions& o = result.options;
  EXPECT_EQ(o.sourceId, 9);
  EXPECT_EQ(o.welcome, "欢迎");
  EXPECT_EQ(o.chunkThreshold, 1u);
  EXPECT_EQ(o.chunkSize, 100u);  // the command line wins
  EXPECT_EQ(o.chunkPauseMs, 3u);
  EXPECT_EQ(o.idleTimeoutSeconds, 4u);
  ASSERT_TRUE(o.users);
  // There are three lines under [Users] but two accounts, because "demo" appears twice.
  EXPECT_EQ(o.users->size(), 2u);
  EXPECT_TRUE(o.users->accepts("demo", "pw"));
  EXPECT_FALSE(o.users->accepts("demo", "second"));  // a repeated key reads as its first value
  EXPECT_TRUE(o.users->accepts(utf8ToGbk("张三"), utf8ToGbk("密码")));
  EXPECT_FALSE(o.users->accepts(utf8ToGbk("张三"), "\xC3\xDC"));  // half of the password

  // A [Users] section without accounts refuses everybody; no section at all accepts everybody.
  std::filesystem::remove(m_path);
  // The file holds only a section header and a comment line.
  write("[Users]\r\n; nobody yet\r\n");
  const auto empty = resolveSimOptions(m_args, &m_profile);
  ASSERT_EQ(empty.error, "");
  ASSERT_TRUE(empty.options.users);
  EXPECT_FALSE(empty.options.users->accepts("demo", "pw"));
  std::filesystem::remove(m_path);
  write("[Server]\r\nPort=1\r\n");
  EXPECT_FALSE(resolveSimOptions(m_args, &m_profile).options.users);
}

TEST_F(SimProfile, BadQuoteServerValuesNameSectionAndKey) {
  struct Case {
    std::string text;
    const char* fragment;
  };
  // Each bad value must yield an error naming the value or at least the section and key. SourceId
  // 70000 is out of range, and the chunk, pause, idle and threshold values must be non-negative
  // integers, with ChunkSize above 0.
  const std::vector<Case> cases = {
      {"[Server]\nSourceId=70000\n", "'70000' for [Server] SourceId"},
      {"[Server]\nChunkSize=0\n", "for [Server] ChunkSize"},
      {"[Server]\nChunkPause=1s\n", "for [Server] ChunkPause"},
      {"[Server]\nIdleTimeout=x\n", "for [Server] IdleTimeout"},
      {"[Server]\nChunkThreshold=-5\n", "for [Server] ChunkThreshold"},
      // The terminal drops server messages of 5000 bytes and more.
      {"[Server]\nWelcome=" + std::string(5000, 'w') + "\n", "for [Server] Welcome"},
  };
  for (const auto& c : cases) {
    write(c.text);
    const auto result = resolveSimOptions(m_args, &m_profile);
    EXPECT_NE(result.error.find(c.fragment), std::string::npos) << c.fragment << " -> " << result.error;
    std::filesystem::remove(m_path);
  }
}

TEST_F(SimProfile, TradeSectionAndTradeUsers) {
  // A trade user line holds password,brokerId,initialFunds, optionally followed by
  // authCode,passwordState. Spaces around fields are trimmed, funds may have decimals, and an
  // empty auth code is allowed.
  write(utf8ToGbk("[Trade]\r\nPort=7710\r\nJournal=/var/tmp/broker\r\n[TradeUsers]\r\n"
                  "10001=pw1,9999,500000\r\nFirst=pw2, 9999 , 2000000.5 ,AUTH16,140\r\nplain=pw3,8888,0,,0\r\n"
                  "10001=other,1,1\r\n"));
  const auto result = resolveSimOptions(m_args, &m_profile);
  ASSERT_EQ(result.error, "");
  const SimOptions& o = result.options;
  EXPECT_EQ(o.tradePort, std::optional<uint16_t>(7710));
  EXPECT_EQ(o.tradeJournal, std::filesystem::path("/var/tmp/broker"));
  ASSERT_TRUE(o.tradeUsers);
  // There are four lines but three accounts, because 10001 is repeated.
  EXPECT_EQ(o.tradeUsers->size(), 3u);
  const TradeAccountEntry* first = o.tradeUsers->find("10001");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->password, "pw1");  // a repeated account keeps its first line
  EXPECT_EQ(first->initialFunds, 500000.0);
  const TradeAccountEntry* second = o.tradeUsers->find("first");  // account ids fold ASCII case
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->account, "First");
  EXPECT_EQ(second->brokerId, "9999");
  EXPECT_EQ(second->initialFunds, 2000000.5);
  EXPECT_EQ(second->authCode, "AUTH16");
  EXPECT_EQ(second->passwordState, 140);
  const TradeAccountEntry* third = o.tradeUsers->find("plain");
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third->authCode, "");
  EXPECT_EQ(third->passwordState, 0);

  // Bad lines name the key and never echo the password.
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"[TradeUsers]\nacct=secretpw,9999\n", "[TradeUsers] acct (expected password,brokerId,initialFunds"},
      {"[TradeUsers]\nacct=secretpw,9999,lots\n", "[TradeUsers] acct (expected initial funds"},
      {"[TradeUsers]\nacct=secretpw,9999,-1\n", "[TradeUsers] acct (expected initial funds"},
      {"[TradeUsers]\nacct=secretpw,,100\n", "[TradeUsers] acct (expected a broker id"},
      {"[TradeUsers]\nacct=secretpw,9999,100,code,132\n", "[TradeUsers] acct (expected a password state"},
      {"[TradeUsers]\nacct=secretpw,9999,100,12345678901234567\n", "[TradeUsers] acct (expected an auth code"},
      {"[Trade]\nPort=x\n", "'x' for [Trade] Port"},
  };
  // The bad lines are: too few fields, funds that are non-numeric or negative, an empty broker id,
  // password state 132 (while 0 and 140 pass), and a 17-character auth code (while 6 characters
  // pass). The password text must never appear in the error.
  for (const auto& [text, fragment] : bad) {
    std::filesystem::remove(m_path);
    write(text);
    const auto failed = resolveSimOptions(m_args, &m_profile);
    EXPECT_NE(failed.error.find(fragment), std::string::npos) << text << " -> " << failed.error;
    EXPECT_EQ(failed.error.find("secretpw"), std::string::npos) << failed.error;
  }
}

}  // namespace
}  // namespace qz
