/*
 * Implements the login dialog's model: the server rows come from the profile section kSection, the
 * selection is written back there, and a speed test over the same server list can move the
 * selection. open creates a hidden window on the transport's message loop and builds the test
 * around it. The test's worker posts to that window, which hands each message to onSpeedMessage;
 * that closes the progress view, reports a failure or selects the best server. The result array,
 * CUdpTestSpeed and SpeedTest are rebuilt together in resetSpeedTest whenever the list changes,
 * after any running test has been stopped.
 */
#include "quote/login_dialog.h"

#include <cstdio>

#include "platform/file_util.h"
#include "platform/gbk_text.h"
#include "platform/message_loop.h"
#include "platform/profile_file.h"
#include "quote/session_ui.h"
#include "quote/transport/best_server.h"
#include "quote/transport/speed_test.h"
#include "quote/transport/transport.h"

namespace qz {

// The dialog's window for the speed test's messages 1147 and 1151.
class LoginDialog::NotifyWindow : public Window {
 public:
  NotifyWindow(MessageLoop& loop, LoginDialog& owner) : Window(loop), m_owner(owner) {}
  // Every message goes to the owner whatever its id; onSpeedMessage ignores all but the two
  // speed-test ids, and 0 is returned in each case.
  int64_t onMessage(const Message& message) override {
    m_owner.onSpeedMessage(message);
    return 0;
  }

 private:
  LoginDialog& m_owner;
};

LoginDialog::LoginDialog(ProfileFile& profile, Transport& transport, SessionUi& ui, std::filesystem::path home)
    : m_profile(profile),
      m_transport(transport),
      m_ui(ui),
      m_home(std::move(home)),
      m_firstPassLimit(SpeedTest::kFirstPassLimit) {
  fill();
}

LoginDialog::~LoginDialog() {
  if (m_speedTest) m_speedTest->stop();
}

std::string LoginDialog::caption() const {
  char buf[96];
  std::snprintf(buf, sizeof buf, "朔衡信息 新一代财经资讯系统 V%.2f", 436 / 100.0);
  return buf;
}

void LoginDialog::fill() {
  m_rows.clear();
  m_servers.clear();
  // Entries beyond ServerList::kMaxServers are ignored even when the stored count is larger.
  const int count = m_profile.getInt(kSection, "可选站数", 0);
  for (int i = 0; i < count && i < ServerList::kMaxServers; ++i) {
    char number[16];
    // The row prefix for index 0 is " 1\t", and for index 11 it is "12\t".
    std::snprintf(number, sizeof number, "%2d\t", i + 1);
    const std::string index = std::to_string(i);
    ServerEntry server{m_profile.getString(kSection, "Name" + index, ""),
                       m_profile.getString(kSection, "Address" + index, ""),
                       m_profile.getInt(kSection, "Port" + index, 0)};
    m_rows.push_back(number + server.name);
    m_servers.push_back(std::move(server));
  }
  const int current = m_profile.getInt(kSection, "当前站", 0);
  // An out-of-range stored "当前站" falls back to the first row: with 3 rows and 当前站 = 5 the
  // selection is 0, and with no rows it is -1.
  m_selected = m_rows.empty() ? -1 : (current >= 0 && current < static_cast<int>(m_rows.size()) ? current : 0);
}

void LoginDialog::select(int index) {
  if (index >= 0 && index < static_cast<int>(m_rows.size())) m_selected = index;
}

void LoginDialog::writeSelection() {
  if (m_selected < 0) return;
  // The default of -1 makes a missing key always differ, so it gets written; an unchanged value
  // leaves the profile untouched.
  if (m_profile.getInt(kSection, "当前站", -1) != m_selected) m_profile.writeInt(kSection, "当前站", m_selected);
}

void LoginDialog::open(LoginDialogView* view) {
  m_view = view;
  MessageLoop* loop = m_transport.messageLoop();
  // Without a message loop no test is built, so canTestSpeed stays false; a second open only
  // replaces the view.
  if (!loop || m_window) return;
  m_window = std::make_unique<NotifyWindow>(*loop, *this);
  resetSpeedTest();
  // The flag is written only when a test actually started, so a run that could not test tries
  // again on the next open.
  if (!m_profile.hasKey(kSection, "TestSpeed") && onTestSpeed()) m_profile.writeInt(kSection, "TestSpeed", 1);
}

void LoginDialog::close() {
  m_view = nullptr;
  if (m_speedTest) m_speedTest->stop();
}

void LoginDialog::resetSpeedTest() {
  if (!m_window) return;
  // The old SpeedTest is stopped and destroyed before m_udp because it holds a reference to it.
  if (m_speedTest) m_speedTest->stop();
  m_speedTest.reset();
  m_udp.reset();
  m_resultStore.assign(m_servers.size(), ST_TestSpeedResult{});
  // An empty server list passes a null array with size 0.
  m_results = m_resultStore.empty() ? nullptr : m_resultStore.data();
  m_udp = std::make_unique<CUdpTestSpeed>(&m_results, static_cast<int>(m_resultStore.size()), m_window->handle(),
                                          m_window->loop());
  m_speedTest = std::make_unique<SpeedTest>(*m_udp, m_window->loop(), m_window->handle());
  // A new SpeedTest would otherwise start with the default limit instead of one set earlier
  // through setSpeedTestFirstPassLimit.
  m_speedTest->setFirstPassLimit(m_firstPassLimit);
}

void LoginDialog::onCommOptions() {
  writeSelection();
  if (m_transport.setCommOptions(kSection)) {
    m_commOptionsChanged = true;
    // The worker probes the old list through the old array: it ends before either changes.
    if (m_speedTest) m_speedTest->stop();
    m_profile.load(m_profile.path());  // the transport wrote the file
    fill();
    resetSpeedTest();
  }
}

void LoginDialog::onDisclaimer() {
  const auto text = readWholeFile(m_home / "Declare.txt");
  m_ui.showTextWindow("免责声明", text ? gbkToUtf8(*text) : std::string("找不到免责声明文件 Declare.txt"));
}

bool LoginDialog::onConnect() {
  if (m_speedTest && m_speedTest->running()) {
    // requestStop only asks the worker to stop; the done message later closes the progress view,
    // and the user presses the button again.
    m_speedTest->requestStop();
    return false;
  }
  writeSelection();
  return true;
}

bool LoginDialog::onCancel() {
  if (m_speedTest && m_speedTest->running()) {
    m_speedTest->requestStop();
    return false;
  }
  return true;
}

bool LoginDialog::canTestSpeed() const { return m_speedTest && !m_servers.empty(); }

bool LoginDialog::onTestSpeed() {
  if (!canTestSpeed() || m_speedTest->running()) return false;
  // The progress view opens before start so that a start that fails can close it again at once.
  if (m_view) m_view->openSpeedTestProgress();
  if (!m_speedTest->start(m_servers)) {
    if (m_view) m_view->closeSpeedTestProgress();
    return false;
  }
  return true;
}

int LoginDialog::speedTestState() const { return m_speedTest ? m_speedTest->state() : kSpeedTestIdle; }

double LoginDialog::speedTestProgress() const { return m_speedTest ? m_speedTest->progress() : 0.0; }

std::vector<ST_TestSpeedResult> LoginDialog::speedTestResults() const {
  return m_udp ? m_udp->results() : std::vector<ST_TestSpeedResult>{};
}

void LoginDialog::setSpeedTestFirstPassLimit(std::chrono::milliseconds limit) {
  m_firstPassLimit = limit;
  if (m_speedTest) m_speedTest->setFirstPassLimit(limit);
}

void LoginDialog::onSpeedMessage(const Message& message) {
  if (message.id == kWmSpeedTestDone) {
    if (m_view) {
      m_view->closeSpeedTestProgress();
      // A wparam of 0 marks the test as failed; any other value only closes the progress view.
      if (message.wparam == 0) m_view->showSpeedTestFailed(kSpeedTestFailedText);
    }
    return;
  }
  if (message.id != kWmSpeedResults || !m_udp) return;
  const std::vector<ST_TestSpeedResult> results = m_udp->results();
  const auto best = chooseBestServer(results);
  // A best server equal to the current selection sends no selectionChanged.
  if (!best || static_cast<int>(*best) == m_selected) return;
  m_selected = static_cast<int>(*best);
  if (m_view) m_view->selectionChanged(m_selected);
}

ProxySettings LoginDialog::proxySettings() const { return loadProxySettings(m_profile); }

std::string LoginDialog::onProxyOk(const ProxySettings& settings) {
  if (std::string problem = validateProxySettings(settings); !problem.empty()) return problem;
  const ProxySettings before = loadProxySettings(m_profile);
  // The stored settings are passed along with the new ones; an empty return means they were saved.
  if (!saveProxySettings(m_profile, before, settings)) return "无法保存代理服务器设置";
  return {};
}

}  // namespace qz
