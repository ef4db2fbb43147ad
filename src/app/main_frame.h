#pragma once
// The main frame: owns the document and the frame components, runs the one-second timer, posts
// and handles its own notifications (message 1144), routes commands, input and painting.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/document.h"
#include "app/frame_component.h"
#include "app/menu_model.h"
#include "app/page_factory.h"
#include "app/view.h"
#include "platform/host_services.h"
#include "platform/message_loop.h"
#include "platform/notice_board.h"
#include "platform/profile_file.h"

namespace qz {

struct PageEnvironment;

struct StatusPane {
  int id;
  int width;          // pixels; 0 = takes the remaining room
  std::string text;
};

class CMainFrame : public Window {
 public:
  CMainFrame(MessageLoop& loop, HostServices& host, std::filesystem::path home);
  ~CMainFrame() override;

  // Components are added before create() and live at least as long as the frame.
  void addComponent(FrameComponent* component);

  // Start-up: read the data roots, load every component's files, open the empty page, start
  // timer 737 and post the start-up notification (1144, code 0).
  bool create();
  // Close handling: components first (the quote session closes its transport), then the timer.
  void close();
  bool isCreated() const { return m_created; }

  int64_t onMessage(const Message& message) override;

  // The seconds clock, refreshed by every tick of timer 737.
  int64_t now() const { return m_now; }

  void postNotify(int code);

  // Commands (menu choices, script "command ID").
  bool onCommand(uint32_t command);
  CommandState commandState(uint32_t command) const;
  const MenuBarModel& menuBar() const { return m_menus; }

  const std::vector<StatusPane>& statusPanes() const { return m_panes; }
  void setStatusText(int paneId, const std::string& text);
  bool statusBarVisible() const { return m_statusBarVisible; }

  // Pages.
  CDocument& document() { return m_document; }
  const CDocument& document() const { return m_document; }
  CView* activeView() const { return m_document.activeView(); }
  // Shows a new page in place of the active one (which closes) and returns it.
  CView* openPage(std::unique_ptr<CView> page);
  // The view makers by page type; components register theirs in onLoad.
  PageFactory& pageFactory() { return m_pageFactory; }
  // What the frame gives the pages it creates: the host, its keys and the active-page switch.
  PageEnvironment pageEnvironment();
  void setPageRect(const Rect& rect);
  const Rect& pageRect() const { return m_pageRect; }
  void drawPage(Canvas& canvas);
  bool keyDown(uint32_t key, uint32_t modifiers);
  bool charInput(const std::string& text);
  void mouse(const MouseEvent& event);
  // Whether the quote connection is up; nullopt when no component owns one.
  std::optional<bool> connectionState() const;
  // What `dump` prints: the frame's state, then each text the active page draws.
  std::vector<std::string> dumpLines();

  // Wiring to the front end.
  void setRepaintRequest(std::function<void()> request);
  void setCloseRequest(std::function<void()> request) { m_closeRequest = std::move(request); }
  void setStatusBarToggle(std::function<void(bool)> toggle) { m_statusBarToggle = std::move(toggle); }

  HostServices& host() { return m_host; }
  NoticeBoard& notices() { return m_notices; }
  const std::filesystem::path& home() const { return m_home; }
  ProfileFile& appProfile() { return m_appProfile; }
  // The data roots ("System"/"DataDir" for securities, "QhDataDir" for futures).
  const std::filesystem::path& dataDir() const { return m_dataDir; }
  const std::filesystem::path& futuresDataDir() const { return m_futuresDataDir; }
  uint32_t qzMessage() const { return m_qzMessage; }
  std::string caption() const;

 private:
  void buildMenus();
  void onSecondTick();
  void onNotify(int code);
  std::filesystem::path dataRoot(const char* key, const char* fallback) const;

  HostServices& m_host;
  NoticeBoard m_notices;
  std::filesystem::path m_home;
  ProfileFile m_appProfile;
  std::filesystem::path m_dataDir;
  std::filesystem::path m_futuresDataDir;
  std::vector<FrameComponent*> m_components;
  CDocument m_document;
  PageFactory m_pageFactory;
  MenuBarModel m_menus;
  std::vector<StatusPane> m_panes;
  Rect m_pageRect{0, 0, 0, 0};
  uint32_t m_qzMessage;
  int64_t m_now = 0;
  bool m_created = false;
  bool m_closed = false;
  bool m_statusBarVisible = true;
  std::function<void()> m_repaintRequest;
  std::function<void()> m_closeRequest;
  std::function<void(bool)> m_statusBarToggle;
};

}  // namespace qz
