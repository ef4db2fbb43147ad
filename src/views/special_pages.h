#pragma once
// The frame component of the ranking pages (272), the big-order detail page (64) and the
// two-index page (47): it makes their views for the navigation, has them ask again after a
// reconnect, and holds the ranking commands of the "大盘" menu.
//
// Commands: 36270..36275 open the single ranking of the letters '@', 'A', 'B', 'C', 'H', 'I' and
// 36276 the nine rankings at once, for the category of the ranking page shown (Shanghai A shares
// otherwise).
#include <cstdint>
#include <memory>
#include <optional>

#include "app/frame_component.h"
#include "views/special_page_services.h"

namespace qz {

class CMainFrame;
class CBasePageView;
class QuoteConnection;
class ReportBoards;
struct PageRequest;

constexpr uint32_t kCmdRankingFirst = 36270;   // + letter position: "今日涨幅排名" ...
constexpr uint32_t kCmdRankingLast = 36275;
constexpr uint32_t kCmdRankingNine = 36276;    // "综合排名": the nine rankings

class SpecialPages : public FrameComponent {
 public:
  SpecialPages(CMainFrame& frame, QuoteConnection& quote, ReportBoards& boards);
  ~SpecialPages() override;

  void onLoad(CMainFrame& frame) override;
  void contributeMenus(MenuBarModel& menus) override;
  bool onNotify(int code) override;
  bool onCommand(uint32_t command) override;
  std::optional<CommandState> commandState(uint32_t command) const override;

  // The ranking request of a command, for the category `category`.
  static std::optional<PageRequest> rankingRequest(uint32_t command, uint8_t category);

 private:
  SpecialPageServices services();
  std::unique_ptr<CBasePageView> makeView(const PageRequest& request);
  std::optional<CodeRef> mainIndex(int slot) const;

  CMainFrame& m_frame;
  QuoteConnection& m_quote;
  ReportBoards& m_boards;
};

}  // namespace qz
