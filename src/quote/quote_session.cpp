/*
 * Keeps the terminal's single quote-server connection alive. Commands start or end it, transport
 * events reach onQzMessage, and after a break onDisconnected either reconnects at once or arms a
 * timer, with back-off and an optional partner server. On connect, onConnected sends either a kept
 * pending request or the start-up table requests. onSecondTick sends keep-alives and, if start-up
 * data is still missing after the watch time, replays cache files and drops the connection so the
 * next one retries. Whole packets pass through routePacket to the sinks, the start-up handler or
 * the requesting page, and the owned connecting-dialog state is pushed to the UI on every change.
 */
#include "quote/quote_session.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "platform/byte_reader.h"
#include "platform/china_time.h"
#include "platform/diag_log.h"
#include "platform/file_util.h"
#include "platform/gbk_text.h"
#include "platform/stored_password.h"
#include "quote/login_dialog.h"
#include "quote/packet_header.h"
#include "quote/packets.h"
#include "quote/transport/server_list.h"

namespace qz {

namespace {
// Passed to the transport in ConnectParams and compared in onConnected with the server's minimum
// and blocking versions, which are printed divided by 100.
constexpr uint32_t kClientVersion = 436;
// Checked before the event pointer, so this wparam works even with a null event.
constexpr uint64_t kWparamSendTime = 168;  // not an event: only refreshes the last send time
}  // namespace

QuoteSession::QuoteSession(MessageLoop& loop, Transport& transport, SessionHost& host, SessionUi& ui,
                           HostServices& services, ProfileFile& appProfile, std::filesystem::path home)
    : Window(loop),
      m_transport(transport),
      m_host(host),
      m_ui(ui),
      m_services(services),
      m_profile(appProfile),
      m_home(std::move(home)) {
  // Starts the keep-alive clock; connect() resets it again before each attempt.
  m_lastSendTime = host.now();
  loadServerTable();
}

QuoteSession::~QuoteSession() { close(); }

// m_partners[i] holds the partner of server i, or 0xFFFF for none, and every pair is stored both
// ways. With a count of 6 and SvrRelate "0" = "2 5", entries 2 and 5 name each other. Values that
// do not scan as two numbers, or that name an index at or past the count, are skipped. At most
// 1000 pairs are read, and a later pair overwrites an earlier one.
void QuoteSession::loadServerTable() {
  // The count comes from a file the user may have damaged: no more partners than the server list
  // itself takes, so a wild count cannot make the table huge.
  const int count = std::clamp(m_profile.getInt(kSection, "可选站数", 0), 0, ServerList::kMaxServers);
  // Not clamped here; serverPartner bounds-checks it before use.
  m_currentServer = m_profile.getInt(kSection, "当前站", 0);
  // Filling every slot first means a reload drops old pairs and unpaired servers read as 0xFFFF.
  m_partners.assign(static_cast<size_t>(count), 0xFFFF);
  const int pairs = m_profile.getInt("SvrRelate", "RelateCnt", 0);
  for (int i = 0; i < pairs && i < 1000; ++i) {
    const std::string value = m_profile.getString("SvrRelate", std::to_string(i), "");
    unsigned a = 0, b = 0;
    if (std::sscanf(value.c_str(), "%u%u", &a, &b) != 2) continue;
    if (a < m_partners.size() && b < m_partners.size()) {
      m_partners[a] = static_cast<uint16_t>(b);
      m_partners[b] = static_cast<uint16_t>(a);
    }
  }
}

// A negative or out-of-range index gives 0xFFFF, the same answer as a server with no partner.
uint16_t QuoteSession::serverPartner(int index) const {
  return index >= 0 && static_cast<size_t>(index) < m_partners.size() ? m_partners[static_cast<size_t>(index)] : 0xFFFF;
}

// ---------------------------------------------------------------- commands

void QuoteSession::connectCommand() {
  // A nonzero handle means a connection is already being made or is up.
  if (m_connection != 0 || m_closed) return;
  const std::string knownUser = m_profile.getString(kSection, "UID", "");
  const auto storedPassword = readStoredPassword(m_home / kStoredPasswordFileName);
  // The default of 1 shows the dialog unless the profile explicitly says 0.
  const bool manual = m_profile.getInt(kSection, "ManualPwd", 1) != 0;
  if (!manual && storedPassword && !storedPassword->empty()) {
    m_userId = knownUser;
    m_password = gbkToUtf8(*storedPassword);
  } else {
    LoginDialog dialog(m_profile, m_transport, m_ui, m_home);
    dialog.userId = knownUser;
    if (storedPassword) dialog.password = gbkToUtf8(*storedPassword);
    // Cancelling the dialog leaves user, password and connection untouched.
    if (!m_ui.runLoginDialog(dialog)) return;
    // A first login, with no known user, keeps m_forceFullInit at its initial true.
    if (!knownUser.empty()) m_forceFullInit = dialog.commOptionsChanged();
    if (dialog.commOptionsChanged()) loadServerTable();
    m_userId = dialog.userId;
    m_password = dialog.password;
    if (m_profile.getString(kSection, "UID", "") != m_userId) m_profile.writeString(kSection, "UID", m_userId);
    const std::string gbkPassword = utf8ToGbk(m_password);
    // The file is rewritten only when the password differs or no file existed.
    if (!storedPassword || *storedPassword != gbkPassword) writeStoredPassword(m_home / kStoredPasswordFileName, gbkPassword);
  }
  // Read again because onDisconnected may have switched to a partner and written it to the
  // profile.
  m_currentServer = m_profile.getInt(kSection, "当前站", 0);
  m_quickBreaks = 0;  // the user asked: the next break starts the back-off afresh
  destroyConnectingDialog();
  connect();
}

void QuoteSession::connect() {
  if (m_connection != 0 || m_closed) return;
  m_lastSendTime = m_host.now();
  ConnectParams params;
  params.section = kSection;
  params.userId = m_userId;
  params.password = m_password;
  params.window = m_host.frameWindow();
  // The transport receives the address of m_connection, not its value; onQzMessage filters most
  // events against this handle.
  params.connectionHandle = &m_connection;
  params.clientVersion = kClientVersion;
  // On failure the handle is zeroed and a null text lets reportConnectFailed choose its message by
  // reconnect mode.
  if (!m_transport.connect(params)) {
    m_connection = 0;
    destroyConnectingDialog();
    reportConnectFailed(std::nullopt);
  }
  // Runs on both the success and the failure path, so the status text follows the attempt.
  stateChanged();
}

void QuoteSession::disconnectCommand() {
  // This mode makes onDisconnected skip the automatic reconnect, and killing the timer cancels one
  // already waiting.
  m_reconnectMode = kReconnectUserBroke;
  loop().killTimer(handle(), kReconnectTimerId);
  if (m_connection != 0) m_transport.disconnect(m_connection);
}

void QuoteSession::commOptionsCommand() {
  // On success the profile is reloaded from its own path before the server table is read again.
  if (m_transport.setCommOptions(kSection)) {
    m_profile.load(m_profile.path());
    loadServerTable();
  }
}

void QuoteSession::connectingDialogButton() {
  if (!m_connectingDialog) return;
  // The first press goes through disconnectCommand, so no automatic reconnect follows the break it
  // causes.
  if (!m_connectingDialog->cancelPressed) {
    m_connectingDialog->cancelPressed = true;
    updateConnectingDialog();
    disconnectCommand();
  } else {
    destroyConnectingDialog();
  }
}

void QuoteSession::close() {
  // After close, connecting, events, ticks and sends are all refused by their m_closed or
  // zero-handle checks.
  if (m_closed) return;
  m_closed = true;
  loop().killTimer(handle(), kReconnectTimerId);
  destroyConnectingDialog();
  m_ui.closeServerMessage();
  m_transport.closeAll();
  m_connection = 0;
  m_connected = false;
}

// ---------------------------------------------------------------- events

void QuoteSession::onQzMessage(uint64_t wparam, const TransportEvent* event) {
  if (m_closed) return;
  if (wparam == kWparamSendTime) {
    m_lastSendTime = m_host.now();
    return;
  }
  if (!event) return;
  const uint32_t kind = event->kind;
  // These four kinds are handled whatever connection they name; every other kind must carry the
  // current handle.
  const bool anyHandle = kind == kEventConnectFailed || kind == kEventDisconnected || kind == kEventData ||
                         kind == kEventCloseRequest;
  if (!anyHandle && event->connection != m_connection) return;
  switch (kind) {
    case kEventConnectFailed: onConnectFailed(*event); break;
    case kEventDisconnected: onDisconnected(); break;
    case kEventConnecting:
      // Opened only once, so a second Connecting event does not reset the dialog's text or
      // progress.
      if (!m_connectingDialog) openConnectingDialog("正在连接主站...", false);
      break;
    case kEventConnected: onConnected(*event); break;
    case kEventData: onData(*event); break;
    case kEventCloseRequest: m_host.requestClose(); break;
    case kEventStatus:
      if (m_connectingDialog) {
        m_connectingDialog->text = event->statusText;
        updateConnectingDialog();
      }
      break;
    default: break;  // 256 (idle) does not arrive: the Qt loop runs idle work itself
  }
}

// A given text is shown as a warning. With no text during an automatic reconnect, the mode becomes
// user-broke so no further automatic tries follow, and Yes posts notification 0, which the header
// ties to connectCommand.
void QuoteSession::reportConnectFailed(const std::optional<std::string>& text) {
  if (text) {
    m_services.messageBox(*text, "连接主站", MessageBoxButtons::Ok, MessageBoxIcon::Warning);
  } else if (m_reconnectMode == kReconnectRunning) {
    m_reconnectMode = kReconnectUserBroke;
    if (m_services.messageBox("断线后自动重连失败,想手动连接吗?", "连接主站", MessageBoxButtons::YesNo,
                              MessageBoxIcon::Question) == MessageBoxAnswer::Yes)
      m_host.postNotify(0);
  } else {
    m_services.messageBox("连接主站失败!", "连接主站", MessageBoxButtons::Ok, MessageBoxIcon::Warning);
  }
}

void QuoteSession::onConnectFailed(const TransportEvent& e) {
  destroyConnectingDialog();
  m_connection = 0;
  m_connected = false;
  stateChanged();
  // errorText may be empty, in which case the message is chosen by mode.
  reportConnectFailed(e.errorText);
}

void QuoteSession::onDisconnected() {
  // Runs before state is cleared, while the hook can still see the old connection.
  if (m_sinks.foldLiveNews) m_sinks.foldLiveNews();
  m_connected = false;
  m_connection = 0;
  destroyConnectingDialog();
  stateChanged();
  // A connection that never reached onConnected has m_connectedAt 0 and counts as a quick break.
  const int64_t connectedFor = m_connectedAt != 0 ? m_host.now() - m_connectedAt : 0;
  m_connectedAt = 0;
  // The mode stays user-broke, so a later onConnected still sees a value above zero.
  if (m_reconnectMode == kReconnectUserBroke) return;
  m_reconnectMode = kReconnectRunning;
  // A connection that held for a while broke by chance: come back at once. One that broke soon
  // after its login (a server that drops or garbles every session) is retried ever more slowly,
  // so neither this terminal nor the server is kept busy by a loop of connections.
  if (connectedFor >= kStableConnectionSeconds) m_quickBreaks = 0;
  // The count before incrementing picks the wait: 0 previous quick breaks gives 0 s, while 3 gives
  // 1→2→4, so 4 s.
  const int64_t backoff = reconnectBackoffSeconds(m_quickBreaks);
  ++m_quickBreaks;
  uint32_t pauseMs = static_cast<uint32_t>(backoff * 1000);
  const uint16_t partner = serverPartner(m_currentServer);
  // The size check also rejects 0xFFFF and any partner index the table no longer covers.
  if (partner != 0xFFFF && partner < m_partners.size()) {
    m_currentServer = partner;
    // Written to the profile so connectCommand, which re-reads "当前站", keeps the switch.
    m_profile.writeInt(kSection, "当前站", partner);
    // A pause below one second so a whole crowd of terminals does not hit the partner at once
    // (at least a millisecond: the partner is always tried from the timer).
    pauseMs += std::max<uint32_t>(1, static_cast<uint32_t>(loop().clock().monotonicMs() % 1000));
  }
  // Zero only with no back-off and no partner, and then the reconnect runs synchronously.
  if (pauseMs == 0) {
    connect();
    return;
  }
  if (backoff > 0)
    diagLog().write("quote connection broke soon after its login; reconnecting in " + std::to_string(backoff) + " s");
  // A timer, so the terminal keeps working meanwhile.
  loop().setTimer(handle(), kReconnectTimerId, pauseMs);
}

// The loop stops doubling once 60 is reached, so large counts cannot overflow. For example, 7
// gives 1, 2, 4, 8, 16, 32, 64, which is capped to 60.
int64_t QuoteSession::reconnectBackoffSeconds(int quickBreaks) {
  if (quickBreaks <= 0) return 0;
  int64_t seconds = 1;
  for (int i = 1; i < quickBreaks && seconds < kMaxReconnectBackoffSeconds; ++i) seconds *= 2;
  return std::min(seconds, kMaxReconnectBackoffSeconds);
}

int64_t QuoteSession::onMessage(const Message& message) {
  if (message.id == kWmTimer && message.wparam == kReconnectTimerId) {
    // Killing the timer makes it fire once; a user disconnect in between has already changed the
    // mode, so no connect follows.
    loop().killTimer(handle(), kReconnectTimerId);
    if (m_reconnectMode == kReconnectRunning) connect();
  }
  return 0;
}

void QuoteSession::onConnected(const TransportEvent& e) {
  m_connected = true;
  m_connectedAt = m_host.now();
  m_updaterFlags = e.updaterFlags;
  m_sourceId = e.sourceId;
  m_minimumVersion = e.minimumVersion;
  m_blockingVersion = e.blockingVersion;
  stateChanged();
  if (m_minimumVersion > kClientVersion) {
    // This terminal has no program-update transfer; the user is told instead.
    char text[96];
    std::snprintf(text, sizeof text, "主站已发布新版本 V%.2f, 请升级本终端。", m_minimumVersion / 100.0);
    m_host.notice(text);
    // Stops before notifications, the pending request and start-up requests; the connection stays
    // up with the dialog showing the text.
    if (m_blockingVersion > kClientVersion) {
      if (!m_connectingDialog) openConnectingDialog("", false);
      m_connectingDialog->text = "版本太旧, 升级完成后您才能使用...";
      m_connectingDialog->showProgress = false;
      updateConnectingDialog();
      return;
    }
  }
  // User-broke (1) and running (100) are above zero, while after-start (-1) and done (0) are not,
  // so the first connection posts no 2. Done then lets later breaks reconnect automatically.
  if (m_reconnectMode > 0) {
    m_host.postNotify(2);
    m_reconnectMode = kReconnectDone;
  }
  m_host.postNotify(110);

  if (!m_pendingRequest.empty()) {
    // Moved out and cleared first, so the request goes out once and no start-up requests are made.
    std::string pending = std::move(m_pendingRequest);
    m_pendingRequest.clear();
    sendRequest(std::move(pending), m_host.activePage());
    destroyConnectingDialog();
    return;
  }

  const bool needFull = securitiesNeedFull();
  const bool needFutures = m_futuresInitPending || m_futuresFromCache;
  // Setting this starts the start-up watch in onSecondTick.
  if (needFull || needFutures) m_initRequestTime = m_host.now();
  if (needFull) {
    if (!m_connectingDialog) openConnectingDialog("正在传输初始化数据...", true);
    m_connectingDialog->text = "正在传输初始化数据...";
    m_connectingDialog->showProgress = true;
    updateConnectingDialog();
    sendRequest(buildZqInitFullRequest(m_serial.next()), kNoWindow);
  } else {
    sendRequest(buildZqInitIfChangedRequest(m_serial.next(), m_securitiesDataTime), kNoWindow);
    destroyConnectingDialog();
  }
  // After a cache replay, 0 is sent instead of the stored time so the server sends fresh futures
  // tables.
  if (needFutures) sendRequest(buildQhInitRequest(m_serial.next(), m_futuresFromCache ? 0 : m_futuresDataTime), kNoWindow);
}

bool QuoteSession::securitiesNeedFull() const {
  // Once the cache has been used, no full request is made again. Otherwise any of these checks
  // forces one: a forced flag, no handler or table, differing block dates, no data time, or a
  // block date that differs from the China date of the data time.
  if (m_useCachedInit) return false;
  if (m_forceFullInit || !m_startup || !m_startup->haveSecuritiesTable()) return true;
  const int32_t dateA = m_startup->securitiesTradeDate(0);
  if (dateA != m_startup->securitiesTradeDate(1)) return true;
  if (m_securitiesDataTime == 0) return true;
  return dateA != chinaDateNumber(m_securitiesDataTime);
}

void QuoteSession::onData(const TransportEvent& e) {
  // Received data does not touch the keep-alive clock: the server drops a client that has sent
  // nothing for a few minutes, however much it receives, so a user who only watches the pushes
  // still sends the keep-alive 70 seconds after the last request.
  if (m_connectingDialog && e.totalLength > 0) {
    const double fraction = static_cast<double>(e.present) / static_cast<double>(e.totalLength);
    // Updates only on a change of at least 0.1 in either direction: from 0.3, 0.35 is skipped but
    // 0.41 is shown.
    if (fraction - m_shownProgress >= 0.1 || m_shownProgress - fraction >= 0.1) {
      m_shownProgress = fraction;
      m_connectingDialog->progress = fraction;
      updateConnectingDialog();
    }
  }
  if (!e.packet) return;
  // Incomplete packets are only peeked at for their type; they are never routed.
  if (e.completion != kCompletionWhole) {
    const auto type = readPacketType(*e.packet);
    if (!type) return;
    // 0xDFFF would feed a program-update transfer; this terminal has none.
    if (*type == kPktQhInit && !m_connectingDialog) openConnectingDialog("正在传输财经初始化数据...", true);
    return;
  }
  routePacket(e.packet, e);
}

void QuoteSession::routePacket(const std::shared_ptr<const std::string>& packet, const TransportEvent& e) {
  const auto header = readPacketHeader(*packet);
  if (!header) {
    diagLog().error("quote packet shorter than its header dropped");
    return;
  }
  switch (routeOf(header->type)) {
    case PacketRoute::CompanyInfo:
      if (m_sinks.companyInfo) m_sinks.companyInfo(*packet);
      return;
    case PacketRoute::NewsTextWindow:
      // Delivered only when the tag is nonzero and equals the current news text window.
      if (m_sinks.newsTextWindow && header->requesterTag != 0 && header->requesterTag == m_sinks.newsTextWindow())
        m_host.deliverToPage(header->requesterTag, e);
      return;
    case PacketRoute::QuotePush:
      if (m_sinks.push) m_sinks.push(*packet);
      return;
    case PacketRoute::NewsTitles:
      if (m_sinks.newsTitles) m_sinks.newsTitles(*packet);
      return;
    case PacketRoute::NewsText:
      if (m_sinks.newsText) m_sinks.newsText(*packet);
      return;
    case PacketRoute::ServerMessage:
      onServerMessage(*packet);
      return;
    case PacketRoute::Ignored:
    case PacketRoute::ProgramUpdate:  // no program-update transfer in this terminal
      return;
    case PacketRoute::LegAnswer:
      // Above the routed types, so no start-up processing: only the chart that asked.
      if (header->requesterTag != 0 && m_host.pageIdOf(header->requesterTag))
        m_host.deliverToPage(header->requesterTag, e);
      return;
    case PacketRoute::StartupAndPage:
      // The first start-up or page answer closes the dialog, even before processing.
      destroyConnectingDialog();
      if (m_startup) m_startup->processStartupPacket(*packet);
      // The requester tag is a window handle: it is used only if it names an open page now.
      if (header->requesterTag != 0 && m_host.pageIdOf(header->requesterTag))
        m_host.deliverToPage(header->requesterTag, e);
      return;
  }
}

void QuoteSession::onServerMessage(const std::string& packet) {
  const auto message = parseServerMessage(packet);
  if (!message) return;
  // Only texts of 1 to 4999 bytes are shown, and any earlier message is closed first.
  if (message->textLength == 0 || message->textLength > kMaxServerMessageLength) return;
  m_ui.closeServerMessage();
  m_ui.showServerMessage(gbkToUtf8(message->text));
}

// ---------------------------------------------------------------- tick and sending

void QuoteSession::onSecondTick(int64_t now) {
  if (m_closed || m_connection == 0) return;
  // Strictly more than 70 s: with a last send at 1000, the tick at 1070 sends nothing and 1071
  // sends.
  if (now - m_lastSendTime > kKeepAliveAfterSeconds) {
    m_transport.sendAliveSign();
    m_lastSendTime = now;
  }
  if (m_initRequestTime == 0) return;
  // The watch ends quietly once both start-up replies have been processed.
  if (!m_securitiesInitPending && !m_futuresInitPending) {
    m_initRequestTime = 0;
    return;
  }
  if (now - m_initRequestTime <= kStartupWatchSeconds) return;
  bool allFound = true;
  // Each pending table is taken from its cache file; a missing file clears allFound.
  if (m_securitiesInitPending && replayCacheFile("QianDuan0.dat") < 0) allFound = false;
  if (m_futuresInitPending) {
    if (replayCacheFile("QianDuan1.dat") < 0) allFound = false;
    // Futures are addressed by table index: a table from the cache may not match the server's
    // today, so the next connection asks for fresh futures tables.
    else m_futuresFromCache = true;
  }
  // Only when every needed file was found does securitiesNeedFull stop asking for full tables.
  if (allFound) m_useCachedInit = true;
  m_initRequestTime = 0;
  diagLog().error("start-up data not complete after 80 seconds; reconnecting");
  // The mode is unchanged, so onDisconnected reconnects automatically unless the user broke the
  // connection.
  m_transport.disconnect(m_connection);
}

int QuoteSession::replayCacheFile(const std::string& name) {
  auto bytes = readWholeFile(m_home / name);
  if (!bytes) return -1;
  std::string packet = std::move(*bytes);
  // A file shorter than a header is passed on unchanged.
  if (packet.size() >= kPacketHeaderSize) {
    auto header = *readPacketHeader(packet);
    header.viewId = kReplayedViewId;  // so the processor does not write it back
    writePacketHeader(packet, header);
  }
  if (m_startup) m_startup->processStartupPacket(packet);
  return 0;
}

bool QuoteSession::canSend() const { return m_connection != 0 && !m_updateTransferRunning && !m_closed; }

bool QuoteSession::sendRequest(std::string packet, WindowHandle page) {
  // Packets shorter than a header are refused, since their header fields are rewritten.
  if (!canSend() || packet.size() < kPacketHeaderSize) return false;
  // A page that is not open now gets view 0 and tag 0, the same as no page.
  const auto pageId = page != kNoWindow ? m_host.pageIdOf(page) : std::nullopt;
  setPacketViewAndTag(packet, pageId.value_or(0), pageId ? page : 0);
  m_lastSendTime = m_host.now();
  m_transport.sendData(m_connection, packet);
  return true;
}

bool QuoteSession::sendTagged(std::string packet, uint32_t tag) {
  if (!canSend() || packet.size() < kPacketHeaderSize) return false;
  setPacketViewAndTag(packet, 0, tag);
  m_lastSendTime = m_host.now();
  m_transport.sendData(m_connection, packet);
  return true;
}

bool QuoteSession::sendRaw(std::string_view packet) {
  if (!canSend()) return false;
  // Sent untouched: no header check, no tag, and the keep-alive clock is not refreshed.
  m_transport.sendData(m_connection, packet);
  return true;
}

void QuoteSession::sendOrKeepPending(std::string packet) {
  // While only connecting, the packet is kept, connectCommand returns at once on the nonzero
  // handle, and onConnected sends it. A newer pending request replaces an older one.
  if (m_connection != 0 && m_connected) {
    sendRaw(packet);
    return;
  }
  m_pendingRequest = std::move(packet);
  connectCommand();
}

// ---------------------------------------------------------------- start-up results

void QuoteSession::securitiesStartupProcessed(uint32_t dataTime) {
  // Notification 2 is posted only when tables had been processed before.
  if (m_securitiesDataTime != 0) m_host.postNotify(2);
  m_securitiesDataTime = dataTime;
  m_securitiesInitPending = false;
  m_forceFullInit = false;
}

void QuoteSession::futuresStartupProcessed(uint32_t dataTime) {
  m_futuresInitPending = false;
  m_futuresFromCache = false;
  // 1 for the first futures tables, 2 for every later set.
  m_host.postNotify(m_futuresSeen ? 2 : 1);
  m_futuresSeen = true;
  m_futuresDataTime = dataTime;
}

// ---------------------------------------------------------------- dialog and state

void QuoteSession::openConnectingDialog(const std::string& text, bool progress) {
  // Replaces any dialog already open and restarts the progress throttle from 0.
  m_connectingDialog = std::make_unique<ConnectingDialogState>();
  m_connectingDialog->text = text;
  m_connectingDialog->showProgress = progress;
  m_shownProgress = 0.0;
  updateConnectingDialog();
}

void QuoteSession::updateConnectingDialog() { m_ui.showConnectingDialog(m_connectingDialog.get()); }

void QuoteSession::destroyConnectingDialog() {
  if (!m_connectingDialog) return;
  m_connectingDialog.reset();
  // A null state tells the UI to hide the dialog.
  m_ui.showConnectingDialog(nullptr);
}

std::string QuoteSession::stateText() const {
  // Connected wins; a handle without a login reads as connecting.
  if (m_connected) return "已连接";
  if (m_connection != 0) return "连接中";
  return "未连接";
}

void QuoteSession::stateChanged() {
  if (m_stateListener) m_stateListener();
}

}  // namespace qz
