#include "app/page_printing.h"

#include <cstdio>

#include "app/app_constants.h"
#include "app/base_page_view.h"
#include "app/main_frame.h"
#include "app/page_types.h"
#include "app/placeholder_view.h"
#include "app/sys_control.h"
#include "chart/kline_period.h"
#include "platform/china_time.h"
#include "platform/diag_log.h"
#include "platform/host_services.h"
#include "platform/profile_file.h"

namespace qz {

namespace {

const CBasePageView* pageBase(const CView& page) { return dynamic_cast<const CBasePageView*>(&page); }

// The code of the one instrument a page shows (a futures contract's exchange id when the tables
// have it); empty for lists and pages without one.
std::string instrumentCode(const CBasePageView& page, const CodeTables* tables) {
  const uint16_t type = page.pageType();
  const bool oneInstrument = isChartLike(type) || type == page_type::kDeals || type == page_type::kPriceLevels ||
                             type == page_type::kMultiContract;
  if (!oneInstrument) return {};
  const std::string described = CPlaceholderView::describeInstrument(tables, page.request());
  return described.substr(0, described.find(' '));
}

// The period a chart page shows, as its request names it ("日线", "5分钟"); empty for other pages.
std::string periodText(const CBasePageView& page) {
  const uint16_t type = page.pageType();
  if (type == page_type::kFuturesTick) return std::string(periodMenuText(KLinePeriod::Tick));
  if (type == page_type::kMinuteChart) return std::string(periodMenuText(KLinePeriod::MinuteChart));
  if (type != page_type::kKLine && type != page_type::kIndexKLine && type != page_type::kFuturesKLine) return {};
  // The K-line charts keep their period in the parameter's low byte; below 4 they show days.
  auto period = periodFromNumber(static_cast<int>(page.request().parameter & 0xFF));
  if (!period || static_cast<int>(*period) < 4) period = KLinePeriod::Day;
  // Custom minutes are titled with their count, which the page's settings hold: the menu's name
  // stands for them here.
  const std::string title = *period == KLinePeriod::CustomMinutes ? std::string() : periodTitle(*period, 0);
  return title.empty() ? std::string(periodMenuText(*period)) : title;
}

// Characters that no file name may hold on any desk's system, and white space, which breaks the
// names when they are passed on.
bool badInFileName(char c) {
  return c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' ||
         c == '|' || static_cast<unsigned char>(c) <= ' ';
}

}  // namespace

std::string printHeader(const CView& page, int64_t now, const CodeTables* tables) {
  std::string header = page.title();
  if (const CBasePageView* base = pageBase(page)) {
    const std::string code = instrumentCode(*base, tables);
    if (!code.empty() && header.find(code) == std::string::npos) header += "  " + code;
  }
  const ChinaDateTime t = toChinaTime(now);
  char when[32];
  std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  return header + "  " + when;
}

std::string pictureFileName(const CView& page, int64_t now, const CodeTables* tables) {
  std::string name;
  const CBasePageView* base = pageBase(page);
  const std::string code = base ? instrumentCode(*base, tables) : std::string();
  if (!code.empty()) {
    name = code;
    std::string what = periodText(*base);
    if (what.empty()) {
      if (const auto info = pageTypeInfo(base->pageType(), base->request().parameter)) what = info->title;
    }
    if (!what.empty()) name += "_" + what;
  } else {
    name = page.title();
  }
  std::string clean;
  for (char c : name) clean += badInFileName(c) ? '_' : c;
  if (clean.empty()) clean = "page";
  return clean + "_" + std::to_string(chinaDateNumber(now)) + ".png";
}

PagePrinting::PagePrinting(CMainFrame& frame, PagePrinter* printer) : m_frame(frame), m_printer(printer) {}

void PagePrinting::onLoad(CMainFrame& frame) {
  const ProfileFile settings(frame.home() / kMainSettingsName);
  m_colours = settings.getInt(kSetupSection, kKeyPrintBlackOnWhite, 0) != 0 ? PrintColours::BlackOnWhite
                                                                            : PrintColours::AsOnScreen;
}

void PagePrinting::contributeMenus(MenuBarModel& menus) {
  auto& system = menus.menu("系统(&S)").children;
  if (!system.empty()) system.push_back(MenuEntry::separatorEntry());
  // As the menus always wrote keys: after a tab, which the front end turns into the shortcut.
  system.push_back(MenuEntry::item("打印(&P)...\tCtrl+P", kCmdPrint));
  system.push_back(MenuEntry::item("打印预览(&V)", kCmdPrintPreview));
  system.push_back(MenuEntry::item("黑白打印", kCmdPrintBlackOnWhite, true));
  system.push_back(MenuEntry::item("保存页面为图片(&G)...", kCmdSavePicture));
}

std::optional<PagePrintJob> PagePrinting::activeJob() const {
  CView* page = m_frame.activeView();
  if (!page) return std::nullopt;
  PagePrintJob job;
  job.page = page;
  job.header = printHeader(*page, m_frame.loop().clock().unixSeconds(), m_frame.codeTables());
  job.palette = PrintPalette::of(m_colours, CSysControl::instance());
  return job;
}

bool PagePrinting::onCommand(uint32_t command) {
  switch (command) {
    case kCmdPrint:
    case kCmdPrintPreview: {
      const auto job = activeJob();
      if (!m_printer || !job) return true;
      if (command == kCmdPrint) m_printer->print(*job);
      else m_printer->preview(*job);
      return true;
    }
    case kCmdPrintBlackOnWhite: {
      m_colours = m_colours == PrintColours::BlackOnWhite ? PrintColours::AsOnScreen : PrintColours::BlackOnWhite;
      // Read again before writing: other parts of the terminal keep settings in the same file.
      ProfileFile settings(m_frame.home() / kMainSettingsName);
      settings.setInt(kSetupSection, kKeyPrintBlackOnWhite, m_colours == PrintColours::BlackOnWhite ? 1 : 0);
      if (!settings.save()) diagLog().error("cannot write " + settings.path().string());
      return true;
    }
    case kCmdSavePicture:
      savePicture();
      return true;
    default:
      return false;
  }
}

std::optional<CommandState> PagePrinting::commandState(uint32_t command) const {
  const bool canPrint = m_printer != nullptr && m_frame.activeView() != nullptr;
  switch (command) {
    case kCmdPrint:
    case kCmdPrintPreview:
    case kCmdSavePicture:
      return CommandState{canPrint, false};
    case kCmdPrintBlackOnWhite:
      return CommandState{true, m_colours == PrintColours::BlackOnWhite};
    default:
      return std::nullopt;
  }
}

void PagePrinting::savePicture() {
  CView* page = m_frame.activeView();
  if (!m_printer || !page) return;
  FileChooserRequest request;
  request.caption = "保存页面为图片";
  request.directory = m_frame.home().string();
  request.fileName = pictureFileName(*page, m_frame.loop().clock().unixSeconds(), m_frame.codeTables());
  request.filter = "PNG 图片 (*.png)";
  auto chosen = m_frame.host().chooseSaveFile(request);
  if (!chosen || chosen->empty()) return;
  std::string file = *chosen;
  if (file.size() < 4 || (file.compare(file.size() - 4, 4, ".png") != 0 && file.compare(file.size() - 4, 4, ".PNG") != 0))
    file += ".png";
  // The chooser's modal loop may have let the page go (a push, a key): print what is active now.
  page = m_frame.activeView();
  if (!page) return;
  if (!m_printer->savePicture(*page, file))
    m_frame.host().messageBox("无法保存图片文件:\n" + file, "保存页面为图片", MessageBoxButtons::Ok,
                              MessageBoxIcon::Error);
}

}  // namespace qz
