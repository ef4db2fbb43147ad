#pragma once
// The quote boards of the main frame: reads the column catalogue (TblCol.cfg) and the header
// sets, makes the board pages (type 114) the navigation opens, opens the futures main-contract
// board as the start screen once the first futures tables are in, offers boards per futures
// exchange and for the two securities exchanges in the "报价" menu, and has every board ask
// again after a reconnect.
//
// A board request names its list: parameter 0x8400 with the list letter at offset 8 ('A' main
// contracts, 'J' a futures exchange, 'b' a securities market byte) and the market as the 32-bit
// block number at offset 9; or parameter 0x8500 with one instrument.
#include <cstdint>
#include <memory>

#include "app/frame_component.h"
#include "platform/profile_file.h"
#include "views/board_list.h"
#include "views/column_catalogue.h"
#include "views/report_page_view.h"

namespace qz {

class CMainFrame;
class QuoteConnection;

// Board commands of the "报价" menu.
constexpr uint32_t kCmdBoardMainContracts = 36100;
constexpr uint32_t kCmdBoardFuturesFirst = 36101;  // + exchange: '0', '1', '2', '3', '5'
constexpr uint32_t kCmdBoardFuturesLast = 36105;
constexpr uint32_t kCmdBoardShanghaiA = 36110;
constexpr uint32_t kCmdBoardShenzhenA = 36111;
constexpr uint32_t kCmdBoardShanghaiIndex = 36112;
constexpr uint32_t kCmdBoardShenzhenIndex = 36113;

class ReportBoards : public FrameComponent {
 public:
  ReportBoards(CMainFrame& frame, QuoteConnection& quote);

  void onLoad(CMainFrame& frame) override;
  void contributeMenus(MenuBarModel& menus) override;
  bool onNotify(int code) override;
  bool onCommand(uint32_t command) override;
  std::optional<CommandState> commandState(uint32_t command) const override;

  // Opens the board of a list letter and market in the active pane through the navigation;
  // null before the catalogue is loaded.
  CReportPageView* openBoard(char letter, uint8_t market);
  // The request of such a board.
  static PageRequest boardRequest(char letter, uint8_t market);
  // The rows and title a board request names; nullopt for a list it does not know.
  std::optional<BoardList> listOf(const PageRequest& request);
  const ColumnCatalogue& catalogue() const { return m_catalogue; }

 private:
  BoardServices services();
  std::unique_ptr<CBasePageView> makeBoard(const PageRequest& request);

  CMainFrame& m_frame;
  QuoteConnection& m_quote;
  ColumnCatalogue m_catalogue;
  HeaderSets m_headerSets;
  ProfileFile m_mainSettings;
  bool m_loaded = false;
};

}  // namespace qz
