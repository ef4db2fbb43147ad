/*
 * Tests of a board page's menus and commands, driven through a scripted host: answers queued in
 * `host.menuAnswers` and `host.boxAnswers` pick the menu command or message-box button, and
 * `host.menus` and `host.boxes` keep what was shown. `BoardMenusTest` builds each board with
 * `makeBoard`, which adds header sets, two profiles and callbacks to the recording services, so
 * the tests can check sent packets, notices, stored settings and chosen contracts. The insertion
 * test also hands the sent packet to the simulated market's parser to check that both sides read
 * it the same way. The last test checks `HeaderSetEditor` rules directly, without a board.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "app/sys_control.h"
#include "board_fixture.h"
#include "platform/clock.h"
#include "platform/message_loop.h"
#include "platform/profile_file.h"
#include "platform/scripted_host.h"
#include "platform/virtual_keys.h"
#include "quote/packet_header.h"
#include "sim/report_list_responder.h"
#include "views/header_set_editor.h"
#include "views/report_page_view.h"

namespace qz {
namespace {

// A board with a scripted host: the popup menus, the header-set commands, list insertion and
// deletion as the user meets them.
class BoardMenusTest : public test::BoardPages {
 protected:
  void SetUp() override {
    // The base class loads the catalogue first, so `catalogue.size()` is valid for the header sets
    // loaded two lines below.
    test::BoardTables::SetUp();
    mainSettings.loadFromBytes(test::shippedFile("qzClient.cfg"));
    sets.load(mainSettings, catalogue.size());
  }
  // Each call returns a fresh board over the same fixture state, so `sent`, `notices`, `picked`
  // and the profiles carry over between boards in one test.
  std::unique_ptr<CReportPageView> makeBoard(BoardList list) {
    BoardServices s = recordingServices();
    s.headerSets = &sets;
    s.mainSettings = &mainSettings;
    s.blockSettings = &blockSettings;
    s.notice = [this](const std::string& text) { notices.push_back(text); };
    // `true` stores into contract B and `false` into contract A; the row-menu test checks that
    // choosing `kCmdSelectB` fills only `contractB`.
    s.arbitrageContract = [this](bool b, const CodeRef& ref) { (b ? contractB : contractA) = ref; };
    // Hands out the picked instrument once and clears it, so a second Enter finds nothing picked.
    s.takePickedInstrument = [this] {
      auto p = picked;
      picked.reset();
      return p;
    };
    // Every dialog call records the editor's mode; with no `dialog` set it answers false, which
    // the board treats as a cancelled dialog.
    s.headerSetDialog = [this](HeaderSetEditor& editor) {
      dialogModes.push_back(editor.mode());
      return dialog ? dialog(editor) : false;
    };
    // Passing `&host` routes popup menus and message boxes to the scripted host.
    return makePage(s, std::move(list), &host);
  }
  static MouseEvent mouse(MouseButton button, MouseAction action, Point pos) {
    MouseEvent e;
    e.button = button;
    e.action = action;
    e.pos = pos;
    return e;
  }
  // A point in the header over the column of catalogue position `position`.
  static Point headerPointOf(CReportPageView& board, int position) {
    // Takes the first pixel whose column is `position` and moves 2 pixels inside it; y = 5 lies
    // within the header band.
    for (int x = 0; x < 1000; ++x)
      if (board.table().columnAt(x) == position) return Point{x + 2, 5};
    ADD_FAILURE() << "no column " << position;
    return Point{0, 0};
  }
  static Point rowPoint(CReportPageView& board, size_t visibleRow) {
    // Five pixels right and two down from the row's corner keep the point inside that visible row.
    const Rect r = board.table().rowRect(visibleRow);
    return Point{r.left + 5, r.top + 2};
  }

  ScriptedHost host;
  ProfileFile mainSettings;
  ProfileFile blockSettings;
  HeaderSets sets;
  std::vector<std::string> notices;
  std::optional<CodeRef> contractA, contractB, picked;
  std::function<bool(HeaderSetEditor&)> dialog;
  std::vector<HeaderSetEditor::Mode> dialogModes;
};

TEST_F(BoardMenusTest, HeaderClickOpensTheSortMenuForThatColumn) {
  auto board = makeBoard(futuresMarketList(tables, '0'));
  const Point at = headerPointOf(*board, 43);
  // The answer is queued before the click, because the menu opens and is answered during the mouse
  // calls.
  host.menuAnswers.push_back(kCmdSortDescending);
  board->onMouse(mouse(MouseButton::Left, MouseAction::Down, at));
  // Press and release on the same header column make the click that opens the sort menu.
  board->onMouse(mouse(MouseButton::Left, MouseAction::Up, at));
  ASSERT_EQ(host.menus.size(), 1u);
  const auto& items = host.menus[0].items;
  EXPECT_EQ(menuTexts(items), (std::vector<std::string>{"排序↓", "排序↑", "取消排序", "-", "保存抬头", "另存抬头",
                                                        "抬头设置", "恢复缺省抬头"}));
  // Nothing is sorted yet, so there is nothing to cancel.
  EXPECT_FALSE(findMenuCommand(items, kCmdSortCancel)->enabled);
  // Answering "sort descending" sorts by the clicked column 43.
  EXPECT_EQ(board->sortColumn(), 43);
  EXPECT_NE(board->sortFlags() & SortFlags::kDescending, 0);

  // Pressed on one column and released on another is no header click.
  board->onMouse(mouse(MouseButton::Left, MouseAction::Down, headerPointOf(*board, 7)));
  // Pressed over column 7 and released over column 43, so no second menu may appear.
  board->onMouse(mouse(MouseButton::Left, MouseAction::Up, at));
  EXPECT_EQ(host.menus.size(), 1u);

  host.menuAnswers.push_back(kCmdSortCancel);
  board->onMouse(mouse(MouseButton::Left, MouseAction::Down, at));
  board->onMouse(mouse(MouseButton::Left, MouseAction::Up, at));
  ASSERT_EQ(host.menus.size(), 2u);
  // Now that the board is sorted, the second menu offers cancel, and choosing it clears every sort
  // flag.
  EXPECT_TRUE(findMenuCommand(host.menus[1].items, kCmdSortCancel)->enabled);
  EXPECT_EQ(board->sortFlags(), 0);
}

TEST_F(BoardMenusTest, RowMenuActsOnTheRowClicked) {
  BoardList list = futuresMarketList(tables, '1');
  ASSERT_GT(list.rows.size(), 3u);
  auto board = makeBoard(list);
  host.menuAnswers.push_back(kCmdSelectB);
  // A right press alone opens the row menu; the queued `kCmdSelectB` makes visible row 2 contract
  // B.
  board->onMouse(mouse(MouseButton::Right, MouseAction::Down, rowPoint(*board, 2)));
  ASSERT_EQ(host.menus.size(), 1u);
  const auto& items = host.menus[0].items;
  const auto texts = menuTexts(items);
  for (const char* expected : {"加入主自选板", "全部合约加入主自选板", "相对合约加入主自选板", "新建空白自选板", "板块保存",
                               "板块另存", "调期货相对月连续图", "选为合约A(套利等)", "预警设置", "个股资料(F10)",
                               "功能键", "后退(Esc) "})
    EXPECT_NE(std::find(texts.begin(), texts.end(), expected), texts.end()) << expected;
  // The option-menu entry belongs only to option lists, and this is a plain futures list.
  EXPECT_EQ(std::find(texts.begin(), texts.end(), "选为期权菜单"), texts.end());
  // Submenus carry their numbered commands; commands nobody handles yet cannot be chosen.
  ASSERT_NE(findMenuCommand(items, kCmdAddRelativeFirst + 11), nullptr);
  // Offset 11 from the first relative command is shown as the twelfth entry, C12.
  EXPECT_EQ(findMenuCommand(items, kCmdAddRelativeFirst + 11)->text, "C12加入");
  EXPECT_EQ(findMenuCommand(items, kCmdContinuousFirst + 7)->text, "该品种指数图");
  EXPECT_FALSE(findMenuCommand(items, kCmdAddToMainBlock)->enabled);
  EXPECT_FALSE(findMenuCommand(items, kCmdKeyF10)->enabled);  // a futures row has no company information
  EXPECT_TRUE(findMenuCommand(items, kCmdKeyPageDown)->enabled);
  ASSERT_TRUE(contractB.has_value());
  EXPECT_EQ(contractB->key, list.rows[2].key);
  EXPECT_FALSE(contractA.has_value());
}

TEST_F(BoardMenusTest, OptionAndCombinationListsOfferThemselvesAsTheExchangeMenu) {
  struct Case {
    int block;
    uint8_t market;
    uint32_t command;
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {
      {kOptionListBlock, '1', kCmdSelectOptionMenu, "_DceOpt", "Opt", "L 88"},
      {kOptionListBlock, '5', kCmdSelectOptionMenu, "_CffexOpt", "Opt", "L 88"},
      {kCombinationListBlock, '2', kCmdSelectCombinationMenu, "_ZzComb", "Comb", "M 94"},
  };
  for (const Case& c : cases) {
    BoardList list = futuresMarketList(tables, c.market);
    // Block and market mark the list as an option or combination list, which changes the row
    // menu's first entry.
    list.block = c.block;
    list.market = c.market;
    auto board = makeBoard(list);
    host.menuAnswers.push_back(c.command);
    board->onMouse(mouse(MouseButton::Right, MouseAction::Down, rowPoint(*board, 0)));
    const auto texts = menuTexts(host.menus.back().items);
    EXPECT_EQ(texts.front(), c.block == kOptionListBlock ? "选为期权菜单" : "选为组合菜单");
    EXPECT_EQ(std::find(texts.begin(), texts.end(), "板块保存"), texts.end());
    // Choosing the entry stores the case's value under its exchange section in the block profile.
    EXPECT_EQ(blockSettings.getString(c.section, c.key), c.value) << c.section;
  }
}

TEST_F(BoardMenusTest, EnterInsertsThePickedInstrumentBeforeTheSelectedRow) {
  BoardList list = futuresMarketList(tables, '0');
  auto board = makeBoard(list);
  const CodeRef target = board->rows()[2];
  // A securities instrument of the second exchange, picked from the code list.
  std::optional<CodeRef> stock;
  for (size_t i = 0; i < tables.securities().size() && !stock; ++i)
    if (tables.securities().entry(i)->key.market == 0x21)
      stock = CodeRef::of(tables.securities().entry(i)->key, static_cast<uint16_t>(i));
  ASSERT_TRUE(stock.has_value());
  // Two Down presses move the selection from row 0 to row 2, the `target` row.
  board->onKeyDown(vk::kDown, 0);
  board->onKeyDown(vk::kDown, 0);
  // Cleared so that `sent` holds only what Enter sends.
  sent.clear();
  picked = stock;
  board->onKeyDown(vk::kReturn, 0);
  ASSERT_FALSE(sent.empty());
  const std::string& p = sent.front();
  // 23 bytes: a header up to byte 12, the row code in bytes 12–13, and the 7-byte wire instrument
  // in bytes 16–22.
  ASSERT_EQ(p.size(), 23u);
  EXPECT_EQ(readPacketType(p), kPktListInsert);
  // The row code is a little-endian int16 equal to the target row's table index plus 10000.
  EXPECT_EQ(static_cast<int16_t>(static_cast<uint8_t>(p[12]) | static_cast<uint8_t>(p[13]) << 8), target.index + 10000);
  EXPECT_EQ(p.substr(16, 7), WireInstrument::fromCodeKey(0x21, stock->key.codeText()).bytes());
  // The board also inserts locally: the picked stock takes row 2 and the old row 2 moves to row 3.
  ASSERT_EQ(board->rows().size(), list.rows.size() + 1);
  EXPECT_EQ(board->rows()[2].key, stock->key);
  EXPECT_EQ(board->rows()[3].key, target.key);
  // The rows now shown are asked for again.
  EXPECT_EQ(readPacketType(sent.back()), kPktReportRows);
  // The server reads the same target row and instrument from it.
  SimulatedMarket market(1, 1765584000);
  std::string note;
  const auto parsed = parseListInsertion(market, p, note);
  ASSERT_TRUE(parsed.has_value()) << note;
  EXPECT_FALSE(parsed->append);
  ASSERT_TRUE(parsed->target.has_value());
  // The parser reads the row code back as a securities reference (`true`) to the same index.
  EXPECT_EQ(*parsed->target, (InstrumentRef{true, target.index}));
  EXPECT_EQ(market.marketOf(parsed->instrument), 0x21);
  EXPECT_EQ(market.universe().securities()[parsed->instrument.index].code, std::string(stock->key.codeText()));
  // A row code that names nothing, or that does not fit the type, is refused.
  std::string bad = p;
  // 0x7F7F as the row code names no row, so the parse fails.
  bad[12] = bad[13] = '\x7F';
  EXPECT_FALSE(parseListInsertion(market, bad, note).has_value());
  bad = p;
  bad[0] = 0x11;  // 0x0311 with a target row
  EXPECT_FALSE(parseListInsertion(market, bad, note).has_value());
  // Cut to 20 bytes, the packet loses part of its instrument and is refused.
  EXPECT_FALSE(parseListInsertion(market, p.substr(0, 20), note).has_value());

  // On an empty list the instrument is appended.
  BoardList empty;
  auto blank = makeBoard(empty);
  sent.clear();
  // Any instrument works here; row 3 of the first board is simply a known valid one.
  picked = board->rows()[3];
  blank->onKeyDown(vk::kReturn, 0);
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(readPacketType(sent.front()), kPktListAppend);
  // With no row to insert before, the append packet carries the fixed append row code in place of
  // a target.
  EXPECT_EQ(static_cast<int16_t>(static_cast<uint8_t>(sent.front()[12]) | static_cast<uint8_t>(sent.front()[13]) << 8),
            kListAppendRowCode);
  EXPECT_EQ(blank->rows().size(), 1u);
}

TEST_F(BoardMenusTest, DeleteRemovesRowsOfEditableListsOnly) {
  BoardList list = futuresMarketList(tables, '0');
  // The same list is tried read-only first, then editable; each pass builds a new board.
  for (bool editable : {false, true}) {
    list.editable = editable;
    auto board = makeBoard(list);
    board->onKeyDown(vk::kDown, 0);
    sent.clear();
    // Delete acts on row 1, which the single Down press selected.
    board->onKeyDown(vk::kDelete, 0);
    if (!editable) {
      EXPECT_EQ(board->rows().size(), list.rows.size());
      EXPECT_TRUE(sent.empty());
      continue;
    }
    ASSERT_EQ(board->rows().size(), list.rows.size() - 1);
    // Row 1 now holds what was row 2, so exactly the selected row was removed.
    EXPECT_EQ(board->rows()[1].key, list.rows[2].key);
    ASSERT_EQ(sent.size(), 1u);
    // The only packet is a new request for the shown rows; no separate deletion packet is sent.
    EXPECT_EQ(readPacketType(sent[0]), kPktReportRows);
  }
}

TEST_F(BoardMenusTest, HeaderSetCommandsFollowTheirRules) {
  BoardList list = futuresMarketList(tables, '0');
  // Block 7 becomes key "7" in the block profile when a set is chosen.
  list.block = 7;
  auto board = makeBoard(list);
  // Set 0 is a system set, so the plain save below is refused.
  ASSERT_EQ(board->headerSet(), 0);
  // Saving over a system set is refused before any dialog.
  board->onCommand(kCmdHeaderSave);
  EXPECT_TRUE(dialogModes.empty());
  EXPECT_EQ(host.boxTexts(), (std::vector<std::string>{kSystemHeaderRefused}));

  // Save as: a taken name is refused, a new one becomes a set, stored in the profile.
  dialog = [](HeaderSetEditor& e) {
    e.setName("期货");
    return true;
  };
  board->onCommand(kCmdHeaderSaveAs);
  EXPECT_EQ(host.boxTexts().back(), kHeaderNameTaken);
  dialog = [](HeaderSetEditor& e) {
    e.setName("我的期货");
    return true;
  };
  const size_t before = sets.sets().size();
  board->onCommand(kCmdHeaderSaveAs);
  // The block's pages open with the set chosen last.
  EXPECT_EQ(blockSettings.getInt(kBlockTitleSection, "7", -1), static_cast<int>(before));
  ASSERT_EQ(sets.sets().size(), before + 1);
  EXPECT_EQ(board->headerSet(), static_cast<int>(before));
  // The new set is stored with the same column string as the entry "期货", since it copies the
  // columns shown.
  EXPECT_EQ(mainSettings.getString(kHeaderSetSection, "我的期货"), mainSettings.getString(kHeaderSetSection, "期货"));

  // Editing the user set: drop the first column, confirm overwriting with Save.
  dialog = [](HeaderSetEditor& e) { return e.removeColumn(0); };
  board->onCommand(kCmdHeaderEdit);
  EXPECT_EQ(board->table().columns(), sets.set(board->headerSet())->positions);
  // The user set started as a copy of set 0, so dropping its first column leaves set 0's second
  // column in front.
  EXPECT_EQ(board->table().columns().front(), sets.set(0)->positions[1]);
  dialog = [](HeaderSetEditor&) { return true; };
  // Cancel answers the overwrite question; the box text names the set being overwritten.
  host.boxAnswers.push_back(MessageBoxAnswer::Cancel);
  board->onCommand(kCmdHeaderSave);
  EXPECT_EQ(host.boxTexts().back(), std::string(kHeaderOverwrite) + "我的期货");

  // A cancelled dialog changes nothing.
  dialog = [](HeaderSetEditor& e) {
    // The removal happens inside the editor, but returning false discards it.
    e.removeColumn(0);
    return false;
  };
  const auto columns = board->table().columns();
  board->onCommand(kCmdHeaderEdit);
  EXPECT_EQ(board->table().columns(), columns);

  // Big-order pages keep their fixed header.
  board->setBigOrderColumns(true);
  const size_t boxes = host.boxes.size();
  board->onCommand(kCmdHeaderEdit);
  ASSERT_EQ(host.boxes.size(), boxes + 1);
  EXPECT_EQ(host.boxTexts().back(), kBigOrderHeaderRefused);
}

// A double-click on bid 1 or ask 1 of an exchange futures row is an order for trading, which is
// not connected yet; anywhere else it opens the row's instrument.
TEST_F(BoardMenusTest, DoubleClickOnTheBestQuotesAsksForTrading) {
  BoardList list = futuresMarketList(tables, '0');
  auto board = makeBoard(list);
  // Three columns: 7 opens the instrument, while 10 and 16 are the best bid and ask cells.
  board->table().setColumns({7, 10, 16});
  const auto cellPoint = [&](int position) {
    const Point h = headerPointOf(*board, position);
    // The x comes from the column's header point and the y from visible row 1.
    return Point{h.x, rowPoint(*board, 1).y};
  };
  for (int position : {10, 16}) {
    notices.clear();
    board->onMouse(mouse(MouseButton::Left, MouseAction::DoubleClick, cellPoint(position)));
    EXPECT_EQ(notices, (std::vector<std::string>{kTradingNotConnected})) << position;
  }
  notices.clear();
  board->onMouse(mouse(MouseButton::Left, MouseAction::DoubleClick, cellPoint(7)));
  EXPECT_TRUE(notices.empty());
  // Outside the best quotes, the double-click makes row 1's instrument the tables' current one.
  ASSERT_TRUE(tables.current().has_value());
  EXPECT_EQ(tables.current()->key, list.rows[1].key);
}

TEST(HeaderSetEditorRules, RefusalsAndOverwrites) {
  ColumnCatalogue catalogue;
  ASSERT_TRUE(catalogue.load(test::shippedFile("TblCol.cfg")));
  ProfileFile profile;
  profile.loadFromBytes(test::shippedFile("qzClient.cfg"));
  HeaderSets sets;
  sets.load(profile, catalogue.size());
  // A user set is appended with columns {7, 8}; its index is the last one.
  sets.sets().push_back(HeaderSet{"自定", {7, 8}});
  const int user = static_cast<int>(sets.sets().size()) - 1;
  using Mode = HeaderSetEditor::Mode;
  struct Case {
    const char* what;
    Mode mode;
    int current;
    const char* name;
    bool dropColumn;
    std::optional<std::string> refusal;
    bool overwrites;
  } cases[] = {
      {"save under a new name", Mode::Save, user, "新抬头", false, std::nullopt, false},
      {"save over the user set", Mode::Save, user, "自定", false, std::nullopt, true},
      {"save over a system set by name", Mode::Save, user, "证券", false, kSystemHeaderRefused, false},
      {"save without a name", Mode::Save, user, "", false, kHeaderNameEmpty, false},
      {"save as a taken name", Mode::SaveAs, user, "自定", false, kHeaderNameTaken, false},
      {"save as a new name", Mode::SaveAs, 0, "新抬头", false, std::nullopt, false},
      {"edit a user set", Mode::Edit, user, "", true, std::nullopt, false},
      {"choose a system set unchanged", Mode::Edit, 1, "", false, std::nullopt, false},
  };
  for (const Case& c : cases) {
    // Each editor starts from the columns of the case's current set.
    HeaderSetEditor e(catalogue, sets, c.mode, c.current, sets.set(c.current)->positions);
    // Edit mode takes no name, so only Save and SaveAs cases set one.
    if (c.mode != Mode::Edit) e.setName(c.name);
    if (c.dropColumn) {
      EXPECT_TRUE(e.removeColumn(0)) << c.what;
    }
    EXPECT_EQ(e.refusal(), c.refusal) << c.what;
    EXPECT_EQ(e.overwrites(), c.overwrites) << c.what;
  }

  // System sets cannot be edited column by column; a user set can, within the catalogue.
  HeaderSetEditor system(catalogue, sets, Mode::Edit, 0, sets.set(0)->positions);
  // Set 0 is a system set: the editor refuses both removing and adding columns.
  EXPECT_FALSE(system.removeColumn(0));
  EXPECT_FALSE(system.addColumn(50, 0));
  HeaderSetEditor edit(catalogue, sets, Mode::Edit, user, sets.set(user)->positions);
  EXPECT_FALSE(edit.addColumn(7, 0));  // already shown
  // Position 0 is the fixed first column and never joins a header set.
  EXPECT_FALSE(edit.addColumn(0, 0));  // the fixed first column
  EXPECT_FALSE(edit.addColumn(static_cast<int>(catalogue.size()), 0));
  // Adding 43 at index 1 gives {7, 43, 8}; moving index 0 forward swaps to {43, 7, 8}; moving
  // index 0 back is refused.
  EXPECT_TRUE(edit.addColumn(43, 1));
  EXPECT_TRUE(edit.moveColumn(0, +1));
  EXPECT_FALSE(edit.moveColumn(0, -1));
  EXPECT_EQ(edit.columns(), (std::vector<int>{43, 7, 8}));
  const auto available = edit.availableColumns();
  // Available columns leave out the fixed position 0 and the three already shown.
  EXPECT_EQ(available.size(), catalogue.size() - 1 - 3);
  EXPECT_EQ(std::count(available.begin(), available.end(), 43), 0);
  // Emptying the set is refused; applying stores the columns in place.
  EXPECT_EQ(edit.apply(sets), user);
  EXPECT_EQ(sets.set(user)->positions, (std::vector<int>{43, 7, 8}));
  // Removes columns until `removeColumn` returns false; afterwards the refusal reports that no
  // columns remain.
  while (edit.removeColumn(0)) {
  }
  EXPECT_EQ(edit.refusal(), std::string(kHeaderNoColumns));
}

}  // namespace
}  // namespace qz
