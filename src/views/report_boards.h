#pragma once
// The quote boards of the main frame: reads the column catalogue (TblCol.cfg) and the header
// sets, makes the board pages (type 114) the navigation opens, opens the futures main-contract
// board as the start screen once the first futures tables are in, offers boards per futures
// exchange and for the two securities exchanges in the "报价" menu, and has every board ask
// again after a reconnect.
//
// A board request names its list (BoardListBuilder): parameter 0x8400 with the block number of a
// quote-menu item at offset 9, 0x8100 with a securities category at offset 8, 0x8500 with one
// instrument. The built-in boards put their letter at offset 8 ('A' main contracts, 'J' a futures
// exchange, 'b' a securities market byte) and kBuiltinListBlock + market as the block number.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "app/frame_component.h"
#include "platform/profile_file.h"
#include "views/board_list.h"
#include "views/column_catalogue.h"
#include "views/report_page_view.h"

namespace qz {

class CMainFrame;
class CompoundFieldCalculator;
class CompoundFieldFile;
class QuoteConnection;
class QuoteMenus;
class TradingTimes;

// Board commands of the "报价" menu.
constexpr uint32_t kCmdBoardMainContracts = 36100;
constexpr uint32_t kCmdBoardFuturesFirst = 36101;  // + exchange: '0', '1', '2', '3', '5'
constexpr uint32_t kCmdBoardFuturesLast = 36105;
constexpr uint32_t kCmdBoardShanghaiA = 36110;
constexpr uint32_t kCmdBoardShenzhenA = 36111;
constexpr uint32_t kCmdBoardShanghaiIndex = 36112;
constexpr uint32_t kCmdBoardShenzhenIndex = 36113;
constexpr uint32_t kCmdOptionT = 36120;  // "期权报价类T排列": options in call/put pairs ("Opt_T")

// The built-in boards name their list by letter at offset 8 and this base plus the market as the
// block number, above every block number a quote menu can have.
constexpr uint32_t kBuiltinListBlock = 0x7F000000;
inline constexpr const char* kOptionTKey = "Opt_T";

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
  const HeaderSets& headerSets() const { return m_headerSets; }
  bool loaded() const { return m_loaded; }
  // The header-set dialog of the front end (none: the header-set commands are disabled).
  void setHeaderSetDialog(std::function<bool(HeaderSetEditor&)> dialog) { m_headerSetDialog = std::move(dialog); }
  // The quote menus whose items name the lists (none: only the built-in boards open).
  void setQuoteMenus(QuoteMenus* menus) { m_menus = menus; }
  // Who keeps a user-block board's file when its rows change.
  void setUserBlockEdited(std::function<void(const BoardList&)> edited) { m_userBlockEdited = std::move(edited); }
  // The night-trading varieties of list kind "N".
  void setTradingTimes(const TradingTimes* times) { m_tradingTimes = times; }
  // The compound-field associations and their calculator (none: boards show no compound fields).
  void setCompoundFields(CompoundFieldFile* file, CompoundFieldCalculator* calculator) {
    m_compoundFields = file;
    m_compoundCalculator = calculator;
  }
  bool optionT() const { return m_mainSettings.getInt("Setup", kOptionTKey, 0) != 0; }
  // Who else handles the commands of the boards' popup menus (user blocks, charts, alerts...);
  // unset, the frame answers (an entry is enabled when a page, component or the frame acts on it).
  void setCommandAvailable(std::function<bool(uint32_t)> available) { m_commandAvailable = std::move(available); }
  // The arbitrage contracts A (false) and B (true) chosen on a board.
  const std::optional<CodeRef>& arbitrageContract(bool contractB) const { return contractB ? m_contractB : m_contractA; }

 private:
  BoardServices services();
  std::unique_ptr<CBasePageView> makeBoard(const PageRequest& request);
  // The deal list, price-level and per-minute pages (97, 98, 48, 49).
  std::unique_ptr<CBasePageView> makeDealTable(const PageRequest& request);

  CMainFrame& m_frame;
  QuoteConnection& m_quote;
  QuoteMenus* m_menus = nullptr;
  const TradingTimes* m_tradingTimes = nullptr;
  CompoundFieldFile* m_compoundFields = nullptr;
  CompoundFieldCalculator* m_compoundCalculator = nullptr;
  ColumnCatalogue m_catalogue;
  HeaderSets m_headerSets;
  ProfileFile m_mainSettings;
  ProfileFile m_blockSettings;
  std::function<bool(HeaderSetEditor&)> m_headerSetDialog;
  std::function<bool(uint32_t)> m_commandAvailable;
  std::function<void(const BoardList&)> m_userBlockEdited;
  std::optional<CodeRef> m_contractA, m_contractB;
  bool m_loaded = false;
};

}  // namespace qz
