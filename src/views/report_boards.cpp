/*
 * Registers the quote-board and deal-table page makers with the frame's page factory once the
 * column file and settings load, and turns menu commands and notifications into board navigation.
 * A board request carries a list letter in target[0] and a block number in target[1..4], least
 * significant byte first. boardRequest writes that layout and listOf reads it back, either picking
 * a built-in list by letter or handing the request to BoardListBuilder. makeBoard joins that list
 * with services(), a bundle of callbacks and pointers into this object, so every board depends on
 * this object outliving it. onLoad must succeed before any board opens, because m_loaded gates
 * both makeBoard and openBoard.
 */
#include "views/report_boards.h"


#include "app/app_constants.h"
#include "app/main_frame.h"
#include "app/page_types.h"
#include "app/market_data.h"
#include "app/quote_connection.h"
#include "app/quote_menus.h"
#include "chart/trading_times.h"
#include "views/list_builder.h"
#include "platform/diag_log.h"
#include "platform/gbk_text.h"
#include "platform/host_services.h"
#include "views/deal_table_page_view.h"

namespace qz {

namespace {

// The position of each byte here is its command's offset from kCmdBoardFuturesFirst, and the byte
// itself is the market given to the 'J' list. kFuturesExchangeNames must keep the same order,
// since the menu pairs the two arrays by index.
constexpr uint8_t kFuturesExchanges[] = {'0', '1', '2', '3', '5'};
constexpr const char* kFuturesExchangeNames[] = {"上期所", "大商所", "郑商所", "上期能源", "中金所"};

}  // namespace

ReportBoards::ReportBoards(CMainFrame& frame, QuoteConnection& quote) : m_frame(frame), m_quote(quote) {}

void ReportBoards::onLoad(CMainFrame& frame) {
  ProfileFile columns;
  std::string error;
  // Failing to read the column file and the catalogue rejecting it lead to the same result. The
  // error is logged, the user gets an error box, and the exit command runs. m_loaded stays false
  // and no page type is registered, so no board can be made.
  if (!columns.load(frame.home() / kColumnFileName) || !m_catalogue.load(columns, &error)) {
    diagLog().write(std::string("Qz Error: ") + kColumnFileName + " " + error);
    frame.host().messageBox(kCatalogueOrderError, frame.caption(), MessageBoxButtons::Ok, MessageBoxIcon::Error);
    frame.onCommand(kCmdAppExit);
    return;
  }
  m_mainSettings.load(frame.home() / kMainSettingsName);
  m_blockSettings.load(frame.home() / kBlockSettingsName);
  // The header sets are loaded against the catalogue's size, so this step must follow a successful
  // catalogue load.
  m_headerSets.load(m_mainSettings, m_catalogue.size());
  m_loaded = true;
  // The makers capture this, so the factory may only call them while this object lives.
  // Registration happens only on a successful load.
  frame.pageFactory().add(page_type::kBoard, [this](const PageRequest& request) { return makeBoard(request); });
  for (uint16_t type : {page_type::kDeals, page_type::kPriceLevels, page_type::kIndexDeals, page_type::kIndexPrices})
    frame.pageFactory().add(type, [this](const PageRequest& request) { return makeDealTable(request); });
}

std::unique_ptr<CBasePageView> ReportBoards::makeDealTable(const PageRequest& request) {
  MarketData* market = m_quote.market();
  // Without market data no deal-table page is made, and the factory gets null.
  if (!market) return nullptr;
  DealTableServices s;
  s.tables = &market->tables();
  // When no session is open the request reports false and is dropped, not queued.
  s.sendRequest = [this](std::string packet, WindowHandle page) {
    QuoteSession* session = m_quote.session();
    return session && session->sendRequest(std::move(packet), page);
  };
  // Serial 0 is handed out while there is no session.
  s.nextSerial = [this] { return m_quote.session() ? m_quote.session()->nextSerial() : uint16_t{0}; };
  return std::make_unique<CDealTablePageView>(m_frame.loop(), request, m_frame.pageEnvironment(), std::move(s));
}

void ReportBoards::contributeMenus(MenuBarModel& menus) {
  auto& quote = menus.menu("报价(&Q)", "帮助(&H)").children;
  quote.push_back(MenuEntry::item("期货主力合约", kCmdBoardMainContracts));
  quote.push_back(MenuEntry::separatorEntry());
  // The loop index is both the name index and the command offset. For example, i = 2 gives
  // kCmdBoardFuturesFirst + 2 with the third name.
  for (size_t i = 0; i < std::size(kFuturesExchanges); ++i)
    quote.push_back(MenuEntry::item(kFuturesExchangeNames[i], kCmdBoardFuturesFirst + static_cast<uint32_t>(i)));
  quote.push_back(MenuEntry::separatorEntry());
  quote.push_back(MenuEntry::item("上海A股", kCmdBoardShanghaiA));
  quote.push_back(MenuEntry::item("深圳A股", kCmdBoardShenzhenA));
  quote.push_back(MenuEntry::item("上海指数", kCmdBoardShanghaiIndex));
  quote.push_back(MenuEntry::item("深圳指数", kCmdBoardShenzhenIndex));
  quote.push_back(MenuEntry::separatorEntry());
  quote.push_back(MenuEntry::item("期权报价类T排列", kCmdOptionT, true));
}

// Builds the bundle each board receives. The catalogue, header-set and settings pointers point
// into this object. It reads market->tables() directly, so it is only reached from makeBoard after
// listOf has found market data.
BoardServices ReportBoards::services() {
  BoardServices s;
  MarketData* market = m_quote.market();
  s.tables = &market->tables();
  s.catalogue = &m_catalogue;
  s.headerSets = &m_headerSets;
  s.mainSettings = &m_mainSettings;
  s.sendRequest = [this](std::string packet, WindowHandle page) {
    QuoteSession* session = m_quote.session();
    return session && session->sendRequest(std::move(packet), page);
  };
  s.nextSerial = [this] { return m_quote.session() ? m_quote.session()->nextSerial() : uint16_t{0}; };
  s.now = [this] { return m_frame.now(); };
  s.notice = [this](const std::string& text) { m_frame.notices().show(text); };
  // Captures the market pointer itself rather than this, so it reads the big-order type from the
  // same market the board was built for.
  s.bigOrderType = [market] { return market->store().bigOrderType(); };
  s.headerSetDialog = m_headerSetDialog;
  // A callback set through setCommandAvailable replaces the frame's own answer entirely.
  s.commandAvailable = m_commandAvailable ? m_commandAvailable
                                          : std::function<bool(uint32_t)>([this](uint32_t command) {
                                              return m_frame.commandAvailable(command);
                                            });
  s.takePickedInstrument = [this] { return m_frame.takePickedInstrument(); };
  s.userBlockEdited = m_userBlockEdited;
  // Once quote menus are attached, their block attributes are used instead of the block file this
  // object loaded.
  s.blockSettings = m_menus ? &m_menus->blockAttributes() : &m_blockSettings;
  s.frameCommand = [this](uint32_t command) { return m_frame.onCommand(command); };
  s.compoundFields = m_compoundFields;
  s.compoundCalculator = m_compoundCalculator;
  // Stores the row as contract A or B, where arbitrageContract() can read it later, and shows its
  // code in the message pane.
  s.arbitrageContract = [this](bool contractB, const CodeRef& ref) {
    (contractB ? m_contractB : m_contractA) = ref;
    m_frame.setStatusText(kPaneMessage, std::string(contractB ? "合约B: " : "合约A: ") + std::string(ref.key.codeText()));
  };
  return s;
}

PageRequest ReportBoards::boardRequest(char letter, uint8_t market) {
  PageRequest request = PageRequest::ofType(kPageTypeBoard);
  request.parameter = kListMenu;
  request.target[0] = static_cast<uint8_t>(letter);
  const uint32_t block = kBuiltinListBlock + market;
  // Example: market '1' (0x31) gives block 0x7F000031, so target[1] = 0x31, target[2] = 0,
  // target[3] = 0 and target[4] = 0x7F.
  for (int b = 0; b < 4; ++b) request.target[1 + b] = static_cast<uint8_t>(block >> (8 * b));
  return request;
}

std::optional<BoardList> ReportBoards::listOf(const PageRequest& request) {
  MarketData* market = m_quote.market();
  if (!market) return std::nullopt;
  CodeTables& tables = market->tables();
  // Only the second byte of the parameter selects the list kind. The low byte is left for the sort
  // flags the page reads.
  const uint32_t kind = request.parameter & 0xFF00;
  if (kind == kListSingleInstrument) {
    CodeRef ref = requestInstrument(request);
    const CodeEntry* e = tables.resolve(ref);
    // An instrument the tables cannot resolve yields no board.
    if (!e) return std::nullopt;
    BoardList list;
    list.rows.push_back(ref);
    list.title = instrumentName(tables, ref);
    return list;
  }
  uint32_t block = 0;
  // Rebuilds the number from target[4] down to target[1], the reverse of boardRequest. The example
  // bytes give back 0x7F000031.
  for (int i = 4; i >= 1; --i) block = (block << 8) | request.target[i];
  // Block numbers from kBuiltinListBlock to 0xFF above it are the built-in boards. The offset from
  // the base is the market byte, and an unknown letter gives no board.
  if (kind == kListMenu && block >= kBuiltinListBlock && block <= kBuiltinListBlock + 0xFF) {
    const auto byte = static_cast<uint8_t>(block - kBuiltinListBlock);
    switch (request.target[0]) {
      case 'A': return mainContractsList(tables, byte, m_frame.now());
      case 'J': return futuresMarketList(tables, byte, m_frame.now());
      case 'b': return securitiesMarketList(tables, byte);
      default: return std::nullopt;
    }
  }
  ListSources sources;
  sources.tables = &tables;
  sources.now = m_frame.now();
  sources.home = m_frame.home();
  sources.optionT = optionT();
  if (m_menus) {
    sources.blockAttributes = &m_menus->blockAttributes();
    sources.menuConfig = &m_menus->menuConfig();
    sources.blockIds = &m_menus->blockIds();
    sources.itemOfBlock = [this](uint32_t number) { return m_menus->FindItemByBlock(number); };
  }
  // For each night assignment, the internal code of its prefix followed by "000" is looked up.
  // Assignments with no such code add nothing.
  if (m_tradingTimes)
    for (const NightAssignment& n : m_tradingTimes->nightAssignments())
      if (const auto key = FuturesTable::internalCodeOf(n.market, n.prefix + "000")) sources.nightVarieties.push_back(*key);
  BoardListBuilder builder(std::move(sources));
  BoardList list = builder.BuildRows(request);
  // Each problem the builder reports is shown as a notice, and the list is still returned.
  for (const std::string& problem : builder.problems()) m_frame.notices().show(problem);
  if (kind == kListCategory && list.title.empty()) list.title = "沪深分类";
  return list;
}

std::unique_ptr<CBasePageView> ReportBoards::makeBoard(const PageRequest& request) {
  // Before onLoad succeeds no board is made. listOf must succeed before services() runs, since
  // services() relies on the market it found.
  if (!m_loaded) return nullptr;
  auto list = listOf(request);
  if (!list) return nullptr;
  return std::make_unique<CReportPageView>(m_frame.loop(), request, m_frame.pageEnvironment(), services(),
                                           std::move(*list));
}

// Returns null if nothing is loaded, there is no market, or navigation fails. It also returns null
// when the view that ends up active is not a board.
CReportPageView* ReportBoards::openBoard(char letter, uint8_t market) {
  if (!m_loaded || !m_quote.market()) return nullptr;
  if (!m_frame.navigation().Navigate(boardRequest(letter, market))) return nullptr;
  return dynamic_cast<CReportPageView*>(m_frame.activeView());
}

bool ReportBoards::onNotify(int code) {
  // The first futures data opens the main-contract board as the start screen.
  if (code == kNotifyFirstFuturesData && m_quote.market()) {
    openBoard('A', 0);
  } else if (code == kNotifyCompoundFieldsChanged) {
    m_frame.document().forEachPage([](CView& v) {
      if (auto* board = dynamic_cast<CReportPageView*>(&v)) board->compoundFieldsChanged();
    });
  } else if (code == kNotifyRequestAgain) {
    m_frame.document().forEachPage([](CView& v) {
      if (auto* board = dynamic_cast<CReportPageView*>(&v)) board->RequestAgain();
      // The deal tables ask for the day again.
      if (auto* deals = dynamic_cast<CDealTablePageView*>(&v)) deals->RequestData();
    });
  }
  // Other components may act on the same notifications.
  return false;
}

bool ReportBoards::onCommand(uint32_t command) {
  MarketData* market = m_quote.market();
  if (!market) return false;
  // Board commands report as handled even when openBoard returns null.
  if (command == kCmdBoardMainContracts) {
    openBoard('A', 0);
    return true;
  }
  if (command >= kCmdBoardFuturesFirst && command <= kCmdBoardFuturesLast) {
    // Example: command kCmdBoardFuturesFirst + 2 opens the 'J' board for market '2'.
    openBoard('J', kFuturesExchanges[command - kCmdBoardFuturesFirst]);
    return true;
  }
  if (command == kCmdOptionT) {
    // Flips the stored option-T setting and saves it at once. optionT() reads it back when later
    // lists are built and when the command state is asked.
    m_mainSettings.setInt("Setup", kOptionTKey, optionT() ? 0 : 1);
    m_mainSettings.save();
    return true;
  }
  switch (command) {
    case kCmdBoardShanghaiA: openBoard('b', 0x11); return true;
    case kCmdBoardShenzhenA: openBoard('b', 0x21); return true;
    case kCmdBoardShanghaiIndex: openBoard('b', 0x10); return true;
    case kCmdBoardShenzhenIndex: openBoard('b', 0x20); return true;
    default: return false;
  }
}

std::optional<CommandState> ReportBoards::commandState(uint32_t command) const {
  if (command == kCmdOptionT) return CommandState{m_loaded, optionT()};
  // Any number from kCmdBoardMainContracts to kCmdBoardShenzhenIndex gets a state. Commands from
  // kCmdBoardShanghaiA up need the securities table, and those below need the futures table.
  if (command >= kCmdBoardMainContracts && command <= kCmdBoardShenzhenIndex) {
    MarketData* market = m_quote.market();
    const bool ready = m_loaded && market && (command >= kCmdBoardShanghaiA ? market->tables().securities().exists()
                                                                           : market->tables().futures().exists());
    return CommandState{ready, false};
  }
  return std::nullopt;
}

}  // namespace qz
