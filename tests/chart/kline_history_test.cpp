// The series owner: requests with the local day file, answers, quotes and the dominant contract.
#include <gtest/gtest.h>

#include <algorithm>

#include "chart/continuous_series.h"
#include "chart/kline_history.h"
#include "chart_test_support.h"
#include "market/code_tables.h"
#include "market/market_packets.h"
#include "platform/diag_log.h"
#include "platform/file_util.h"

namespace qz {
namespace {

namespace fs = std::filesystem;
using test::at;
using test::bar;

// Day offset given to the test instrument; the history adds it to each server day bar, so a bar
// sent at midnight is shown 14400 seconds later.
constexpr int32_t kOffset = 4 * 3600;

// Futures instrument used by the KLineHistory tests; its tableIndex of 3 is what futuresIndex()
// reads back from the requests it produces.
KLineInstrument rebar() {
  KLineInstrument k;
  k.key = CodeKey::make('0', "rb0510");
  k.futures = true;
  k.tableIndex = 3;
  k.marketFlags = MarketFlags::kVarietyMember;
  k.dayOffset = kOffset;
  k.previousClose = 3500;
  return k;
}

// Server day bars (midnight, without the offset) from `first`, weekdays only.
std::vector<KLineBar> serverDays(int64_t first, int count) {
  // Steps one calendar day at a time and skips China-time Saturdays (6) and Sundays (0), so count
  // bars are produced. From a Monday, 30 bars cover six weeks, or 42 calendar days.
  std::vector<KLineBar> out;
  for (int64_t t = first; static_cast<int>(out.size()) < count; t += 86400) {
    const int wd = toChinaTime(t).weekday;
    if (wd == 0 || wd == 6) continue;
    const int i = static_cast<int>(out.size());
    // Prices, volume and the last field rise by one per bar, so every bar differs and an equality
    // check can tell which day was kept.
    out.push_back(bar(static_cast<int32_t>(t), 3500 + i, 3520 + i, 3480 + i, 3510 + i, 100 + i, 9000 + i));
  }
  return out;
}

// Both data roots point at the temporary folder, so the day file each test writes at path is the
// file the history under test loads and saves.
class KLineHistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    roots.futures = temp.path();
    roots.securities = temp.path();
    path = *barFilePath(roots, rebar().key, rebar().marketFlags, 0, KLinePeriod::Day);
    // The day file's folder is created here so writeFileAtomic in each test can create the file.
    fs::create_directories(path.parent_path());
  }
  test::TempFolder temp;
  DataRoots roots;
  fs::path path;
  // quiet must be declared before scoped: members are destroyed in reverse order, so the scoped
  // installation ends while the log still exists.
  DiagLog quiet;
  ScopedDiagLog scoped{quiet};
};

TEST_F(KLineHistoryTest, WeekChartAsksForMissingDaysOnlyAndSavesThem) {
  // The file holds the first 20 of 30 server days, so ten days are missing.
  const auto all = serverDays(at(2024, 4, 1), 30);
  const std::vector<KLineBar> local(all.begin(), all.begin() + 20);
  ASSERT_TRUE(writeFileAtomic(path, dayFileBytes(local.data(), local.size(), true, 0)));
  // now is noon of the last server day, so that day counts as traded.
  const int64_t now = all.back().time + 12 * 3600;
  {
    KLineHistory h(roots);
    h.setPeriod(KLinePeriod::Week);
    h.setInstrument(rebar(), 0);
    // The request carries 0x22, one past the serial passed in.
    uint16_t serial = 0x21;
    const auto packets = h.nextRequest(serial, 300, now);
    ASSERT_EQ(packets.size(), 1u);
    const auto req = parseKLineRequest(packets[0]);
    ASSERT_TRUE(req);
    EXPECT_EQ(req->type, 0x8993) << "week bars are asked as days";
    EXPECT_EQ(req->serial, 0x22);
    EXPECT_EQ(req->futuresIndex(), 3u);
    const int left = h.longHistory().leftToReq();
    // The count is negative and equals leftToReq: only the days missing from the file are asked,
    // not the 300 the panes want.
    EXPECT_EQ(req->count, -left);
    EXPECT_FALSE(h.bars().empty()) << "the local weeks show before the answer";
    // No second request is made while the first has no answer.
    EXPECT_TRUE(h.nextRequest(serial, 300, now).empty()) << "one request outstanding";

    // The server sends the last days it has: the file's last three and ten new ones.
    const std::vector<KLineBar> answerBars(all.begin() + 17, all.end());
    // The answer holds days 17 to 29, thirteen bars, of which the first three repeat the file's
    // last three.
    const std::string answer = buildKLineAnswer(*req, answerBars.data(), answerBars.size(), false, std::nullopt);
    ASSERT_TRUE(h.onAnswer(answer, now));
    EXPECT_EQ(h.requestState(), KLineHistory::RequestState::Complete);
    // localRecCnt stays at the file's 20 while the count grows to 30: the three repeated days add
    // nothing and the ten new ones are appended.
    EXPECT_EQ(h.longHistory().localRecCnt(), 20u);
    EXPECT_EQ(h.longHistory().longHisCount(), 30u);
    EXPECT_EQ(h.bars().back().time, all.back().time + kOffset);
    EXPECT_TRUE(h.nextRequest(serial, 300, now).empty());

    // Another period and back: the loaded history is complete, nothing is asked.
    h.setPeriod(KLinePeriod::Day);
    EXPECT_TRUE(h.nextRequest(serial, 300, now).empty());
    // All 30 days show as day bars without asking again, because the week chart has already loaded
    // them.
    EXPECT_EQ(h.bars().size(), 30u);
  }
  // The file is read after the block ends, so it shows what the history saved when it went away:
  // 30 days ending with the server's last.
  const auto saved = barsOfDayFile(*readWholeFile(path), true, 0, now);
  ASSERT_EQ(saved.size(), 30u);
  EXPECT_EQ(saved.back(), all.back());
}

TEST_F(KLineHistoryTest, AShortDayFileIsExtendedWithOlderDaysUntilThePanesHaveEnough) {
  // The server holds 400 trading days; the file only 20 of them, ending 10 days before the last.
  const auto all = serverDays(at(2023, 1, 2), 400);
  const int64_t now = all.back().time + 12 * 3600;
  struct Case {
    KLinePeriod period;
    int bars;
    int olderDays;  // what a page of older days asks for
  };
  // olderDays is the count the test expects in the older-days page for each period's pane size;
  // the same file and server serve all three cases.
  const Case cases[] = {{KLinePeriod::Day, 60, 60}, {KLinePeriod::Week, 30, 155}, {KLinePeriod::Month, 12, 299}};
  for (const Case& c : cases) {
    // The file is rewritten in each case so no case sees days a previous case saved.
    const std::vector<KLineBar> local(all.end() - 30, all.end() - 10);
    ASSERT_TRUE(writeFileAtomic(path, dayFileBytes(local.data(), local.size(), true, 0)));
    // delivered counts the days already sent, so each page continues just before the previous one.
    size_t delivered = 0;  // the server pages back from its newest day
    auto answer = [&](const std::string& packet, bool& noMore) {
      const auto req = parseKLineRequest(packet);
      EXPECT_TRUE(req);
      // n is the count asked, with its sign dropped. The page ends just before the days already
      // sent and starts n days earlier, clamped at index 0, and noMore is set once the oldest day
      // is reached.
      const size_t n = static_cast<size_t>(-req->count);
      const size_t end = all.size() - delivered;
      const size_t start = end - std::min(end, n);
      delivered += end - start;
      noMore = start == 0;
      return buildKLineAnswer(*req, all.data() + start, end - start, noMore, std::nullopt);
    };
    {
      KLineHistory h(roots);
      h.setPeriod(c.period);
      h.setInstrument(rebar(), 0);
      uint16_t serial = 0;
      auto packets = h.nextRequest(serial, c.bars, now);
      ASSERT_EQ(packets.size(), 1u);
      EXPECT_EQ(parseKLineRequest(packets[0])->count, -h.longHistory().leftToReq()) << "first the missing days";
      bool noMore = false;
      ASSERT_TRUE(h.onAnswer(answer(packets[0], noMore), now));
      // 30 days: the file's 20 plus the ten newer ones from the first answer.
      ASSERT_EQ(h.longHistory().longHisCount(), 30u);
      // 30 days are fewer than 60 day bars and too few for 30 weeks or 12 months, so every case
      // needs older days.
      ASSERT_TRUE(h.needsOlderDays(c.bars)) << static_cast<int>(c.period);

      packets = h.requestOlder(serial, c.bars, now);
      ASSERT_EQ(packets.size(), 1u);
      const auto older = parseKLineRequest(packets[0]);
      EXPECT_EQ(older->type, 0x8990) << "a repeated day request, whatever the period";
      EXPECT_EQ(older->count, -c.olderDays);
      ASSERT_TRUE(h.onAnswer(answer(packets[0], noMore), now));
      EXPECT_GE(h.bars().size(), static_cast<size_t>(c.bars)) << static_cast<int>(c.period);
      EXPECT_FALSE(h.needsOlderDays(c.bars));
      // The page overlaps the file's first ten days: those stay as the file has them.
      EXPECT_EQ(h.longHistory().bars().front().time, all[all.size() - 20 - c.olderDays].time + kOffset);
      EXPECT_EQ(h.longHistory().localRecCnt(), 0u) << "the older days are written with the file's";
    }
    const auto saved = barsOfDayFile(*readWholeFile(path), true, 0, now);
    // The saved file holds olderDays plus 20 consecutive days ending with the server's last; for
    // the day chart that is 80.
    ASSERT_EQ(saved.size(), 20u + static_cast<size_t>(c.olderDays));
    EXPECT_TRUE(std::equal(saved.begin(), saved.end(), all.end() - static_cast<std::ptrdiff_t>(saved.size())));
  }
}

TEST_F(KLineHistoryTest, AnotherPeriodOfTheLoadedDaysAsksForOlderOnesUntilTheServerHasNone) {
  // 60 weekdays from a Monday; the file gets days 40 to 58, so only the newest day is missing.
  const auto all = serverDays(at(2024, 1, 1), 60);
  const std::vector<KLineBar> local(all.begin() + 40, all.end() - 1);
  ASSERT_TRUE(writeFileAtomic(path, dayFileBytes(local.data(), local.size(), true, 0)));
  const int64_t now = all.back().time + 3600;
  KLineHistory h(roots);
  h.setPeriod(KLinePeriod::Day);
  h.setInstrument(rebar(), 0);
  uint16_t serial = 0;
  const auto day = parseKLineRequest(h.nextRequest(serial, 20, now).at(0));
  const size_t asked = static_cast<size_t>(-day->count);
  // The server answers with the newest asked days, and the day chart then holds 20 bars.
  ASSERT_TRUE(h.onAnswer(buildKLineAnswer(*day, all.data() + all.size() - asked, asked, false, std::nullopt), now));
  ASSERT_EQ(h.bars().size(), 20u);
  EXPECT_FALSE(h.needsOlderDays(20)) << "the day chart has what it needs";

  // The week chart of the same days needs older ones at once, without waiting for an answer.
  h.setPeriod(KLinePeriod::Week);
  // Ten weeks need more than the 20 loaded days, so the first request after the period change is
  // already the repeated day request for 55 older days.
  auto packets = h.nextRequest(serial, 10, now);
  ASSERT_EQ(packets.size(), 1u);
  const auto older = parseKLineRequest(packets[0]);
  EXPECT_EQ(older->type, 0x8990);
  EXPECT_EQ(older->count, -55);
  // The server has only 40 older days and says so.
  ASSERT_TRUE(h.onAnswer(buildKLineAnswer(*older, all.data(), 40, true, std::nullopt), now));
  // The 20 loaded days plus the 40 older ones.
  EXPECT_EQ(h.longHistory().longHisCount(), 60u);
  // Once the server has said it has no more days, the history stops asking for older ones at any
  // pane size.
  EXPECT_FALSE(h.needsOlderDays(100)) << "no more days on the server";
  EXPECT_TRUE(h.requestOlder(serial, 100, now).empty());
}

TEST_F(KLineHistoryTest, QuotesFollowTheDayBufferAndItsWeeks) {
  const auto all = serverDays(at(2024, 4, 1), 20);
  ASSERT_TRUE(writeFileAtomic(path, dayFileBytes(all.data(), all.size(), true, 0)));
  const int64_t now = all.back().time + 3600;
  KLineHistory h(roots);
  h.setPeriod(KLinePeriod::Week);
  h.setInstrument(rebar(), 0);
  uint16_t serial = 0;
  const auto req = parseKLineRequest(h.nextRequest(serial, 300, now).at(0));
  // The file holds all 20 days, and the answer repeats only the newest one.
  ASSERT_TRUE(h.onAnswer(buildKLineAnswer(*req, all.data() + 19, 1, false, std::make_pair(100, 0)), now));
  const size_t weeks = h.bars().size();
  // The next trading day's evening session: a new day in the buffer, the week bar follows it.
  BarQuote q;
  // 21 hours after the last day's midnight; the history takes this quote as a new day, so the day
  // count grows from 20 to 21.
  q.time = static_cast<int32_t>(all.back().time + 21 * 3600);
  q.open = q.high = q.low = 3600;
  q.last = 3650;
  q.volume = 130;
  q.openInterest = 9999;
  EXPECT_GE(h.onQuote(q), 0);
  EXPECT_EQ(h.longHistory().longHisCount(), 21u);
  EXPECT_GE(h.bars().size(), weeks);
  // The newest week bar takes the quote's last price as its close and its open interest in the
  // extra field.
  EXPECT_EQ(h.bars().back().close, 3650);
  EXPECT_EQ(h.bars().back().extra, 9999);
}

TEST_F(KLineHistoryTest, AFullDayBufferDropsTheQuoteAndSaysSo) {
  const auto all = serverDays(at(2024, 4, 1), 20);
  ASSERT_TRUE(writeFileAtomic(path, dayFileBytes(all.data(), all.size(), true, 0)));
  const int64_t now = all.back().time + 3600;
  KLineHistory h(roots);
  std::vector<std::string> notices;
  h.setNotice([&](const std::string& t) { notices.push_back(t); });
  h.setPeriod(KLinePeriod::Day);
  h.setInstrument(rebar(), 0);
  uint16_t serial = 0;
  const auto req = parseKLineRequest(h.nextRequest(serial, 300, now).at(0));
  ASSERT_TRUE(h.onAnswer(buildKLineAnswer(*req, all.data() + 19, 1, false, std::nullopt), now));
  // space is the day buffer's capacity; 20 of its slots hold the file.
  const size_t space = h.longHistory().space();
  // One new day per quote until the buffer is full; the next day's quote is dropped.
  const auto later = serverDays(all.back().time + 86400, static_cast<int>(space - 20) + 1);
  for (size_t i = 0; i < later.size(); ++i) {
    BarQuote q;
    q.time = static_cast<int32_t>(later[i].time + 10 * 3600);
    q.open = q.high = q.low = q.last = 3600;
    q.volume = 10;
    const int written = h.onQuote(q);
    if (i + 1 < later.size()) {
      // onQuote returns the slot it wrote, which moves up by one for each new day.
      ASSERT_EQ(written, static_cast<int>(20 + i)) << i;
    } else {
      EXPECT_EQ(written, -1);
    }
  }
  EXPECT_EQ(h.bars().size(), space);
  // The full buffer is reported once, through the notice callback, with this exact text.
  EXPECT_EQ(notices, std::vector<std::string>{"Error: LongHis, _nLocaSpace-_nLongHisCnt<1"});
}

TEST_F(KLineHistoryTest, MinuteRequestsPageForOlderBarsUntilNoneAreLeft) {
  KLineHistory h(roots);
  h.setPeriod(KLinePeriod::Minute5);
  // A series number of 7 is passed in, but the minute request carries series 0.
  h.setInstrument(rebar(), 7);
  uint16_t serial = 0;
  const int64_t now = at(2024, 5, 6, 11, 0);
  auto packets = h.nextRequest(serial, 4, now);
  ASSERT_EQ(packets.size(), 1u);
  auto req = *parseKLineRequest(packets[0]);
  EXPECT_EQ(req.type, 0x8943);
  EXPECT_EQ(req.seriesNumber(), 0) << "minute requests carry no series";
  std::vector<KLineBar> recent;
  for (int i = 0; i < 4; ++i) recent.push_back(bar(at(2024, 5, 6, 10, 40 + 5 * i), 1, 2, 1, 2, 3));
  // The same answer with byte 8 overwritten is refused, as the test's message says for an answer
  // carrying another serial; the bars of the real answer are then taken once.
  EXPECT_FALSE(h.onAnswer(buildKLineAnswer(req, recent.data(), 4, false, std::nullopt).replace(8, 1, "\x01"), now))
      << "another serial";
  ASSERT_TRUE(h.onAnswer(buildKLineAnswer(req, recent.data(), 4, false, std::nullopt), now));

  packets = h.requestOlder(serial, 4, now);
  ASSERT_EQ(packets.size(), 1u);
  req = *parseKLineRequest(packets[0]);
  EXPECT_EQ(req.type, 0x8940);
  std::vector<KLineBar> older;
  // Three bars from 10:25 to 10:35, just before the four recent ones.
  for (int i = 0; i < 3; ++i) older.push_back(bar(at(2024, 5, 6, 10, 25 + 5 * i), 1, 2, 1, 1, 3));
  ASSERT_TRUE(h.onAnswer(buildKLineAnswer(req, older.data(), 3, false, std::nullopt), now));
  EXPECT_EQ(h.bars().size(), 7u);
  EXPECT_EQ(h.bars().front().time, at(2024, 5, 6, 10, 25));
  // Three bars came back for the four asked, so the history stops asking for older minute bars.
  EXPECT_TRUE(h.requestOlder(serial, 4, now).empty()) << "the last answer delivered fewer than asked";
}

TEST_F(KLineHistoryTest, CustomDaysComeFromTheServerAndNeverReachTheDayFile) {
  const auto all = serverDays(at(2024, 4, 1), 20);
  const std::string fileBytes = dayFileBytes(all.data(), all.size(), true, 0);
  ASSERT_TRUE(writeFileAtomic(path, fileBytes));
  const int64_t now = all.back().time + 3600;
  // Five-day bars as the server builds them.
  std::vector<KLineBar> groups;
  // With 20 days the groups take days 4, 9, 14 and 19, giving four five-day bars, each stamped
  // with its last day.
  for (size_t i = 4; i < all.size(); i += 5) groups.push_back(all[i]);
  // Both orders are covered: starting on the custom period, and switching to it after the day
  // chart has loaded the file.
  for (bool dayFirst : {false, true}) {
    {
      KLineHistory h(roots);
      uint16_t serial = 0;
      h.setPeriod(dayFirst ? KLinePeriod::Day : KLinePeriod::CustomDays, 5);
      h.setInstrument(rebar(), 0);
      if (dayFirst) {
        // The day chart loads the file and is complete after its answer.
        const auto day = parseKLineRequest(h.nextRequest(serial, 300, now).at(0));
        ASSERT_TRUE(h.onAnswer(buildKLineAnswer(*day, all.data() + 19, 1, false, std::nullopt), now));
        h.setPeriod(KLinePeriod::CustomDays, 5);
      }
      const auto packets = h.nextRequest(serial, 300, now);
      ASSERT_EQ(packets.size(), 1u) << dayFirst;
      const auto req = parseKLineRequest(packets[0]);
      ASSERT_TRUE(req);
      EXPECT_EQ(req->nibble(), 0x90);
      EXPECT_EQ(req->customValue, 5);
      // The custom request asks the panes' 300 bars, even though the file already has days.
      EXPECT_EQ(req->count, -300) << "the panes' count, not the days missing from the file";
      ASSERT_TRUE(h.onAnswer(buildKLineAnswer(*req, groups.data(), groups.size(), true, std::nullopt), now));
      ASSERT_EQ(h.bars().size(), groups.size()) << dayFirst;
      EXPECT_EQ(h.bars().back().time, groups.back().time + kOffset);
    }
    // In both orders the day file is left byte for byte as written, because the five-day bars are
    // never saved as days.
    EXPECT_EQ(*readWholeFile(path), fileBytes) << "N-day bars are not days: " << dayFirst;
  }
}

TEST_F(KLineHistoryTest, SecuritiesDayChartAsksForHistoryInformationFirst) {
  KLineInstrument stock;
  stock.key = CodeKey::make(0x11, "600000");
  KLineHistory h(roots);
  h.setPeriod(KLinePeriod::Day);
  h.setInstrument(stock, 0);
  uint16_t serial = 0;
  // No day file exists for this stock, so two packets come out: the history-information request
  // first, then the bar request.
  const auto packets = h.nextRequest(serial, 100, at(2024, 5, 6));
  ASSERT_EQ(packets.size(), 2u);
  EXPECT_TRUE(parseHistoryInfoRequest(packets[0]));
  const auto req = parseKLineRequest(packets[1]);
  ASSERT_TRUE(req);
  EXPECT_EQ(req->type, 0x0993);
  EXPECT_EQ(req->count, -100) << "no day file: the plain request";
  // The securities answer's time field holds date numbers in yyyymmdd form; the history turns them
  // into times, so 20240507 shows as the start of 7 May 2024.
  const KLineBar bars[2] = {bar(20240506, 10, 11, 9, 10, 5, 50), bar(20240507, 10, 12, 9, 11, 6, 60)};
  ASSERT_TRUE(h.onAnswer(buildKLineAnswer(*req, bars, 2, true, std::nullopt), at(2024, 5, 8)));
  // The answer marked as the last, so the history asks for nothing more.
  EXPECT_EQ(h.requestState(), KLineHistory::RequestState::Complete) << "no older bars";
  EXPECT_EQ(h.bars()[1].time, at(2024, 5, 7));
}

TEST_F(KLineHistoryTest, LegsAskInTheLegFormWithEvenAndOddSerialsAndTakeOnlyTheirAnswers) {
  KLineInstrument stock;
  stock.key = CodeKey::make(0x11, "600000");
  KLineInstrument second = rebar();
  second.tableIndex = 0x01020304;
  const std::string partner(WireInstrument::fromFuturesIndex('0', second.tableIndex).bytes());
  // Leg A gets the partner's instrument field and leg B none; neither sends a history-information
  // request.
  KLineHistory legA(roots), legB(roots);
  legA.setLegForm(KLineLeg::A, partner);
  legB.setLegForm(KLineLeg::B, {});
  for (KLineHistory* h : {&legA, &legB}) h->setPeriod(KLinePeriod::Minute5);
  legA.setInstrument(stock, 0);
  legB.setInstrument(second, 0);
  const int64_t now = at(2024, 5, 6, 11, 0);
  uint16_t serial = 5;
  const auto a = legA.nextRequest(serial, 2, now);
  const uint16_t serialA = serial;
  const auto b = legB.nextRequest(serial, 2, now);
  const uint16_t serialB = serial;
  ASSERT_EQ(a.size(), 1u) << "no history-information request for a leg";
  ASSERT_EQ(b.size(), 1u);
  // With serial starting at 5, leg A takes 6 and leg B takes 7: leg A's serials are even and leg
  // B's odd.
  EXPECT_EQ(serialA, 6);
  EXPECT_EQ(serialB, 7);
  // Leg A's first request carries leg B's instrument field: 26 bytes; leg B's is 19.
  ASSERT_EQ(a[0].size(), 26u);
  EXPECT_EQ(a[0].substr(19), partner);
  ASSERT_EQ(b[0].size(), 19u);
  const auto ra = parseLegKLineRequest(a[0]), rb = parseLegKLineRequest(b[0]);
  ASSERT_TRUE(ra && rb);
  EXPECT_EQ(ra->request.type, 0x4900 | 0x08 | 0x40 | 3);  // securities leg, five minutes, first
  // The leg bit differs from leg A's (0xC900 against 0x4900); the period and first-request bits
  // are the same.
  EXPECT_EQ(rb->request.type, 0xC900 | 0x08 | 0x40 | 3);
  EXPECT_EQ(ra->request.serial, 6);
  EXPECT_EQ(ra->request.count, -2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ra->request.instrument), 6), "600000");
  EXPECT_EQ(rb->request.futuresIndex(), 0x01020304u);
  EXPECT_EQ(rb->partner, std::nullopt);
  // Leg packets do not parse as view requests.
  EXPECT_FALSE(parseKLineRequest(a[0])) << "not a view's request";

  // Each answer reaches only the leg whose serial it carries.
  const KLineBar barsA[2] = {bar(5061050, 10, 11, 9, 10, 5, 50), bar(5061055, 10, 11, 9, 10, 5, 50)};  // MMDDHHMM
  const KLineBar barsB[2] = {bar(at(2024, 5, 6, 10, 50), 1, 2, 1, 2, 3), bar(at(2024, 5, 6, 10, 55), 2, 3, 1, 2, 3)};
  const std::string answerA = buildKLineAnswer(ra->request, barsA, 2, false, std::nullopt);
  const std::string answerB = buildKLineAnswer(rb->request, barsB, 2, true, std::nullopt);
  // Each leg refuses the answer meant for the other leg, and then takes its own.
  EXPECT_FALSE(legB.onAnswer(answerA, now));
  EXPECT_FALSE(legA.onAnswer(answerB, now));
  ASSERT_TRUE(legA.onAnswer(answerA, now));
  ASSERT_TRUE(legB.onAnswer(answerB, now));
  EXPECT_EQ(legA.bars().at(1).time, at(2024, 5, 6, 10, 55)) << "securities dates converted";
  EXPECT_EQ(legB.bars().size(), 2u);
  EXPECT_EQ(legB.requestState(), KLineHistory::RequestState::Complete) << "bit value 4";

  // More history: leg A's repeated request is the plain 19 bytes.
  const auto more = legA.requestOlder(serial, 1, now);
  ASSERT_EQ(more.size(), 1u);
  EXPECT_EQ(more[0].size(), 19u);
  EXPECT_EQ(parseLegKLineRequest(more[0])->request.type, 0x4948);
  EXPECT_EQ(serial % 2, 0);
}

// A futures table of one variety: four months and the main series.
CodeTables rebarTable(const std::vector<std::pair<int32_t, int32_t>>& interestAndVolume) {
  test::QhPacketSpec s;
  const char* codes[] = {"rb0412", "rb0501", "rb0505", "rb0509", "rb0A06"};
  for (uint16_t i = 0; i < 5; ++i) {
    test::QhRecord r;
    r.market = '0';
    r.code = codes[i];
    r.text = test::fixedText(std::string("rb") + codes[i], "螺纹");
    // Byte 14 of each record's text is set to the record's index.
    r.text[14] = static_cast<char>(i);
    r.marketFlags = 0x02;
    r.index = i;
    r.reference = 3500;
    s.records.push_back(r);
    s.pzParams.push_back(test::pzParam(1, 0, 1, 1));
  }
  s.markets = {{'0', "上期所"}};
  s.pzKeys = {"0rb0"};
  s.p1 = s.p2 = 5;
  CodeTables tables;
  tables.ProcQhInitData(test::qhPacket(s));
  for (size_t i = 0; i < interestAndVolume.size(); ++i) {
    QhQuoteRecord* q = tables.futures().quote(i);
    q->w[QuoteWord::kOpenInterest] = interestAndVolume[i].first;
    q->w[QuoteWord::kVolume] = interestAndVolume[i].second;
  }
  return tables;
}

TEST(DominantContract, LargestOpenInterestThenVolumeAmongCurrentMonths) {
  struct Case {
    const char* what;
    std::vector<std::pair<int32_t, int32_t>> quotes;  // rb0412, rb0501, rb0505, rb0509, series
    std::optional<uint16_t> expected;
  };
  // For 10 January 2025, index 0 and the series record are passed over in every case. In case one
  // the 300 tie goes to index 2 although index 3 has more volume. In case two volume decides and
  // index 3's 9 wins. With nothing traded, index 1 is returned.
  const Case cases[] = {
      {"open interest", {{9000, 0}, {100, 50}, {300, 1}, {300, 9}, {99999, 0}}, 2},
      {"volume when no open interest", {{0, 900}, {0, 5}, {0, 2}, {0, 9}, {0, 99}}, 3},
      {"nothing traded keeps the first", {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}, 1},
  };
  const int64_t now = at(2025, 1, 10);
  for (const Case& c : cases) {
    const CodeTables tables = rebarTable(c.quotes);
    ASSERT_EQ(tables.futures().size(), 5u);
    EXPECT_EQ(dominantContract(tables.futures(), CodeKey::make('0', "rb0A06"), now), c.expected) << c.what;
  }
  // Open interest 10, 30 and 20 on indexes 1 to 3, so the main series follows rb0505.
  const CodeTables traded = rebarTable({{0, 0}, {10, 0}, {30, 0}, {20, 0}, {0, 0}});
  const CodeKey page = CodeKey::make('0', "rb0A06");
  EXPECT_EQ(chartInstrumentOf(traded.futures(), page, 0x02, kMainSeries, now), CodeKey::make('0', "rb0505"));
  // Only the main series with market flag 0x02 changes the instrument; a numbered series, or flags
  // 0x00, keep the series page.
  EXPECT_EQ(chartInstrumentOf(traded.futures(), page, 0x02, 3, now), page) << "relative months keep the instrument";
  EXPECT_EQ(chartInstrumentOf(traded.futures(), page, 0x00, kIndexSeries, now), page);
  EXPECT_EQ(contractMonthNumber(CodeKey::make('0', "rb0101"), currentMonthNumber(at(2029, 7, 1))), 133);
  EXPECT_EQ(contractMonthNumber(CodeKey::make('0', "rb0101"), currentMonthNumber(at(2021, 7, 1))), 13);
  // The series page's code gives no contract month.
  EXPECT_FALSE(contractMonthNumber(CodeKey::make('0', "rb0A06"), 0));
}

TEST(DominantContract, SeriesCommandsAndNames) {
  EXPECT_EQ(seriesOfCommand(32961), 1);
  EXPECT_EQ(seriesOfCommand(32968), kIndexSeries);
  EXPECT_EQ(seriesOfCommand(32969), 0);
  EXPECT_EQ(seriesName(3), "C3");
  EXPECT_EQ(seriesName(kMainSeries), "主力");
  EXPECT_EQ(seriesName(kIndexSeries), "指数");
  // With flag 0x02, series 9 resolves to 0 and 7 is kept; without the flag, 7 also resolves to 0.
  EXPECT_EQ(resolveSeries(9, 0x02), 0);
  EXPECT_EQ(resolveSeries(7, 0x00), 0);
  EXPECT_EQ(resolveSeries(7, 0x02), 7);
}

}  // namespace
}  // namespace qz
