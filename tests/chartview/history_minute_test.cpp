// The history minute chart of one day: the 0x0F00 request and answer, the small chart's numbers,
// qzsim's answer from its generated minutes, and what the chart draws.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "app/base_page_view.h"
#include "app/sys_control.h"
#include "chartview/history_minute_chart.h"
#include "chartview/history_minute_series.h"
#include "platform/byte_reader.h"
#include "platform/china_time.h"
#include "platform/clock.h"
#include "platform/message_loop.h"
#include "platform/profile_file.h"
#include "platform/recording_canvas.h"
#include "platform/virtual_keys.h"
#include "quote/minute_packets.h"
#include "quote/packets.h"
#include "quote/transport/transport_event.h"
#include "sim/push_packet_builder.h"
#include "sim/sim_minute_answer.h"

namespace qz {
namespace {

// Drives the history-minute day chart through each layer it uses. The quote code builds and parses
// the request and answer bytes, the series is computed from an answer's cumulative volumes, and
// the simulator assembles an answer from a stepped market's bar history. The chart sends a
// serial-tagged request, keeps only a whole matching answer and draws price, average, axis and
// volume from it. kKey is the 7-byte instrument key shared by the packet and chart tests; the
// literal is split after the hex escape so the digits are not read into it.
const std::string kKey = std::string("\x11" "600000", 7);

// Read field by field from the start: the type at 0, the serial at 8, a 2 at 10, the key at 12 to
// 18 and the day at 19 to 22. Together with the 3 zero bytes from 23, this pins the request at 26
// bytes.
TEST(HistoryMinutesPacket, RequestCarriesSerialKeyAndDayAtTheirOffsets) {
  const std::string r = buildHistoryMinutesRequest(0x1234, kKey, 20240315);
  ASSERT_EQ(r.size(), kHistoryMinutesRequestSize);
  ByteReader in(r);
  EXPECT_EQ(in.u16(), kPktHistoryMinutes);
  in.seek(8);
  EXPECT_EQ(in.u16(), 0x1234);
  EXPECT_EQ(in.u16(), 2);
  EXPECT_EQ(in.bytes(7), kKey);
  EXPECT_EQ(in.i32(), 20240315);
  EXPECT_EQ(r.substr(23), std::string(3, '\0'));
}

TEST(HistoryMinutesPacket, AnswerMirrorsTheRequestAndRoundTrips) {
  std::string request = buildHistoryMinutesRequest(42, kKey, 20240315);
  // Setting bytes 2 and 4 by hand lets the comparison below show that the answer copies bytes 2 to
  // 9 of the request as they are.
  request[2] = 7;  // view id
  request[4] = 9;  // requester tag
  // Each point is time, price, cumulative volume and an extra value; price 0 and the negative
  // price come back unchanged.
  const std::vector<MinutePoint> points = {{100, 1010, 5, 50500}, {160, 0, 5, 50500}, {220, -3, 9, 90000}};
  const std::string a = buildHistoryMinutesAnswer(request, 1000, points);
  // A fixed header is followed by the points as raw MinutePoint records.
  ASSERT_EQ(a.size(), kHistoryMinutesAnswerHeaderSize + 3 * sizeof(MinutePoint));
  EXPECT_EQ(a.substr(2, 8), request.substr(2, 8));
  const auto parsed = parseHistoryMinutesAnswer(a);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->serial, 42);
  EXPECT_EQ(parsed->instrument, kKey);
  EXPECT_EQ(parsed->day, 20240315);
  EXPECT_EQ(parsed->previousClose, 1000);
  EXPECT_EQ(parsed->points, points);
}

// Each broken copy differs from the two-point "good" packet in one way, and the final EXPECT_TRUE
// shows that "good" itself parses.
TEST(HistoryMinutesPacket, BrokenPacketsAreRejected) {
  const std::string request = buildHistoryMinutesRequest(42, kKey, 20240315);
  const std::string good = buildHistoryMinutesAnswer(request, 1000, {{100, 1010, 5, 0}, {160, 1011, 7, 0}});
  std::string otherType = good;
  otherType[1] = 0x0E;
  std::string countTooLarge = good;
  // Offset 10 holds the point count: it announces 3 while only 2 points follow.
  countTooLarge[10] = 3;
  const struct {
    const char* what;
    std::string packet;
  } cases[] = {
      {"empty", ""},
      {"header only", good.substr(0, 12)},
      {"last point cut", good.substr(0, good.size() - 1)},
      {"count beyond the bytes", countTooLarge},
      {"another type", otherType},
  };
  for (const auto& c : cases) EXPECT_FALSE(parseHistoryMinutesAnswer(c.packet)) << c.what;
  // A request one byte short of its 26 bytes is rejected too.
  EXPECT_FALSE(parseHistoryMinutesRequest(request.substr(0, 25)));
  EXPECT_TRUE(parseHistoryMinutesAnswer(good));
}

// Per-point volume is the rise in cumulative volume and is never negative. A fall gives 0, and the
// next rise is measured from the fallen value (35 to 45 gives 10). A price of 0 carries the last
// price, and the first point shows the previous close.
TEST(HistoryMinuteSeries, VolumesPricesAndAverageFromThePoints) {
  HistoryMinutesAnswer a;
  a.previousClose = 1000;
  a.points = {
      {0, 0, 0, 0},        // nothing traded yet: previous close, no volume
      {60, 1010, 10, 0},   // 10 at 1010
      {120, 0, 30, 0},     // 20 more, no price: 1010 carried
      {180, 1004, 40, 0},  // 10 at 1004: (1010*30 + 1004*10) / 40 = 1008.5 -> 1009
      {240, 1002, 35, 0},  // cumulative falls: no volume, average unchanged
      {300, 0, 45, 0},     // 10 more from the lower value at 1002 carried
  };
  // The average is the volume-weighted price of all volume so far, rounded to the nearest unit,
  // and stays put in minutes with no volume.
  const auto s = HistoryMinuteSeries::fromAnswer(a);
  const struct {
    int32_t price;
    int64_t volume;
    int32_t average;
  } want[] = {{1000, 0, 1000}, {1010, 10, 1010}, {1010, 20, 1010}, {1004, 10, 1009}, {1002, 0, 1009},
              {1002, 10, 1007}};  // (40340 + 1002 * 10) / 50 = 1007.2
  ASSERT_EQ(s.points.size(), std::size(want));
  for (size_t i = 0; i < s.points.size(); ++i) {
    EXPECT_EQ(s.points[i].price, want[i].price) << i;
    EXPECT_EQ(s.points[i].volume, want[i].volume) << i;
    EXPECT_EQ(s.points[i].average, want[i].average) << i;
  }
  // Highest and lowest run over the series prices, so the previous close on the first point sets
  // the lowest; 20 is the largest single-minute rise, from 10 to 30.
  EXPECT_EQ(s.highest(), 1010);
  EXPECT_EQ(s.lowest(), 1000);
  EXPECT_EQ(s.largestVolume(), 20);
}

// A market stepped through a morning, as the bar history tests use it.
class SimMinuteAnswer : public ::testing::Test {
 protected:
  // 240 steps 15 seconds apart carry the market one hour past 9:30, so the history has minutes to
  // answer from. The first stock found is then marked false, where futures use true.
  void SetUp() override {
    for (int i = 0; i < 240; ++i) market.advance(start + i * 15, false);
    for (size_t i = 0; i < market.securitiesCount(); ++i) {
      const SecurityInfo& s = market.universe().securities()[i];
      if (s.kind == SecurityKind::Stock) {
        stock = {false, static_cast<uint32_t>(i)};
        break;
      }
    }
  }
  std::string keyOf(const InstrumentRef& ref) const {
    const SecurityInfo& s = market.universe().securities()[ref.index];
    const WireInstrument w = WireInstrument::fromCodeKey(s.market, s.code);
    return std::string(reinterpret_cast<const char*>(&w), sizeof w);
  }
  const int64_t start = fromChinaTime(2025, 3, 5, 9, 30);
  SimulatedMarket market{7, fromChinaTime(2025, 3, 5, 9, 30)};
  InstrumentRef stock{};
};

// The second-to-last bar is a finished past day, and the answer must agree with it. Its previous
// close comes from the bar before, its last cumulative volume equals the day volume, and its price
// is non-zero exactly in the minutes where volume rose.
TEST_F(SimMinuteAnswer, APastDayIsItsMinutesEndingAtTheDayBar) {
  const SimBarHistory history(market, 7);
  const auto days = history.dayBars(stock);
  ASSERT_GE(days.size(), 3u);
  const KLineBar& day = days[days.size() - 2];  // yesterday
  const int32_t date = chinaDateNumber(day.time);
  std::string note;
  const auto packet = historyMinutesAnswer(history, market, buildHistoryMinutesRequest(8, keyOf(stock), date), note);
  ASSERT_TRUE(packet) << note;
  const auto a = parseHistoryMinutesAnswer(*packet);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->day, date);
  EXPECT_EQ(a->serial, 8);
  EXPECT_EQ(a->previousClose, days[days.size() - 3].close);
  ASSERT_EQ(a->points.size(), 240u) << "a stock trades 240 minutes";
  EXPECT_EQ(a->points.back().cumulativeVolume, day.volume);
  for (size_t i = 1; i < a->points.size(); ++i) {
    ASSERT_GE(a->points[i].cumulativeVolume, a->points[i - 1].cumulativeVolume);
    ASSERT_EQ(a->points[i].price == 0, a->points[i].cumulativeVolume == a->points[i - 1].cumulativeVolume)
        << "a price exactly where volume traded";
  }
  const auto s = HistoryMinuteSeries::fromAnswer(*a);
  EXPECT_EQ(s.points.back().price, day.close);
  EXPECT_LE(s.highest(), std::max(day.high, a->previousClose));
  EXPECT_GE(s.lowest(), std::min(day.low, a->previousClose));
  EXPECT_EQ(toChinaTime(a->points.front().time).hour, 9);
  EXPECT_EQ(toChinaTime(a->points.back().time).hour, 14);
}

// The first contract flagged kFlagVarietyMember is keyed by 7 bytes of a WireInstrument built from
// its futures index. 2025-03-04 is the Tuesday after that Monday, so its minutes may start in
// Monday's night session and must end before 16:00 with strictly rising times.
TEST_F(SimMinuteAnswer, AFuturesDayStartsWithTheNightBeforeAndCarriesOpenInterest) {
  std::optional<InstrumentRef> contract;
  for (size_t i = 0; i < market.futuresCount() && !contract; ++i) {
    const FuturesInfo& f = market.universe().futures()[i];
    if (f.role == FuturesRole::Contract && (f.marketFlags & kFlagVarietyMember)) contract = InstrumentRef{true, static_cast<uint32_t>(i)};
  }
  ASSERT_TRUE(contract);
  const WireInstrument w = WireInstrument::fromFuturesIndex(market.marketOf(*contract), contract->index);
  const SimBarHistory history(market, 7);
  std::string note;
  const auto packet = historyMinutesAnswer(history, market,
                                           buildHistoryMinutesRequest(4, std::string(reinterpret_cast<const char*>(&w), 7), 20250304), note);
  ASSERT_TRUE(packet) << note;
  const auto a = parseHistoryMinutesAnswer(*packet);
  ASSERT_TRUE(a);
  ASSERT_FALSE(a->points.empty());
  EXPECT_GE(a->points.front().time, fromChinaTime(2025, 3, 3, 20, 0)) << "not before the night session of Monday";
  EXPECT_LT(a->points.back().time, fromChinaTime(2025, 3, 4, 16, 0));
  for (size_t i = 1; i < a->points.size(); ++i) ASSERT_GT(a->points[i].time, a->points[i - 1].time);
  EXPECT_GT(a->points.back().extra, 0) << "open interest";
}

// A day 40 bars back and a Saturday both give a well-formed answer with no points. A request too
// short to parse, or one for code 999999, gives no packet at all.
TEST_F(SimMinuteAnswer, DaysWithoutMinutesAnswerEmptyAndBadRequestsNothing) {
  const SimBarHistory history(market, 7);
  const auto days = history.dayBars(stock);
  std::string note;
  for (int32_t date : {chinaDateNumber(days[days.size() - 40].time), 20250308 /* a Saturday */}) {
    const auto packet = historyMinutesAnswer(history, market, buildHistoryMinutesRequest(2, keyOf(stock), date), note);
    ASSERT_TRUE(packet) << date;
    const auto a = parseHistoryMinutesAnswer(*packet);
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->points.empty()) << date;
  }
  EXPECT_FALSE(historyMinutesAnswer(history, market, "short", note));
  EXPECT_FALSE(historyMinutesAnswer(history, market, buildHistoryMinutesRequest(2, std::string("\x11" "999999", 7), 20250304), note));
}

// A page to hand the chart's input handlers; they never need more of it.
class BarePage : public CBasePageView {
 public:
  using CBasePageView::CBasePageView;
  std::string title() const override { return "bare"; }
};

class HistoryMinuteChartTest : public ::testing::Test {
 protected:
  // The assertion stops every chart test if the source tree's InitColor.cfg cannot be loaded,
  // since draw colours are compared with sys.colour below.
  void SetUp() override {
    ASSERT_TRUE(sys.loadInitColours(std::filesystem::path(QZ_SOURCE_DIR) / "data/InitColor.cfg"));
    sys.loadColourFile(ProfileFile(std::filesystem::path("/nonexistent.clr")));
  }
  // Three minutes against a close of 1000: 10 traded at 1010, then 20 at 990, then a minute with
  // price 0 and no new volume. The answer echoes whichever request it is given.
  std::string answerFor(const std::string& request) {
    const int64_t t0 = fromChinaTime(2024, 3, 15, 9, 30);
    return buildHistoryMinutesAnswer(request, 1000,
                                     {{static_cast<int32_t>(t0), 1010, 10, 0},
                                      {static_cast<int32_t>(t0 + 60), 990, 30, 0},
                                      {static_cast<int32_t>(t0 + 120), 0, 30, 0}});
  }
  CSysControl sys;
};

// An answer counts only if it matches the serial of the chart's last request and its day: serial 4
// precedes the 6 sent, and the 14th is another day. onAnswer also ignores an event until its
// completion is kCompletionWhole.
TEST_F(HistoryMinuteChartTest, TakesOnlyItsAnswerAndDrawsPriceAverageAndAxis) {
  CHistoryMinuteChart chart(Rect{0, 0, 420, 300}, sys, kKey, "浦发银行", 20240315, 100, 2);
  const std::string request = chart.request(6);
  std::string stale = answerFor(buildHistoryMinutesRequest(4, kKey, 20240315));
  EXPECT_FALSE(chart.takeAnswer(stale)) << "an older serial";
  EXPECT_FALSE(chart.takeAnswer(answerFor(buildHistoryMinutesRequest(6, kKey, 20240314)))) << "another day";
  TransportEvent progress;
  progress.kind = kEventData;
  progress.completion = kCompletionPartial;
  progress.packet = std::make_shared<const std::string>(answerFor(request));
  ManualClock clock{1765584000};
  MessageLoop loop{clock};
  BarePage page(loop, PageRequest::ofType(0x8063));
  chart.onAnswer(progress, page);
  EXPECT_FALSE(chart.hasData()) << "a packet still arriving";
  TransportEvent whole = progress;
  whole.completion = kCompletionWhole;
  chart.onAnswer(whole, page);
  ASSERT_TRUE(chart.hasData());

  RecordingCanvas canvas(Size{420, 300});
  chart.draw(canvas, chart.rect());
  EXPECT_TRUE(canvas.hasText("2024/03/15 600000 浦发银行 历史分时"));
  // Axis centred on the previous close: 10.00, reaching 0.10 either way.
  for (const char* t : {"10.10", "10.00", "9.90", "+1.00%", "-1.00%"}) EXPECT_TRUE(canvas.hasText(t)) << t;
  EXPECT_TRUE(canvas.hasText("09:30"));
  EXPECT_TRUE(canvas.hasText("09:32"));
  // Price and average lines are told apart only by colours 14 and 15, each one polyline with a
  // point per minute.
  std::vector<DrawRecord> priceLines, averageLines;
  for (const DrawRecord& r : canvas.ofKind(DrawKind::Polyline)) {
    if (r.colour == sys.colour(14)) priceLines.push_back(r);
    if (r.colour == sys.colour(15)) averageLines.push_back(r);
  }
  ASSERT_EQ(priceLines.size(), 1u);
  ASSERT_EQ(averageLines.size(), 1u);
  const auto& p = priceLines[0].points;
  ASSERT_EQ(p.size(), 3u);
  EXPECT_LT(p[0].y, p[1].y) << "10.10 above 9.90";
  EXPECT_EQ(p[1].y, p[2].y) << "the last price carried";
  const Rect area = chart.priceArea();
  EXPECT_EQ(p[0].y, area.top) << "the highest price on the top edge";
  // Volume bars: 10 and 20 traded, the last minute nothing; the larger reaches the top.
  const Rect volume = chart.volumeArea();
  // Bars are the colour-19 lines starting inside the volume area. The zero-volume minute draws
  // none, bar 0 rises from one pixel above the bottom, and the 20-lot bar ends on the top.
  std::vector<DrawRecord> bars;
  for (const DrawRecord& r : canvas.lines()) {
    if (r.kind == DrawKind::Line && r.colour == sys.colour(19) && volume.contains(r.points[0])) bars.push_back(r);
  }
  ASSERT_EQ(bars.size(), 2u);
  EXPECT_EQ(bars[0].points[0].x, p[0].x);
  EXPECT_EQ(bars[1].points[1].y, volume.top);
  EXPECT_EQ(bars[0].points[0].y, volume.bottom - 1);
}

// Without a name, the title leaves it out. An answer with no points is still accepted, and the
// axis stays on the previous close.
TEST_F(HistoryMinuteChartTest, ADayWithoutMinutesShowsItsTitleAndNoLines) {
  CHistoryMinuteChart chart(Rect{0, 0, 420, 300}, sys, kKey, "", 20240315, 100, 2);
  RecordingCanvas waiting(Size{420, 300});
  chart.draw(waiting, chart.rect());
  EXPECT_TRUE(waiting.hasText("2024/03/15 600000 历史分时")) << "the title while the answer is awaited";
  const std::string request = chart.request(3);
  ASSERT_TRUE(chart.takeAnswer(buildHistoryMinutesAnswer(request, 1000, {})));
  RecordingCanvas canvas(Size{420, 300});
  chart.draw(canvas, chart.rect());
  EXPECT_TRUE(canvas.hasText("2024/03/15 600000 历史分时"));
  EXPECT_TRUE(canvas.ofKind(DrawKind::Polyline).empty());
  EXPECT_TRUE(canvas.hasText("10.00")) << "the previous close still marks the axis";
}

// Handlers return 1 when they take an event. Only Escape and a click in closeBox() call the close
// callback, while a click elsewhere in the chart is taken without closing.
TEST_F(HistoryMinuteChartTest, EscapeAndTheCloseBoxAskTheOwnerToClose) {
  CHistoryMinuteChart chart(Rect{10, 10, 430, 310}, sys, kKey, "", 20240315, 100, 2);
  int closed = 0;
  chart.setOnClose([&] { ++closed; });
  ManualClock clock{1765584000};
  MessageLoop loop{clock};
  BarePage page(loop, PageRequest::ofType(0x8063));
  EXPECT_EQ(chart.onKey(vk::kLeft, page), 0);
  EXPECT_EQ(closed, 0);
  EXPECT_EQ(chart.onKey(vk::kEscape, page), 1);
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(chart.onMouse(chart.rect().centre(), page, kObjMouseDown), 1);
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(chart.onMouse(chart.closeBox().centre(), page, kObjMouseDown), 1);
  EXPECT_EQ(closed, 2);
}

// The callback destroys the chart inside its own onKey and then still uses page. The chart must
// therefore return 1 without touching its freed members, and must keep the running callback's
// captures alive.
TEST_F(HistoryMinuteChartTest, TheOwnerMayDeleteTheChartWhileItCloses) {
  ManualClock clock{1765584000};
  MessageLoop loop{clock};
  BarePage page(loop, PageRequest::ofType(0x8063));
  auto* chart = static_cast<CHistoryMinuteChart*>(
      page.addObject(std::make_unique<CHistoryMinuteChart>(Rect{0, 0, 420, 300}, sys, kKey, "", 20240315, 100, 2)));
  // The owner goes on using what its callback captured after the chart is gone.
  chart->setOnClose([&page, chart] {
    page.removeObject(chart);
    page.invalidateRect(Rect{0, 0, 420, 300});
  });
  ASSERT_EQ(page.objectCount(), 1u);
  EXPECT_EQ(chart->onKey(vk::kEscape, page), 1);  // ASan stops here if the closing touches a freed object
  EXPECT_EQ(page.objectCount(), 0u);
}

}  // namespace
}  // namespace qz
