// The drawing tools: figure records, the TechDraw.idx/.dat store (slots that still hold figures
// are never taken, every slot is read back, damaged files are checked), the figures' geometry
// (golden labels, Fibonacci spacing, points that exist only on their own period), and drawing,
// moving and deleting with the mouse on a chart page against the simulated market.
#include <gtest/gtest.h>

#include <cstring>

#include "app/app_constants.h"
#include "chart/kline_history.h"
#include "chartview/chart_layout_store.h"
#include "chartview/drawing_tools.h"
#include "chartview/figure_geometry.h"
#include "chartview/qh_tech_analisys_page_view.h"
#include "chartview/tech_draw_store.h"
#include "chartview_env.h"
#include "market/code_tables.h"
#include "platform/byte_reader.h"
#include "platform/byte_writer.h"
#include "platform/clock.h"
#include "platform/diag_log.h"
#include "platform/file_util.h"
#include "platform/recording_canvas.h"
#include "platform/virtual_keys.h"
#include "sim/sim_bar_history.h"
#include "sim/simulated_market.h"

namespace qz {
namespace {

using test::ChartEnv;

// Builds the two-point segment used throughout: spacing 8 and offset 4 on each point. Encoded, it
// takes 29 bytes: a 9-byte head of u32 tool, f32 spacing and one u8, then 10 bytes per point (u32
// time, f32 price, i16 offset).
DrawFigure segment(uint32_t t1, float v1, uint32_t t2, float v2) {
  DrawFigure f;
  f.tool = draw_cmd::kSegment;
  f.spacing = 8;
  f.points = {{t1, v1, 4}, {t2, v2, 4}};
  return f;
}

// ---------------------------------------------------------------- records

TEST(FigureRecords, LayoutAndRoundTrip) {
  DrawFigure seg = segment(1700000000, 10.5f, 1700086400, 12.25f);
  DrawFigure text;
  text.tool = draw_cmd::kText;
  text.spacing = 6;
  text.points = {{1700000000, 11.0f, -3}};
  text.text = "突破";
  text.fontSize = 18;
  text.colour = 0x0000FF;
  DrawFigure poly;
  poly.tool = draw_cmd::kPolyline;
  poly.spacing = 8;
  poly.points = {{1, 1.f, 0}, {2, 2.f, 1}, {3, 1.5f, 2}};
  // With an unknown tool number, the record is only its 9-byte head, and it decodes with its tool
  // kept and no points.
  DrawFigure other;  // a number outside the tools: no points
  other.tool = 7;
  other.spacing = 8;

  // Records are written back to back with nothing between them, which is why seeking to 29 lands
  // on the text record's tool.
  const std::string bytes = encodeFigures({seg, text, poly, other});
  // 9 + 2 x 10, 36 + 4 GBK bytes, 9 + 3 x 10, 9.
  ASSERT_EQ(bytes.size(), 29u + 40u + 39u + 9u);
  ByteReader r(bytes);
  EXPECT_EQ(r.u32(), draw_cmd::kSegment);
  EXPECT_EQ(r.f32(), 8.0f);
  // The u8 after the spacing is 0 for a segment; for a text it is the byte length and for a
  // polyline the point count.
  EXPECT_EQ(r.u8(), 0);
  EXPECT_EQ(r.u32(), 1700000000u);
  EXPECT_EQ(r.f32(), 10.5f);
  EXPECT_EQ(r.i16(), 4);
  r.seek(29);
  EXPECT_EQ(r.u32(), draw_cmd::kText);
  r.f32();
  // The two characters become 4 bytes, so the length counts encoded bytes rather than characters.
  EXPECT_EQ(r.u8(), 4) << "the text's GBK length";
  // Offset 19 in the text record is its 9-byte head plus its single 10-byte point; the font size
  // comes next as an i32, then the colour as a u32 at 23.
  r.seek(29 + 19);
  EXPECT_EQ(r.i32(), 18);
  EXPECT_EQ(r.u32(), 0x0000FFu);
  // The text bytes start at offset 35; bytes 27 to 34 of the record are not checked here.
  r.seek(29 + 35);
  EXPECT_EQ(r.bytes(4), "\xcd\xbb\xc6\xc6");
  // The terminating zero is byte 39, closing the 40-byte record.
  EXPECT_EQ(r.u8(), 0);
  // The polyline starts at 69, and its count byte sits at offset 8, where the other tools keep
  // their u8.
  r.seek(29 + 40 + 8);
  EXPECT_EQ(r.u8(), 3) << "a polyline's point count";

  // The first three figures must compare equal as a whole; for the unknown tool, only the tool
  // number and the empty point list are checked.
  const DecodedFigures back = decodeFigures(bytes);
  EXPECT_FALSE(back.damaged);
  ASSERT_EQ(back.figures.size(), 4u);
  EXPECT_EQ(back.figures[0], seg);
  EXPECT_EQ(back.figures[1], text);
  EXPECT_EQ(back.figures[2], poly);
  EXPECT_EQ(back.figures[3].tool, 7u);
  EXPECT_TRUE(back.figures[3].points.empty());
}

// Each damaged tail goes after one intact segment record, and decoding must flag the damage yet
// still return that leading segment.
TEST(FigureRecords, DamagedListsKeepTheFiguresBeforeTheDamage) {
  const std::string good = encodeFigures({segment(1, 1, 2, 2)});
  DrawFigure text;
  text.tool = draw_cmd::kText;
  text.points = {{1, 1, 0}};
  text.text = "abc";
  // Three bytes of text give a 39-byte record: 36 fixed bytes plus the text.
  const std::string textRecord = encodeFigures({text});
  struct Case {
    const char* what;
    std::string tail;
  };
  std::string longText = textRecord;
  // Byte 8 is the text record's length byte, and 200 runs far past the 39 bytes the record has.
  longText[8] = static_cast<char>(200);  // a text longer than the bytes there are
  std::string unterminated = textRecord;
  // The last byte is the text's terminating zero, so overwriting it leaves the text unterminated.
  unterminated.back() = 'x';
  std::string shortPoly;
  {
    // Written field by field in the record's own order: tool, spacing, a count of 1, then a single
    // point.
    ByteWriter w;
    w.u32(draw_cmd::kPolyline);
    w.f32(8);
    w.u8(1);  // one point is no line
    w.u32(1);
    w.f32(1);
    w.i16(0);
    shortPoly = w.release();
  }
  // Twenty bytes of the 29-byte segment stop inside its second point; five bytes fall short of
  // even a 9-byte head.
  const Case cases[] = {
      {"a record cut short", good.substr(0, 20)},
      {"a text length beyond the record", longText},
      {"a text without its zero", unterminated},
      {"a polyline of one point", shortPoly},
      {"a few stray bytes", std::string(5, '\x01')},
  };
  for (const Case& c : cases) {
    const DecodedFigures d = decodeFigures(good + c.tail);
    EXPECT_TRUE(d.damaged) << c.what;
    ASSERT_EQ(d.figures.size(), 1u) << c.what;
    EXPECT_EQ(d.figures[0], segment(1, 1, 2, 2)) << c.what;
  }
}

// ---------------------------------------------------------------- the store

DrawPaneKey paneKey(int n) { return DrawPaneKey::make(CodeKey::make('0', "rb" + std::to_string(2400 + n)), 0, 0, 0, 12, 0); }

// Each test gets its own temporary directory.
class DrawStoreTest : public ::testing::Test {
 protected:
  // The first time and price depend on n, so every pane's list differs from every other and a
  // mixed-up slot shows up as a mismatch.
  std::vector<DrawFigure> figuresOf(int n) { return {segment(1000 + static_cast<uint32_t>(n), static_cast<float>(n), 2000, 3)}; }
  test::TempDir dir;
  DiagLog quiet;
  // Declared after quiet, so it is destroyed before quiet.
  ScopedDiagLog scoped{quiet};
};

TEST_F(DrawStoreTest, PaneKeyBytes) {
  // The market char is byte 0 and the code is zero-padded through byte 13. Then 3 is little-endian
  // in bytes 14-15, 2 is in byte 16, 1 in byte 17 and 13 in byte 18, and 0x01020304 lies in bytes
  // 19-22 as 4,3,2,1.
  const DrawPaneKey k = DrawPaneKey::make(CodeKey::make('1', "m2405"), 3, 2, 1, 13, 0x01020304);
  const std::array<uint8_t, 23> expected{'1', 'm', '2', '4', '0', '5', 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 2, 1, 13, 4, 3, 2, 1};
  EXPECT_EQ(k.bytes, expected);
}

TEST_F(DrawStoreTest, TheRingTakesASlotOnlyWhenItHoldsNoFigures) {
  struct Case {
    const char* what;
    bool freeFirst;  // the first pane's figures were deleted before the 21st pane is stored
    int expectedSlot;
    int expectedSlots;
  };
  // A fresh store has 20 slots. If slot 0 was freed, pane 20 reuses it and the count stays 20;
  // otherwise the store grows to 21 slots and pane 20 lands in slot 20.
  const Case cases[] = {{"slot 0 is free", true, 0, 20}, {"slot 0 still holds figures", false, 20, 21}};
  for (const Case& c : cases) {
    // Every case starts from an empty directory, so the first case's files cannot affect the
    // second.
    std::filesystem::remove_all(dir.path());
    std::filesystem::create_directories(dir.path());
    TechDrawStore store(dir.path());
    ASSERT_TRUE(store.load());
    for (int n = 0; n < 20; ++n) ASSERT_TRUE(store.savePane(paneKey(n), figuresOf(n))) << c.what;
    ASSERT_EQ(store.nextIndex(), 0) << "the ring has wrapped";
    if (c.freeFirst) {
      // Saving an empty list is how a pane's figures are deleted, and it frees the pane's slot.
      ASSERT_TRUE(store.savePane(paneKey(0), {}));
    }
    ASSERT_TRUE(store.savePane(paneKey(20), figuresOf(20))) << c.what;
    EXPECT_EQ(store.find(paneKey(20)), c.expectedSlot) << c.what;
    EXPECT_EQ(store.slotCount(), c.expectedSlots) << c.what;
    // Every pane still there has its own figures, read back from the files by a new store.
    TechDrawStore again(dir.path());
    ASSERT_TRUE(again.load());
    // When slot 0 was freed, pane 0 has nothing left to compare, so it is checked separately
    // below.
    for (int n = c.freeFirst ? 1 : 0; n <= 20; ++n) EXPECT_EQ(again.loadPane(paneKey(n)), figuresOf(n)) << c.what << " pane " << n;
    if (c.freeFirst) {
      EXPECT_TRUE(again.loadPane(paneKey(0)).empty());
    }
  }
}

TEST_F(DrawStoreTest, ReloadingReadsTheSlotsAfterTheNextIndexToo) {
  TechDrawStore store(dir.path());
  store.load();
  for (int n = 0; n < 20; ++n) store.savePane(paneKey(n), figuresOf(n));
  store.savePane(paneKey(0), {});
  store.savePane(paneKey(20), figuresOf(20));
  // Pane 20 took slot 0, so the next index moved on to 1, and every slot from 1 to 19 lies at or
  // after it.
  ASSERT_EQ(store.nextIndex(), 1);
  TechDrawStore again(dir.path());
  ASSERT_TRUE(again.load());
  EXPECT_EQ(again.loadPane(paneKey(5)), figuresOf(5)) << "slot 5 lies after the next index";
  EXPECT_EQ(again.loadPane(paneKey(19)), figuresOf(19));
}

TEST_F(DrawStoreTest, AWrappedWritePositionNeverRunsOverAListStillNamed) {
  TechDrawStore store(dir.path());
  store.load();
  // Pane 0 at the start of the file, then panes with long lists until the write position passes
  // 10000 and starts again at 0.
  ASSERT_TRUE(store.savePane(paneKey(0), figuresOf(0)));
  // 100 segments of 29 bytes each. After pane 0's 29 bytes, each such list moves the write
  // position on by 2900, so it passes 10000 within a few panes. The n < 10 bound ends the loop
  // even if it never wraps.
  std::vector<DrawFigure> many(100, segment(5, 5, 6, 6));  // 2900 bytes
  int n = 1;
  while (store.writePosition() != 0 && n < 10) ASSERT_TRUE(store.savePane(paneKey(n++), many));
  ASSERT_EQ(store.writePosition(), 0) << "the write position wrapped";
  ASSERT_TRUE(store.savePane(paneKey(50), figuresOf(50)));
  // Slot 0 still names bytes 0 to 28 for pane 0, so a list written at the wrapped position must be
  // placed elsewhere.
  EXPECT_NE(store.slot(store.find(paneKey(50))).position, 0u) << "position 0 still holds pane 0's figures";
  TechDrawStore again(dir.path());
  again.load();
  EXPECT_EQ(again.loadPane(paneKey(0)), figuresOf(0));
  EXPECT_EQ(again.loadPane(paneKey(50)), figuresOf(50));
  for (int k = 1; k < n; ++k) EXPECT_EQ(again.loadPane(paneKey(k)), many) << k;
}

TEST_F(DrawStoreTest, AListThatStillFitsIsRewrittenInPlace) {
  TechDrawStore store(dir.path());
  store.load();
  // Two segments take 58 bytes. Pane 1 is saved next, so pane 0's list has another list written
  // behind it.
  store.savePane(paneKey(0), {segment(1, 1, 2, 2), segment(3, 3, 4, 4)});
  store.savePane(paneKey(1), figuresOf(1));
  const uint32_t at = store.slot(store.find(paneKey(0))).position;
  // One segment (29 bytes) fits inside the old 58, so the list keeps its position and only its
  // length shrinks.
  store.savePane(paneKey(0), {segment(7, 7, 8, 8)});
  EXPECT_EQ(store.slot(store.find(paneKey(0))).position, at);
  EXPECT_EQ(store.slot(store.find(paneKey(0))).length, 29);
  TechDrawStore again(dir.path());
  again.load();
  EXPECT_EQ(again.loadPane(paneKey(0)), (std::vector<DrawFigure>{segment(7, 7, 8, 8)}));
}

// The index file's 16-byte head is four i32 fields: a marker, the slot count, the next index and
// the write position.
std::string indexHeader(int32_t marker, int32_t slots, int32_t next, int32_t position) {
  ByteWriter w;
  w.i32(marker);
  w.i32(slots);
  w.i32(next);
  w.i32(position);
  return w.release();
}

TEST_F(DrawStoreTest, TheIndexHeaderIsCheckedAndCorrected) {
  struct Case {
    const char* what;
    std::string header;
    bool loads;
    int slots, next, position;
  };
  // Marker 436 is the accepted one; another marker or a short header falls back to the default 20
  // slots at index 0 and position 0, yet still loads. A slot count of 0 or 201 makes load return
  // false. A position of 10001 resets to 0, and a next index equal to the slot count resets to 0,
  // while the other fields are kept.
  const Case cases[] = {
      {"another marker", indexHeader(435, 20, 3, 100), true, 20, 0, 0},
      {"no slots", indexHeader(436, 0, 0, 0), false, 20, 0, 0},
      {"too many slots", indexHeader(436, 201, 0, 0), false, 20, 0, 0},
      {"a write position out of range", indexHeader(436, 5, 2, 10001), true, 5, 2, 0},
      {"a next index out of range", indexHeader(436, 5, 5, 40), true, 5, 0, 40},
      {"a header cut short", indexHeader(436, 5, 2, 40).substr(0, 10), true, 20, 0, 0},
  };
  for (const Case& c : cases) {
    // Only the header is written, with no slot entries after it.
    ASSERT_TRUE(writeFileAtomic(dir.path() / TechDrawStore::kIndexName, c.header));
    TechDrawStore store(dir.path());
    EXPECT_EQ(store.load(), c.loads) << c.what;
    EXPECT_EQ(store.slotCount(), c.slots) << c.what;
    EXPECT_EQ(store.nextIndex(), c.next) << c.what;
    EXPECT_EQ(store.writePosition(), c.position) << c.what;
  }
  // A corrected header is written back.
  ASSERT_TRUE(writeFileAtomic(dir.path() / TechDrawStore::kIndexName, indexHeader(436, 300, 0, 0)));
  TechDrawStore store(dir.path());
  EXPECT_FALSE(store.load());
  const auto written = readWholeFile(dir.path() / TechDrawStore::kIndexName);
  ASSERT_TRUE(written);
  EXPECT_EQ(written->size(), 16u + 20u * 29u);
  EXPECT_EQ(written->substr(0, 16), indexHeader(436, 20, 0, 0));
}

TEST_F(DrawStoreTest, SlotsBeyondTheDataOrWithDamagedRecordsGiveWhatCanBeRead) {
  TechDrawStore store(dir.path());
  store.load();
  store.savePane(paneKey(0), {segment(1, 1, 2, 2)});
  store.savePane(paneKey(1), {segment(3, 3, 4, 4)});
  // The data file loses its end: the second list is cut.
  const auto data = readWholeFile(dir.path() / TechDrawStore::kDataName);
  // Two one-segment lists of 29 bytes each, back to back.
  ASSERT_TRUE(data && data->size() == 58u);
  // Forty bytes keep pane 0's list at bytes 0 to 28 whole, but only 11 of pane 1's 29 bytes.
  ASSERT_TRUE(writeFileAtomic(dir.path() / TechDrawStore::kDataName, data->substr(0, 40)));
  TechDrawStore again(dir.path());
  again.load();
  EXPECT_EQ(again.loadPane(paneKey(0)).size(), 1u);
  EXPECT_TRUE(again.loadPane(paneKey(1)).empty()) << "a slot reaching past the file's end gives nothing";
  // No data file at all: no figures, no crash.
  std::filesystem::remove(dir.path() / TechDrawStore::kDataName);
  // This store was loaded while the data file still existed, and it is still expected to return
  // nothing once the file is gone.
  EXPECT_TRUE(again.loadPane(paneKey(0)).empty());
}

// ---------------------------------------------------------------- geometry

struct GeometryFixture {
  // Daily bars, one every 86400 seconds. At spacing 6, the 60 bars fill the 600-pixel plot
  // exactly, and bar i spans x 6i to 6i+5. The price range is 0 to 30 over 400 pixels, so price 15
  // sits at y 200.
  GeometryFixture(int days = 60) {
    for (int i = 0; i < days; ++i) bars.push_back(test::makeBar(1700000000 + i * 86400, 100, 110, 90, 105, 10));
    frame.plot = Rect{0, 0, 600, 400};
    frame.scale.plot = frame.plot;
    frame.scale.firstBar = 0;
    frame.scale.count = days;
    frame.scale.spacing = 6;
    frame.scale.range.max = 30;
    frame.scale.range.min = 0;
    // This points into the fixture's own vector, so a copy of the fixture would still point at the
    // original's bars.
    frame.bars = &bars;
    frame.decimals = 2;
  }
  uint32_t time(int bar) const { return static_cast<uint32_t>(bars[static_cast<size_t>(bar)].time); }
  std::vector<KLineBar> bars;
  FigureFrame frame;
};

TEST(FigureGeometry, GoldenLevelsAreLabelledWithTheirPrices) {
  GeometryFixture g;
  DrawFigure f;
  f.tool = draw_cmd::kGolden;
  f.spacing = 6;
  // Points at bars 5 and 20, prices 10 and 20, so each level is 10 + 10 × ratio; for example,
  // 0.382 gives 13.82.
  f.points = {{g.time(5), 10.0f, 3}, {g.time(20), 20.0f, 3}};
  const auto shape = figureShape(f, g.frame);
  ASSERT_TRUE(shape);
  std::vector<std::string> labels;
  for (const ShapePart& p : shape->parts)
    if (p.kind == ShapeKind::Label) labels.push_back(p.text);
  // The two end prices come first, then the ratios in the order 0.382, 0.618, 0.191, 0.808, 0.5,
  // each with its price to two decimals.
  const std::vector<std::string> expected{"10.00", "20.00", "13.82 0.382", "16.18 0.618", "11.91 0.191", "18.08 0.808", "15.00 0.5"};
  EXPECT_EQ(labels, expected);
  // Each label stands 12 pixels above its level's height.
  const int y1 = g.frame.scale.yOf(10.0), y2 = g.frame.scale.yOf(20.0);
  for (const ShapePart& p : shape->parts)
    if (p.text == "13.82 0.382") {
      EXPECT_EQ(p.a.y, static_cast<int>(std::lround(y1 + (y2 - y1) * 0.382)) - 12);
    }
  // Seven level lines across, the 0.382 and 0.618 ones in palette entry 135.
  int across = 0, entry135 = 0;
  for (const ShapePart& p : shape->parts)
    if (p.kind == ShapeKind::Line) {
      ++across;
      EXPECT_EQ(p.a.x, 0);
      EXPECT_EQ(p.b.x, 600);
      if (p.colourId == kGoldenColourA) ++entry135;
    }
  // Seven lines: the two ends and the five ratios, each spanning the full plot width from x 0 to
  // 600.
  EXPECT_EQ(across, 7);
  EXPECT_EQ(entry135, 2);
}

TEST(FigureGeometry, FibonacciLinesFollowTheRunningSums) {
  GeometryFixture g;
  DrawFigure f;
  f.tool = draw_cmd::kFibonacci;
  f.spacing = 6;
  f.points = {{g.time(3), 15.0f, 3}};
  const auto shape = figureShape(f, g.frame);
  ASSERT_TRUE(shape);
  const int x1 = shape->points[0].x;
  // Bar 3 starts at x 18, and offset 3 adds half a bar, giving 21.
  EXPECT_EQ(x1, 3 * 6 + 3);
  std::vector<int> offsets;
  for (const ShapePart& p : shape->parts) offsets.push_back(p.a.x - x1);
  ASSERT_GE(offsets.size(), 6u);
  // In bars, these are 0, 1, 2, 4, 7 and 12: running sums of 1, 1, 2, 3, 5.
  EXPECT_EQ(std::vector<int>(offsets.begin(), offsets.begin() + 6), (std::vector<int>{0, 6, 12, 24, 42, 72}));
  EXPECT_LE(offsets.back() + x1, 600) << "up to the right edge";
}

TEST(FigureGeometry, APointShowsOnlyOnABarOfItsOwnTime) {
  GeometryFixture day;
  // The week series of the same days: bars every seventh day.
  std::vector<KLineBar> weeks;
  for (size_t i = 0; i < day.bars.size(); i += 7) weeks.push_back(day.bars[i]);
  // Week bar k now carries the time of day bar 7k+4, giving days 4, 11, 18, 25, 32 and so on. Day
  // 9 is not among them, so the segment has no week bar to sit on.
  for (KLineBar& b : weeks) b.time += 4 * 86400;  // a week's bar carries its last day
  FigureFrame weekFrame = day.frame;
  weekFrame.bars = &weeks;
  const DrawFigure f = segment(day.time(9), 12, day.time(30), 18);
  EXPECT_TRUE(figureShape(f, day.frame)) << "on the day chart";
  EXPECT_FALSE(figureShape(f, weekFrame)) << "the day's bar times are not on the week chart";
  // The offset inside the bar scales with the spacing: 4 pixels at 8 are 3 at 6.
  const auto p = placePoint(FigurePoint{day.time(10), 15, 4}, 8, day.frame);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->x, 10 * 6 + 3);
  // A point taken from the screen comes back where it was.
  const auto taken = pointAt(Point{10 * 6 + 2, 200}, day.frame);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->time, day.time(10));
  EXPECT_EQ(taken->offset, 2);
  EXPECT_EQ(placePoint(*taken, 6, day.frame), (Point{62, 200}));
}

TEST(FigureGeometry, ShapesAndHits) {
  GeometryFixture g;
  struct Case {
    uint32_t tool;
    std::vector<FigurePoint> points;
    Point hit, miss;
  };
  const uint32_t t10 = g.time(10), t20 = g.time(20), t30 = g.time(30);
  // Points at bars 10 and 20 with offset 3 lie at x 63 and 123, and price 15 at y 200. For the
  // rectangle, price 20 is near y 133 and price 10 near y 267, and a press inside it misses. The
  // channel's third point at price 20 is about 67 pixels above the base line, so its mirror runs
  // 67 below it, at y 267.
  const Case cases[] = {
      {draw_cmd::kSegment, {{t10, 15, 3}, {t20, 15, 3}}, {90, 200}, {200, 200}},   // ends at x 123
      {draw_cmd::kLine, {{t10, 15, 3}, {t20, 15, 3}}, {300, 200}, {300, 220}},     // across
      {draw_cmd::kRay, {{t10, 15, 3}, {t20, 15, 3}}, {300, 200}, {30, 200}},       // from x 63 to the right
      {draw_cmd::kRectangle, {{t10, 20, 3}, {t20, 10, 3}}, {63, 150}, {90, 200}},   // on an edge, inside
      {draw_cmd::kHorizontal, {{t10, 15, 3}}, {500, 200}, {500, 190}},
      {draw_cmd::kVertical, {{t10, 15, 3}}, {63, 20}, {70, 20}},
      {draw_cmd::kChannel, {{t10, 15, 3}, {t20, 15, 3}, {t30, 20, 3}}, {400, 267}, {400, 300}},  // the mirrored line
  };
  for (const Case& c : cases) {
    DrawFigure f;
    f.tool = c.tool;
    f.spacing = 6;
    f.points = c.points;
    const auto shape = figureShape(f, g.frame);
    ASSERT_TRUE(shape) << c.tool;
    EXPECT_TRUE(hitShape(*shape, f, c.hit)) << c.tool;
    EXPECT_FALSE(hitShape(*shape, f, c.miss)) << c.tool;
  }
  // Cycle lines need at least one bar between their points.
  DrawFigure cycle;
  cycle.tool = draw_cmd::kCycle;
  cycle.spacing = 6;
  // Bars 10 and 15 are 5 bars apart, so at spacing 6 the cycle lines repeat every 30 pixels.
  cycle.points = {{t10, 15, 3}, {g.time(15), 15, 3}};
  const auto lines = figureShape(cycle, g.frame);
  ASSERT_TRUE(lines);
  ASSERT_GE(lines->parts.size(), 3u);
  EXPECT_EQ(lines->parts[1].a.x - lines->parts[0].a.x, 30);
  // Both points on the same bar still give a shape, but one with no lines.
  cycle.points[1] = cycle.points[0];
  EXPECT_TRUE(figureShape(cycle, g.frame)->parts.empty());
}

// ---------------------------------------------------------------- on a chart page

class DrawingOnAChart : public ::testing::Test {
 protected:
  // The simulated market trades an hour first, so the chart has a contract and history to show.
  void SetUp() override {
    const auto traded = test::tradeAnHour(market, now);
    ASSERT_TRUE(traded);
    key = traded->key;
    ASSERT_NE(tables.ProcQhInitData(market.futuresPacket()), FuturesTable::Result::Rejected);
    sys.loadInitColours(std::filesystem::path(QZ_SOURCE_DIR) / "data/InitColor.cfg");
    sys.loadColourFile(ProfileFile{});
    services.tables = &tables;
    services.factory = &ChartEnv::get().factory();
    services.layouts = &layouts;
    services.roots.futures = dir.path() / "none";
    services.roots.securities = dir.path() / "none";
    // Requests are only collected here. answer() replies to them later, so each test decides when
    // data arrives.
    services.sendRequest = [this](std::string packet, WindowHandle) {
      sent.push_back(std::move(packet));
      return true;
    };
    services.nextSerial = [this] { return ++serial; };
    services.now = [this] { return now; };
    services.message = [this](const std::string& text) { messages.push_back(text); };
    // An empty textAnswer acts as a cancelled dialog. Otherwise the dialog returns the initial
    // input with only its text replaced.
    services.textFigureDialog = [this](const TextFigureInput& initial) -> std::optional<TextFigureInput> {
      if (textAnswer.empty()) return std::nullopt;
      TextFigureInput in = initial;
      in.text = textAnswer;
      return in;
    };
    restart();
    env.sysControl = &sys;
    // These settings are static and shared by every page, so they are reset both before and after
    // each test.
    DrawingTools::setHidden(false);
    DrawingTools::setContinuousBits(0);
  }
  void TearDown() override {
    DrawingTools::setHidden(false);
    DrawingTools::setContinuousBits(0);
  }
  // The terminal starts again: a new store reads the files.
  void restart() {
    // A new store over the same directory, so figures can only come back through the files.
    services.drawings = std::make_shared<TechDrawStore>(dir.path());
    services.drawings->load();
  }
  std::unique_ptr<CQhTechAnalisysPageView> open(KLinePeriod period) {
    PageRequest r = PageRequest::ofType(kPageTypeTechFutures);
    r.parameter = static_cast<uint32_t>(period);
    // The page's target is a raw copy of the contract key.
    std::memcpy(r.target, &key, sizeof r.target);
    auto page = std::make_unique<CQhTechAnalisysPageView>(loop, r, env, services);
    page->setClientRect(Rect{0, 0, 1000, 600});
    // Only the last request is answered; the page is open with its bars only after this.
    answer(*page);
    return page;
  }
  bool answer(CTechAnalisysPageView& page) {
    if (sent.empty()) return false;
    // The server is built from the same seed as the market, so its bars match the traded hour.
    const SimBarHistory server(market, kSeed);
    std::string note;
    const auto a = server.answer(sent.back(), paging, note);
    sent.clear();
    return a && page.OnQuoteEvent(*a);
  }
  static void mouse(CTechAnalisysPageView& page, MouseAction action, Point at, MouseButton button = MouseButton::Left) {
    MouseEvent e;
    e.action = action;
    // Move events carry no button.
    e.button = action == MouseAction::Move ? MouseButton::None : button;
    e.pos = at;
    page.onMouse(e);
  }
  static void drag(CTechAnalisysPageView& page, Point from, Point to) {
    mouse(page, MouseAction::Down, from);
    // The midpoint move makes the drag pass through an intermediate position before reaching its
    // end.
    mouse(page, MouseAction::Move, Point{(from.x + to.x) / 2, (from.y + to.y) / 2});
    mouse(page, MouseAction::Move, to);
    mouse(page, MouseAction::Up, to);
  }
  // A point of the main pane's plot: `fromRight` bars left of the last one, at a fraction of the height.
  static Point at(CTechAnalisysPageView& page, int fromRight, double height) {
    const CDrawKLine& c = page.chart();
    const PaneScale s = c.pane(0).scale(c.viewState());
    // fromRight 30 picks bar size-31, the bar the tests compare drawn times against.
    const int bar = c.data().size() - 1 - fromRight;
    return Point{s.xOf(bar), s.plot.top + static_cast<int>(s.plot.height() * height)};
  }
  static std::vector<std::string> figureLines(CTechAnalisysPageView& page) {
    std::vector<std::string> lines, out;
    page.dumpState(lines);
    for (auto& l : lines)
      if (l.rfind("figure ", 0) == 0) out.push_back(l);
    return out;
  }

  static constexpr uint64_t kSeed = 3;
  int64_t now = fromChinaTime(2025, 3, 5, 9, 30);
  SimulatedMarket market{kSeed, fromChinaTime(2025, 3, 5, 9, 30)};
  CodeTables tables;
  CodeKey key;
  test::TempDir dir;
  ChartLayoutStore layouts;
  ChartServices services;
  CSysControl sys;
  PageEnvironment env;
  ManualClock clock;
  MessageLoop loop{clock};
  std::vector<std::string> sent;
  std::vector<std::string> messages;
  std::string textAnswer;
  SimBarHistory::Paging paging;
  uint16_t serial = 100;
  DiagLog quiet;
  ScopedDiagLog scoped{quiet};
};

TEST_F(DrawingOnAChart, ASegmentDrawnOnTheDayChartStaysWithTheDayChartAndSurvivesARestart) {
  auto page = open(KLinePeriod::Day);
  // More than 40 bars, so the points 30 bars back exist.
  ASSERT_GT(page->chart().data().size(), 40);
  DrawingTools& tools = *page->drawingTools();
  ASSERT_TRUE(page->onCommand(draw_cmd::kSegment));
  EXPECT_EQ(tools.tool(), draw_cmd::kSegment);
  drag(*page, at(*page, 30, 0.7), at(*page, 5, 0.2));
  ASSERT_EQ(tools.figures(0).size(), 1u);
  EXPECT_EQ(tools.tool(), 0u) << "not continuous: the tool is done";
  const DrawFigure drawn = tools.figures(0)[0];
  // The first point took the time of the bar under the press, 30 bars left of the last one.
  EXPECT_EQ(drawn.points[0].time, static_cast<uint32_t>(page->chart().data().bars[page->chart().data().size() - 31].time));
  auto lines = figureLines(*page);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("线段 shown"), std::string::npos) << lines[0];
  // It is drawn in the figure colour between its points.
  RecordingCanvas canvas(Size{1000, 600});
  page->onDraw(canvas);
  const Point a = at(*page, 30, 0.7), b = at(*page, 5, 0.2);
  bool seen = false;
  for (const DrawRecord& call : canvas.ofKind(DrawKind::Line))
    if (call.points.size() == 2 && call.points[0] == a && call.points[1] == b && call.pen.colour == sys.colour(134)) seen = true;
  EXPECT_TRUE(seen) << "the segment's line";

  // The week chart of the same contract has no such bars: nothing shows there.
  page->setPeriod(KLinePeriod::Week);
  answer(*page);
  // The figure is not deleted on the week chart, only absent: it comes back unchanged on the day
  // chart.
  EXPECT_TRUE(page->drawingTools()->figures(0).empty());
  EXPECT_TRUE(figureLines(*page).empty());
  page->setPeriod(KLinePeriod::Day);
  answer(*page);
  ASSERT_EQ(page->drawingTools()->figures(0).size(), 1u) << "back on the day chart";
  EXPECT_EQ(page->drawingTools()->figures(0)[0], drawn);

  // Closed, the terminal restarted, the chart opened again: the segment is there.
  page.reset();
  restart();
  auto again = open(KLinePeriod::Day);
  ASSERT_EQ(again->drawingTools()->figures(0).size(), 1u);
  EXPECT_EQ(again->drawingTools()->figures(0)[0], drawn);
  EXPECT_EQ(figureLines(*again).size(), 1u);
}

TEST_F(DrawingOnAChart, ToolsStopHideAndStayAsTheSettingsSay) {
  auto page = open(KLinePeriod::Day);
  DrawingTools& tools = *page->drawingTools();
  // Continuous segments: the tool stays after a figure.
  DrawingTools::setContinuousBits(continuous_bit::kSegment);
  page->onCommand(draw_cmd::kSegment);
  drag(*page, at(*page, 30, 0.5), at(*page, 20, 0.4));
  drag(*page, at(*page, 18, 0.5), at(*page, 10, 0.4));
  EXPECT_EQ(tools.figures(0).size(), 2u);
  EXPECT_EQ(tools.tool(), draw_cmd::kSegment);
  // A click without a drag draws nothing.
  mouse(*page, MouseAction::Down, at(*page, 8, 0.5));
  mouse(*page, MouseAction::Up, at(*page, 8, 0.5));
  EXPECT_EQ(tools.figures(0).size(), 2u);
  // The right button stops the tool (and opens no menu).
  mouse(*page, MouseAction::Down, at(*page, 8, 0.5), MouseButton::Right);
  EXPECT_EQ(tools.tool(), 0u);
  // Marks stay when continuous; golden levels never do.
  DrawingTools::setContinuousBits(continuous_bit::kUpMark);
  page->onCommand(draw_cmd::kUpMark);
  mouse(*page, MouseAction::Down, at(*page, 12, 0.8));
  mouse(*page, MouseAction::Up, at(*page, 12, 0.8));
  EXPECT_EQ(tools.tool(), draw_cmd::kUpMark);
  page->onCommand(draw_cmd::kGolden);
  drag(*page, at(*page, 25, 0.8), at(*page, 15, 0.2));
  EXPECT_EQ(tools.tool(), 0u);
  // Two segments, one up mark and one golden figure.
  EXPECT_EQ(tools.figures(0).size(), 4u);
  // Hidden: nothing is drawn and no tool can be chosen.
  page->onCommand(draw_cmd::kHideShow);
  EXPECT_TRUE(DrawingTools::hidden());
  page->onCommand(draw_cmd::kLine);
  EXPECT_EQ(tools.tool(), 0u);
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(), kUnhideFirst);
  RecordingCanvas canvas(Size{1000, 600});
  page->onDraw(canvas);
  // Palette 135 is the colour of the golden figure's 0.382 and 0.618 lines; none of them may
  // appear while the figures are hidden.
  for (const DrawRecord& call : canvas.ofKind(DrawKind::Line)) EXPECT_NE(call.pen.colour, sys.colour(135));
  page->onCommand(draw_cmd::kHideShow);
  // A text needs a non-empty text from its dialog.
  page->onCommand(draw_cmd::kText);
  // textAnswer is still empty, so the dialog is cancelled and no figure is added.
  mouse(*page, MouseAction::Down, at(*page, 6, 0.3));
  EXPECT_EQ(tools.figures(0).size(), 4u);
  textAnswer = "注意";
  page->onCommand(draw_cmd::kText);
  mouse(*page, MouseAction::Down, at(*page, 6, 0.3));
  ASSERT_EQ(tools.figures(0).size(), 5u);
  EXPECT_EQ(tools.figures(0).back().text, "注意");
  // "全部删除": the next press inside a pane removes that pane's figures, and they stay removed.
  page->onCommand(draw_cmd::kDeleteAll);
  mouse(*page, MouseAction::Down, at(*page, 3, 0.5));
  EXPECT_TRUE(tools.figures(0).empty());
  EXPECT_FALSE(tools.deletePending());
  page.reset();
  restart();
  EXPECT_TRUE(open(KLinePeriod::Day)->drawingTools()->figures(0).empty());
}

TEST_F(DrawingOnAChart, ParallelLinesTakeTheirThirdPointAtTheNextPress) {
  auto page = open(KLinePeriod::Day);
  DrawingTools& tools = *page->drawingTools();
  page->onCommand(draw_cmd::kChannel);
  // Two points are placed by the drag, but the figure is not finished yet.
  drag(*page, at(*page, 30, 0.5), at(*page, 10, 0.5));
  EXPECT_TRUE(tools.drawing()) << "waiting for the third point";
  // While waiting, another tool cannot be chosen.
  page->onCommand(draw_cmd::kSegment);
  EXPECT_EQ(tools.tool(), draw_cmd::kChannel);
  // The move before the press puts the third point under the mouse.
  mouse(*page, MouseAction::Move, at(*page, 20, 0.3));
  mouse(*page, MouseAction::Down, at(*page, 20, 0.3));
  ASSERT_EQ(tools.figures(0).size(), 1u);
  EXPECT_EQ(tools.figures(0)[0].points.size(), 3u);
  EXPECT_EQ(tools.tool(), 0u);
}

TEST_F(DrawingOnAChart, FiguresAreSelectedMovedByWholeBarsAndDeleted) {
  auto page = open(KLinePeriod::Day);
  DrawingTools& tools = *page->drawingTools();
  page->onCommand(draw_cmd::kSegment);
  drag(*page, at(*page, 30, 0.5), at(*page, 10, 0.5));
  const DrawFigure before = tools.figures(0)[0];
  const auto& bars = page->chart().data().bars;
  // Grab the line in its middle and move it three bars to the right.
  const Point mid = at(*page, 20, 0.5);
  // Moving by whole multiples of the spacing shifts every point by exactly three bars.
  const int w = static_cast<int>(page->chart().spacing());
  mouse(*page, MouseAction::Down, mid);
  ASSERT_TRUE(tools.selection());
  mouse(*page, MouseAction::Move, Point{mid.x + 3 * w, mid.y});
  mouse(*page, MouseAction::Up, Point{mid.x + 3 * w, mid.y});
  const DrawFigure after = tools.figures(0)[0];
  const int n = static_cast<int>(bars.size());
  // The points were at bars n-31 and n-11, so after the move they sit at n-28 and n-8.
  EXPECT_EQ(after.points[0].time, static_cast<uint32_t>(bars[static_cast<size_t>(n - 31 + 3)].time));
  EXPECT_EQ(after.points[1].time, static_cast<uint32_t>(bars[static_cast<size_t>(n - 11 + 3)].time));
  EXPECT_EQ(after.points[0].offset, before.points[0].offset) << "the offset inside the bar is kept";
  EXPECT_NEAR(after.points[0].price, before.points[0].price, 1e-3);
  // Its end point is a handle: dragged, it goes to the bar under the mouse.
  const Point end = at(*page, 7, 0.5);
  mouse(*page, MouseAction::Down, end);
  mouse(*page, MouseAction::Move, at(*page, 2, 0.3));
  mouse(*page, MouseAction::Up, at(*page, 2, 0.3));
  // Dragged to 2 bars from the right, the end lands on bar n-3, while the other point stays where
  // the move left it.
  EXPECT_EQ(tools.figures(0)[0].points[1].time, static_cast<uint32_t>(bars[static_cast<size_t>(n - 3)].time));
  EXPECT_EQ(tools.figures(0)[0].points[0], after.points[0]);
  // Delete removes the selected figure, also from the files.
  EXPECT_TRUE(page->onKeyDown(vk::kDelete, 0));
  EXPECT_TRUE(tools.figures(0).empty());
  TechDrawStore fresh(dir.path());
  fresh.load();
  // -1 means no slot: deleting the pane's only figure emptied its list, so its slot was freed in
  // the files too.
  EXPECT_EQ(fresh.find(DrawPaneKey::make(key, page->series(), 0, 0, static_cast<int>(KLinePeriod::Day), 0)), -1);
}

}  // namespace
}  // namespace qz
