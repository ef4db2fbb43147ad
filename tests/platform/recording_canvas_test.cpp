/*
 * Tests the geometry and colour helpers, the UTF-8 decoder and RecordingCanvas, a canvas that
 * draws nothing and instead stores a DrawRecord for each call, along with the colour, font, clip
 * and XOR mode in force at the time. Text sizes come from a fixed rule rather than real font data,
 * so every expected rectangle can be worked out by hand: at 14 px a narrow character is 7 wide, a
 * wide one is 14, and the ascent is 11. The fixture sets that font before each test. texts()
 * returns every text record, while hasText, findText and dump look only at text that shows inside
 * the clip and the canvas.
 */
#include "platform/recording_canvas.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace qz {
namespace {

// Rectangles are exclusive at right/bottom; the operations pages lean on most.
TEST(GeometryTest, RectOperationsKeepGdiConventions) {
  // Rect is {left, top, right, bottom}, so this one spans x 10 to 30 and y 20 to 40, which makes
  // it 20 by 20.
  const Rect r{10, 20, 30, 40};
  EXPECT_EQ(r.width(), 20);
  EXPECT_TRUE(r.contains(Point{10, 20}));
  EXPECT_FALSE(r.contains(Point{30, 25}));  // right edge is outside
  EXPECT_FALSE(r.contains(Point{15, 40}));  // bottom edge is outside
  // The overlap takes the larger left and top and the smaller right and bottom: max(10,25),
  // max(20,35), min(30,50), min(40,60).
  EXPECT_EQ(r.intersect(Rect{25, 35, 50, 60}), (Rect{25, 35, 30, 40}));
  EXPECT_EQ(r.intersect(Rect{30, 20, 40, 40}), Rect{});  // touching is not overlapping
  EXPECT_FALSE(r.intersects(Rect{30, 20, 40, 40}));
  EXPECT_EQ(r.unite(Rect{0, 0, 5, 5}), (Rect{0, 0, 30, 40}));
  // Rect{100,100,100,200} has zero width, so it is empty and the union stays r instead of
  // stretching out to (100, 200).
  EXPECT_EQ(r.unite(Rect{100, 100, 100, 200}), r);  // empty operand ignored
  EXPECT_EQ(Rect{}.unite(r), r);
  // inflate adds dx to both sides and dy to both ends: 2 widens x to 8..32, and -3 shrinks y to
  // 23..37.
  EXPECT_EQ(r.inflate(2, -3), (Rect{8, 23, 32, 37}));
  EXPECT_EQ(r.offset(-10, 5), (Rect{0, 25, 20, 45}));
  // normalised swaps reversed edges; before that, a rectangle given right-to-left and
  // bottom-to-top counts as empty.
  EXPECT_EQ((Rect{30, 40, 10, 20}).normalised(), r);
  EXPECT_TRUE((Rect{30, 40, 10, 20}).isEmpty());
  EXPECT_FALSE(r.contains(Rect{15, 25, 15, 30}));  // empty rectangles are inside nothing
}

TEST(GeometryTest, ColoursAreBgrWithVisibleMissingColour) {
  // rgb puts red in the low byte and blue in the third, so the value reads 0x00BBGGRR.
  const Colour c = rgb(0x12, 0x34, 0x56);
  EXPECT_EQ(c, 0x00563412u);
  EXPECT_EQ(redOf(c), 0x12);
  EXPECT_EQ(greenOf(c), 0x34);
  EXPECT_EQ(blueOf(c), 0x56);
  EXPECT_EQ(formatRgb(c), "#123456");
  // kNoColour formats as magenta, so a missing colour stands out in dumps.
  EXPECT_EQ(formatRgb(kNoColour), "#FF00FF");
  EXPECT_EQ(shownColour(0xAB000000u | c), c);  // a stray high byte is not a colour
}

TEST(Utf8Test, MalformedBytesDecodeAsReplacementAndAlwaysAdvance) {
  struct Case {
    std::string bytes;
    std::vector<char32_t> expected;
  };
  // Each byte that cannot start or continue a valid sequence yields its own U+FFFD. A truncated,
  // overlong or surrogate sequence therefore gives one replacement per byte, and a good byte after
  // a broken lead byte is decoded normally.
  const std::vector<Case> cases{
      {"a\xE8\xA1\x8C", {U'a', U'行'}},
      {"\xF0\x9F\x98\x80", {0x1F600}},
      {"\xE8\xA1", {0xFFFD, 0xFFFD}},          // truncated at the end
      {"\xC0\xAF", {0xFFFD, 0xFFFD}},          // overlong '/'
      {"\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}},  // a surrogate
      {"\xE8x", {0xFFFD, U'x'}},               // lead byte without its continuation
      {"\xFF", {0xFFFD}},
  };
  for (const Case& c : cases) {
    std::vector<char32_t> got;
    // The loop ends only because nextUtf8CodePoint moves pos forward on every call, by one byte
    // for each bad byte; a call that failed to advance would spin forever.
    for (size_t pos = 0; pos < c.bytes.size();) got.push_back(nextUtf8CodePoint(c.bytes, pos));
    EXPECT_EQ(got, c.expected) << "bytes of length " << c.bytes.size();
  }
}

class RecordingCanvasTest : public ::testing::Test {
 protected:
  // Each test starts from a 14 px font on a 200 by 100 canvas, and the canvas bounds act as the
  // clip when none is pushed.
  RecordingCanvasTest() { canvas.setFont(FontSpec{"宋体", 14}); }
  RecordingCanvas canvas{Size{200, 100}};
};

TEST_F(RecordingCanvasTest, TextExtentsFollowTheFixedRule) {
  // Width is 7 for each narrow character and 14 for each wide one, and height is 14 per line: "ab"
  // is 14 wide and "行情" is 28.
  EXPECT_EQ(canvas.textExtent("ab"), (Size{14, 14}));
  EXPECT_EQ(canvas.textExtent("行情"), (Size{28, 14}));
  EXPECT_EQ(canvas.textExtent("A股，"), (Size{7 + 14 + 14, 14}));  // full-width comma is wide
  // The widest line sets the width and each line adds 14 to the height: "行情x" is 14 + 14 + 7 = 35
  // wide, and the two lines are 28 high.
  EXPECT_EQ(canvas.textExtent("ab\n行情x"), (Size{35, 28}));
  // Empty text is still one line high.
  EXPECT_EQ(canvas.textExtent(""), (Size{0, 14}));
  // The invalid byte is measured as one narrow character, its replacement.
  EXPECT_EQ(canvas.textExtent("\xFF"), (Size{7, 14}));

  // A negative height is taken as its absolute value, here 15. The metrics come out as {15, 12, 3,
  // 7}, and a narrow character stays 7 wide, so "12.50" measures 5 × 7 = 35.
  canvas.setFont(FontSpec{"宋体", -15});  // the old negative character height
  EXPECT_EQ(canvas.fontMetrics(), (FontMetrics{15, 12, 3, 7}));
  EXPECT_EQ(canvas.textExtent("12.50"), (Size{35, 15}));

  // TextMeasure{60, 120, 75} changes the rule: with a 10 px font a narrow character is 6 wide, a
  // wide one is 12, and the ascent is 7.
  RecordingCanvas wide{Size{100, 100}, RecordingCanvas::TextMeasure{60, 120, 75}};
  wide.setFont(FontSpec{"宋体", 10});
  EXPECT_EQ(wide.textExtent("a行"), (Size{6 + 12, 10}));
  EXPECT_EQ(wide.fontMetrics().ascent, 7);
}

TEST_F(RecordingCanvasTest, TextPlacementByAlignment) {
  using F = TextFlags;
  struct Case {
    const char* name;
    bool inRect;
    TextFlags flags;
    std::string text;
    Rect expectedBounds;
    std::string expectedText;
  };
  // Text at the point (50, 40); rectangle {10, 10, 60, 40}. 14 px font: ascent 11, narrow 7, wide 14.
  const std::vector<Case> cases{
      {"point top-left", false, F::Left | F::Top, "ab", {50, 40, 64, 54}, "ab"},
      {"point right", false, F::Right, "ab", {36, 40, 50, 54}, "ab"},
      {"point centre", false, F::HCentre | F::VCentre, "ab", {43, 33, 57, 47}, "ab"},
      {"point bottom", false, F::Bottom, "ab", {50, 26, 64, 40}, "ab"},
      {"point baseline", false, F::Baseline, "ab", {50, 29, 64, 43}, "ab"},
      {"point right lines", false, F::Right, "ab\n行情", {22, 40, 50, 68}, "ab\n行情"},
      {"rect top-left", true, F::Left, "行情", {10, 10, 38, 24}, "行情"},
      {"rect right vcentre", true, F::Right | F::VCentre, "行情", {32, 18, 60, 32}, "行情"},
      {"rect centre bottom", true, F::HCentre | F::Bottom, "行情", {21, 26, 49, 40}, "行情"},
      {"rect two lines vcentre", true, F::VCentre, "a\nb", {10, 11, 17, 39}, "a\nb"},
      {"rect CR LF breaks", true, F::Left, "a\r\nbc", {10, 10, 24, 38}, "a\nbc"},
      {"rect single line", true, F::SingleLine, "a\r\nb\nc", {10, 10, 45, 24}, "a b c"},
      {"rect ellipsis", true, F::EndEllipsis, "abcdefgh", {10, 10, 59, 24}, "abcd..."},
      {"rect ellipsis cjk", true, F::EndEllipsis, "行情数据中心", {10, 10, 59, 24}, "行情..."},
      {"rect ellipsis fits", true, F::EndEllipsis, "abcdefg", {10, 10, 59, 24}, "abcdefg"},
  };
  // For a point, the flags say which edge of the text sits on it. Right puts the right edge at x
  // 50, so "ab" spans 36..50. Baseline puts the baseline at y 40, so the top is 40 - 11 = 29. In
  // the rectangle, Right | VCentre gives a left of 60 - 28 = 32 and a top of 10 + (30 - 14) / 2 =
  // 18.
  for (const Case& c : cases) {
    // clear drops the earlier records, so texts()[0] is always this case's text.
    canvas.clear();
    if (c.inRect) {
      // "abcdefgh" is 56 wide against a 50-wide rectangle, so characters are dropped until the
      // text plus "..." fits. "abcd..." is 7 × 7 = 49 and "行情..." is 28 + 21 = 49, while "abcdefg"
      // is already 49 and is kept whole. SingleLine turns each line break, CR LF included, into
      // one space.
      canvas.drawText(Rect{10, 10, 60, 40}, c.text, c.flags);
    } else {
      canvas.text(Point{50, 40}, c.text, c.flags);
    }
    ASSERT_EQ(canvas.texts().size(), 1u) << c.name;
    // bounds is where the text lands after alignment, and text is the string as drawn after
    // line-break rewriting and ellipsis.
    const DrawRecord t = canvas.texts()[0];
    EXPECT_EQ(t.bounds, c.expectedBounds) << c.name;
    EXPECT_EQ(t.text, c.expectedText) << c.name;
    EXPECT_EQ(t.inRect, c.inRect) << c.name;
  }
}

TEST_F(RecordingCanvasTest, RecordsColourFontClipAndXorInForce) {
  const FontSpec bold{"楷体_GB2312", 24, kFontWeightBold};
  canvas.setTextColour(rgb(255, 0, 0));
  canvas.text(Point{5, 6}, "涨");
  canvas.setFont(bold);
  canvas.setTextColour(rgb(0, 128, 0));
  // Pushed clips intersect: {0,0,120,80} with {100,50,300,300} leaves {100,50,120,80}.
  canvas.pushClip(Rect{0, 0, 120, 80});
  canvas.pushClip(Rect{100, 50, 300, 300});
  canvas.setXorMode(true);
  canvas.drawText(Rect{100, 50, 200, 90}, "跌");
  canvas.line(Point{0, 0}, Point{10, 10}, Pen{rgb(1, 2, 3), 2, PenStyle::Dot});

  const std::vector<DrawRecord> texts = canvas.texts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].colour, rgb(255, 0, 0));
  EXPECT_EQ(texts[0].font, (FontSpec{"宋体", 14}));
  // With no clip pushed, the record's clip is the whole canvas.
  EXPECT_EQ(texts[0].clip, (Rect{0, 0, 200, 100}));
  EXPECT_FALSE(texts[0].xorMode);
  EXPECT_EQ(texts[1].colour, rgb(0, 128, 0));
  EXPECT_EQ(texts[1].font, bold);
  EXPECT_EQ(texts[1].clip, (Rect{100, 50, 120, 80}));
  EXPECT_TRUE(texts[1].xorMode);
  EXPECT_EQ(texts[1].rect, (Rect{100, 50, 200, 90}));
  // visible is bounds cut by the clip. One 24 px wide character at (100, 50) spans
  // {100,50,124,74}, and the clip trims its right edge to 120.
  EXPECT_EQ(texts[1].visible, (Rect{100, 50, 120, 74}));

  const std::vector<DrawRecord> lines = canvas.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].xorMode);
  // Line records keep the pen exactly as given, and they also note the XOR mode.
  EXPECT_EQ(lines[0].pen, (Pen{rgb(1, 2, 3), 2, PenStyle::Dot}));
  EXPECT_EQ(lines[0].points, (std::vector<Point>{{0, 0}, {10, 10}}));
}

TEST_F(RecordingCanvasTest, StateSaverUndoesNestedChangesOnScopeExit) {
  canvas.setTextColour(rgb(1, 1, 1));
  canvas.pushClip(Rect{0, 0, 150, 90});
  {
    // CanvasStateSaver restores the canvas state when it goes out of scope, including clips pushed
    // and saves made after it was created.
    CanvasStateSaver outer(canvas);
    canvas.pushClip(Rect{10, 10, 100, 100});
    canvas.setFont(FontSpec{"黑体", 20});
    canvas.setTextColour(rgb(2, 2, 2));
    canvas.setBackgroundMode(BackgroundMode::Opaque);
    canvas.setBackgroundColour(rgb(9, 9, 9));
    {
      CanvasStateSaver inner(canvas);
      canvas.setXorMode(true);
      canvas.pushClip(Rect{50, 0, 200, 60});
      canvas.pushClip(Rect{0, 20, 200, 200});
      canvas.save();  // left unbalanced: the saver still returns to its own level
      // The four clips {0,0,150,90}, {10,10,100,100}, {50,0,200,60} and {0,20,200,200} intersect
      // to {50,20,100,60}.
      EXPECT_EQ(canvas.clipBox(), (Rect{50, 20, 100, 60}));
    }
    // The inner saver undoes only its own changes, so the font and clip set under the outer saver
    // remain.
    EXPECT_FALSE(canvas.xorMode());
    EXPECT_EQ(canvas.clipBox(), (Rect{10, 10, 100, 90}));
    EXPECT_EQ(canvas.font(), (FontSpec{"黑体", 20}));
    canvas.fillRect(Rect{0, 0, 5, 5}, rgb(3, 3, 3));
    // Fills record the clip in force, and the inner saver's clips no longer apply.
    EXPECT_EQ(canvas.fills().back().clip, (Rect{10, 10, 100, 90}));
  }
  EXPECT_EQ(canvas.saveDepth(), 0u);
  EXPECT_EQ(canvas.clipDepth(), 1u);
  EXPECT_EQ(canvas.clipBox(), (Rect{0, 0, 150, 90}));
  EXPECT_EQ(canvas.font(), (FontSpec{"宋体", 14}));
  EXPECT_EQ(canvas.textColour(), rgb(1, 1, 1));
  // The outer saver brings back the defaults of a transparent background mode and a white
  // background colour.
  EXPECT_EQ(canvas.backgroundMode(), BackgroundMode::Transparent);
  EXPECT_EQ(canvas.backgroundColour(), rgb(255, 255, 255));

  // Unbalanced pops and restores are harmless.
  canvas.popClip();
  // The first pop removes the clip pushed at the top of the test. The second pop and the restore
  // have nothing left to undo, and the clip falls back to the canvas bounds.
  canvas.popClip();
  canvas.restore();
  EXPECT_EQ(canvas.clipBox(), canvas.bounds());
}

TEST_F(RecordingCanvasTest, QueriesSeeOnlyTextsThatShow) {
  canvas.setTextColour(rgb(200, 0, 0));
  canvas.drawText(Rect{0, 0, 50, 20}, "浦发银行", TextFlags::VCentre);
  canvas.drawText(Rect{50, 0, 100, 20}, "10.25", TextFlags::Right | TextFlags::VCentre);
  canvas.drawText(Rect{100, 0, 150, 20}, "+0.15", TextFlags::Right | TextFlags::VCentre);
  // Point {300,10} lies past the 200-wide canvas, so this text is recorded but never shows.
  canvas.text(Point{300, 10}, "off the canvas");
  canvas.pushClip(Rect{0, 40, 200, 60});
  // The text's bounds start at y 20 and end above the clip's top of 40, so it is hidden.
  canvas.text(Point{0, 20}, "clipped away");
  canvas.popClip();
  canvas.fillRect(Rect{0, 20, 150, 40}, rgb(0, 0, 128));
  canvas.fillRect(Rect{0, 40, 150, 60}, rgb(0, 0, 64));
  canvas.fillRect(Rect{0, 60, 150, 80}, rgb(0, 0, 128));
  const std::array<Point, 3> bars{Point{0, 90}, Point{10, 80}, Point{20, 95}};
  canvas.polyline(bars, Pen{rgb(255, 255, 0)});
  canvas.frameRect(Rect{0, 0, 150, 20}, Pen{rgb(128, 128, 128)});

  // texts() counts every text call, shown or not: the three cells plus the two hidden texts.
  EXPECT_EQ(canvas.texts().size(), 5u);
  EXPECT_TRUE(canvas.hasText("10.25"));
  // hasText needs the whole text to match, while findText matches a substring of shown text.
  EXPECT_FALSE(canvas.hasText("10.2"));
  EXPECT_FALSE(canvas.hasText("clipped away"));
  EXPECT_FALSE(canvas.hasText("off the canvas"));
  ASSERT_TRUE(canvas.findText("发银").has_value());
  EXPECT_EQ(canvas.findText("发银")->text, "浦发银行");
  EXPECT_EQ(canvas.findText("发银")->colour, rgb(200, 0, 0));
  EXPECT_FALSE(canvas.findText("away").has_value());

  const std::vector<DrawRecord> cell = canvas.textsIn(Rect{50, 0, 100, 20});
  ASSERT_EQ(cell.size(), 1u);
  EXPECT_EQ(cell[0].text, "10.25");
  // "10.25" is 5 × 7 = 35 wide, so right-aligning it to 100 gives a left of 65; centring it
  // vertically in 20 gives a top of (20 - 14) / 2 = 3.
  EXPECT_EQ(cell[0].bounds, (Rect{65, 3, 100, 17}));

  EXPECT_EQ(canvas.fills().size(), 3u);
  EXPECT_EQ(canvas.fillsOfColour(rgb(0, 0, 128)).size(), 2u);
  // lines() holds the polyline but not the frame, which is reached through ofKind.
  ASSERT_EQ(canvas.lines().size(), 1u);
  EXPECT_EQ(canvas.lines()[0].kind, DrawKind::Polyline);
  EXPECT_EQ(canvas.ofKind(DrawKind::FrameRect).size(), 1u);

  canvas.clear();
  // clear empties every record, and dumping nothing gives the empty string.
  EXPECT_TRUE(canvas.records().empty());
  EXPECT_EQ(canvas.dump(), "");
}

TEST_F(RecordingCanvasTest, DumpPrintsOneLinePerShownText) {
  canvas.setTextColour(rgb(0xFF, 0x50, 0x50));
  canvas.text(Point{3, 4}, "上证指数");
  canvas.setTextColour(kNoColour);
  canvas.drawText(Rect{-10, 20, 60, 40}, "3050.12", TextFlags::Left);
  canvas.setTextColour(rgb(0x00, 0xE0, 0x10));
  canvas.text(Point{0, 60}, "a\\b\nc");
  canvas.pushClip(Rect{0, 0, 1, 1});
  canvas.text(Point{50, 50}, "hidden");
  canvas.popClip();
  canvas.text(Point{0, 0}, "");

  // Each shown text prints its left, its top, #RRGGBB and the text, with backslashes and newlines
  // escaped. The rectangle starting at x -10 still shows in part, so it is kept with its negative
  // left, and the missing colour prints as #FF00FF. The clipped "hidden" text and the empty text
  // print nothing.
  EXPECT_EQ(canvas.dump(),
            "3 4 #FF5050 上证指数\n"
            "-10 20 #FF00FF 3050.12\n"
            "0 60 #00E010 a\\\\b\\nc\n");
}

}  // namespace
}  // namespace qz
