#pragma once
// A headless qzterm driven by a script against a real qzsim: the fixture starts the simulator on
// a free port, points a fresh terminal home at it, runs the terminal with a script and hands back
// what it printed; the helpers split that output into its `dump` blocks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/subprocess.h"
#include "platform/file_util.h"
#include "platform/gbk_text.h"
#include "platform/stored_password.h"

namespace qz::test {

class ScriptedTerminal : public ::testing::Test {
 protected:
  // `prefix` names the test's temporary folder; screenshots go to $QZ_E2E_SHOTS when it is set.
  explicit ScriptedTerminal(const std::string& prefix)
      : dir(std::filesystem::temp_directory_path() / (prefix + std::to_string(::getpid()))),
        home(dir / "home"),
        shots(std::getenv("QZ_E2E_SHOTS") ? std::filesystem::path(std::getenv("QZ_E2E_SHOTS")) : dir / "shots") {}

  void SetUp() override {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(home);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // Starts the simulator and points the terminal home at it. `clock` is what follows --clock
  // ("replay", "20261214-1400" starts the day at 14:00).
  std::unique_ptr<Subprocess> startSimulator(const std::vector<std::string>& clock = {"always-open"}) {
    using namespace std::chrono_literals;
    std::vector<std::string> args = {"--port", "0", "--seed", "5", "--clock"};
    args.insert(args.end(), clock.begin(), clock.end());
    auto sim = std::make_unique<Subprocess>(binary("qzsim"), args);
    EXPECT_TRUE(sim->waitForOutput("qzsim listening on", 30s)) << sim->err();
    std::smatch m;
    const std::string simOut = sim->out();
    EXPECT_TRUE(std::regex_search(simOut, m, std::regex("listening on [0-9.]+:([0-9]+)"))) << simOut;
    const std::string ini = "[行情主站]\r\n可选站数=1\r\nName0=模拟主站\r\nAddress0=127.0.0.1\r\nPort0=" +
                            std::string(m[1]) + "\r\n当前站=0\r\nUID=demo\r\nManualPwd=0\r\n";
    EXPECT_TRUE(writeFileAtomic(home / "qzterm.ini", utf8ToGbk(ini)));
    EXPECT_TRUE(writeStoredPassword(home / "Enter.dat", "demo"));
    std::filesystem::create_directories(shots);
    return sim;
  }
  // Runs the terminal with a script; its standard output.
  std::string runTerminal(const std::string& scriptText) {
    using namespace std::chrono_literals;
    const std::filesystem::path script = dir / "script.txt";
    std::ofstream(script) << scriptText;
    Subprocess term(binary("qzterm"), {"--home", home.string(), "--script", script.string()},
                    {"QT_QPA_PLATFORM=offscreen"});
    EXPECT_EQ(term.wait(120s), 0) << term.err();
    return term.out();
  }
  std::string shot(const char* name) const { return "screenshot " + (shots / name).string() + "\n"; }

  std::filesystem::path dir;
  std::filesystem::path home;
  std::filesystem::path shots;
};

using Dump = std::vector<std::string>;

// The lines of each dump, from its "frame caption" line on.
inline std::vector<Dump> dumps(const std::string& out) {
  std::vector<Dump> all;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("frame caption")) all.emplace_back();
    if (!all.empty()) all.back().push_back(line);
  }
  return all;
}

inline std::string lineStarting(const Dump& dump, const std::string& prefix) {
  for (const auto& line : dump)
    if (line.starts_with(prefix)) return line;
  return {};
}

}  // namespace qz::test
