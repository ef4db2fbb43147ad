// Quote menus, user blocks and price alerts in the real terminal against a real qzsim: a menu item
// opens the options of an underlying in call/put pairs, a user block filled from the code finder
// outlives a restart, and an alert fires once when the simulator's price crosses it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cmath>
#include <cstring>

#include "e2e/scripted_terminal.h"
#include "platform/file_util.h"
#include "platform/gbk_text.h"
#include "platform/profile_file.h"
#include "sim/market_universe.h"

namespace qz::test {
namespace {

using namespace std::chrono_literals;

// A fixed trading day, so the test knows the simulator's instruments.
constexpr const char* kReplayStart = "20261214-100000";
constexpr int32_t kTradeDate = 20261214;
constexpr uint64_t kSeed = 5;

class MenusE2E : public ScriptedTerminal {
 protected:
  MenusE2E() : ScriptedTerminal("qz_menus_e2e_"), universe(kSeed, kTradeDate) {}

  void startSim() {
    sim = std::make_unique<Subprocess>(binary("qzsim"),
                                       std::vector<std::string>{"--port", "0", "--control-port", "0", "--clock",
                                                                "replay", kReplayStart, "--seed", std::to_string(kSeed)});
    ASSERT_TRUE(sim->waitForOutput("qzsim control on", 30s)) << sim->err();
    std::smatch m;
    const std::string out = sim->out();
    ASSERT_TRUE(std::regex_search(out, m, std::regex("listening on [0-9.]+:([0-9]+)")));
    const std::string port = m[1];
    ASSERT_TRUE(std::regex_search(out, m, std::regex("control on [0-9.]+:([0-9]+)")));
    controlPort = std::stoi(m[1]);
    const std::string ini = "[行情主站]\r\n可选站数=1\r\nName0=模拟主站\r\nAddress0=127.0.0.1\r\nPort0=" + port +
                            "\r\n当前站=0\r\nUID=demo\r\nManualPwd=0\r\n";
    ASSERT_TRUE(writeFileAtomic(home / "qzterm.ini", utf8ToGbk(ini)));
    ASSERT_TRUE(writeStoredPassword(home / "Enter.dat", "demo"));
  }
  std::string control(const std::string& command) const {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(controlPort));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      const std::string line = command + "\n";
      [[maybe_unused]] auto n = ::send(fd, line.data(), line.size(), 0);
      char c;
      while (::recv(fd, &c, 1, 0) == 1 && c != '\n') reply += c;
    }
    ::close(fd);
    return reply;
  }
  const VarietyInfo& variety(const char* product) const {
    for (const VarietyInfo& v : universe.varieties())
      if (std::strcmp(v.def->product, product) == 0) return v;
    throw std::runtime_error(product);
  }
  // The texts the last dump's page drew, in drawing order; with `left`, only those of the column
  // that starts there (the board's code column starts at 4).
  static std::vector<std::string> pageTexts(const Dump& dump, int left = -1) {
    std::vector<std::string> texts;
    const std::regex text("^(-?[0-9]+) -?[0-9]+ #[0-9A-Fa-f]{6} (.*)$");
    std::smatch m;
    for (const std::string& line : dump)
      if (std::regex_match(line, m, text) && (left < 0 || std::stoi(m[1]) == left)) texts.push_back(m[2]);
    return texts;
  }

  MarketUniverse universe;
  std::unique_ptr<Subprocess> sim;
  int controlPort = 0;
};

TEST_F(MenusE2E, AMenuItemOpensTheOptionsOfAnUnderlyingInCallPutPairs) {
  startSim();
  const std::string underlying = universe.futures()[variety("m").contracts[1]].id;
  ASSERT_TRUE(writeFileAtomic(home / "Menu.Cfg", utf8ToGbk("[报价菜单]\n豆粕T型=L 31 " + underlying + "\n")));
  ASSERT_TRUE(writeFileAtomic(home / "BlkIdSys.cfg", utf8ToGbk("[BlkId]\n豆粕T型=88\n")));
  // 36120 turns the call/put pairs on; 34200 is the menu's first list item.
  const std::string out = runTerminal("wait-connected 60\nsleep 2500\ncommand 36120\ncommand 34200\nsleep 2500\ndump\n" +
                                      shot("option-t-board.png") + "quit\n");
  const auto all = dumps(out);
  ASSERT_FALSE(all.empty()) << out;
  EXPECT_EQ(lineStarting(all.back(), "page "), "page 豆粕T型");
  // The name column: the options alternate call, put of the same strike.
  std::vector<std::string> options;
  for (const std::string& t : pageTexts(all.back(), 4))
    if (t.rfind(underlying + "-", 0) == 0) options.push_back(t);
  ASSERT_GE(options.size(), 6u) << out;
  for (size_t k = 0; k + 1 < options.size(); k += 2) {
    const std::string strike = options[k].substr(underlying.size() + 3);
    EXPECT_EQ(options[k], underlying + "-C-" + strike);
    EXPECT_EQ(options[k + 1], underlying + "-P-" + strike);
  }
}

TEST_F(MenusE2E, AUserBlockFilledFromTheCodeFinderSurvivesARestart) {
  startSim();
  const FuturesInfo& rebar = universe.futures()[variety("rb").contracts[0]];
  // 37000: the first user block of the shipped BlkAttr.cfg ("自选股", file 5000).
  const std::string fill = "wait-connected 60\nsleep 2000\ncommand 37000\nsleep 1000\ntype " + rebar.code +
                           "\nsleep 500\nkey Enter\nsleep 1000\ndump\nquit\n";
  const auto first = dumps(runTerminal(fill));
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(lineStarting(first.back(), "page "), "page 自选股");
  const auto stored = readWholeFile(home / "blk" / "5000.blk");
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->size(), 10u);
  EXPECT_EQ(stored->substr(1, 6), rebar.code);

  const auto again = dumps(runTerminal("wait-connected 60\nsleep 2000\ncommand 37000\nsleep 1500\ndump\n" +
                                       shot("user-block.png") + "quit\n"));
  ASSERT_FALSE(again.empty());
  const auto texts = pageTexts(again.back());
  EXPECT_NE(std::find(texts.begin(), texts.end(), rebar.id), texts.end()) << ::testing::PrintToString(texts);
}

TEST_F(MenusE2E, AnAlertFiresOnceWhenThePriceCrossesIt) {
  startSim();
  const size_t index = variety("rb").contracts[0];
  const FuturesInfo& rebar = universe.futures()[index];
  const int32_t upper = rebar.previousSettlement + 100 * static_cast<int32_t>(rebar.tick);
  const int32_t crossed = rebar.previousSettlement + 150 * static_cast<int32_t>(rebar.tick);
  // One 22-byte entry: key, index, unused, upper, lower, state.
  std::string entry(22, '\0');
  entry[0] = static_cast<char>(rebar.market);
  std::memcpy(entry.data() + 1, rebar.code.data(), 6);
  entry[7] = static_cast<char>(index & 0xFF);
  entry[8] = static_cast<char>(index >> 8);
  std::memcpy(entry.data() + 10, &upper, 4);
  ASSERT_TRUE(writeFileAtomic(home / "PredictAlert.dat", entry));

  const std::filesystem::path script = dir / "alert.txt";
  std::ofstream(script) << "wait-connected 60\nsleep 2000\ncommand 35323\nsleep 2500\ndump\nsleep 6000\ndump\n" +
                               shot("alert-fired.png") + "quit\n";
  Subprocess term(binary("qzterm"), {"--home", home.string(), "--script", script.string()}, {"QT_QPA_PLATFORM=offscreen"});
  ASSERT_TRUE(term.waitForOutput("alerts on", 90s)) << term.err();
  const double price = crossed / std::pow(10.0, rebar.decimals);
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", rebar.decimals, price);
  EXPECT_EQ(control("price " + rebar.id + " " + text), "ok");
  ASSERT_EQ(term.wait(90s), 0) << term.err();
  const auto all = dumps(term.out());
  ASSERT_EQ(all.size(), 2u) << term.out();
  EXPECT_NE(lineStarting(all[0], "alerts on entries 1 fired 0"), "");
  EXPECT_NE(lineStarting(all[1], "alerts on entries 1 fired 1 window shown"), "") << term.out();
  const std::string fired = lineStarting(all[1], "alert ");
  EXPECT_NE(fired.find("价位上破"), std::string::npos) << fired;
  // The switch and the list are kept for the next start.
  ProfileFile settings;
  ASSERT_TRUE(settings.load(home / "qzClient.cfg"));
  EXPECT_EQ(settings.getInt("Setup", "PredictAlertOn", 0), 1);
  EXPECT_EQ(readWholeFile(home / "PredictAlert.dat")->size(), 22u);
}

}  // namespace
}  // namespace qz::test
