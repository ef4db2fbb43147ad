// A chart's live quote repaints only what it marks as changed, over the image of the paint before:
// the result must be the picture a full repaint gives, pixel for pixel.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <filesystem>
#include <unistd.h>

#include "app/sys_control.h"
#include "chartview/chart_layout.h"
#include "chartview/draw_kline.h"
#include "chartview/indicator_factory.h"
#include "former/former_store.h"
#include "gui/qt_canvas.h"
#include "platform/china_time.h"
#include "platform/file_util.h"
#include "platform/profile_file.h"

namespace qz {
namespace {

namespace fs = std::filesystem;

// Each test gets a 900 by 600 chart with four indicator panes and 400 daily bars, built over a
// store in its own temporary folder, with the chart already holding the bars.
class ChartRepaint : public ::testing::Test {
 protected:
  void SetUp() override {
    // QApplication keeps the argc and argv it is given, so both are static and outlive it; it is
    // made only once per process.
    static int argc = 1;
    static char name[] = "qz_gui_tests";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr) new QApplication(argc, argv);
    // The process id in the folder name keeps concurrent runs apart, and removing it first clears
    // what an earlier run left behind.
    folder = fs::temp_directory_path() / ("qz_gui_repaint_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    // The folder is first made an empty store, then opened by the store the fixture keeps.
    ASSERT_TRUE(FormerStore(folder).createEmpty());
    store = std::make_unique<FormerStore>(folder);
    const auto text = readWholeFile(fs::path(QZ_SOURCE_DIR) / "data/former/sysformer.txt");
    ASSERT_TRUE(text);
    store->importText(*text);
    // Every entry imported from the text is counted as a system one.
    store->setSystemCount(static_cast<int>(store->count()));
    colours.loadInitColours(fs::path(QZ_SOURCE_DIR) / "data/InitColor.cfg");
    colours.loadColourFile(ProfileFile{});
    factory = std::make_unique<IndicatorFactory>(store.get(), colours);
    chart = std::make_unique<CDrawKLine>(*factory, colours);
    // Bar prices are integers that the chart divides by 100.
    chart->data().priceDivisor = 100;
    chart->setRect(Rect{0, 0, 900, 600});
    ChartLayout layout;
    layout.heights = ChartLayout::defaultHeights(4);
    const char* names[] = {"MA", "VOL", "MACD", "KDJ"};
    // Indicator i goes to pane i, one indicator per pane.
    for (int i = 0; i < 4; ++i) layout.indicators.push_back(LayoutIndicator{names[i], i, true, false, {}, {}});
    chart->applyLayout(layout);
    // A fixed seed makes the bars the same on every run.
    uint32_t seed = 99;
    int price = 300000;
    const int64_t first = fromChinaTime(2001, 1, 1);
    for (int i = 0; i < 400; ++i) {
      seed = seed * 1664525u + 1013904223u;
      const int open = price;
      // The top 12 bits give 0 to 4095; modulo 2001 and minus 1000 they become a step from -1000
      // to 1000, and the price never falls below 1000.
      price = std::max(1000, price + static_cast<int>(seed >> 20) % 2001 - 1000);
      // Bars are one day apart. High and low lie 1500 outside the body, and volume is 1000 to
      // 9999.
      bars.push_back(KLineBar{static_cast<int32_t>(first + static_cast<int64_t>(i) * 86400), open,
                              std::max(open, price) + 1500, std::min(open, price) - 1500, price,
                              static_cast<int32_t>(1000 + (seed >> 8) % 9000), 0});
    }
    chart->setBars(bars, 0);
  }
  // The chart refers to the factory and the factory to the store, so they are freed in that order
  // before the folder goes.
  void TearDown() override {
    chart.reset();
    factory.reset();
    store.reset();
    fs::remove_all(folder);
  }

  // The reference picture is a complete paint on black.
  QImage full() const {
    QImage image(900, 600, QImage::Format_RGB32);
    image.fill(Qt::black);
    QtCanvas canvas(image);
    chart->draw(canvas, Rect{0, 0, 900, 600});
    return image;
  }
  // As the page widget does: each marked area cleared and drawn again through its clip.
  void repaintChanged(QImage& image) const {
    QtCanvas canvas(image);
    for (const Rect& area : chart->changedAreas()) {
      // The saver drops each area's clip, so the next area is not clipped to the one before.
      CanvasStateSaver saver(canvas);
      canvas.pushClip(area);
      // Black matches the background of full(), so pixels the chart leaves alone agree.
      canvas.fillRect(area, rgb(0, 0, 0));
      chart->draw(canvas, area);
    }
  }
  // Overlapping areas are counted once each, so the sum can exceed the pixels actually covered.
  int64_t changedPixels() const {
    int64_t sum = 0;
    for (const Rect& r : chart->changedAreas()) sum += static_cast<int64_t>(r.width()) * r.height();
    return sum;
  }

  fs::path folder;
  CSysControl colours;
  std::unique_ptr<FormerStore> store;
  std::unique_ptr<IndicatorFactory> factory;
  std::unique_ptr<CDrawKLine> chart;
  std::vector<KLineBar> bars;
};

TEST_F(ChartRepaint, ALiveQuoteRepaintsItsPartsAsAFullRepaintWould) {
  // The picture starts as a full paint, as a widget shows it before any quote arrives.
  QImage shown = full();
  int partial = 0;
  // Small moves inside the bar keep most scales; a big one moves the price and volume scales.
  const int moves[] = {3, -3, 2, -2, 400000, -400000, 1, -1};
  for (const int move : moves) {
    // High and low are widened to keep the close inside the bar. Volume grows too, so its pane
    // changes on every move.
    KLineBar& last = bars.back();
    last.close += move;
    last.high = std::max(last.high, last.close);
    last.low = std::min(last.low, last.close);
    last.volume += 5;
    chart->setBars(bars, static_cast<int>(bars.size()) - 1);
    ASSERT_FALSE(chart->changedAreas().empty());
    // Under half the chart means fewer than 270000 changed pixels.
    if (changedPixels() < 900 * 600 / 2) ++partial;
    repaintChanged(shown);
    const QImage expected = full();
    ASSERT_EQ(shown.size(), expected.size());
    bool same = true;
    // The loops stop at the first differing pixel and report the marked areas and pane rectangles,
    // so the cause can be found.
    for (int y = 0; y < expected.height() && same; ++y)
      for (int x = 0; x < expected.width() && same; ++x)
        if (shown.pixel(x, y) != expected.pixel(x, y)) {
          std::string areas;
          for (const Rect& r : chart->changedAreas())
            areas += " [" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
                     std::to_string(r.bottom) + "]";
          for (int p = 0; p < chart->paneCount(); ++p) {
            const Rect& r = chart->pane(p).rect();
            areas += " pane" + std::to_string(p) + "[" + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
                     std::to_string(r.right) + "," + std::to_string(r.bottom) + "]";
          }
          ADD_FAILURE() << "move " << move << ": pixel " << x << "," << y << " differs from a full repaint;" << areas;
          same = false;
        }
    // Starting the next move from the full paint keeps one mismatch from spreading to the moves
    // after it.
    shown = expected;
  }
  // At least 4 of the 8 moves must stay under half the chart.
  EXPECT_GE(partial, 4) << "small moves repaint a small part";
}

// A bar one day later is new, not a change to the last one, so the whole chart rectangle must be
// the only changed area.
TEST_F(ChartRepaint, ANewBarRepaintsTheWholeChart) {
  KLineBar next = bars.back();
  next.time += 86400;
  bars.push_back(next);
  chart->setBars(bars, static_cast<int>(bars.size()) - 1);
  EXPECT_EQ(chart->changedAreas(), std::vector<Rect>{chart->rect()});
}

}  // namespace
}  // namespace qz
