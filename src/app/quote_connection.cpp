/*
 * Creates the quote session and the market data at load, then routes the frame's ticks,
 * notifications, commands and transport messages to them. Each entry point declines or returns
 * early while the session is absent. In the other direction it serves the session as its host,
 * answering with the frame's window, clock, notices and status pane, and looking pages up in the
 * frame's document to deliver transport events. Commands the session does not own go on to the
 * market data.
 */
#include "app/quote_connection.h"

#include "app/app_constants.h"
#include "app/main_frame.h"
#include "app/market_data.h"
#include "quote/packets.h"

namespace qz {

QuoteConnection::QuoteConnection(CMainFrame& frame, Transport& transport, SessionUi& ui)
    : m_frame(frame), m_transport(transport), m_ui(ui) {}

QuoteConnection::~QuoteConnection() = default;

void QuoteConnection::onLoad(CMainFrame& frame) {
  // The transport is initialised with the profile path under the home directory before the session
  // that uses it is created.
  m_transport.init(frame.home() / kAppProfileName);
  m_session = std::make_unique<QuoteSession>(frame.loop(), m_transport, *this, m_ui, frame.host(), frame.appProfile(),
                                             frame.home());
  // The order matters. The market data needs the session, and the session's startup handler and
  // the frame's code tables point into the market data, so both must exist before those are set.
  m_market = std::make_unique<MarketData>(frame, *m_session);
  m_session->setStartupHandler(&m_market->startupProcessor());
  frame.setCodeTables(&m_market->tables());
  // The listener keeps the connection pane in step with later state changes; the direct call fills
  // it now.
  m_session->setStateListener([this] { showState(); });
  showState();
}

void QuoteConnection::contributeMenus(MenuBarModel& menus) {
  auto& system = menus.menu("系统(&S)").children;
  system.push_back(MenuEntry::item("连接主站[&C]", kCmdConnect));
  system.push_back(MenuEntry::item("断开连接[&D]", kCmdDisconnect));
  system.push_back(MenuEntry::separatorEntry());
  system.push_back(MenuEntry::item("１．通讯设置", kCmdCommOptions));
}

void QuoteConnection::onSecondTick(int64_t now) {
  if (m_session) m_session->onSecondTick(now);
}

bool QuoteConnection::onNotify(int code) {
  if (!m_session) return false;
  if (code == kNotifyStartupFinished) {
    // When startup finishes, a connection is started and the notification is consumed.
    m_session->connectCommand();
    return true;
  }
  // Every page re-sends its requests too, so the notification goes on to the others.
  if (code == kNotifyRequestAgain) m_market->onRequestAgain();
  return false;
}

bool QuoteConnection::onCommand(uint32_t command) {
  if (!m_session) return false;
  switch (command) {
    case kCmdConnect: m_session->connectCommand(); return true;
    case kCmdDisconnect: m_session->disconnectCommand(); return true;
    case kCmdCommOptions: m_session->commOptionsCommand(); return true;
    // Any other command is offered to the market data, which decides whether it is handled.
    default: return m_market->onCommand(command);
  }
}

std::optional<CommandState> QuoteConnection::commandState(uint32_t command) const {
  if (!m_session) return std::nullopt;
  switch (command) {
    case kCmdConnect: return CommandState{m_session->canConnect(), false};
    case kCmdDisconnect: return CommandState{m_session->canDisconnect(), false};
    default: return m_market->commandState(command);
  }
}

bool QuoteConnection::onFrameMessage(const Message& message, int64_t& result) {
  // Only the frame's QZ message is handled. Its wparam and TransportEvent payload go to the
  // session, and the result is set to 0.
  if (!m_session || message.id != m_frame.qzMessage()) return false;
  m_session->onQzMessage(message.wparam, message.payloadAs<TransportEvent>());
  result = 0;
  return true;
}

std::optional<bool> QuoteConnection::connectionState() const {
  if (!m_session) return std::nullopt;
  return m_session->connected();
}

void QuoteConnection::dumpState(std::vector<std::string>& lines) const {
  if (!m_session) return;
  // Connected takes precedence; a connection object that is not yet connected reads as connecting.
  std::string line = "connection " + std::string(m_session->connected() ? "connected" : m_session->connection() ? "connecting" : "disconnected");
  line += " server " + std::to_string(m_session->currentServer());
  line += " securities-init " + std::string(m_session->securitiesInitPending() ? "pending" : "done");
  line += " futures-init " + std::string(m_session->futuresInitPending() ? "pending" : "done");
  lines.push_back(line);
  if (const auto* dialog = m_session->connectingDialog()) lines.push_back("connecting-dialog " + dialog->text);
  m_market->dumpState(lines);
}

void QuoteConnection::onClose() {
  if (m_session) m_session->close();
}

void QuoteConnection::showState() {
  if (m_session) m_frame.setStatusText(kPaneConnection, m_session->stateText());
}

WindowHandle QuoteConnection::frameWindow() const { return m_frame.handle(); }
int64_t QuoteConnection::now() const { return m_frame.now(); }
void QuoteConnection::postNotify(int code) { m_frame.postNotify(code); }
void QuoteConnection::notice(const std::string& text) { m_frame.notices().show(text); }
void QuoteConnection::onScreenLoaded() {
  // Sent without a requester: the server drops what it kept for the pages that went.
  if (m_session) m_session->sendRequest(buildLayoutLoadedNotice(), kNoWindow);
}

void QuoteConnection::requestClose() { m_frame.onCommand(kCmdAppExit); }

std::optional<uint16_t> QuoteConnection::pageIdOf(WindowHandle handle) const {
  CView* page = m_frame.document().findPage(handle);
  if (!page) return std::nullopt;
  return page->pageId();
}

WindowHandle QuoteConnection::activePage() const {
  CView* v = m_frame.activeView();
  return v ? v->handle() : kNoWindow;
}

void QuoteConnection::deliverToPage(WindowHandle page, const TransportEvent& event) {
  // Events for a page no longer in the document are dropped. Otherwise the event is sent to the
  // page as a QZ message carrying it as payload.
  if (!m_frame.document().findPage(page)) return;
  Message m(m_frame.qzMessage(), 0, 0);
  m.payload = event;
  m_frame.loop().send(page, m);
}

}  // namespace qz
