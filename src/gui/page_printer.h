#pragma once
// Printing of pages through Qt's print support. A sheet carries a header line (the page's title,
// instrument and time) and a rule under it, then the page itself: it draws through QtCanvas
// straight onto the printer, scaled to fit the paper inside the margins at the printer's own
// resolution (so text and lines stay sharp), in the job's print palette. The default paper is A4
// with 10 mm margins, turned to landscape for pages wider than they are tall.
#include <QPrinter>
#include <QString>
#include <QWidget>

#include "app/page_printing.h"

namespace qz {

class QtPagePrinter : public PagePrinter {
 public:
  QtPagePrinter() = default;
  void setParentWindow(QWidget* parent) { m_parent = parent; }

  bool print(const PagePrintJob& job) override;
  void preview(const PagePrintJob& job) override;
  bool savePicture(CView& page, const std::string& file) override;

  // The job as a one-sheet PDF on the default paper, without dialogs (the script's print-pdf).
  static bool printToPdf(const PagePrintJob& job, const QString& file);
  // The paper, orientation and margins a job starts with.
  static void setUpPrinter(QPrinter& printer, const PagePrintJob& job);
  // Paints one sheet of the job on an open printer; false when the painter cannot start.
  static bool printSheet(QPrinter& printer, const PagePrintJob& job);
  // The page as on screen: an image of its client area, drawn as the page widget draws it.
  static QImage pagePicture(CView& page);

 private:
  QWidget* m_parent = nullptr;
};

}  // namespace qz
