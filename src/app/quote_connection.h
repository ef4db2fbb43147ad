#pragma once
// Wires the quote session into the main frame: its commands and menu entries, the transport's
// "QZ Message" events, the one-second tick, the connection pane of the status bar, and the
// document's pages as the receivers of answers. It owns the market data (code tables, quote
// store, index bar) that the session feeds.
#include <memory>

#include "app/frame_component.h"
#include "quote/quote_session.h"

namespace qz {

class CMainFrame;
class MarketData;

// Commands of the quote connection.
constexpr uint32_t kCmdConnect = 32780;
constexpr uint32_t kCmdDisconnect = 32781;
constexpr uint32_t kCmdCommOptions = 32782;

class QuoteConnection : public FrameComponent, public SessionHost {
 public:
  QuoteConnection(CMainFrame& frame, Transport& transport, SessionUi& ui);
  ~QuoteConnection() override;

  QuoteSession* session() { return m_session.get(); }
  // The code tables, quote store and index bar; null before onLoad.
  MarketData* market() { return m_market.get(); }

  // FrameComponent
  void onLoad(CMainFrame& frame) override;
  void contributeMenus(MenuBarModel& menus) override;
  void onSecondTick(int64_t now) override;
  bool onNotify(int code) override;
  bool onCommand(uint32_t command) override;
  std::optional<CommandState> commandState(uint32_t command) const override;
  bool onFrameMessage(const Message& message, int64_t& result) override;
  std::optional<bool> connectionState() const override;
  void dumpState(std::vector<std::string>& lines) const override;
  void onScreenLoaded() override;
  void onClose() override;

  // SessionHost
  WindowHandle frameWindow() const override;
  int64_t now() const override;
  void postNotify(int code) override;
  void notice(const std::string& text) override;
  void requestClose() override;
  std::optional<uint16_t> pageIdOf(WindowHandle handle) const override;
  WindowHandle activePage() const override;
  void deliverToPage(WindowHandle page, const TransportEvent& event) override;

 private:
  void showState();

  CMainFrame& m_frame;
  Transport& m_transport;
  SessionUi& m_ui;
  std::unique_ptr<QuoteSession> m_session;
  std::unique_ptr<MarketData> m_market;
};

}  // namespace qz
