#include "alerts/alert_list.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "market/code_tables.h"
#include "market/market_packets.h"
#include "platform/file_util.h"

namespace qz {
namespace {

namespace fs = std::filesystem;

// Small tables; the futures entry rb2505 sits at index 0, rb2501 at 1.
struct AlertTables : ::testing::Test {
  CodeTables tables;
  void SetUp() override {
    ASSERT_NE(tables.ProcZqInitData(test::zqPacket(test::smallSecurities())), SecuritiesTable::Result::Rejected);
    ASSERT_NE(tables.ProcQhInitData(test::qhPacket(test::smallFutures())), FuturesTable::Result::Rejected);
  }
  CodeRef futures(uint16_t index) const { return CodeRef::of(tables.futures().entry(index)->key, index); }
  // A push of a last price: the record counts as updated.
  void trade(uint16_t index, int32_t price) {
    QhQuoteRecord* q = tables.futures().quote(index);
    q->w[QuoteWord::kStamp] = (q->w[QuoteWord::kStamp] & ~0xFFFF) | 1;
    q->w[QuoteWord::kLast] = price;
  }
  // The kinds that fired for each price in turn.
  std::vector<int> run(AlertList& list, uint16_t index, const std::vector<int32_t>& prices) {
    std::vector<int> kinds;
    for (int32_t p : prices) {
      trade(index, p);
      const auto events = list.Check(tables);
      kinds.push_back(events.empty() ? 0 : events.front().kind);
    }
    return kinds;
  }
};

TEST_F(AlertTables, LimitsFireOnceAndReArmStrictlyInsideTheBand) {
  struct Case {
    const char* what;
    int32_t upper, lower;
    std::vector<int32_t> prices;
    std::vector<int> kinds;
  };
  const Case cases[] = {
      {"upper 1000", 1000, 0, {999, 1000, 1005, 998, 1001}, {0, 1, 0, 0, 1}},
      {"lower 1000 re-arms only above it", 0, 1000, {1000, 1000, 999, 1001, 1000}, {2, 0, 0, 0, 2}},
      {"both limits 0", 0, 0, {1, 1000, 99999}, {0, 0, 0}},
      {"lower above upper fires both at once", 900, 1100, {1000, 1000}, {3, 0}},
  };
  for (const Case& c : cases) {
    AlertList list;
    list.entries().push_back(AlertEntry::of(futures(0), c.upper, c.lower));
    EXPECT_EQ(run(list, 0, c.prices), c.kinds) << c.what;
  }
}

TEST_F(AlertTables, NoTradeAndNoRecordFireNothing) {
  AlertList list;
  list.entries().push_back(AlertEntry::of(futures(0), 1000, 0));
  // Never updated: skipped.
  tables.futures().quote(0)->w[QuoteWord::kLast] = 2000;
  EXPECT_TRUE(list.Check(tables).empty());
  // Updated, but without a trade (last price 0) a lower limit is not "crossed".
  AlertList lower;
  lower.entries().push_back(AlertEntry::of(futures(0), 0, 1000));
  trade(0, 0);
  EXPECT_TRUE(lower.Check(tables).empty());
  trade(0, 999);
  EXPECT_EQ(lower.Check(tables).size(), 1u);
}

TEST_F(AlertTables, EntriesAreMatchedByKeyNotByAStaleIndex) {
  // Saved when rb2501 sat at index 0; now index 0 is rb2505.
  AlertEntry stale = AlertEntry::of(futures(1), 1000, 0);
  stale.index = 0;
  AlertList list;
  list.entries().push_back(stale);
  trade(0, 5000);  // rb2505 far above: not this alert's instrument
  trade(1, 900);
  EXPECT_TRUE(list.Check(tables).empty());
  trade(1, 1000);
  const auto events = list.Check(tables);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].instrument.key, futures(1).key);
  EXPECT_EQ(list.entries()[0].index, 1);
}

TEST(AlertFile, RecordsOfTwentyTwoBytesWithTheStateCleared) {
  const fs::path file = fs::temp_directory_path() / ("qz_alerts_" + std::to_string(::getpid()) + ".dat");
  AlertList list;
  AlertEntry a = AlertEntry::of(CodeRef::of(CodeKey::make('0', "rb0505"), 3), 4000, 3500);
  a.state = AlertState::kUpperFired;
  list.entries() = {a, AlertEntry::of(CodeRef::of(CodeKey::make(0x11, "600000"), 7), 0, 900)};
  ASSERT_TRUE(list.save(file));
  auto bytes = readWholeFile(file);
  ASSERT_TRUE(bytes);
  ASSERT_EQ(bytes->size(), 44u);
  EXPECT_EQ(std::string(bytes->data(), 7), std::string("0rb0505", 7));
  EXPECT_EQ(static_cast<unsigned char>((*bytes)[10]), 4000 & 0xFF);
  EXPECT_EQ((*bytes)[18], 0);  // the state is never stored

  // A 45-byte file: two entries, the partial tail ignored.
  bytes->push_back('x');
  writeFileAtomic(file, *bytes);
  AlertList read;
  read.load(file);
  ASSERT_EQ(read.entries().size(), 2u);
  EXPECT_EQ(read.entries()[1].lower, 900);
  EXPECT_EQ(read.entries()[0].state, 0u);
  fs::remove(file);
  read.load(file);
  EXPECT_TRUE(read.entries().empty());
}

}  // namespace
}  // namespace qz

#include "alerts/alert_settings_model.h"

namespace qz {
namespace {

TEST_F(AlertTables, TheSettingsDialogEditsACopyAndKnowsWhetherOkChangesAnything) {
  const std::vector<AlertEntry> current = {AlertEntry::of(futures(0), 4000, 0)};
  AlertSettingsModel model(&tables, current);
  EXPECT_FALSE(model.differsFrom(current));
  ASSERT_TRUE(model.add(futures(1)));
  ASSERT_TRUE(model.add(futures(2)));
  EXPECT_EQ(model.selected(), 2u);  // the instrument picked last is selected
  EXPECT_TRUE(model.setLimits("76000", ""));
  EXPECT_FALSE(model.setLimits("abc", "1"));
  EXPECT_EQ(model.entries()[2].upper, 76000);
  const auto rows = model.rows();
  EXPECT_EQ(rows[2].code, "117502");
  EXPECT_EQ(rows[2].upper, "76000");
  EXPECT_EQ(rows[2].lower, " －");  // no lower alert
  EXPECT_TRUE(model.differsFrom(current));
  // Deleting the last entry selects the one before; deleting another selects the next.
  model.removeSelected();
  EXPECT_EQ(model.selected(), 1u);
  model.select(0);
  model.removeSelected();
  EXPECT_EQ(model.selected(), 0u);
  EXPECT_EQ(model.entries()[0].key, futures(1).key);
  model.removeSelected();
  EXPECT_FALSE(model.selected());
}

}  // namespace
}  // namespace qz
