// The position book: merging position answers, fills between answers, closable lots, the margin
// rates, the expiring-positions and group texts, the day-file bytes and the position lock.
#include "trade/position_book.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <string>
#include <vector>

#include "market/code_list.h"
#include "market/futures_table.h"
#include "sim/market_universe.h"
#include "sim/startup_packets.h"
#include "trade/order_record.h"
#include "trader_test_support.h"

namespace qz::test {
namespace {

// The record is packed: checks read its fields through `+` (a copy), as they bind references.
constexpr int kDay = 20251215;
// Short names for the order flag bits; fills combine them with `|`, e.g. `kSell | kClose |
// kCloseToday` is a sell that closes today's long lots, and 0 is a buy that opens.
constexpr uint8_t kSell = kOrderSell, kClose = kOrderClose, kHedge = kOrderHedge, kCloseToday = kOrderCloseToday;

// Instruments the tests know: rb (multiplier 10, Shanghai), m (10, Dalian), IF (300), and "zz"
// which is in the code table but has no variety.
PositionInstrument lookup(std::string_view id) {
  // A default-built instrument is what ids outside the table come back as, which the book reports
  // as unknown (see the xx9999 notice below).
  PositionInstrument ins;
  // The value pairs are multiplier and expiry date; `std::less<>` lets `find` take the
  // `string_view` directly.
  static const std::map<std::string, std::pair<int32_t, int32_t>, std::less<>> known = {
      {"rb2605", {10, 20260515}}, {"m2609", {10, 20260914}}, {"IF2512", {300, 20251219}}, {"cu2601", {5, 20260115}}};
  // Checked before the table, so any id starting with "zz" gets NoVariety even though it is absent
  // from `known`.
  if (id.starts_with("zz")) {
    ins.status = PositionInstrument::Status::NoVariety;
    return ins;
  }
  const auto it = known.find(id);
  if (it == known.end()) return ins;
  ins.status = PositionInstrument::Status::Found;
  // "m" is tested before "IF"; rb and cu fall through to '0'.
  ins.exchange = id.starts_with("m") ? '1' : id.starts_with("IF") ? '5' : '0';
  // The key uses the exchange byte and at most the first six characters of the id; index 7 is what
  // the fill test later reads back from `code.index`.
  ins.code = CodeRef::of(CodeKey::make(static_cast<uint8_t>(ins.exchange), id.substr(0, 6)), 7);
  ins.multiplier = it->second.first;
  ins.expiryDate = it->second.second;
  return ins;
}

// One row of a position answer in test terms; profit, margin and hedge default so most rows list
// only lots and costs.
struct Answer {
  std::string instrument;
  char direction;  // '2' long, '3' short, '1' net
  char date;       // '1' today, '2' earlier
  int32_t lots, today, frozen;
  double cost, openCost, profit = 0, margin = 0;
  char hedge = '1';
};

// Frozen lots go to ShortFrozen only for direction '3'; long and net rows both fill LongFrozen.
CThostFtdcInvestorPositionField field(const Answer& a) {
  CThostFtdcInvestorPositionField p{};
  setText(p.InstrumentID, a.instrument);
  p.PosiDirection = a.direction;
  p.PositionDate = a.date;
  p.HedgeFlag = a.hedge;
  p.Position = a.lots;
  p.TodayPosition = a.today;
  (a.direction == '3' ? p.ShortFrozen : p.LongFrozen) = a.frozen;
  p.PositionCost = a.cost;
  p.OpenCost = a.openCost;
  p.PositionProfit = a.profit;
  p.UseMargin = a.margin;
  return p;
}

std::vector<CThostFtdcInvestorPositionField> fields(const std::vector<Answer>& answers) {
  std::vector<CThostFtdcInvestorPositionField> out;
  for (const Answer& a : answers) out.push_back(field(a));
  return out;
}

// Yesterday's 3 lots at a settlement of 4000 (opened at 3900), today's 2 opened at 4100.
const Answer kYesterday{"rb2605", '2', '2', 3, 0, 1, 3 * 4000 * 10.0, 3 * 3900 * 10.0, -150, 3600};
// Cost and open cost are both 82000; all 2 lots are today's, 1 of them frozen.
const Answer kToday{"rb2605", '2', '1', 2, 2, 1, 2 * 4100 * 10.0, 2 * 4100 * 10.0, 40, 2460};

TEST(PositionBookTest, ASideSentAsTwoRecordsAddsUpInEitherOrder) {
  // Both orders of the two rows must give the same merged record, so the merge cannot depend on
  // which date row arrives first.
  for (const bool todayFirst : {false, true}) {
    SCOPED_TRACE(todayFirst ? "today first" : "yesterday first");
    PositionBook book(lookup);
    const auto answer = todayFirst ? fields({kToday, kYesterday}) : fields({kYesterday, kToday});
    book.applyAnswer(1, answer, kDay);
    const auto r = book.find(1, "rb2605");
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(+r->longLots, 5);
    EXPECT_EQ(+r->longToday, 2);
    EXPECT_EQ(+r->longFrozen, 2);
    EXPECT_EQ(+r->longTodayFrozen, 1);
    // Hold price is total cost over lots × multiplier: 202000 / (5 × 10) = 4040; the open price
    // below is 199000 / 50 = 3980.
    EXPECT_DOUBLE_EQ(+r->longHoldPrice, (120000.0 + 82000.0) / 50);
    EXPECT_DOUBLE_EQ(+r->longOpenPrice, (117000.0 + 82000.0) / 50);
    // Profit and margin add across the rows: −150 + 40 = −110 and 3600 + 2460 = 6060.
    EXPECT_DOUBLE_EQ(+r->longProfit, -110);
    EXPECT_DOUBLE_EQ(+r->totalProfit, -110);
    EXPECT_DOUBLE_EQ(+r->longMargin, 6060);
    EXPECT_EQ(+r->shortLots, 0);
    EXPECT_EQ(+r->exchange, '0');
    EXPECT_EQ(+r->multiplier, 10);
    EXPECT_EQ(+r->tradingDay, kDay);
    const ClosableLots c = book.closable(1, "rb2605");
    EXPECT_EQ(c.longLots, 3);   // 5 − 2 frozen
    EXPECT_EQ(c.longToday, 1);  // 2 − 1 frozen today
  }
}

TEST(PositionBookTest, AnAnswerReplacesTheAccountsPositionsAndSkipsWhatItMust) {
  PositionBook book(lookup);
  book.applyAnswer(1, fields({kYesterday, {"m2609", '3', '1', 4, 4, 0, 4 * 3000 * 10.0, 4 * 3000 * 10.0}}), kDay);
  book.applyAnswer(2, fields({{"IF2512", '3', '1', 1, 1, 0, 1200000, 1200000}}), kDay);
  ASSERT_EQ(book.records(1).size(), 2u);

  // A second answer for account 1 replaces everything it held: m2609 is absent here, so it
  // disappears.
  const auto outcome = book.applyAnswer(
      1,
      fields({
          {"cu2601", '2', '1', 0, 0, 0, 0, 0},              // no lots: skipped
          {"cu2601", '1', '1', 2, 2, 0, 100, 100},          // net position: skipped
          {"xx9999", '2', '1', 1, 1, 0, 100, 100},          // unknown instrument
          {"zz2601", '2', '1', 1, 1, 0, 100, 100},          // no variety
          {"rb2605", '3', '1', 2, 2, 0, 2 * 4000 * 10.0, 2 * 4000 * 10.0, 0, 0, '3'},  // hedge
          {"rb2605", '2', '1', 1, 1, 0, 4000 * 10.0, 4000 * 10.0},
      }),
      kDay);
  // Only the unknown instrument and the missing variety produce notices, in row order; zero-lot
  // and net rows are dropped silently.
  EXPECT_EQ(outcome.notices, (std::vector<std::string>{"Sfit查询持仓有误: 合约xx9999找不到对应的朔衡代码!",
                                                       "合约zz2601在交易品种代码表找不到相应记录, 可能需升级本软件!"}));
  const auto records = book.records(1);
  ASSERT_EQ(records.size(), 2u);  // m2609 is gone, rb2605 twice: speculation and hedge
  // Hedge rows get a record of their own, keyed by the hedge code; `find` without one returns the
  // speculation record.
  const auto hedge = book.find(1, "rb2605", kHedgeHedge);
  ASSERT_TRUE(hedge.has_value());
  EXPECT_EQ(+hedge->shortLots, 2);
  EXPECT_EQ(+hedge->longLots, 0);
  EXPECT_STREQ(hedgeText(hedge->hedge), "套保");
  EXPECT_EQ(+book.find(1, "rb2605")->longLots, 1);
  EXPECT_EQ(book.records(2).size(), 1u);  // another account's positions stay

  // An empty answer empties the account.
  book.applyAnswer(1, {}, kDay);
  EXPECT_TRUE(book.records(1).empty());
  EXPECT_EQ(book.records(2).size(), 1u);
}

TEST(PositionBookTest, HedgeCodesAndTexts) {
  // Answer hedge chars map to book codes '1'→0, '3'→4, '2'→16, '5'→32, and each code has its own
  // label.
  const std::pair<char, uint8_t> codes[] = {{'1', 0}, {'3', 4}, {'2', 16}, {'5', 32}};
  const char* texts[] = {"投机", "套保", "套利", "做市"};
  for (size_t i = 0; i < std::size(codes); ++i) {
    EXPECT_EQ(hedgeCodeOf(codes[i].first), codes[i].second);
    EXPECT_STREQ(hedgeText(codes[i].second), texts[i]);
  }
  // An unknown hedge char gives no code, and 1 is not among the accepted codes.
  EXPECT_FALSE(hedgeCodeOf('9').has_value());
  EXPECT_FALSE(isHedgeCode(1));
}

TEST(PositionBookTest, FillsAdjustTheSideUntilTheNextAnswer) {
  struct Step {
    const char* what;
    uint8_t flags;
    int32_t lots;
    double price;
    int32_t longLots, longToday, shortLots, shortToday;
  };
  // Starting from 3 earlier + 2 today long lots (2 frozen, 1 of them today's).
  const Step steps[] = {
      {"buy open adds lots and today lots", 0, 2, 4200, 7, 4, 0, 0},
      {"sell open opens the short side", kSell, 1, 4000, 7, 4, 1, 1},
      {"sell close takes the earlier lots first", kSell | kClose, 2, 4150, 5, 4, 1, 1},
      {"sell close beyond the earlier lots takes today's", kSell | kClose, 2, 4150, 3, 3, 1, 1},
      {"sell close today takes today's", kSell | kClose | kCloseToday, 2, 4150, 1, 1, 1, 1},
      {"buy close today takes the short side", kClose | kCloseToday, 1, 4150, 1, 1, 0, 0},
  };
  PositionBook book(lookup);
  book.applyAnswer(1, fields({kYesterday, kToday}), kDay);
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    EXPECT_TRUE(book.applyFill(1, "rb2605", s.flags, s.lots, s.price, kDay));
    const auto r = book.find(1, "rb2605");
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(+r->longLots, s.longLots);
    EXPECT_EQ(+r->longToday, s.longToday);
    EXPECT_EQ(+r->shortLots, s.shortLots);
    EXPECT_EQ(+r->shortToday, s.shortToday);
    const ClosableLots c = book.closable(1, "rb2605");
    // After each fill the closable counts stay between 0 and the lots held.
    EXPECT_GE(c.longLots, 0);
    EXPECT_LE(c.longLots, +r->longLots);
    EXPECT_LE(c.longToday, +r->longToday);
  }
  // The last long lot closed: the record is gone.
  EXPECT_TRUE(book.applyFill(1, "rb2605", kSell | kClose, 1, 4150, kDay));
  EXPECT_FALSE(book.find(1, "rb2605").has_value());
}

TEST(PositionBookTest, AFillCreatesTheRecordAndKeepsSensibleAverages) {
  PositionBook book(lookup);
  EXPECT_TRUE(book.applyFill(3, "IF2512", kSell, 2, 4000, kDay));
  // The short open average is lot-weighted: (2 × 4000 + 1 × 4300) / 3 = 4100.
  EXPECT_TRUE(book.applyFill(3, "IF2512", kSell, 1, 4300, kDay));
  auto r = book.find(3, "IF2512");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(+r->shortLots, 3);
  EXPECT_EQ(+r->shortToday, 3);
  EXPECT_DOUBLE_EQ(+r->shortOpenPrice, 4100);
  EXPECT_DOUBLE_EQ(+r->shortHoldPrice, 4100);
  EXPECT_EQ(+r->exchange, '5');
  EXPECT_EQ(+r->code.index, 7);
  // Closing keeps the average of what is left.
  EXPECT_TRUE(book.applyFill(3, "IF2512", kClose, 2, 3900, kDay));
  r = book.find(3, "IF2512");
  EXPECT_EQ(+r->shortLots, 1);
  EXPECT_DOUBLE_EQ(+r->shortOpenPrice, 4100);
  // A hedge fill has a record of its own.
  EXPECT_TRUE(book.applyFill(3, "IF2512", kHedge, 1, 4000, kDay));
  EXPECT_EQ(+book.find(3, "IF2512", kHedgeHedge)->longLots, 1);
  // The speculation record survives with its 1 short lot, so both records stay.
  EXPECT_EQ(+book.find(3, "IF2512")->longLots, 0);

  // Unknown instruments and empty fills change nothing.
  EXPECT_FALSE(book.applyFill(3, "xx9999", 0, 1, 1, kDay));
  EXPECT_FALSE(book.applyFill(3, "IF2512", 0, 0, 1, kDay));
  EXPECT_EQ(book.records(3).size(), 2u);
}

TEST(PositionBookTest, ClosableLotsPerOrderSide) {
  PositionBook book(lookup);
  // Long: 5 lots, 2 frozen (1 today); short: 4 today's lots, 3 frozen.
  book.applyAnswer(1,
                   fields({kYesterday, kToday, {"rb2605", '3', '1', 4, 4, 3, 4 * 4000 * 10.0, 4 * 4000 * 10.0}}),
                   kDay);
  struct Case {
    bool sell, today;
    int32_t lots;
  } cases[] = {{true, false, 3}, {true, true, 1}, {false, false, 1}, {false, true, 1}};
  for (const Case& c : cases) EXPECT_EQ(book.closableFor(1, "rb2605", c.sell, c.today), c.lots);
  EXPECT_EQ(book.closableFor(2, "rb2605", true, false), 0);  // another account holds nothing
}

TEST(PositionBookTest, MarginRatesAndTheInstrumentsStillWithoutOne) {
  PositionBook book(lookup);
  CThostFtdcInstrumentMarginRateField rate{};
  setText(rate.InstrumentID, "rb2605");
  rate.LongMarginRatioByMoney = 0.1;
  rate.ShortMarginRatioByMoney = 0.12;
  // Rates are stored per account and per instrument; only rb2605 gets one here.
  book.setMarginRate(1, rate);
  const auto outcome = book.applyAnswer(
      1, fields({kYesterday, kToday, {"m2609", '3', '1', 1, 1, 0, 30000, 30000}, {"m2609", '2', '1', 1, 1, 0, 30000, 30000}}),
      kDay);
  // m2609 appears in two rows but is listed once.
  EXPECT_EQ(outcome.withoutMarginRate, std::vector<std::string>{"m2609"});
  ASSERT_TRUE(book.marginRate(1, "rb2605").has_value());
  EXPECT_DOUBLE_EQ(book.marginRate(1, "rb2605")->shortByMoney, 0.12);
  EXPECT_FALSE(book.marginRate(2, "rb2605").has_value());  // rates are per account

  // An opening fill adds its margin by the known ratio.
  const double before = book.find(1, "rb2605")->longMargin;
  book.applyFill(1, "rb2605", 0, 1, 4000, kDay);
  // One lot at 4000 with multiplier 10 and long ratio 0.1 adds 4000 to the margin.
  EXPECT_DOUBLE_EQ(+book.find(1, "rb2605")->longMargin, before + 4000 * 10 * 0.1);
}

TEST(PositionBookTest, ExpiringPositionsText) {
  PositionBook book(lookup);
  book.applyAnswer(1,
                   fields({{"IF2512", '2', '1', 3, 3, 1, 3 * 4000 * 300.0, 3 * 4000 * 300.0},
                           {"IF2512", '3', '1', 12, 12, 0, 12 * 4000 * 300.0, 12 * 4000 * 300.0},
                           {"cu2601", '3', '1', 2, 2, 0, 2 * 70000 * 5.0, 2 * 70000 * 5.0},
                           kYesterday}),
                   kDay);
  // Header, a 76-dash rule, then one CRLF-ended line per side, with available lots after frozen
  // ones (3 − 1 = 2 for the long IF side).
  const std::string expected =
      "合约                           方向       总仓      可用     到期日 剩余天数\r\n" + std::string(76, '-') +
      "\r\n"
      "IF2512                         买           3         2   20251219      4\r\n"
      "IF2512                         卖          12        12   20251219      4\r\n";
  // From 20251215, IF2512 has 4 days left and cu2601 31 (16 in December plus 15), so a limit of 30
  // leaves cu out and 31 takes it in.
  EXPECT_EQ(book.expiringText(1, 30, kDay), expected);  // cu2601 expires in 31 days, rb2605 later
  EXPECT_NE(book.expiringText(1, 31, kDay).find("cu2601                         卖           2         2   20260115     31\r\n"),
            std::string::npos);
  // A limit of 3 drops IF2512 too, giving an empty text rather than a bare header.
  EXPECT_EQ(book.expiringText(1, 3, kDay), "");
  EXPECT_EQ(book.expiringText(1, 0, kDay), "");  // the setting is off
  EXPECT_EQ(book.expiringText(2, 30, kDay), "");
}

TEST(PositionBookTest, GroupSummaryAddsUpTheAccountsOfEachGroup) {
  PositionBook book(lookup);
  book.applyAnswer(1, fields({kYesterday, kToday}), kDay);
  book.applyAnswer(2, fields({{"rb2605", '2', '1', 4, 4, 0, 160000, 160000}, {"m2609", '3', '1', 1, 1, 0, 3e4, 3e4}}), kDay);
  book.applyAnswer(3, fields({{"rb2605", '3', '1', 7, 7, 0, 280000, 280000}}), kDay);
  book.applyAnswer(4, fields({{"rb2605", '3', '1', 9, 9, 0, 360000, 360000}}), kDay);  // in no group
  std::tm now{};
  now.tm_hour = 9;
  now.tm_min = 5;
  now.tm_sec = 7;
  // Accounts 1 and 2 form group 2: rb2605 long 5 + 4 = 9 lots, today 2 + 4 = 6; group 0 keeps
  // account 4 out; rows run by group, then instrument.
  EXPECT_EQ(book.groupSummaryText({{1, 2}, {2, 2}, {3, 5}, {4, 0}}, now),
            "持仓按组汇总            查询时间 09:05:07 \r\n"
            "组  合约                            投保      买总仓    买今仓    卖总仓    卖今仓\r\n"
            "2   m2609                           投机           0         0         1         1\r\n"
            "2   rb2605                          投机           9         6         0         0\r\n"
            "5   rb2605                          投机           0         0         7         7\r\n");
}

TEST(PositionBookTest, DayFileBytesReloadIdenticallyAndBadFilesAreRefused) {
  PositionBook book(lookup);
  book.applyAnswer(1, fields({kYesterday, kToday}), kDay);
  book.applyAnswer(2, fields({{"IF2512", '3', '1', 1, 1, 0, 1200000, 1200000, 0, 0, '2'}}), kDay);
  // This fill creates a third record, so the file holds account 1's rb2605, account 2's IF2512
  // hedge record and its m2609 short.
  book.applyFill(2, "m2609", kSell, 2, 3100, kDay);
  const std::string bytes = book.dayFileBytes();
  ASSERT_EQ(bytes.size(), 3 * PositionBook::kRecordSize);

  const auto loaded = PositionBook::parseDayFile(bytes, kDay);
  ASSERT_TRUE(loaded.has_value());
  PositionBook again(lookup);
  again.restore(*loaded);
  // Restoring the parsed records must reproduce every byte, frozen counts included, as the
  // closable check shows.
  EXPECT_EQ(again.dayFileBytes(), bytes);
  EXPECT_EQ(again.closable(1, "rb2605").longLots, 3);

  struct Bad {
    const char* what;
    std::string bytes;
  };
  std::string wrongHedge = bytes;
  // Writes 3 into the second record's hedge byte, which is not one of the accepted codes.
  wrongHedge[PositionBook::kRecordSize + offsetof(PositionRecord, hedge)] = 3;
  std::string negative = bytes;
  // Sets the high bit of the fourth byte of the first record's longLots, which on a little-endian
  // layout makes the count negative.
  negative[offsetof(PositionRecord, longLots) + 3] = static_cast<char>(0x80);
  std::string unterminated = bytes;
  // Fills the first 31 bytes of the instrument id so no terminator is found there.
  std::memset(unterminated.data() + offsetof(PositionRecord, instrumentId), 'a', 31);
  const Bad bad[] = {{"not a whole number of records", bytes.substr(0, bytes.size() - 1)},
                     {"unknown hedge code", wrongHedge},
                     {"negative lots", negative},
                     {"instrument id without its end", unterminated}};
  for (const Bad& b : bad) EXPECT_FALSE(PositionBook::parseDayFile(b.bytes, kDay).has_value()) << b.what;
  // Records carry their trading day; a file whose records belong to another day is refused.
  EXPECT_FALSE(PositionBook::parseDayFile(bytes, kDay + 1).has_value()) << "another trading day";
  // An empty file is a valid, empty set of records.
  EXPECT_TRUE(PositionBook::parseDayFile("", kDay).has_value());
}

TEST(PositionBookTest, TheDayFileIsSavedReloadedAndSetAsideWhenBad) {
  TempDir dir;
  // The day file is named by trading day plus "Cc" inside the day folder.
  const auto file = dir.path / "20251215Cc";
  {
    PositionBook book(lookup);
    book.setDayFolder(dir.path, kDay);
    EXPECT_EQ(book.loadDayFile().status, DayFileLoad::Status::Missing);
    // Answers without a trading day of their own take the book's.
    book.applyAnswer(1, fields({kYesterday, kToday}));
    book.applyFill(2, "IF2512", kSell, 1, 4000);
    EXPECT_TRUE(book.flushDayFile());
    ASSERT_TRUE(std::filesystem::exists(file));
    // Two records: account 1's rb2605 and account 2's IF2512.
    EXPECT_EQ(std::filesystem::file_size(file), 2 * PositionBook::kRecordSize);
    // Every change is written at the next flush, not only at the end.
    book.applyFill(2, "IF2512", kSell, 1, 4010);
    EXPECT_TRUE(book.flushDayFile());
    PositionBook reader(lookup);
    reader.setDayFolder(dir.path, kDay);
    ASSERT_EQ(reader.loadDayFile().status, DayFileLoad::Status::Loaded);
    EXPECT_EQ(reader.dayFileBytes(), book.dayFileBytes());
    EXPECT_EQ(+reader.find(2, "IF2512")->shortLots, 2);
  }
  {
    // An emptied book deletes the file.
    PositionBook book(lookup);
    book.setDayFolder(dir.path, kDay);
    ASSERT_EQ(book.loadDayFile().status, DayFileLoad::Status::Loaded);
    // Empty answers for both accounts leave the book with no records at all.
    book.applyAnswer(1, {});
    book.applyAnswer(2, {});
    EXPECT_TRUE(book.saveDayFile());
    EXPECT_FALSE(std::filesystem::exists(file));
  }
  {
    // A file of another trading day is set aside whole.
    PositionBook book(lookup);
    book.setDayFolder(dir.path, 20251212);
    book.applyAnswer(1, fields({kYesterday}));
    ASSERT_TRUE(book.saveDayFile());
    // Moves the older day's file under today's name so the load meets a mismatched trading day.
    std::filesystem::rename(dir.path / "20251212Cc", file);
    PositionBook reader(lookup);
    reader.setDayFolder(dir.path, kDay);
    const DayFileLoad load = reader.loadDayFile();
    EXPECT_EQ(load.status, DayFileLoad::Status::SetAside);
    EXPECT_NE(load.notice.find("20251212"), std::string::npos) << load.notice;
    EXPECT_TRUE(reader.all().empty());
    EXPECT_FALSE(std::filesystem::exists(file));
    // The refused file is renamed with ".bad" and nothing from it enters the book.
    EXPECT_TRUE(std::filesystem::exists(dir.path / "20251215Cc.bad"));
  }
}

TEST(PositionBookTest, TheResolverRunsWithThePositionLockFree) {
  PositionBook* self = nullptr;
  int calls = 0;
  // A reader on another thread must get through while the resolver runs.
  auto resolver = [&](std::string_view id) {
    ++calls;
    // The reader takes the position lock from another thread; if the book held it while calling
    // the resolver, this read could not finish.
    auto reader = std::async(std::launch::async, [&] { return self->records(1).size(); });
    EXPECT_EQ(reader.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "position lock held";
    return lookup(id);
  };
  PositionBook book(resolver);
  // `self` is set before any call that can reach the resolver.
  self = &book;
  book.applyAnswer(1, fields({kYesterday, kToday}), kDay);
  book.applyFill(1, "rb2605", 0, 1, 4000, kDay);
  // Resolution happens at least once for the answer and once for the fill.
  EXPECT_GE(calls, 2);
}

// The resolver over the code tables the quote server sends: id, variety, multiplier and last
// trading day.
TEST(PositionBookTest, ResolvesInstrumentsThroughTheFuturesTable) {
  TempDir dir;
  const MarketUniverse universe(7, kDay);
  FuturesTable table;
  table.setFutVarityFile(dir.path / "FutVarityCli.dat");
  CodeList codeList;
  // Builds the futures table from generated startup data; any result other than Rejected is enough
  // here.
  ASSERT_NE(table.ProcQhInitData(buildFuturesStartup(universe, 0), codeList), FuturesTable::Result::Rejected);
  ASSERT_FALSE(table.futVarities().empty());

  const FuturesInfo* future = nullptr;
  // Picks the first future the table knows, with a multiplier above 1 and a variety whose 4-byte
  // key matches its code key, so every field of a Found result can be checked.
  for (const FuturesInfo& f : universe.futures()) {
    const auto ref = table.findByExchangeId(f.id);
    if (!ref || f.multiplier <= 1) continue;
    const bool hasVariety = std::any_of(table.futVarities().begin(), table.futVarities().end(), [&](const FutVarity& v) {
      return std::memcmp(v.key, &ref->key, 4) == 0;
    });
    if (hasVariety) {
      future = &f;
      break;
    }
  }
  ASSERT_NE(future, nullptr);
  const PositionInstrument found = resolveFuturesInstrument(table, future->id);
  EXPECT_EQ(found.status, PositionInstrument::Status::Found);
  EXPECT_EQ(found.multiplier, static_cast<int32_t>(future->multiplier));
  EXPECT_EQ(found.expiryDate, future->expiry);
  EXPECT_TRUE(found.code.key == table.findByExchangeId(future->id)->key);
  EXPECT_EQ(found.exchange, static_cast<char>(found.code.key.market));
  // An id the table does not know is reported as NoSystemCode, apart from the NoVariety case.
  EXPECT_EQ(resolveFuturesInstrument(table, "nosuch01").status, PositionInstrument::Status::NoSystemCode);
}

}  // namespace
}  // namespace qz::test
