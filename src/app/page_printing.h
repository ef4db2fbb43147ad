#pragma once
// Printing, print preview and "save page as picture" of the active page. The frame's side: the
// menu entries of "系统", the header line printed above the page (its title, instrument and the
// time), the default picture name ("rb2612_日线_20261213.png"), and the choice of colours for paper
// (as on screen, or black on white), kept in qzClient.cfg. The front end does the printing
// through `PagePrinter`: the page draws through its canvas straight onto the printer.
#include <cstdint>
#include <optional>
#include <string>

#include "app/frame_component.h"
#include "app/print_palette.h"

namespace qz {

class CMainFrame;
class CodeTables;
class CView;

constexpr uint32_t kCmdPrint = 57607;              // "打印(&P)...", Ctrl+P
constexpr uint32_t kCmdPrintPreview = 57609;       // "打印预览(&V)"
constexpr uint32_t kCmdPrintBlackOnWhite = 36420;  // "黑白打印": the print palette for paper
constexpr uint32_t kCmdSavePicture = 36421;        // "保存页面为图片(&G)..."

// Key of section "Setup" of qzClient.cfg: 1 prints black on white.
inline constexpr const char* kKeyPrintBlackOnWhite = "PrintBlackWhite";

// One page to print: the page, the header line above it and the colours for paper.
struct PagePrintJob {
  CView* page = nullptr;
  std::string header;
  PrintPalette palette;
};

// What the front end does for the commands.
class PagePrinter {
 public:
  virtual ~PagePrinter() = default;
  // The print dialog, then the job on the printer chosen (its file printer writes a PDF); false
  // when cancelled or when the printer failed.
  virtual bool print(const PagePrintJob& job) = 0;
  // The print preview window of the job, from which it can be printed.
  virtual void preview(const PagePrintJob& job) = 0;
  // The page's pixels as on screen, at its size, into a PNG file; false when it cannot be written.
  virtual bool savePicture(CView& page, const std::string& file) = 0;
};

// "螺纹2612 日线  rb2612  2026-12-13 14:05:09": the page's title, the instrument's code when the
// page shows one and the title does not already name it, and the China time `now`.
// `tables` (may be null) give a futures contract's exchange id ("rb2612") for its code.
std::string printHeader(const CView& page, int64_t now, const CodeTables* tables = nullptr);
// "rb2612_日线_20261213.png": the instrument's code and the chart's period (or the kind of page)
// when the page shows one instrument, else the page's title, then the China date of `now`;
// characters no file name may hold become "_".
std::string pictureFileName(const CView& page, int64_t now, const CodeTables* tables = nullptr);

class PagePrinting : public FrameComponent {
 public:
  // `printer` may be null: the commands are then disabled.
  PagePrinting(CMainFrame& frame, PagePrinter* printer);

  PrintColours colours() const { return m_colours; }
  // The job for the active page now (the frame's clock names the time); nullopt without a page.
  std::optional<PagePrintJob> activeJob() const;

  // FrameComponent
  void onLoad(CMainFrame& frame) override;
  void contributeMenus(MenuBarModel& menus) override;
  bool onCommand(uint32_t command) override;
  std::optional<CommandState> commandState(uint32_t command) const override;

 private:
  void savePicture();

  CMainFrame& m_frame;
  PagePrinter* m_printer;
  PrintColours m_colours = PrintColours::AsOnScreen;
};

}  // namespace qz
