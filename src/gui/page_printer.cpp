/*
 * Prints, previews, exports to PDF or saves as PNG a single page view. setUpPrinter fixes A4, the
 * margins and an orientation matching the page's shape. printSheet draws a one-line header with a
 * rule under it, then the page's own onDraw scaled to fit below. Printing, preview and PDF all
 * reuse these two steps, while the picture path skips the printer and draws the page at its own
 * size into an image.
 */
#include "gui/page_printer.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <algorithm>
#include <cmath>

#include "app/view.h"
#include "gui/qt_canvas.h"

namespace qz {

namespace {

// The header's type size in points, and the room it takes above the page in lines.
constexpr double kHeaderPoints = 10.0;
// The header room is 1.8 line heights: the text line, the rule at 1.25 lines, and a gap below it.
constexpr double kHeaderLines = 1.8;
constexpr double kMarginMm = 10.0;

}  // namespace

void QtPagePrinter::setUpPrinter(QPrinter& printer, const PagePrintJob& job) {
  printer.setPageSize(QPageSize(QPageSize::A4));
  const Rect page = job.page ? job.page->clientRect() : Rect{};
  // A page wider than it is tall prints landscape; a missing page gives an empty rect and
  // therefore portrait.
  printer.setPageOrientation(page.width() > page.height() ? QPageLayout::Landscape : QPageLayout::Portrait);
  printer.setPageMargins(QMarginsF(kMarginMm, kMarginMm, kMarginMm, kMarginMm), QPageLayout::Millimeter);
  printer.setDocName(QString::fromStdString(job.header));
}

bool QtPagePrinter::printSheet(QPrinter& printer, const PagePrintJob& job) {
  if (!job.page) return false;
  const Rect page = job.page->clientRect();
  // An empty page is refused before a painter opens, so no blank sheet is begun.
  if (page.isEmpty()) return false;
  QPainter painter;
  if (!painter.begin(&printer)) return false;
  // The painter's origin is the top-left of the printable area inside the margins.
  const QRect area(QPoint(0, 0), printer.pageLayout().paintRectPixels(printer.resolution()).size());
  const int dpi = printer.resolution();

  QFont headerFont = toQFont(FontSpec{"宋体", 0, kFontWeightNormal, false, false});
  // Converts points to device pixels at the printer's resolution: at 600 dpi, 10 pt is 10 × 600 /
  // 72 ≈ 83 px, and never less than 1.
  headerFont.setPixelSize(std::max(1, static_cast<int>(std::lround(kHeaderPoints * dpi / 72.0))));
  painter.setFont(headerFont);
  const QFontMetrics metrics(headerFont, &printer);
  const int lineHeight = metrics.height();
  painter.setPen(Qt::black);
  const QString header =
      metrics.elidedText(QString::fromStdString(job.header), Qt::ElideRight, area.width());
  painter.drawText(QRect(area.left(), area.top(), area.width(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter, header);
  const int ruleY = area.top() + lineHeight + lineHeight / 4;
  QPen rule(Qt::black);
  // The rule's width scales with the resolution, for example 3 px at 600 dpi, and is never under
  // 1.
  rule.setWidthF(std::max(1.0, dpi / 200.0));
  painter.setPen(rule);
  painter.drawLine(area.left(), ruleY, area.right(), ruleY);

  // The page below the header, as large as fits, its proportions kept.
  const int top = area.top() + static_cast<int>(std::lround(lineHeight * kHeaderLines));
  const QRectF room(area.left(), top, area.width(), area.bottom() + 1 - top);
  // Fits both ways and keeps the smaller factor: a 1000 × 600 page in a 4000 × 2000 room scales by
  // 3.33 to 3333 × 2000, centred with about 333 px on each side.
  const double scale = std::min(room.width() / page.width(), room.height() / page.height());
  // A scale of zero or less, when no room is left under the header, ends the painter and reports
  // failure.
  if (scale <= 0) {
    painter.end();
    return false;
  }
  painter.save();
  // Centred across the paper when the height limits it.
  painter.translate(room.left() + (room.width() - page.width() * scale) / 2, room.top());
  painter.scale(scale, scale);
  // Moves the page's own client origin to the corner, so onDraw uses its usual coordinates.
  painter.translate(-page.left, -page.top);
  {
    // The canvas is scoped so that it is gone before the painter's state is restored and the
    // painting ends.
    QtCanvas canvas(painter, page);
    // Colours pass through the job's print palette, which is copied into the lambda.
    canvas.setColourMap([palette = job.palette](Colour c) { return palette.map(c); });
    job.page->onDraw(canvas);
  }
  painter.restore();
  return painter.end();
}

bool QtPagePrinter::printToPdf(const PagePrintJob& job, const QString& file) {
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(file);
  setUpPrinter(printer, job);
  // The target folder is created first; success also needs a non-empty file on disk.
  QDir().mkpath(QFileInfo(file).absolutePath());
  return printSheet(printer, job) && QFileInfo(file).size() > 0;
}

bool QtPagePrinter::print(const PagePrintJob& job) {
  QPrinter printer(QPrinter::HighResolution);
  setUpPrinter(printer, job);
  QPrintDialog dialog(&printer, m_parent);
  dialog.setWindowTitle(QString::fromUtf8("打印"));
  if (dialog.exec() != QDialog::Accepted) return false;
  return printSheet(printer, job);
}

void QtPagePrinter::preview(const PagePrintJob& job) {
  QPrinter printer(QPrinter::HighResolution);
  setUpPrinter(printer, job);
  QPrintPreviewDialog dialog(&printer, m_parent);
  dialog.setWindowTitle(QString::fromUtf8("打印预览"));
  // paintRequested fires on every preview refresh and reuses printSheet; the reference to job
  // stays valid because exec blocks while the dialog exists.
  QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, [&job](QPrinter* target) { printSheet(*target, job); });
  dialog.exec();
}

QImage QtPagePrinter::pagePicture(CView& page) {
  const Rect r = page.clientRect();
  QImage image(std::max(0, r.width()), std::max(0, r.height()), QImage::Format_RGB32);
  // A page with zero width or height yields a null image, which savePicture reports as failure.
  if (image.isNull()) return image;
  // Black lies under any area the page leaves unpainted, and no print palette is applied on this
  // path.
  image.fill(Qt::black);
  QPainter painter(&image);
  painter.translate(-r.left, -r.top);
  {
    QtCanvas canvas(painter, r);
    page.onDraw(canvas);
  }
  painter.end();
  return image;
}

bool QtPagePrinter::savePicture(CView& page, const std::string& file) {
  const QImage image = pagePicture(page);
  return !image.isNull() && image.save(QString::fromStdString(file), "PNG");
}

}  // namespace qz
