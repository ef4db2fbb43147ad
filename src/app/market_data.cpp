/*
 * Builds the frame's market data from two code tables, an index bar, a quote store and a start-up
 * processor, and wires them both ways. The constructor loads the index-bar settings, names the
 * futures variety file, installs the start-up listener that refreshes the index bar and the code
 * list as data arrives, and routes every push packet from the session into the store. The store
 * answers through the QuoteStoreHost methods, which forward requests to the session and fan
 * results out to the status panes, the notice board, every open page and the frame. Big-order type
 * commands are handled here too.
 */
#include "app/market_data.h"

#include "app/app_constants.h"
#include "app/main_frame.h"
#include "platform/profile_file.h"

namespace qz {

// m_store takes references to m_tables and m_indexBar, so those two must stay declared before
// m_store in the class, or the store would receive unconstructed members.
MarketData::MarketData(CMainFrame& frame, QuoteSession& session)
    : m_frame(frame),
      m_session(session),
      m_store(m_tables, m_indexBar, *this),
      m_processor(session, frame.home(), &m_tables) {
  ProfileFile cfg;
  // The index bar loads its settings only when the main settings file can be read; otherwise it
  // keeps its own defaults.
  if (cfg.load(frame.home() / kMainSettingsName)) m_indexBar.load(cfg);
  m_tables.futures().setFutVarityFile(frame.home() / kFutVarityFileName);

  StartupListener listener;
  // Securities data resolves the index bar's slots against the new tables before the panes are
  // redrawn and before the code list's problems are reported.
  listener.securitiesReady = [this](SecuritiesTable::Result) {
    m_indexBar.resolve(m_tables, false);
    showIndexBar();
    showCodeListProblems();
  };
  listener.futuresReady = [this](FuturesTable::Result, bool first) {
    // The first futures data subscribes (a later one re-sends it through notification 2) and
    // completes the code list with the menu and formula rows.
    if (first) {
      m_store.Subscribe(1);
      m_tables.codeList().setCommandRows(m_frame.codeListCommandRows());
    } else {
      // Later futures data re-resolves the index bar with the second argument true.
      m_indexBar.resolve(m_tables, true);
    }
    showIndexBar();
    showCodeListProblems();
  };
  listener.futuresRecordsUpdated = [this] {
    m_indexBar.followReplacedRecords(m_tables);
    showIndexBar();
  };
  // The message box comes first and the exit command only after it returns, so the user sees the
  // text before the application closes.
  listener.fatal = [this](const std::string& text) {
    m_frame.host().messageBox(text, m_frame.caption(), MessageBoxButtons::Ok, MessageBoxIcon::Error);
    m_frame.onCommand(kCmdAppExit);
  };
  m_processor.setListener(std::move(listener));
  // Each push packet goes straight to the store; the store reports back through pushApplied.
  m_session.sinks().push = [this](const std::string& packet) { m_store.OnPush(packet); };
}

bool MarketData::onCommand(uint32_t command) {
  // The range is inclusive and the type is the offset from the first command, e.g. 35312 gives
  // type 2.
  if (command < kCmdBigOrderTypeFirst || command > kCmdBigOrderTypeLast) return false;
  m_store.SetBigOrderType(static_cast<int>(command - kCmdBigOrderTypeFirst));
  return true;
}

std::optional<CommandState> MarketData::commandState(uint32_t command) const {
  if (command < kCmdBigOrderTypeFirst || command > kCmdBigOrderTypeLast) return std::nullopt;
  // Every command in the range is enabled; only the one whose offset equals the store's current
  // type is checked.
  return CommandState{true, static_cast<int>(command - kCmdBigOrderTypeFirst) == m_store.bigOrderType()};
}

void MarketData::dumpState(std::vector<std::string>& lines) const {
  lines.push_back("market securities " + std::to_string(m_tables.securities().size()) + " futures " +
                  std::to_string(m_tables.futures().size()) + " generation " + std::to_string(m_store.generation()));
}

bool MarketData::sendRequest(std::string packet) { return m_session.sendRequest(std::move(packet), kNoWindow); }
bool MarketData::sendRaw(std::string packet) { return m_session.sendRaw(packet); }
uint16_t MarketData::nextSerial() { return m_session.nextSerial(); }

// The index bar is redrawn first, then every page gets kMsgQuotePushed, then the frame runs its
// quote-checking components.
void MarketData::pushApplied() {
  showIndexBar();
  sendToPages(kMsgQuotePushed);
  m_frame.quotePushed();
}

void MarketData::indexBarChanged() { showIndexBar(); }
void MarketData::bigOrderTypeChanged() { sendToPages(kMsgBigOrderTypeChanged); }
void MarketData::watchListFull() { m_frame.notices().show(kWatchListFullText); }

void MarketData::showIndexBar() {
  // Slot i is shown in status pane kPaneIndexFirst + i.
  for (int i = 0; i < IndexBar::kSlots; ++i) m_frame.setStatusText(kPaneIndexFirst + i, m_indexBar.paneText(i, m_tables));
}

void MarketData::showCodeListProblems() {
  // Each problem text becomes a separate notice.
  for (const std::string& text : m_tables.codeList().takeProblems()) m_frame.notices().show(text);
}

void MarketData::sendToPages(uint32_t message) {
  m_frame.document().forEachPage([&](CView& page) { m_frame.loop().send(page.handle(), Message(message, 0, 0)); });
}

}  // namespace qz
