/*
 * Builds the quote menus of a main frame from profile files written into a temporary home for each
 * process, then checks the resulting tree, the items and their command numbers. Each test writes
 * the block id, menu and block attribute files through the fixture, calls build, and then inspects
 * items(), quoteMenu() and the message boxes the scripted host collected. The fixture creates the
 * frame before the menus and destroys them in reverse order, because the menus are constructed
 * from the frame. Items are looked up by their text up to a tab, so an entry that carries a
 * shortcut, such as "B0\tF6", is found as "B0".
 */
#include "app/quote_menus.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "app/main_frame.h"
#include "app/page_types.h"
#include "platform/clock.h"
#include "platform/file_util.h"
#include "platform/gbk_text.h"
#include "platform/scripted_host.h"
#include "platform/virtual_keys.h"

namespace qz {
namespace {

namespace fs = std::filesystem;

struct QuoteMenusTest : ::testing::Test {
  // The process id in the folder name keeps test binaries that run at the same time from sharing
  // one home. SetUp empties the folder anyway, so files left behind by an earlier crashed run
  // cannot leak into a test.
  fs::path home = fs::temp_directory_path() / ("qz_quote_menus_" + std::to_string(::getpid()));
  // The manual clock moves only when a test advances it, so the frame's message loop never runs a
  // timer on its own.
  ManualClock clock{1765584000};
  MessageLoop loop{clock};
  ScriptedHost host;
  std::unique_ptr<CMainFrame> frame;
  std::unique_ptr<QuoteMenus> menus;

  void SetUp() override {
    fs::remove_all(home);
    fs::create_directories(home);
    frame = std::make_unique<CMainFrame>(loop, host, home);
    menus = std::make_unique<QuoteMenus>(*frame);
  }
  void TearDown() override {
    // The menus are released first because they were built from a reference to the frame.
    menus.reset();
    frame.reset();
    fs::remove_all(home);
  }
  // Test text is written as UTF-8 literals and converted to GBK before it is stored.
  // writeFileAtomic replaces the whole file on every call.
  void write(const char* name, const std::string& utf8) { writeFileAtomic(home / name, utf8ToGbk(utf8)); }
  void build() { menus->build(home, &host); }

  const MenuItem* item(const std::string& text) const {
    // Only the part of an item's text before the first tab is compared. When the text has no tab,
    // find returns npos and substr keeps the whole text. The first match in items() order wins;
    // with no match the result is null.
    for (const MenuItem& i : menus->items())
      if (i.text.substr(0, i.text.find('\t')) == text) return &i;
    return nullptr;
  }
  std::vector<std::string> boxTexts() const {
    std::vector<std::string> out;
    for (const auto& b : host.boxes) out.push_back(b.text);
    return out;
  }
};

TEST_F(QuoteMenusTest, NestedSubmenusCopiesAndTheMissingBlockMessage) {
  // Two names share block 50, which lets 主力复本 find 期货主力 through that number. 无此板块 is deliberately
  // absent from this list.
  write(kBlkIdSysName, "[BlkId]\n上期所=30\n螺纹=31\n期货主力=50\n主力复本=50\n沪深分类股=200\n");
  // Each value is a kind letter, a blank and a parameter. T nests the named section as a submenu,
  // - is a separator, and ~ copies the item that has the same block number.
  write(kMenuCfgName,
        "[报价菜单]\n期货=T 期货菜单\n期货主力=A ?\n主力复本=~\n无此板块=b 11\n没有空格=b\n"
        "[期货菜单]\n上期所=J 30\n分隔=-\n品种=T 品种菜单\n[品种菜单]\n螺纹=B 30 rb0\n");
  build();

  // "期货" holds "上期所", a separator and the nested "品种" with "螺纹".
  const auto& top = menus->quoteMenu();
  ASSERT_GE(top.size(), 3u);
  EXPECT_EQ(top[0].text, "期货");
  // The three children are 上期所, the separator and 品种, in the order the section lists them.
  ASSERT_EQ(top[0].children.size(), 3u);
  EXPECT_TRUE(top[0].children[1].separator);
  ASSERT_EQ(top[0].children[2].children.size(), 1u);
  EXPECT_EQ(top[0].children[2].children[0].text, "螺纹");

  const MenuItem* rebar = item("螺纹");
  ASSERT_NE(rebar, nullptr);
  EXPECT_EQ(rebar->kind, 'B');
  // The block comes from the block id file under the item's own name (螺纹=31), not from the 30 in
  // its value. That value is kept whole as the parameter "30 rb0".
  EXPECT_EQ(rebar->block, 31u);
  EXPECT_EQ(rebar->parameter, "30 rb0");
  // The copy takes the item of its block number again, with its own text and command.
  const MenuItem* original = item("期货主力");
  const MenuItem* copy = item("主力复本");
  ASSERT_NE(original, nullptr);
  ASSERT_NE(copy, nullptr);
  // The copy gets a command of its own so the two entries can be told apart, while its kind and
  // parameter are taken from 期货主力.
  EXPECT_NE(copy->command, original->command);
  EXPECT_EQ(copy->kind, 'A');
  EXPECT_EQ(copy->parameter, "?");
  // A name without a block number is reported once and makes no item; a value without a blank
  // makes none either.
  EXPECT_EQ(item("无此板块"), nullptr);
  EXPECT_EQ(item("没有空格"), nullptr);
  const auto texts = boxTexts();
  // The box text is kMenuInit2Fail followed by the name. The count of exactly 1 checks that the
  // name is reported once and not repeated.
  EXPECT_EQ(std::count(texts.begin(), texts.end(), std::string(kMenuInit2Fail) + "无此板块"), 1);
  // List commands are numbered from 34200 in file order.
  EXPECT_EQ(item("上期所")->command, kCmdListItemFirst);
  EXPECT_EQ(rebar->command, kCmdListItemFirst + 1);
}

TEST_F(QuoteMenusTest, ACopyWithoutTargetAndSubmenusThatNameThemselvesStopWithAMessage) {
  // 孤本 has a block number, but no other item shares it, so the ~ copy finds nothing to take.
  write(kBlkIdSysName, "[BlkId]\n孤本=77\n沪深分类股=200\n");
  // 甲菜单 nests 乙菜单, which names 甲菜单 again, closing a cycle.
  write(kMenuCfgName, "[报价菜单]\n孤本=~\n甲=T 甲菜单\n[甲菜单]\n乙=T 乙菜单\n[乙菜单]\n回到甲=T 甲菜单\n");
  build();
  const auto texts = boxTexts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), kMenuInitFail), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), std::string(kMenuCycleFail) + "甲菜单"), texts.end());
  // The menus stop at the repetition: 甲 > 乙 > 回到甲 (empty).
  const auto& top = menus->quoteMenu();
  ASSERT_FALSE(top.empty());
  const MenuEntry* a = nullptr;
  for (const auto& e : top)
    if (e.text == "甲") a = &e;
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a->children.size(), 1u);
  ASSERT_EQ(a->children[0].children.size(), 1u);
  // The repeated 甲菜单 is left empty instead of being expanded a second time, which keeps the build
  // from recursing without end.
  EXPECT_TRUE(a->children[0].children[0].children.empty());
}

TEST_F(QuoteMenusTest, UserBlocksHotKeysAndF6HaveTheirOwnCommandRange) {
  write(kBlkIdSysName, "[BlkId]\n沪深分类股=200\n");
  write(kMenuCfgName, "[报价菜单]\n[Stock]\n上证A股=17\n深证A股=33\n");
  // The [HotKey] entry binds F6 to block 5000, the first user block listed below.
  std::string blocks = "[System]\nNewBlkId=5002\n[HotKey]\n5000=F6 ZX\n[UserBlock]\n";
  // More blocks than the old 100 numbers between 34800 and the colour styles at 34900.
  for (int i = 0; i < 120; ++i) blocks += "B" + std::to_string(i) + "=" + std::to_string(5000 + i) + "\n";
  write(kBlkAttrName, blocks);
  build();
  uint32_t lowest = UINT32_MAX, highest = 0;
  for (const MenuItem& i : menus->items())
    if (i.menu == "自选板块") {
      lowest = std::min(lowest, i.command);
      highest = std::max(highest, i.command);
    }
  EXPECT_EQ(lowest, kCmdUserBlockFirst);
  EXPECT_EQ(highest, kCmdUserBlockFirst + 119);
  // The user block commands must lie outside the range from 34200 that holds the list commands and
  // the colour style commands near 34900.
  EXPECT_TRUE(highest < 34200 || highest > 34948);
  // F6 opens block 5000, whose menu text carries its shortcut.
  const auto command = menus->menuCommandOfBlock(kF6Block);
  ASSERT_TRUE(command);
  // The shortcut is appended to the menu text after a tab, which is why item() compares only the
  // text before it.
  EXPECT_EQ(menus->itemOfCommand(*command)->text, "B0\tF6");
  EXPECT_EQ(menus->itemOfCommand(*command)->kind, 'Z');
  // The categories count their block numbers up from that of "沪深分类股".
  EXPECT_EQ(item("深证A股")->block, 201u);
  EXPECT_EQ(item("深证A股")->kind, 'm');
}

TEST_F(QuoteMenusTest, ListRequestsByKind) {
  write(kBlkIdSysName, "[BlkId]\n主力=50\n沪深分类股=200\n涨幅排名=300\n量比排名=400\n");
  write(kMenuCfgName, "[报价菜单]\n主力=A ?\n[Stock]\n上证A股=17\n[沪深排行]\n涨幅排名=r\n量比排名=s\n");
  // [BlkTitle] maps a block to the header set chosen for it, so block 50 gets 3.
  write(kBlkAttrName, "[BlkTitle]\n50=3\n");
  build();
  const auto main = menus->listRequest(item("主力")->command);
  ASSERT_TRUE(main);
  EXPECT_EQ(main->pageType, kPageTypeBoard);
  EXPECT_EQ(main->parameter, kListMenu);
  EXPECT_EQ(main->target[1], 50);
  EXPECT_EQ(main->headerSet, 3);  // "BlkTitle" chose it last time

  const MenuItem* rise = nullptr;
  const MenuItem* ratio = nullptr;
  for (const MenuItem& i : menus->items()) {
    // The ranking items are found by their menu and block, because their own texts are not known
    // here.
    if (i.menu == "涨幅排名" && i.block == 300) rise = &i;
    if (i.menu == "量比排名" && i.block == 400) ratio = &i;
  }
  ASSERT_NE(rise, nullptr);
  ASSERT_NE(ratio, nullptr);
  const auto r = menus->listRequest(rise->command);
  // The parameter ORs kListCategory with '!' in the low bits and puts the character '+' in the
  // upper 16 bits.
  EXPECT_EQ(r->parameter, kListCategory | '!' | (static_cast<uint32_t>('+') << 16));
  EXPECT_EQ(r->target[0], 17);
  // No header set is stored for block 300, so -1 is expected.
  EXPECT_EQ(r->headerSet, -1);
  const auto s = menus->listRequest(ratio->command);
  // 量比排名 carries '5' in the upper half instead, and gets header set 9 even though it has no
  // BlkTitle entry.
  EXPECT_EQ(s->parameter >> 16, static_cast<uint32_t>('5'));
  EXPECT_EQ(s->headerSet, 9);
  // "r" closes with "沪深Ａ股".
  EXPECT_NE(item("沪深Ａ股"), nullptr);
}

TEST_F(QuoteMenusTest, NewBlockIdIsWrittenWhenTaken) {
  write(kMenuCfgName, "[报价菜单]\n");
  write(kBlkAttrName, "[System]\nNewBlkId=5007\n");
  build();
  // Taking the id returns the stored 5007 and writes 5008 back to the file at once, so the same id
  // is not handed out again.
  EXPECT_EQ(menus->takeNewBlockId(), 5007);
  ProfileFile stored;
  ASSERT_TRUE(stored.load(home / kBlkAttrName));
  EXPECT_EQ(stored.getInt("System", kNewBlockIdKey, 0), 5008);
}

TEST_F(QuoteMenusTest, NoMenuFileBuildsNothing) {
  // With no menu file, build makes no item and shows no box: a missing file is not reported as an
  // error.
  build();
  EXPECT_TRUE(menus->items().empty());
  EXPECT_TRUE(host.boxes.empty());
}

}  // namespace
}  // namespace qz
