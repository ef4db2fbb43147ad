/*
 * Tests that parseScript turns script text into one step per command line and that
 * parseCommandLine reads options, with the exact error texts for bad input. Each script case feeds
 * a literal source string and inspects the returned error string and steps vector. The success
 * cases fix which step fields carry each command's arguments, and the rejection table fixes the
 * messages. One fault anywhere empties the whole result. parseCommandLine is checked on short
 * argument lists alone, with no script involved.
 */
#include <gtest/gtest.h>

#include "app/command_line.h"
#include "app/script.h"
#include "platform/virtual_keys.h"

namespace qz {
namespace {

// Thirteen source lines yield eleven steps because the comment line and the blank line produce
// none. Line numbers count from 1 and include the skipped lines.
TEST(Script, ParsesEveryCommandWithItsArguments) {
  const auto r = parseScript(
      "# demo\n"
      "sleep 250\r\n"
      "key PgDn\n"
      "type 600 ab\n"
      "click 10 20\n"
      "dblclick 30 40\n"
      "command 0xE141\n"
      "screenshot out/shot 1.png\n"
      "dump\n"
      "wait-connected\n"
      "wait-disconnected 5\n"
      "\n"
      "quit 3\n");
  // Printing the error on failure shows which line the parser refused instead of only a size
  // mismatch below.
  ASSERT_TRUE(r.error.empty()) << r.error;
  ASSERT_EQ(r.steps.size(), 11u);
  EXPECT_EQ(r.steps[0].op, ScriptOp::Sleep);
  EXPECT_EQ(r.steps[0].a, 250);
  // The sleep sits on the second physical line, and its trailing carriage return must not break
  // the number parse.
  EXPECT_EQ(r.steps[0].line, 2);
  // The key name PgDn must resolve to the virtual key constant kNext.
  EXPECT_EQ(r.steps[1].a, vk::kNext);
  // Everything after the type keyword is kept as text, so a leading number is not split off as a
  // separate argument.
  EXPECT_EQ(r.steps[2].text, "600 ab");
  EXPECT_EQ(r.steps[3].a, 10);
  EXPECT_EQ(r.steps[3].b, 20);
  EXPECT_EQ(r.steps[4].op, ScriptOp::DoubleClick);
  // The hex argument 0xE141 must parse to 57665 decimal, so hexadecimal command numbers are
  // accepted.
  EXPECT_EQ(r.steps[5].a, 57665);
  // The space inside the file name survives because screenshot takes the rest of the line.
  EXPECT_EQ(r.steps[6].text, "out/shot 1.png");
  // With no argument, wait-connected falls back to kDefaultScriptWaitSeconds.
  EXPECT_EQ(r.steps[8].a, kDefaultScriptWaitSeconds);
  EXPECT_EQ(r.steps[9].a, 5);
  EXPECT_EQ(r.steps[10].op, ScriptOp::Quit);
  EXPECT_EQ(r.steps[10].a, 3);
}

TEST(Script, PrintPdfTakesTheRestOfTheLineAsItsFile) {
  // The trailing space after the file name is trimmed, while the inner space is kept.
  const auto r = parseScript("print-pdf out/desk page.pdf \n");
  ASSERT_TRUE(r.error.empty()) << r.error;
  ASSERT_EQ(r.steps.size(), 1u);
  EXPECT_EQ(r.steps[0].op, ScriptOp::PrintPdf);
  EXPECT_EQ(r.steps[0].text, "out/desk page.pdf");
}

TEST(Script, ScreenFilesTakeTheRestOfTheLine) {
  // The double space before the load-screen name and the trailing space are both dropped from the
  // file name.
  const auto r = parseScript("save-screen my screens/four.scr\nload-screen  four.scr \n");
  ASSERT_TRUE(r.error.empty()) << r.error;
  ASSERT_EQ(r.steps.size(), 2u);
  EXPECT_EQ(r.steps[0].op, ScriptOp::SaveScreen);
  EXPECT_EQ(r.steps[0].text, "my screens/four.scr");
  EXPECT_EQ(r.steps[1].op, ScriptOp::LoadScreen);
  EXPECT_EQ(r.steps[1].text, "four.scr");
}

TEST(Script, TradeCommandsKeepAccountAndPasswordApart) {
  // Runs of spaces between account and password are accepted, and the password goes to secret,
  // apart from text. wait-trade-logged-in takes an optional seconds value.
  const auto r = parseScript("trade-login 8001  s3cret\nwait-trade-logged-in\nwait-trade-logged-in 12\n");
  ASSERT_TRUE(r.error.empty()) << r.error;
  ASSERT_EQ(r.steps.size(), 3u);
  EXPECT_EQ(r.steps[0].op, ScriptOp::TradeLogin);
  EXPECT_EQ(r.steps[0].text, "8001");
  EXPECT_EQ(r.steps[0].secret, "s3cret");
  EXPECT_EQ(r.steps[1].op, ScriptOp::WaitTradeLoggedIn);
  EXPECT_EQ(r.steps[1].a, kDefaultScriptWaitSeconds);
  EXPECT_EQ(r.steps[2].a, 12);
}

TEST(Script, DragTakesBothEndsAndRightClickItsPoint) {
  // Drag fills four numeric fields a, b, c, d in line order, and rclick fills two.
  const auto r = parseScript("drag 200 120 520 230\nrclick 7 9\n");
  ASSERT_TRUE(r.error.empty()) << r.error;
  ASSERT_EQ(r.steps.size(), 2u);
  EXPECT_EQ(r.steps[0].op, ScriptOp::Drag);
  EXPECT_EQ(r.steps[0].a, 200);
  EXPECT_EQ(r.steps[0].b, 120);
  EXPECT_EQ(r.steps[0].c, 520);
  EXPECT_EQ(r.steps[0].d, 230);
  EXPECT_EQ(r.steps[1].op, ScriptOp::RightClick);
  EXPECT_EQ(r.steps[1].a, 7);
  EXPECT_EQ(r.steps[1].b, 9);
}

// Word forms map to single characters: closetoday becomes '3', open becomes '0', and fok becomes
// 'O'. With no condition word the condition stays 0, and a price of 0 is accepted.
TEST(Script, TradeOrdersCarryTheirSideOffsetLotsPriceAndCondition) {
  const auto r = parseScript(
      "trade-order 8001 cu2612 sell closetoday 3 71230.5 fok\n"
      "trade-order 8001 rb2605 buy open 1 0\n"
      "trade-cancel 8001 last\ntrade-cancel 8001 1004\nwait-trade-orders 3 7\nwait-trade-orders 1\n");
  ASSERT_TRUE(r.error.empty()) << r.error;
  ASSERT_EQ(r.steps.size(), 6u);
  EXPECT_EQ(r.steps[0].op, ScriptOp::TradeOrder);
  EXPECT_EQ(r.steps[0].text, "8001");
  const ScriptOrder& o = r.steps[0].order;
  EXPECT_EQ(o.instrument, "cu2612");
  EXPECT_TRUE(o.sell);
  EXPECT_EQ(o.offset, '3');
  EXPECT_EQ(o.lots, 3);
  EXPECT_DOUBLE_EQ(o.price, 71230.5);
  EXPECT_EQ(o.condition, 'O');
  EXPECT_FALSE(r.steps[1].order.sell);
  EXPECT_EQ(r.steps[1].order.offset, '0');
  EXPECT_EQ(r.steps[1].order.condition, 0);
  EXPECT_DOUBLE_EQ(r.steps[1].order.price, 0);
  EXPECT_EQ(r.steps[2].op, ScriptOp::TradeCancel);
  // The word last is stored as -1 in place of a local number.
  EXPECT_EQ(r.steps[2].a, -1);
  EXPECT_EQ(r.steps[3].a, 1004);
  EXPECT_EQ(r.steps[4].op, ScriptOp::WaitTradeOrders);
  // For wait-trade-orders 3 7 the first number lands in b and the second in a, the reverse of
  // their order on the line.
  EXPECT_EQ(r.steps[4].b, 3);
  EXPECT_EQ(r.steps[4].a, 7);
  // Given only a count, the seconds default to kDefaultScriptWaitSeconds.
  EXPECT_EQ(r.steps[5].a, kDefaultScriptWaitSeconds);
}

// Every case expects an empty steps vector, so valid lines before the fault, like dump in the
// first case, are discarded as well. The messages state the accepted ranges, such as sleep
// 0..3600000, quit 0..255, LOTS 1..1000 and LOCALNO 1..65535.
TEST(Script, RejectsTheWholeScriptWithTheLineOfTheFirstFault) {
  const struct {
    const char* source;
    const char* error;
  } cases[] = {
      {"dump\nfly 3\n", "line 2: unknown command 'fly'"},
      {"key Hyper\n", "line 1: unknown key 'Hyper'"},
      {"sleep\n", "line 1: sleep needs milliseconds (0..3600000)"},
      {"sleep -5\n", "line 1: sleep needs milliseconds (0..3600000)"},
      {"click 5\n", "line 1: click needs X Y"},
      {"drag 1 2 3\n", "line 1: drag needs X1 Y1 X2 Y2"},
      {"drag 1 2 3 -4\n", "line 1: drag needs X1 Y1 X2 Y2"},
      {"rclick 1\n", "line 1: rclick needs X Y"},
      {"command x12\n", "line 1: command needs a command number (1..65535)"},
      {"quit 256\n", "line 1: quit takes a status 0..255"},
      {"screenshot\n", "line 1: screenshot needs a file name"},
      {"type   \n", "line 1: type needs text"},
      {"dump now\n", "line 1: dump takes no arguments"},
      {"print-pdf  \n", "line 1: print-pdf needs a file name"},
      {"save-screen\n", "line 1: save-screen needs a file name"},
      {"load-screen \n", "line 1: load-screen needs a file name"},
      {"trade-login 8001\n", "line 1: trade-login needs ACCOUNT PASSWORD"},
      {"trade-login 8001 pw extra\n", "line 1: trade-login needs ACCOUNT PASSWORD"},
      {"wait-trade-logged-in 4000\n", "line 1: wait-trade-logged-in takes seconds (0..3600)"},
      {"trade-order 8001 cu2612 buy open 1\n",
       "line 1: trade-order needs ACCOUNT ID buy|sell open|close|closetoday LOTS PRICE [fak|fok]"},
      {"trade-order 8001 cu2612 long open 1 100\n",
       "line 1: trade-order needs ACCOUNT ID buy|sell open|close|closetoday LOTS PRICE [fak|fok]"},
      {"trade-order 8001 cu2612 buy shut 1 100\n",
       "line 1: trade-order needs ACCOUNT ID buy|sell open|close|closetoday LOTS PRICE [fak|fok]"},
      {"trade-order 8001 cu2612 buy open 0 100\n", "line 1: trade-order: LOTS must be 1..1000"},
      {"trade-order 8001 cu2612 buy open 2 -5\n", "line 1: trade-order: PRICE must be a number, 0 or above"},
      {"trade-order 8001 cu2612 buy open 2 1.2.3\n", "line 1: trade-order: PRICE must be a number, 0 or above"},
      {"trade-order 8001 cu2612 buy open 2 100 ioc\n",
       "line 1: trade-order needs ACCOUNT ID buy|sell open|close|closetoday LOTS PRICE [fak|fok]"},
      {"trade-cancel 8001\n", "line 1: trade-cancel needs ACCOUNT LOCALNO|last"},
      {"trade-cancel 8001 first\n", "line 1: trade-cancel: LOCALNO must be 1..65535 or last"},
      {"wait-trade-orders\n", "line 1: wait-trade-orders needs COUNT (0..100000) and takes seconds (0..3600)"},
      {"wait-trade-orders 2 x\n", "line 1: wait-trade-orders needs COUNT (0..100000) and takes seconds (0..3600)"},
  };
  // The source is streamed on failure so a mismatch names the case that produced it.
  for (const auto& c : cases) {
    const auto r = parseScript(c.source);
    EXPECT_EQ(r.error, c.error) << c.source;
    EXPECT_TRUE(r.steps.empty());
  }
}

TEST(CommandLine, OptionsAndErrors) {
  // Both the separate-value form and the --name=value form are accepted.
  auto cl = parseCommandLine({"--home", "/tmp/h", "--script=run.txt"});
  EXPECT_EQ(cl.home, "/tmp/h");
  EXPECT_EQ(cl.script, "run.txt");
  EXPECT_TRUE(cl.error.empty());
  EXPECT_TRUE(parseCommandLine({"--help"}).help);
  EXPECT_TRUE(parseCommandLine({"--version"}).version);
  EXPECT_EQ(parseCommandLine({"--home"}).error, "option --home needs a value");
  // An empty value after the equals sign is treated the same as a missing value.
  EXPECT_EQ(parseCommandLine({"--home="}).error, "option --home needs a value");
  EXPECT_EQ(parseCommandLine({"--colour"}).error, "unknown option --colour (see --help)");
  // The version text must contain the string 436.
  EXPECT_NE(versionText().find("436"), std::string::npos);
}

}  // namespace
}  // namespace qz
