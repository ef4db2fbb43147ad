#include "gui/qt_canvas.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QPainter>
#include <array>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "gui/font_faces.h"

// Qt's font database keeps fontconfig patterns until the process ends and never releases them;
// LeakSanitizer would report those on every run of this binary. Only fontconfig is excused.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace qz {
namespace {

// Fonts and painting need a Qt application; gtest_main owns main(), so the first fixture makes
// one (unless another test file already did) and keeps it for the whole run.
void ensureApplication() {
  static int argc = 1;
  static char name[] = "qz_gui_tests";
  static char* argv[] = {name, nullptr};
  // Never deleted: Qt's font and paint machinery may be used until the process ends.
  if (QCoreApplication::instance() == nullptr) new QApplication(argc, argv);
}

using PixelSet = std::set<std::pair<int, int>>;

PixelSet pixelsOf(const Rect& r) {
  PixelSet out;
  for (int y = r.top; y < r.bottom; ++y) {
    for (int x = r.left; x < r.right; ++x) out.insert({x, y});
  }
  return out;
}

PixelSet minus(PixelSet a, const PixelSet& b) {
  for (const auto& p : b) a.erase(p);
  return a;
}

class QtCanvasTest : public ::testing::Test {
 protected:
  static constexpr QRgb kWhite = 0xFFFFFFFF;

  static void SetUpTestSuite() { ensureApplication(); }

  QtCanvasTest() : image(40, 30, QImage::Format_RGB32) { image.fill(kWhite); }

  // The pixels that are no longer the white background.
  PixelSet painted() const {
    PixelSet out;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        if (image.pixel(x, y) != kWhite) out.insert({x, y});
      }
    }
    return out;
  }

  QImage image;
};

TEST_F(QtCanvasTest, FillRectCoversExactlyItsPixelsInTheGivenColour) {
  {
    QtCanvas canvas(image);
    canvas.fillRect(Rect{2, 3, 12, 8}, rgb(0x10, 0x20, 0x30));
    canvas.setPixel(Point{30, 20}, rgb(0x10, 0x20, 0x30));
    canvas.fillRect(Rect{20, 20, 20, 25}, rgb(0, 0, 0));  // empty: nothing
  }
  PixelSet expected = pixelsOf(Rect{2, 3, 12, 8});
  expected.insert({30, 20});
  EXPECT_EQ(painted(), expected);
  EXPECT_EQ(image.pixel(2, 3), qRgb(0x10, 0x20, 0x30));
  EXPECT_EQ(image.pixel(11, 7), qRgb(0x10, 0x20, 0x30));
}

TEST_F(QtCanvasTest, FrameRectCoversTheBorderInsideTheRectangle) {
  struct Case {
    int width;
    Rect inner;  // what stays untouched inside Rect{2, 3, 14, 11}
  };
  const Rect outer{2, 3, 14, 11};
  for (const Case& c : {Case{1, Rect{3, 4, 13, 10}}, Case{2, Rect{4, 5, 12, 9}}, Case{0, Rect{3, 4, 13, 10}}}) {
    image.fill(kWhite);
    {
      QtCanvas canvas(image);
      canvas.frameRect(outer, Pen{rgb(0, 0, 255), c.width});
    }
    EXPECT_EQ(painted(), minus(pixelsOf(outer), pixelsOf(c.inner))) << "pen width " << c.width;
  }

  // A dotted frame stays on the same one-pixel border and leaves gaps in it.
  image.fill(kWhite);
  {
    QtCanvas canvas(image);
    canvas.frameRect(outer, Pen{rgb(0, 0, 255), 1, PenStyle::Dot});
  }
  const PixelSet border = minus(pixelsOf(outer), pixelsOf(Rect{3, 4, 13, 10}));
  const PixelSet dots = painted();
  EXPECT_EQ(minus(dots, border), PixelSet{});
  EXPECT_GT(dots.size(), border.size() / 3);
  EXPECT_LT(dots.size(), border.size());
}

TEST_F(QtCanvasTest, OnePixelLinesStopBeforeTheirEndPoint) {
  struct Case {
    Point from;
    Point to;
    PixelSet expected;
  };
  const std::vector<Case> cases{
      {{2, 5}, {9, 5}, pixelsOf(Rect{2, 5, 9, 6})},
      {{7, 1}, {7, 6}, pixelsOf(Rect{7, 1, 8, 6})},
      {{9, 5}, {2, 5}, pixelsOf(Rect{3, 5, 10, 6})},
      {{0, 0}, {4, 4}, PixelSet{{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
      {{5, 5}, {5, 5}, PixelSet{}},
  };
  for (const Case& c : cases) {
    image.fill(kWhite);
    {
      QtCanvas canvas(image);
      canvas.line(c.from, c.to, Pen{rgb(0, 0, 0)});
    }
    EXPECT_EQ(painted(), c.expected) << c.from.x << "," << c.from.y << " -> " << c.to.x << "," << c.to.y;
  }

  // A polyline visits each joint once: drawn once in XOR mode, no pixel is flipped back.
  image.fill(kWhite);
  {
    QtCanvas canvas(image);
    canvas.setXorMode(true);
    const std::array<Point, 4> path{Point{2, 2}, Point{8, 2}, Point{8, 8}, Point{2, 8}};
    canvas.polyline(path, Pen{rgb(255, 255, 255)});
  }
  PixelSet expected = pixelsOf(Rect{2, 2, 8, 3});
  expected.merge(pixelsOf(Rect{8, 2, 9, 8}));
  expected.merge(pixelsOf(Rect{3, 8, 9, 9}));
  EXPECT_EQ(painted(), expected);
}

TEST_F(QtCanvasTest, ShapesStayInsideTheirExclusiveBox) {
  const Rect box{5, 4, 25, 16};
  const std::array<Point, 4> diamond{Point{15, 4}, Point{24, 10}, Point{15, 15}, Point{5, 10}};
  const std::vector<std::pair<const char*, void (*)(Canvas&, const Rect&)>> shapes{
      {"filled ellipse", [](Canvas& c, const Rect& b) { c.ellipse(b, Pen{rgb(0, 0, 0)}, rgb(0, 200, 0)); }},
      {"ellipse outline", [](Canvas& c, const Rect& b) { c.ellipse(b, Pen{rgb(0, 0, 0)}); }},
      {"filled ellipse without pen", [](Canvas& c, const Rect& b) { c.ellipse(b, Pen{0, 1, PenStyle::Null}, rgb(0, 0, 0)); }},
      {"arc", [](Canvas& c, const Rect& b) { c.arc(b, 0, 360, Pen{rgb(0, 0, 0)}); }},
  };
  for (const auto& [name, draw] : shapes) {
    image.fill(kWhite);
    {
      QtCanvas canvas(image);
      draw(canvas, box);
    }
    const PixelSet p = painted();
    EXPECT_EQ(minus(p, pixelsOf(box)), PixelSet{}) << name;
    // Touches every side of the box: the outline is inside it, not one pixel short either.
    EXPECT_TRUE(p.count({box.left, box.centre().y}) || p.count({box.left, box.centre().y - 1})) << name;
    EXPECT_TRUE(p.count({box.right - 1, box.centre().y}) || p.count({box.right - 1, box.centre().y - 1})) << name;
    EXPECT_TRUE(p.count({box.centre().x, box.top}) || p.count({box.centre().x - 1, box.top})) << name;
    EXPECT_TRUE(p.count({box.centre().x, box.bottom - 1}) || p.count({box.centre().x - 1, box.bottom - 1}))
        << name;
  }

  // Outline and fill do not overlap: the fill is inside the outline.
  image.fill(kWhite);
  {
    QtCanvas canvas(image);
    canvas.ellipse(box, Pen{rgb(0, 0, 0)}, rgb(0, 200, 0));
  }
  EXPECT_EQ(image.pixel(box.left, box.centre().y), qRgb(0, 0, 0));
  EXPECT_EQ(image.pixel(box.left + 1, box.centre().y), qRgb(0, 200, 0));
  EXPECT_EQ(image.pixel(box.centre().x, box.top), qRgb(0, 0, 0));
  EXPECT_EQ(image.pixel(box.centre().x, box.top + 1), qRgb(0, 200, 0));

  // A quarter arc counter-clockwise from three o'clock lies in the top-right quarter only.
  image.fill(kWhite);
  {
    QtCanvas canvas(image);
    canvas.arc(box, 0, 90, Pen{rgb(0, 0, 0)});
  }
  const PixelSet quarter = painted();
  EXPECT_FALSE(quarter.empty());
  EXPECT_EQ(minus(quarter, pixelsOf(Rect{box.centre().x, box.top, box.right, box.centre().y})), PixelSet{});

  image.fill(kWhite);
  {
    QtCanvas canvas(image);
    canvas.polygon(diamond, Pen{rgb(0, 0, 0)}, rgb(200, 0, 0));
  }
  EXPECT_EQ(minus(painted(), pixelsOf(box)), PixelSet{});
  EXPECT_EQ(image.pixel(15, 10), qRgb(200, 0, 0));  // filled inside
}

TEST_F(QtCanvasTest, ClipsNarrowAndPopRestores) {
  {
    QtCanvas canvas(image);
    canvas.pushClip(Rect{5, 5, 20, 20});
    canvas.pushClip(Rect{10, 0, 40, 15});
    canvas.fillRect(Rect{0, 0, 40, 30}, rgb(255, 0, 0));
    EXPECT_EQ(painted(), pixelsOf(Rect{10, 5, 20, 15}));
    canvas.popClip();
    canvas.fillRect(Rect{0, 0, 40, 30}, rgb(0, 255, 0));
    EXPECT_EQ(painted(), pixelsOf(Rect{5, 5, 20, 20}));
    canvas.popClip();
    canvas.pushClip(Rect{50, 50, 60, 60});  // outside the image: nothing shows
    canvas.fillRect(Rect{0, 0, 40, 30}, rgb(0, 0, 255));
    canvas.popClip();
    EXPECT_EQ(painted(), pixelsOf(Rect{5, 5, 20, 20}));
    canvas.line(Point{0, 25}, Point{40, 25}, Pen{rgb(0, 0, 0)});
  }
  PixelSet expected = pixelsOf(Rect{5, 5, 20, 20});
  expected.merge(pixelsOf(Rect{0, 25, 40, 26}));
  EXPECT_EQ(painted(), expected);
}

TEST_F(QtCanvasTest, TextInARectangleIsClippedToIt) {
  {
    QtCanvas canvas(image);
    canvas.setFont(FontSpec{"宋体", 16});
    canvas.drawText(Rect{4, 4, 20, 14}, "行情行情行情", TextFlags::Left);
  }
  const PixelSet p = painted();
  EXPECT_FALSE(p.empty());
  EXPECT_EQ(minus(p, pixelsOf(Rect{4, 4, 20, 14})), PixelSet{});
}

TEST_F(QtCanvasTest, StateSaverRestoresThePainterClipAndMode) {
  {
    QtCanvas canvas(image);
    {
      CanvasStateSaver saver(canvas);
      canvas.pushClip(Rect{0, 0, 5, 5});
      canvas.setXorMode(true);
    }
    canvas.fillRect(Rect{0, 0, 40, 30}, rgb(10, 20, 30));
  }
  EXPECT_EQ(painted(), pixelsOf(Rect{0, 0, 40, 30}));
  EXPECT_EQ(image.pixel(39, 29), qRgb(10, 20, 30));  // plain paint, not white XOR colour
}

TEST_F(QtCanvasTest, BorrowedPainterGetsItsStateBack) {
  QPainter painter(&image);
  {
    QtCanvas canvas(painter);
    EXPECT_TRUE(canvas.supportsXor());
    canvas.pushClip(Rect{0, 0, 5, 5});
    canvas.setXorMode(true);
    canvas.setFont(FontSpec{"黑体", 30});
  }
  EXPECT_FALSE(painter.hasClipping());
  EXPECT_EQ(painter.compositionMode(), QPainter::CompositionMode_SourceOver);
  EXPECT_NE(painter.font().pixelSize(), 30);
}

TEST_F(QtCanvasTest, XorDrawnTwiceRestoresTheImageExactly) {
  // A background that is not uniform, so XOR is checked against varied pixels.
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb(x * 6, y * 8, (x * y) & 0xFF));
  }
  const QImage original = image.copy();
  const std::array<Point, 4> zigzag{Point{1, 28}, Point{10, 2}, Point{20, 28}, Point{39, 1}};
  const auto drawCursor = [&](QtCanvas& canvas) {
    canvas.line(Point{0, 15}, Point{40, 15}, Pen{rgb(0x0F, 0xF0, 0x33)});
    canvas.line(Point{20, 0}, Point{20, 30}, Pen{rgb(0x0F, 0xF0, 0x33), 1, PenStyle::Dash});
    canvas.fillRect(Rect{3, 3, 9, 9}, rgb(0x80, 0x80, 0x80));
    canvas.frameRect(Rect{12, 2, 30, 12}, Pen{rgb(0xFF, 0, 0), 2});
    canvas.polyline(zigzag, Pen{rgb(0, 0xFF, 0)});
    canvas.ellipse(Rect{2, 16, 18, 29}, Pen{rgb(0, 0, 0xFF)});
    canvas.text(Point{22, 16}, "行情 12.5");
  };
  {
    QtCanvas canvas(image);
    ASSERT_TRUE(canvas.supportsXor());
    canvas.setTextColour(rgb(0xFF, 0xFF, 0xFF));
    canvas.setXorMode(true);
    drawCursor(canvas);
    EXPECT_NE(image, original);
    // The colour shown is the pen XOR the background (how cursor colours are stored).
    const QRgb under = original.pixel(35, 15);
    EXPECT_EQ(image.pixel(35, 15), qRgb(qRed(under) ^ 0x0F, qGreen(under) ^ 0xF0, qBlue(under) ^ 0x33));
    drawCursor(canvas);
  }
  EXPECT_EQ(image, original);
}

TEST_F(QtCanvasTest, MissingColourDrawsVisibly) {
  {
    QtCanvas canvas(image);
    canvas.fillRect(Rect{0, 0, 4, 4}, kNoColour);
    canvas.line(Point{0, 10}, Point{20, 10}, Pen{kNoColour});
    canvas.setTextColour(kNoColour);
    canvas.text(Point{0, 14}, "行情");
  }
  EXPECT_EQ(image.pixel(1, 1), qRgb(255, 0, 255));
  EXPECT_EQ(image.pixel(5, 10), qRgb(255, 0, 255));
  EXPECT_FALSE(minus(painted(), pixelsOf(Rect{0, 0, 40, 14})).empty());
}

TEST_F(QtCanvasTest, OpaqueTextFillsItsCellWithTheBackground) {
  {
    QtCanvas canvas(image);
    canvas.setBackgroundMode(BackgroundMode::Opaque);
    canvas.setBackgroundColour(rgb(0, 0, 200));
    canvas.text(Point{3, 3}, "1");
    const Size extent = canvas.textExtent("1");
    ASSERT_GT(extent.cx, 0);
    EXPECT_EQ(image.pixel(3, 3), qRgb(0, 0, 200));
    EXPECT_EQ(image.pixel(3 + extent.cx - 1, 3 + extent.cy - 1), qRgb(0, 0, 200));
    EXPECT_EQ(image.pixel(3 + extent.cx, 3), kWhite);
  }
}

// Renders `text` alone in a 16 px font of `face` on white, in an image just wide enough.
QImage render(std::string_view face, std::string_view text) {
  QImage out(48, 24, QImage::Format_RGB32);
  out.fill(Qt::white);
  QtCanvas canvas(out);
  canvas.setFont(FontSpec{std::string(face), 16});
  canvas.text(Point{2, 2}, text);
  return out;
}

bool blank(const QImage& img) {
  for (int y = 0; y < img.height(); ++y) {
    for (int x = 0; x < img.width(); ++x) {
      if (img.pixel(x, y) != 0xFFFFFFFF) return false;
    }
  }
  return true;
}

class FontFacesTest : public ::testing::TestWithParam<const char*> {
 protected:
  static void SetUpTestSuite() { ensureApplication(); }
};

TEST_P(FontFacesTest, FaceMapsToInstalledFamiliesThatDrawChineseGlyphs) {
  const std::string face = GetParam();
  const QStringList installed = QFontDatabase::families();
  for (const std::string& family : familiesFor(face)) {
    EXPECT_TRUE(installed.contains(QString::fromStdString(family))) << face << " -> " << family;
  }
  EXPECT_EQ(familiesFor(face).front(), installedFamilyFor(face));

  // Real glyphs: each character of "行情" draws, the two differ (a missing-glyph box would be the
  // same twice), and another pair of characters draws differently.
  ensureApplication();
  const QImage quote = render(face, "行情");
  const QImage date = render(face, "日期");
  QImage one(48, 24, QImage::Format_RGB32);
  const Size extent = [&] {
    QtCanvas canvas(one);
    canvas.setFont(FontSpec{face, 16});
    return canvas.textExtent("行");
  }();
  ASSERT_GT(extent.cx, 4) << face;
  const QImage first = quote.copy(2, 0, extent.cx, 24);
  const QImage second = quote.copy(2 + extent.cx, 0, extent.cx, 24);
  EXPECT_FALSE(blank(first)) << face;
  EXPECT_FALSE(blank(second)) << face;
  EXPECT_NE(first, second) << face;
  EXPECT_NE(quote, date) << face;
}

INSTANTIATE_TEST_SUITE_P(OldFaces, FontFacesTest,
                         ::testing::Values("宋体", "新宋体", "黑体", "楷体_GB2312", "楷体", "仿宋_GB2312", "仿宋",
                                           "隶书", "幼圆", "微软雅黑", "Arial", "Courier New", "Times New Roman",
                                           "System", "Fixedsys", "MS Sans Serif", "Tahoma", "楷体_GB321", ""),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return "face" + std::to_string(info.index);
                         });

TEST(FontFaceMappingTest, OldChineseFacesKeepFixedPitchLatinAndFullEmCjk) {
  ensureApplication();
  EXPECT_EQ(installedFamilyFor("  courier NEW "), installedFamilyFor("Courier New"));
  EXPECT_NE(installedFamilyFor("Courier New"), installedFamilyFor("Times New Roman"));
  // Columns sized by character count line up as they did with the old faces: every Latin
  // character has one advance and a CJK character is one em.
  for (const char* face : {"宋体", "新宋体", "黑体", "楷体_GB2312"}) {
    const QFont font = toQFont(FontSpec{face, 16});
    const QFontMetrics metrics(font);
    EXPECT_EQ(metrics.horizontalAdvance(QStringLiteral("iiiii")), metrics.horizontalAdvance(QStringLiteral("WWWWW")))
        << face;
    EXPECT_EQ(metrics.horizontalAdvance(QStringLiteral("00000")), metrics.horizontalAdvance(QStringLiteral("WWWWW")))
        << face;
    EXPECT_EQ(metrics.horizontalAdvance(QString::fromUtf8("行情")), 32) << face;
  }
}

}  // namespace
}  // namespace qz
