#include <gtest/gtest.h>
#include <unistd.h>

#include "alerts/block_setup_model.h"
#include "app/quote_menus.h"
#include "market/block_file.h"
#include "market/code_tables.h"
#include "market/contract_month.h"
#include "market/market_packets.h"
#include "platform/china_time.h"
#include "platform/file_util.h"
#include "platform/profile_file.h"
#include "platform/scripted_host.h"

namespace qz {
namespace {

namespace fs = std::filesystem;

CodeRef withSelector(CodeRef r, uint8_t selector) {
  setBlockSelector(r, selector);
  return r;
}

struct BlockTables : ::testing::Test {
  fs::path home = fs::temp_directory_path() / ("qz_blocks_" + std::to_string(::getpid()));
  CodeTables tables;
  int64_t now = fromChinaTime(2024, 12, 13, 10, 0);  // rb2501 and rb2505 are listed
  void SetUp() override {
    fs::remove_all(home);
    fs::create_directories(home);
    ASSERT_NE(tables.ProcZqInitData(test::zqPacket(test::smallSecurities())), SecuritiesTable::Result::Rejected);
    ASSERT_NE(tables.ProcQhInitData(test::qhPacket(test::smallFutures())), FuturesTable::Result::Rejected);
  }
  void TearDown() override { fs::remove_all(home); }
  CodeRef futures(uint16_t i) const { return CodeRef::of(tables.futures().entry(i)->key, i); }
  CodeRef security(const char* code, uint8_t market) const {
    const CodeKey key = CodeKey::make(market, code);
    return CodeRef::of(key, *tables.search(key));
  }
  std::vector<std::pair<std::string, int>> shown(const std::vector<CodeRef>& entries) const {
    std::vector<std::pair<std::string, int>> out;
    for (const CodeRef& e : entries) out.emplace_back(std::string(e.key.codeText()), blockSelector(e));
    return out;
  }
};

TEST_F(BlockTables, FileEntriesAreTenBytesAndStemsAreDigitsOnly) {
  EXPECT_EQ(parseBlockEntries(std::string(25, '\0')).size(), 2u);
  EXPECT_EQ(parseBlockEntries(std::string(9, '\0')).size(), 0u);
  EXPECT_EQ(blockFilePath(home, "5001"), home / "blk" / "5001.blk");
  for (const char* bad : {"", "../5001", "/etc/passwd", "50a1", "5001.blk"}) EXPECT_FALSE(blockFilePath(home, bad)) << bad;
}

TEST_F(BlockTables, SecuritiesAreStoredByStableNumberAndSurviveAReorder) {
  const fs::path file = *blockFilePath(home, "5000");
  ASSERT_TRUE(saveBlock(file, {security("600036", 0x11), security("000002", 0x21)}, tables));
  const auto bytes = readWholeFile(file);
  ASSERT_EQ(bytes->size(), 20u);
  // Offset 7: the stable number (the entries' financial records 1 and 1), not the table index.
  EXPECT_EQ(static_cast<uint8_t>((*bytes)[7]), 1);
  EXPECT_EQ(static_cast<uint8_t>((*bytes)[17]), 1);

  // A new stock ahead of both moves every index; the block still names the same instruments.
  auto spec = test::smallSecurities();
  spec.entries1x.insert(spec.entries1x.begin() + 2, test::ZqEntry{0x11, "600010", "包钢股份", 100, 200, 2, "BGGF", 0});
  spec.entries1x[4].financial = 2;  // 50ETF moves on
  spec.financial1x = 4;
  CodeTables reordered;
  ASSERT_NE(reordered.ProcZqInitData(test::zqPacket(spec)), SecuritiesTable::Result::Rejected);
  const auto loaded = loadBlock(file, reordered, BlockUse::Display, now);
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(loaded[0].key, CodeKey::make(0x11, "600036"));
  EXPECT_EQ(reordered.securities().entry(loaded[0].index)->key, loaded[0].key);
  EXPECT_EQ(reordered.securities().entry(loaded[1].index)->key, CodeKey::make(0x21, "000002"));
}

TEST_F(BlockTables, AVarietyEntryExpandsForDisplayAndFoldsBackOnSaving) {
  const fs::path file = *blockFilePath(home, "5000");
  // The variety rb (stored as one of its contracts with selector 255), a contract of it the user
  // added by hand, a continuous series, and an instrument that no longer exists.
  ASSERT_TRUE(writeFileAtomic(file, blockFileBytes({withSelector(futures(0), 255), futures(1), withSelector(futures(2), 3),
                                                    CodeRef::of(CodeKey::make('0', "zz0001"), 9)},
                                                   tables)));
  const auto display = loadBlock(file, tables, BlockUse::Display, now);
  using Rows = std::vector<std::pair<std::string, int>>;
  EXPECT_EQ(shown(display), (Rows{{"rb0505", 255}, {"rb0501", BlockSelector::kExpanded}, {"rb0501", 0}, {"117502", 3}}));
  const auto editing = loadBlock(file, tables, BlockUse::Editing, now);
  EXPECT_EQ(shown(editing), (Rows{{"rb0505", 255}, {"rb0501", 0}, {"117502", 3}}));

  // Saving what the board showed stores the variety once and keeps the hand-added contract.
  ASSERT_TRUE(saveBlock(file, display, tables));
  EXPECT_EQ(shown(parseBlockEntries(*readWholeFile(file))), (Rows{{"rb0505", 255}, {"rb0501", 0}, {"117502", 3}}));

  // A block of the variety alone shows all its current contracts and is saved as one entry.
  ASSERT_TRUE(saveBlock(file, {withSelector(futures(1), 255)}, tables));
  const auto variety = loadBlock(file, tables, BlockUse::Display, now);
  EXPECT_EQ(variety.size(), 2u);
  ASSERT_TRUE(saveBlock(file, variety, tables));
  EXPECT_EQ(readWholeFile(file)->size(), 10u);
}

TEST_F(BlockTables, AFileThatCannotBeReadIsAnEmptyBlock) {
  EXPECT_TRUE(loadBlock(home / "blk" / "404.blk", tables, BlockUse::Display, now).empty());
}

TEST(ContractMonth, TheYearDigitIsReadNearTheCurrentYearInAnyDecade) {
  struct Case {
    const char* code;
    int currentYear;
    int year, month;
  };
  const Case cases[] = {
      {"rb0001", 2029, 2030, 1}, {"rb0912", 2031, 2029, 12}, {"rb0606", 2026, 2026, 6},
      {"rb0501", 2034, 2035, 1}, {"rb0412", 2034, 2034, 12}, {"rb0901", 2104, 2099, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(contractMonthIndex(CodeKey::make('6', c.code), c.currentYear), monthIndexOf(c.year, c.month)) << c.code;
  // Across the turn of a decade the order of months holds.
  EXPECT_LT(contractMonthIndex(CodeKey::make('6', "rb0412"), 2034), contractMonthIndex(CodeKey::make('6', "rb0501"), 2034));
  EXPECT_FALSE(contractMonthIndex(CodeKey::make('6', "rb0A06"), 2026));
  EXPECT_FALSE(contractMonthIndex(CodeKey::make('6', "rb0613"), 2026));
}

struct BlockSetup : BlockTables {
  ScriptedHost host;
  ProfileFile attributes;
  int nextId = 5000;
  int rebuilt = 0;
  std::unique_ptr<BlockSetupModel> model() {
    BlockSetupServices s;
    s.blockAttributes = &attributes;
    s.tables = &tables;
    s.home = home;
    s.now = now;
    s.host = &host;
    s.takeNewBlockId = [this] { return nextId++; };
    s.blocksChanged = [this] { ++rebuilt; };
    return std::make_unique<BlockSetupModel>(std::move(s));
  }
  void SetUp() override {
    BlockTables::SetUp();
    attributes.load(home / kBlkAttrName);
  }
};

TEST_F(BlockSetup, CreateFillReorderSaveAndDelete) {
  auto m = model();
  host.boxAnswers = {MessageBoxAnswer::Ok};
  ASSERT_TRUE(m->create("我的板块"));
  EXPECT_EQ(host.boxes.back().text, "要新添加板块\"我的板块\"吗?");
  EXPECT_EQ(attributes.getString(kUserBlockSection, "我的板块"), "5000");
  // The list is written at once: a new block exists on disk before anything is added.
  EXPECT_TRUE(fs::exists(home / "blk" / "5000.blk"));

  m->add(security("600036", 0x11));
  m->add(futures(1), 255);
  m->add(futures(0));
  EXPECT_TRUE(m->move(2, -1));
  EXPECT_FALSE(m->move(0, -1));
  EXPECT_EQ(m->lines()[1], "rb0505\t螺纹2505");
  EXPECT_EQ(m->lines()[2], "rb0501\t螺纹2501  255");
  ASSERT_TRUE(m->save());
  EXPECT_GE(rebuilt, 1);
  // The stored order is the edited one.
  const auto stored = parseBlockEntries(*readWholeFile(home / "blk" / "5000.blk"));
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[1].key.codeText(), "rb0505");

  // A name already taken is refused; eight blanks do nothing.
  host.boxes.clear();
  EXPECT_FALSE(m->create("我的板块"));
  EXPECT_EQ(host.boxes.back().text, kBlockNameTaken);
  EXPECT_FALSE(m->create("        "));

  // Switching away from a changed block asks first; Yes saves it.
  host.boxAnswers = {MessageBoxAnswer::Ok};
  ASSERT_TRUE(m->create("第二"));
  ASSERT_EQ(m->blocks().size(), 2u);
  m->add(futures(0));
  host.boxAnswers = {MessageBoxAnswer::Yes};
  m->selectBlock(0);
  EXPECT_EQ(host.boxes.back().text, kBlockChangedQuestion);
  EXPECT_EQ(readWholeFile(home / "blk" / "5001.blk")->size(), 10u);
  EXPECT_EQ(m->entries().size(), 3u);

  host.boxAnswers = {MessageBoxAnswer::Yes};
  ASSERT_TRUE(m->deleteCurrent());
  EXPECT_EQ(host.boxes.back().text, "我的板块将被删除!");
  EXPECT_EQ(m->blocks(), std::vector<std::string>{"第二"});
  EXPECT_TRUE(fs::exists(home / "blk" / "5000.blk"));  // the file stays
}

}  // namespace
}  // namespace qz
