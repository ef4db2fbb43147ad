#pragma once
// The quote session: the terminal's one connection to a quote server ("行情主站"). It logs in,
// asks for the start-up tables, keeps the connection alive, comes back by itself after a break,
// shows server messages, and routes every received packet to the store, the news, or the page
// that asked. It lives in the main frame, which receives the transport's events; everything
// runs on the UI thread.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_services.h"
#include "platform/message_loop.h"
#include "platform/profile_file.h"
#include "quote/packet_header.h"
#include "quote/session_ui.h"
#include "quote/transport/transport.h"

namespace qz {

// What the session needs of the main frame and its document.
class SessionHost {
 public:
  virtual ~SessionHost() = default;
  virtual WindowHandle frameWindow() const = 0;
  // The seconds clock of the main frame (refreshed by timer 737).
  virtual int64_t now() const = 0;
  // Posts notification `code` (message 1144) to the main frame.
  virtual void postNotify(int code) = 0;
  // A non-fatal notice in the notice window.
  virtual void notice(const std::string& text) = 0;
  // Runs the main frame's normal close handling (event 64).
  virtual void requestClose() = 0;
  // Pages: the page id of an open page, or nullopt when `handle` names no open page now.
  virtual std::optional<uint16_t> pageIdOf(WindowHandle handle) const = 0;
  virtual WindowHandle activePage() const = 0;
  // Sends the event synchronously to an open page ("QZ Message", wParam 0).
  virtual void deliverToPage(WindowHandle page, const TransportEvent& event) = 0;
};

// The code tables' start-up processor (0x0102, 0x8101, 0x8106; other types are ignored).
class StartupDataHandler {
 public:
  virtual ~StartupDataHandler() = default;
  virtual void processStartupPacket(const std::string& packet) = 0;
  // Whether a securities code table exists, and the trade dates of its two exchange blocks.
  virtual bool haveSecuritiesTable() const = 0;
  virtual int32_t securitiesTradeDate(int exchangeBlock) const = 0;
};

// Where the other packets go; unset hooks drop their packets.
struct PacketSinks {
  std::function<void(const std::string&)> push;             // 0x0500
  std::function<void(const std::string&)> newsTitles;       // 0x0A01, 0x0A02
  std::function<void(const std::string&)> newsText;         // 0x0A04, 0x6A08
  std::function<void(const std::string&)> companyInfo;     // 0x0B10..0x0B1F
  // The news text window (0x0B40..0x0B5F go there only if the requester tag is that window).
  std::function<WindowHandle()> newsTextWindow;
  std::function<void()> foldLiveNews;                       // on a disconnect
};

// Reconnect modes.
constexpr int kReconnectAfterStart = -1;
constexpr int kReconnectUserBroke = 1;
constexpr int kReconnectRunning = 100;
constexpr int kReconnectDone = 0;

constexpr int64_t kKeepAliveAfterSeconds = 70;
// An automatic reconnect after a connection that lasted at least this long goes out at once;
// after shorter ones it waits 1, 2, 4 ... up to 60 seconds.
constexpr int64_t kStableConnectionSeconds = 60;
constexpr int64_t kMaxReconnectBackoffSeconds = 60;
constexpr int64_t kStartupWatchSeconds = 80;
constexpr uint32_t kMaxServerMessageLength = 4999;

class QuoteSession : public Window {
 public:
  QuoteSession(MessageLoop& loop, Transport& transport, SessionHost& host, SessionUi& ui, HostServices& services,
               ProfileFile& appProfile, std::filesystem::path home);
  ~QuoteSession() override;

  void setStartupHandler(StartupDataHandler* handler) { m_startup = handler; }
  PacketSinks& sinks() { return m_sinks; }

  // Reads the server partners from "SvrRelate" and the current server.
  void loadServerTable();

  // ---- commands
  void connectCommand();   // "连接主站[&C]" (and notification 0)
  void disconnectCommand();  // "断开连接[&D]"
  void commOptionsCommand();  // "１．通讯设置"
  bool canConnect() const { return m_connection == 0; }
  bool canDisconnect() const { return m_connection != 0; }
  // The connecting dialog's Cancel button: first press turns it into "关闭" and disconnects,
  // the second closes the dialog.
  void connectingDialogButton();
  // Main frame closing.
  void close();

  // ---- transport events ("QZ Message" to the main frame).
  void onQzMessage(uint64_t wparam, const TransportEvent* event);
  // The one-second tick of the main frame.
  void onSecondTick(int64_t now);

  // ---- send operations. None sends while no connection exists (or an update transfer runs).
  // Sets the view id to the page's id (0 without a page) and the requester tag to its handle.
  bool sendRequest(std::string packet, WindowHandle page);
  bool sendTagged(std::string packet, uint32_t tag);
  bool sendRaw(std::string_view packet);
  // After-hours download: sent raw at once when connected, else kept for the next connection
  // (which then makes no start-up requests) and the connect command runs.
  void sendOrKeepPending(std::string packet);

  // The program-wide request serial: every page request takes the next value.
  uint16_t nextSerial() { return m_serial.next(); }

  // ---- what the start-up processor reports.
  void securitiesStartupProcessed(uint32_t dataTime);
  void futuresStartupProcessed(uint32_t dataTime);
  // Replaced futures records (0x8106) carry a newer futures data time; nothing else changes.
  void futuresRecordsUpdated(uint32_t dataTime) { m_futuresDataTime = dataTime; }
  // Reads a start-up cache file and passes it on with view id 0xFFFF; -1 when it does not exist.
  int replayCacheFile(const std::string& name);

  // ---- state, for views, the status bar and tests.
  bool connected() const { return m_connected; }
  uint32_t connection() const { return m_connection; }
  int reconnectMode() const { return m_reconnectMode; }
  int currentServer() const { return m_currentServer; }
  uint16_t serverPartner(int index) const;
  bool securitiesInitPending() const { return m_securitiesInitPending; }
  bool futuresInitPending() const { return m_futuresInitPending; }
  bool forceFullInit() const { return m_forceFullInit; }
  bool useCachedInit() const { return m_useCachedInit; }
  uint32_t securitiesDataTime() const { return m_securitiesDataTime; }
  uint32_t futuresDataTime() const { return m_futuresDataTime; }
  int64_t initRequestTime() const { return m_initRequestTime; }
  int64_t lastSendTime() const { return m_lastSendTime; }
  const ConnectingDialogState* connectingDialog() const { return m_connectingDialog.get(); }
  bool hasPendingRequest() const { return !m_pendingRequest.empty(); }
  uint16_t sourceId() const { return m_sourceId; }
  const std::string& userId() const { return m_userId; }
  // A short state text for the status bar: "已连接", "连接中", "未连接".
  std::string stateText() const;
  void setStateListener(std::function<void()> listener) { m_stateListener = std::move(listener); }

  int64_t onMessage(const Message& message) override;

  // The wait before the automatic reconnect that follows `quickBreaks` connections in a row that
  // broke within a minute of their login: 0, then 1, 2, 4 ... 60 seconds.
  static int64_t reconnectBackoffSeconds(int quickBreaks);

  static constexpr uint32_t kReconnectTimerId = 1;
  static constexpr const char* kSection = "行情主站";

 private:
  void connect();
  void reportConnectFailed(const std::optional<std::string>& text);
  void onConnectFailed(const TransportEvent& e);
  void onDisconnected();
  void onConnected(const TransportEvent& e);
  void onData(const TransportEvent& e);
  void routePacket(const std::shared_ptr<const std::string>& packet, const TransportEvent& e);
  void onServerMessage(const std::string& packet);
  bool securitiesNeedFull() const;
  void openConnectingDialog(const std::string& text, bool progress);
  void updateConnectingDialog();
  void destroyConnectingDialog();
  void stateChanged();
  bool canSend() const;

  Transport& m_transport;
  SessionHost& m_host;
  SessionUi& m_ui;
  HostServices& m_services;
  ProfileFile& m_profile;
  std::filesystem::path m_home;
  StartupDataHandler* m_startup = nullptr;
  PacketSinks m_sinks;

  uint32_t m_connection = 0;
  bool m_connected = false;
  std::string m_userId;
  std::string m_password;
  int m_reconnectMode = kReconnectAfterStart;
  std::unique_ptr<ConnectingDialogState> m_connectingDialog;
  double m_shownProgress = 0.0;
  bool m_updateTransferRunning = false;  // no program-update window exists in this terminal
  std::string m_pendingRequest;
  bool m_securitiesInitPending = true;
  bool m_futuresInitPending = true;
  bool m_forceFullInit = true;
  bool m_useCachedInit = false;
  bool m_closed = false;
  uint32_t m_securitiesDataTime = 0;
  uint32_t m_futuresDataTime = 0;
  bool m_futuresSeen = false;
  bool m_futuresFromCache = false;  // the futures tables came from the cache: ask again
  int64_t m_initRequestTime = 0;
  int64_t m_lastSendTime = 0;
  int64_t m_connectedAt = 0;  // when the current connection was accepted; 0 when none
  int m_quickBreaks = 0;      // connections in a row that broke within a minute
  int m_currentServer = 0;
  std::vector<uint16_t> m_partners;
  uint16_t m_updaterFlags = 0;
  uint16_t m_sourceId = 0;
  uint32_t m_minimumVersion = 0;
  uint32_t m_blockingVersion = 0;
  std::function<void()> m_stateListener;
  RequestSerial m_serial;
};

}  // namespace qz
