// Printing pages: the canvas on a scaled surface (the printer), one sheet of A4 with the header
// and the page, rendered back with poppler's tools to see what the paper shows, black on white
// without the dark background, and the picture of a page as the screen has it.
#include "gui/page_printer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QAction>
#include <QKeySequence>
#include <QPainter>
#include <QTimer>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

#include "app/base_page_view.h"
#include "app/main_frame.h"
#include "app/page_types.h"
#include "app/sys_control.h"
#include "gui/main_window.h"
#include "gui/page_widget.h"
#include "gui/qt_canvas.h"
#include "platform/profile_file.h"
#include "platform/scripted_host.h"

namespace qz {
namespace {

namespace fs = std::filesystem;

void ensureApplication() {
  static int argc = 1;
  static char name[] = "qz_gui_tests";
  static char* argv[] = {name, nullptr};
  if (QCoreApplication::instance() == nullptr) new QApplication(argc, argv);
}

// The standard output of a shell command, and its exit status.
std::string run(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) out.append(buf.data(), n);
  const int rc = ::pclose(pipe);
  if (status) *status = rc;
  return out;
}

constexpr Colour kRise = rgb(255, 0, 0);
constexpr Colour kFall = rgb(0, 255, 0);
constexpr Colour kTextColour = rgb(255, 255, 0);

// A chart-like page: a title, a grid, a rising red polyline, a falling green one and candle bodies,
// over the page background.
class SamplePage : public CBasePageView {
 public:
  explicit SamplePage(MessageLoop& loop) : CBasePageView(loop, request()) {}
  std::string title() const override { return "螺纹2612 日线"; }
  int draws = 0;

 protected:
  void drawPage(Canvas& canvas, const Rect&) override {
    ++draws;
    const Rect r = clientRect();
    canvas.setTextColour(kTextColour);
    canvas.setFont(FontSpec{"宋体", 24, kFontWeightBold, false, false});
    canvas.text(Point{r.left + 20, r.top + 10}, "PRINTTEST 螺纹");
    for (int y = r.top + 60; y < r.bottom; y += 60)
      canvas.line(Point{r.left, y}, Point{r.right, y}, Pen{rgb(128, 0, 0), 1, PenStyle::Dot});
    const std::array<Point, 3> up{Point{r.left + 40, r.bottom - 40}, Point{r.left + 200, r.top + 150},
                                  Point{r.left + 300, r.top + 80}};
    canvas.polyline(up, Pen{kRise, 1, PenStyle::Solid});
    canvas.line(Point{r.left + 320, r.top + 100}, Point{r.right - 20, r.bottom - 30}, Pen{kFall, 1, PenStyle::Solid});
    for (int i = 0; i < 8; ++i) {
      const int x = r.left + 360 + i * 40;
      canvas.fillRect(Rect{x, r.top + 200 + i * 10, x + 20, r.top + 300 + i * 10}, i % 2 ? kFall : kRise);
    }
  }

 private:
  static PageRequest request() {
    PageRequest q = PageRequest::ofType(page_type::kFuturesKLine);
    setRequestInstrument(q, CodeRef{CodeKey::make('0', "rb2612"), 1, 0});
    return q;
  }
};

struct Counts {
  int64_t total = 0, dark = 0, red = 0, green = 0, ink = 0;  // ink: anything clearly not white
};

// Pixels of `image` inside `r` by kind: dark (all channels low), clearly red, clearly green.
Counts count(const QImage& image, const QRect& r) {
  Counts c;
  for (int y = r.top(); y <= r.bottom(); ++y) {
    for (int x = r.left(); x <= r.right(); ++x) {
      const QColor p = image.pixelColor(x, y);
      ++c.total;
      if (p.red() < 60 && p.green() < 60 && p.blue() < 60) ++c.dark;
      if (p.red() < 160 || p.green() < 160 || p.blue() < 160) ++c.ink;
      if (p.red() > p.green() + 60 && p.red() > p.blue() + 60) ++c.red;
      if (p.green() > p.red() + 60 && p.green() > p.blue() + 60) ++c.green;
    }
  }
  return c;
}

class PagePrinterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ensureApplication();
    CSysControl::instance().loadInitColours(fs::path(QZ_SOURCE_DIR) / "data/InitColor.cfg");
    CSysControl::instance().loadColourFile(ProfileFile{});
    fs::remove_all(dir);
    fs::create_directories(dir);
    page.setClientRect(Rect{0, 0, 900, 540});
  }
  void TearDown() override { fs::remove_all(dir); }

  PagePrintJob job(PrintColours colours) {
    PagePrintJob j;
    j.page = &page;
    j.header = "螺纹2612 日线  rb2612  2026-12-13 14:05:09";
    j.palette = PrintPalette::of(colours, CSysControl::instance());
    return j;
  }
  // The PDF of the job rendered at 50 dpi.
  QImage printAndRender(const PagePrintJob& j, const std::string& name) {
    const fs::path pdf = dir / (name + ".pdf");
    EXPECT_TRUE(QtPagePrinter::printToPdf(j, QString::fromStdString(pdf.string())));
    int status = -1;
    run("pdftoppm -r 50 -png -singlefile '" + pdf.string() + "' '" + (dir / name).string() + "'", &status);
    EXPECT_EQ(status, 0) << "pdftoppm (poppler-utils) must be installed";
    const fs::path png = dir / (name + ".png");
    QImage image(QString::fromStdString(png.string()));
    EXPECT_FALSE(image.isNull());
    // Kept for a look when asked, as the end-to-end tests keep their screenshots.
    if (const char* shots = std::getenv("QZ_E2E_SHOTS")) {
      fs::create_directories(shots);
      fs::copy_file(png, fs::path(shots) / ("print-" + name + ".png"), fs::copy_options::overwrite_existing);
    }
    return image;
  }
  // Where the page lies on the rendering: the rows and columns between the margins and below
  // the header, shrunk a little so anti-aliased edges do not count.
  static QRect pageArea(const QImage& sheet) {
    const double mm = sheet.width() / 297.0;
    const int left = static_cast<int>(12 * mm), right = sheet.width() - static_cast<int>(12 * mm);
    const int top = static_cast<int>(22 * mm), bottom = sheet.height() - static_cast<int>(12 * mm);
    return QRect(QPoint(left, top), QPoint(right, bottom));
  }

  ManualClock clock{1765584000};
  MessageLoop loop{clock};
  SamplePage page{loop};
  fs::path dir = fs::temp_directory_path() / ("qz_print_" + std::to_string(::getpid()));
};

TEST_F(PagePrinterTest, OneSheetOfA4WithTheHeaderAndThePageTexts) {
  const fs::path pdf = dir / "page.pdf";
  ASSERT_TRUE(QtPagePrinter::printToPdf(job(PrintColours::AsOnScreen), QString::fromStdString(pdf.string())));
  int status = -1;
  const std::string info = run("pdfinfo '" + pdf.string() + "'", &status);
  ASSERT_EQ(status, 0) << "pdfinfo (poppler-utils) must be installed\n" << info;
  EXPECT_TRUE(std::regex_search(info, std::regex("Pages:\\s+1\n"))) << info;
  // A page wider than tall goes on landscape A4: 297 x 210 mm.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(info, m, std::regex("Page size:\\s+([0-9.]+) x ([0-9.]+) pts"))) << info;
  EXPECT_NEAR(std::stod(m[1]), 841.89, 1.0);
  EXPECT_NEAR(std::stod(m[2]), 595.28, 1.0);
  const std::string text = run("pdftotext '" + pdf.string() + "' -");
  EXPECT_NE(text.find("螺纹2612 日线"), std::string::npos) << text;
  EXPECT_NE(text.find("2026-12-13 14:05:09"), std::string::npos) << text;
  EXPECT_NE(text.find("PRINTTEST"), std::string::npos) << text;

  // A tall page turns the paper upright.
  page.setClientRect(Rect{0, 0, 400, 700});
  ASSERT_TRUE(QtPagePrinter::printToPdf(job(PrintColours::AsOnScreen), QString::fromStdString(pdf.string())));
  const std::string upright = run("pdfinfo '" + pdf.string() + "'");
  ASSERT_TRUE(std::regex_search(upright, m, std::regex("Page size:\\s+([0-9.]+) x ([0-9.]+) pts"))) << upright;
  EXPECT_NEAR(std::stod(m[1]), 595.28, 1.0);
  EXPECT_NEAR(std::stod(m[2]), 841.89, 1.0);
}

TEST_F(PagePrinterTest, ScreenColoursKeepTheDarkPageWithItsRedAndGreenLines) {
  const QImage sheet = printAndRender(job(PrintColours::AsOnScreen), "screen");
  ASSERT_FALSE(sheet.isNull());
  // 50 dpi landscape A4.
  EXPECT_NEAR(sheet.width(), 585, 3);
  EXPECT_NEAR(sheet.height(), 413, 3);
  const Counts c = count(sheet, pageArea(sheet));
  EXPECT_GT(c.dark, c.total / 2);
  EXPECT_GT(c.red, 100);
  EXPECT_GT(c.green, 100);
  // The header row above the page is on white paper with black text.
  const double mm = sheet.width() / 297.0;
  const Counts header =
      count(sheet, QRect(QPoint(static_cast<int>(12 * mm), static_cast<int>(10 * mm)),
                         QPoint(sheet.width() - static_cast<int>(12 * mm), static_cast<int>(14 * mm))));
  EXPECT_GT(header.ink, 20);
  EXPECT_LT(header.ink, header.total / 3);
}

TEST_F(PagePrinterTest, BlackOnWhiteLeavesNoDarkBackgroundAndKeepsRisesAndFallsApart) {
  const QImage sheet = printAndRender(job(PrintColours::BlackOnWhite), "paper");
  ASSERT_FALSE(sheet.isNull());
  const Counts c = count(sheet, pageArea(sheet));
  EXPECT_LT(c.dark, c.total / 50) << c.dark << " of " << c.total;
  EXPECT_GT(c.red, 100);
  EXPECT_GT(c.green, 100);
  // The text is still there, dark on white.
  const Counts title = count(sheet, QRect(QPoint(40, 60), QPoint(200, 75)));
  EXPECT_GT(title.dark + title.red + title.green, 0);
}

TEST_F(PagePrinterTest, OnAScaledSurfaceOnePixelPensDrawUnitWideLinesWithoutTheEndPoint) {
  QImage image(120, 120, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    painter.scale(4, 4);
    QtCanvas canvas(painter, Rect{0, 0, 28, 28});
    canvas.line(Point{0, 5}, Point{10, 5}, Pen{rgb(0, 0, 0), 1, PenStyle::Solid});
    canvas.line(Point{20, 0}, Point{20, 10}, Pen{rgb(0, 0, 0), 1, PenStyle::Solid});
    // Outside the surface nothing is drawn.
    canvas.fillRect(Rect{25, 25, 60, 60}, rgb(0, 0, 255));
  }
  auto black = [&](int x, int y) { return image.pixelColor(x, y) == QColor(0, 0, 0); };
  // Page pixels 0..9 of row 5: device x 0..39, y 20..23, solid; the end point's pixel is left out.
  for (int y = 20; y < 24; ++y) {
    for (int x = 0; x < 40; ++x) ASSERT_TRUE(black(x, y)) << x << "," << y;
    EXPECT_FALSE(black(40, y));
    EXPECT_FALSE(black(41, y));
  }
  EXPECT_FALSE(black(10, 19));
  EXPECT_FALSE(black(10, 24));
  for (int y = 0; y < 40; ++y)
    for (int x = 80; x < 84; ++x) ASSERT_TRUE(black(x, y)) << x << "," << y;
  EXPECT_FALSE(black(81, 40));
  EXPECT_EQ(image.pixelColor(110, 110), QColor(0, 0, 255));
  EXPECT_EQ(image.pixelColor(119, 119), QColor(255, 255, 255));
}

TEST_F(PagePrinterTest, TheColourMapChangesEveryColourPainted) {
  QImage image(40, 20, QImage::Format_RGB32);
  image.fill(Qt::gray);
  {
    QtCanvas canvas(image);
    const PrintPalette palette(PrintColours::BlackOnWhite, {rgb(0, 0, 0)});
    canvas.setColourMap([palette](Colour c) { return palette.map(c); });
    canvas.fillRect(Rect{0, 0, 20, 20}, rgb(0, 0, 0));
    canvas.line(Point{20, 10}, Point{40, 10}, Pen{rgb(255, 255, 255), 1, PenStyle::Solid});
  }
  EXPECT_EQ(image.pixelColor(5, 5), QColor(255, 255, 255));
  EXPECT_EQ(image.pixelColor(30, 10), QColor(0, 0, 0));
}

TEST_F(PagePrinterTest, ThePreviewDrawsThePageIntoItsSheet) {
  QtPagePrinter printer;
  bool shown = false;
  // The preview is modal: it is looked at and closed from inside its own loop.
  QTimer::singleShot(0, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    shown = modal != nullptr && modal->windowTitle() == QString::fromUtf8("打印预览");
    if (modal) modal->close();
  });
  printer.preview(job(PrintColours::BlackOnWhite));
  EXPECT_TRUE(shown);
  EXPECT_GE(page.draws, 1);
}

TEST(PrintMenu, CtrlPRunsPrintFromTheSystemMenu) {
  ensureApplication();
  const fs::path home = fs::temp_directory_path() / ("qz_printmenu_" + std::to_string(::getpid()));
  fs::remove_all(home);
  fs::create_directories(home);
  ManualClock clock{1765584000};
  MessageLoop loop{clock};
  ScriptedHost host;
  {
    CMainFrame frame(loop, host, home);
    PagePrinting printing(frame, nullptr);
    frame.addComponent(&printing);
    ASSERT_TRUE(frame.create());
    MainWindow window(frame);
    QAction* print = nullptr;
    for (QAction* a : window.findChildren<QAction*>())
      if (a->shortcut() == QKeySequence(QString("Ctrl+P"))) print = a;
    ASSERT_NE(print, nullptr);
    EXPECT_EQ(print->text(), QString::fromUtf8("打印(&P)..."));
    frame.close();
  }
  fs::remove_all(home);
}

TEST(PagePicture, HasThePanesSizeAndThePixelsTheScreenShows) {
  ensureApplication();
  CSysControl::instance().loadInitColours(fs::path(QZ_SOURCE_DIR) / "data/InitColor.cfg");
  CSysControl::instance().loadColourFile(ProfileFile{});
  const fs::path home = fs::temp_directory_path() / ("qz_picture_" + std::to_string(::getpid()));
  fs::remove_all(home);
  fs::create_directories(home);
  ManualClock clock{1765584000};
  MessageLoop loop{clock};
  ScriptedHost host;
  {
    CMainFrame frame(loop, host, home);
    ASSERT_TRUE(frame.create());
    PageWidget widget(frame);
    widget.resize(900, 500);
    frame.setPageRect(Rect{0, 0, 900, 500});
    // The page in the second pane, so its client area does not start at the origin.
    frame.addPane();
    CView* page = frame.openPage(std::make_unique<SamplePage>(loop));
    ASSERT_NE(page, nullptr);
    const Rect r = page->clientRect();
    ASSERT_GT(r.left, 0);
    const QImage screen = widget.renderPage();

    const std::string file = (home / "page.png").string();
    QtPagePrinter printer;
    ASSERT_TRUE(printer.savePicture(*page, file));
    const QImage picture(QString::fromStdString(file));
    ASSERT_EQ(picture.width(), r.width());
    ASSERT_EQ(picture.height(), r.height());
    // The active pane's frame lies over the page's border pixels on the screen.
    int64_t differ = 0;
    for (int y = 1; y + 1 < r.height(); ++y)
      for (int x = 1; x + 1 < r.width(); ++x)
        differ += picture.pixel(x, y) != screen.pixel(r.left + x, r.top + y);
    EXPECT_EQ(differ, 0);
    // And it is the page: its red candles are in it.
    EXPECT_GT(count(picture, picture.rect()).red, 500);
    // A folder that does not exist cannot take the file.
    EXPECT_FALSE(printer.savePicture(*page, (home / "no" / "such" / "dir.png").string()));
  }
  fs::remove_all(home);
}

}  // namespace
}  // namespace qz
