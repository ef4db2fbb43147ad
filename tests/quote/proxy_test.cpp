// The proxy settings "ProxySet", the proxies' handshakes, and the quote connection through a
// SOCKS4, SOCKS5 or HTTP proxy on loopback.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/clock.h"
#include "platform/diag_log.h"
#include "platform/file_util.h"
#include "platform/gbk_text.h"
#include "platform/message_loop.h"
#include "platform/profile_file.h"
#include "platform/stored_password.h"
#include "quote/login_dialog.h"
#include "quote/session_ui.h"
#include "quote/transport/frame_codec.h"
#include "quote/transport/proxy_handshake.h"
#include "quote/transport/proxy_settings.h"
#include "quote/transport/tcp_transport.h"

namespace qz {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Status = ProxyHandshake::Step::Status;

std::string bytes(std::initializer_list<int> list) {
  std::string out;
  for (int b : list) out += static_cast<char>(b);
  return out;
}

struct TempHome {
  fs::path dir;
  TempHome() {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '_');  // parameterised test names hold '/'
    dir = fs::temp_directory_path() / ("qz_proxy_" + std::to_string(::getpid()) + "_" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  ~TempHome() { fs::remove_all(dir); }
};

// ---------------------------------------------------------------- settings

TEST(ProxySettingsStore, WritesOnlyWhatChangedAndKeepsThePasswordPrivate) {
  TempHome home;
  const fs::path ini = home.dir / "qzterm.ini";
  ASSERT_TRUE(writeFileAtomic(ini, utf8ToGbk("[行情主站]\r\n可选站数=0\r\n")));
  ProfileFile profile(ini);

  const ProxySettings none = loadProxySettings(profile);
  EXPECT_EQ(none, ProxySettings{});
  ASSERT_TRUE(saveProxySettings(profile, none, none));  // nothing changed: nothing written
  EXPECT_FALSE(ProfileFile(ini).hasSection("ProxySet"));
  EXPECT_FALSE(fs::exists(proxyPasswordPath(ini)));

  ProxySettings socks{ProxyKind::Socks5, "10.1.2.3", 1080, "张三", "p@ss"};
  ASSERT_TRUE(saveProxySettings(profile, none, socks));
  const ProfileFile stored(ini);
  EXPECT_EQ(stored.getInt("ProxySet", "Used"), 2);
  EXPECT_EQ(stored.getString("ProxySet", "Address"), "10.1.2.3");
  EXPECT_EQ(stored.getInt("ProxySet", "port"), 1080);
  EXPECT_EQ(stored.getString("ProxySet", "ID"), "张三");
  EXPECT_FALSE(stored.hasKey("ProxySet", "PWD"));
  const auto text = readWholeFile(ini);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->find("p@ss"), std::string::npos);

  // The password: inverted, in its own owner-only file.
  struct stat st {};
  ASSERT_EQ(::stat(proxyPasswordPath(ini).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(ProfileFile(proxyPasswordPath(ini)).getString("ProxySet", "PWD"), encodeInverted("p@ss"));
  EXPECT_EQ(loadProxySettings(ProfileFile(ini)), socks);

  // Unchanged settings leave both files as they are.
  struct stat before {};
  ::stat(ini.c_str(), &before);
  ASSERT_TRUE(saveProxySettings(profile, socks, socks));
  struct stat after {};
  ::stat(ini.c_str(), &after);
  EXPECT_EQ(before.st_ino, after.st_ino);

  // An emptied password takes its file with it.
  ProxySettings noPassword = socks;
  noPassword.password.clear();
  ASSERT_TRUE(saveProxySettings(profile, socks, noPassword));
  EXPECT_FALSE(fs::exists(proxyPasswordPath(ini)));
  EXPECT_EQ(loadProxySettings(ProfileFile(ini)), noPassword);
}

TEST(ProxySettingsStore, APasswordInTheSharedProfileIsReadThenMovedOut) {
  TempHome home;
  const fs::path ini = home.dir / "qzterm.ini";
  ASSERT_TRUE(writeFileAtomic(ini, "[ProxySet]\r\nUsed=7\r\nAddress=proxy\r\nport=3128\r\nPWD=" + encodeInverted("old") + "\r\n"));
  ProfileFile profile(ini);
  const ProxySettings loaded = loadProxySettings(profile);
  EXPECT_EQ(loaded.kind, ProxyKind::None);  // an unknown "Used" means no proxy
  EXPECT_EQ(loaded.password, "old");
  ProxySettings http = loaded;
  http.kind = ProxyKind::HttpTunnel;
  ASSERT_TRUE(saveProxySettings(profile, loaded, http));
  EXPECT_FALSE(ProfileFile(ini).hasKey("ProxySet", "PWD"));
  EXPECT_EQ(loadProxySettings(ProfileFile(ini)), http);
}

TEST(ProxySettingsStore, TheDialogRefusesIncompleteSettings) {
  const struct {
    ProxySettings settings;
    std::string expected;
  } cases[] = {
      {{ProxyKind::None, "", 0, "", ""}, ""},
      {{ProxyKind::Socks4, "10.0.0.1", 1080, "u", ""}, ""},
      {{ProxyKind::Socks5, "", 1080, "", ""}, "代理服务器地址不能为空"},
      {{ProxyKind::HttpTunnel, "my proxy", 8080, "", ""}, "代理服务器地址不能包含空格"},
      {{ProxyKind::HttpTunnel, "proxy", 0, "", ""}, "端口必须在1到65535之间"},
      {{ProxyKind::Socks5, "proxy", 65536, "", ""}, "端口必须在1到65535之间"},
      {{ProxyKind::Socks5, "proxy", 1080, std::string(256, 'u'), ""}, "用户名太长"},
      {{ProxyKind::Socks5, "proxy", 1080, "u", std::string(256, 'p')}, "密码太长"},
  };
  for (const auto& c : cases) EXPECT_EQ(validateProxySettings(c.settings), c.expected) << c.settings.address;
}

TEST(ProxySettingsStore, TheLoginDialogStoresTheProxyDialogsValues) {
  TempHome home;
  const fs::path ini = home.dir / "qzterm.ini";
  ProfileFile profile(ini);
  struct NullTransport : Transport {
    bool init(const fs::path&) override { return true; }
    bool connect(const ConnectParams&) override { return false; }
    void sendData(uint32_t, std::string_view) override {}
    void disconnect(uint32_t) override {}
    void closeAll() override {}
    void sendAliveSign() override {}
    bool setCommOptions(const std::string&) override { return false; }
  } transport;
  struct NullUi : SessionUi {
    bool runLoginDialog(LoginDialog&) override { return false; }
    void showConnectingDialog(const ConnectingDialogState*) override {}
    void showServerMessage(const std::string&) override {}
    void closeServerMessage() override {}
    void showTextWindow(const std::string&, const std::string&) override {}
  } ui;
  LoginDialog dialog(profile, transport, ui, home.dir);
  EXPECT_EQ(dialog.onProxyOk({ProxyKind::Socks4, "", 1080, "", ""}), "代理服务器地址不能为空");
  EXPECT_FALSE(fs::exists(ini));
  const ProxySettings wanted{ProxyKind::Socks4, "127.0.0.1", 1080, "demo", ""};
  EXPECT_EQ(dialog.onProxyOk(wanted), "");
  EXPECT_EQ(dialog.proxySettings(), wanted);
  EXPECT_EQ(loadProxySettings(ProfileFile(ini)), wanted);
}

// ---------------------------------------------------------------- handshakes

TEST(ProxyHandshakeBytes, Socks4And4a) {
  ProxyHandshake ip({ProxyKind::Socks4, "p", 1, "demo", ""}, "10.1.2.3", 7709);
  EXPECT_EQ(ip.start().send, bytes({4, 1, 0x1E, 0x1D, 10, 1, 2, 3}) + "demo" + std::string(1, '\0'));
  EXPECT_EQ(ip.feed(bytes({0, 90, 0, 0})).status, Status::Continue);
  const auto done = ip.feed(bytes({0, 0, 0, 0, 'Q'}));
  EXPECT_EQ(done.status, Status::Done);
  EXPECT_EQ(done.leftover, "Q");  // the tunnel's first byte is not lost

  ProxyHandshake name({ProxyKind::Socks4, "p", 1, "", ""}, "quote.example", 80);
  EXPECT_EQ(name.start().send, bytes({4, 1, 0, 80, 0, 0, 0, 1, 0}) + "quote.example" + std::string(1, '\0'));
  EXPECT_EQ(name.feed(bytes({0, 91, 0, 0, 0, 0, 0, 0})).status, Status::Failed);

  ProxyHandshake v6({ProxyKind::Socks4, "p", 1, "", ""}, "::1", 80);
  EXPECT_EQ(v6.start().status, Status::Failed);
}

TEST(ProxyHandshakeBytes, Socks5WithUserAndPassword) {
  ProxyHandshake h({ProxyKind::Socks5, "p", 1, "user", "secret"}, "quote.example", 7709);
  EXPECT_EQ(h.start().send, bytes({5, 2, 0, 2}));
  auto step = h.feed(bytes({5, 2}));
  ASSERT_EQ(step.status, Status::Continue);
  EXPECT_EQ(step.send, bytes({1, 4}) + "user" + bytes({6}) + "secret");
  step = h.feed(bytes({1, 0}));
  ASSERT_EQ(step.status, Status::Continue);
  EXPECT_EQ(step.send, bytes({5, 1, 0, 3, 13}) + "quote.example" + bytes({0x1E, 0x1D}));
  // The answer names a bound host of 3 bytes: it is read whole, however it is cut.
  EXPECT_EQ(h.feed(bytes({5, 0, 0, 3, 3, 'a'})).status, Status::Continue);
  step = h.feed(bytes({'b', 'c', 0, 1, 'Z'}));
  EXPECT_EQ(step.status, Status::Done);
  EXPECT_EQ(step.leftover, "Z");
}

TEST(ProxyHandshakeBytes, RefusalsFailWithoutThePassword) {
  const struct {
    ProxySettings settings;
    std::vector<std::string> answers;
  } cases[] = {
      {{ProxyKind::Socks5, "p", 1, "user", "secret"}, {bytes({5, 2}), bytes({1, 1})}},
      {{ProxyKind::Socks5, "p", 1, "user", "secret"}, {bytes({5, 0xFF})}},
      {{ProxyKind::Socks5, "p", 1, "", ""}, {bytes({5, 2})}},  // a method we did not offer
      {{ProxyKind::Socks5, "p", 1, "", ""}, {bytes({5, 0}), bytes({5, 5, 0, 1, 0, 0, 0, 0, 0, 0})}},
      {{ProxyKind::Socks5, "p", 1, "", ""}, {bytes({5, 0}), bytes({5, 0, 0, 9, 0})}},
      {{ProxyKind::HttpTunnel, "p", 1, "user", "secret"}, {"HTTP/1.1 407 Proxy Authentication Required\r\n\r\n"}},
      {{ProxyKind::HttpTunnel, "p", 1, "", ""}, {"SSH-2.0 hello\r\n\r\n"}},
      {{ProxyKind::HttpTunnel, "p", 1, "", ""}, {std::string(ProxyHandshake::kMaxHttpAnswer + 1, 'x')}},
  };
  for (const auto& c : cases) {
    ProxyHandshake h(c.settings, "10.0.0.1", 7709);
    h.start();
    ProxyHandshake::Step step;
    for (const auto& answer : c.answers) step = h.feed(answer);
    EXPECT_EQ(step.status, Status::Failed) << c.answers.back();
    EXPECT_EQ(step.error.find("secret"), std::string::npos);
  }
}

TEST(ProxyHandshakeBytes, HttpConnectCarriesBasicCredentials) {
  ProxyHandshake h({ProxyKind::HttpTunnel, "p", 1, "Aladdin", "open sesame"}, "::1", 7709);
  EXPECT_EQ(h.start().send,
            "CONNECT [::1]:7709 HTTP/1.1\r\nHost: [::1]:7709\r\n"
            "Proxy-Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n\r\n");
  EXPECT_EQ(h.feed("HTTP/1.1 200 Connection established\r\n").status, Status::Continue);
  EXPECT_EQ(h.feed("Via: x\r\n\r\n").status, Status::Done);
  EXPECT_EQ(base64Encode("a"), "YQ==");
  EXPECT_EQ(base64Encode("ab"), "YWI=");
}

// ---------------------------------------------------------------- through a proxy

// A proxy on 127.0.0.1 for one connection, on its own thread: it runs the server side of the
// handshake, records what the client asked for, and then plays the quote server itself (reads
// LOGIN, answers ACCEPT), which proves the tunnel carries the framing.
class LoopbackProxy {
 public:
  explicit LoopbackProxy(ProxyKind kind, bool refuseCredentials = false) : m_kind(kind), m_refuse(refuseCredentials) {
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(m_listen, 1);
    socklen_t length = sizeof addr;
    ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &length);
    m_port = ntohs(addr.sin_port);
    m_thread = std::thread([this] { run(); });
  }
  ~LoopbackProxy() {
    m_thread.join();
    ::close(m_listen);
  }
  int port() const { return m_port; }
  std::string target() {
    std::lock_guard lock(m_mutex);
    return m_target;
  }
  std::string credentials() {
    std::lock_guard lock(m_mutex);
    return m_credentials;
  }
  bool sawLogin() const { return m_sawLogin; }

 private:
  // Reads exactly n bytes within the bounded wait; empty on failure.
  std::string readExactly(int fd, size_t n) {
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (out.size() < n && std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char buf[512];
      const ssize_t got = ::recv(fd, buf, std::min(sizeof buf, n - out.size()), 0);
      if (got <= 0) return {};
      out.append(buf, static_cast<size_t>(got));
    }
    return out.size() == n ? out : std::string();
  }
  uint8_t u8(int fd) {
    const std::string b = readExactly(fd, 1);
    return b.empty() ? 0 : static_cast<uint8_t>(b[0]);
  }
  void put(int fd, const std::string& data) { [[maybe_unused]] auto n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL); }
  void record(std::string target, std::string credentials) {
    std::lock_guard lock(m_mutex);
    m_target = std::move(target);
    m_credentials = std::move(credentials);
  }

  bool handshake(int fd) {
    if (m_kind == ProxyKind::Socks4) {
      const std::string head = readExactly(fd, 8);
      if (head.size() != 8 || head[0] != 4 || head[1] != 1) return false;
      std::string user;
      for (uint8_t c = u8(fd); c != 0; c = u8(fd)) user += static_cast<char>(c);
      char ip[INET_ADDRSTRLEN];
      ::inet_ntop(AF_INET, head.data() + 4, ip, sizeof ip);
      record(std::string(ip) + ":" + std::to_string(static_cast<uint8_t>(head[2]) * 256 + static_cast<uint8_t>(head[3])), user);
      put(fd, bytes({0, 90, 0, 0, 0, 0, 0, 0}));
      return true;
    }
    if (m_kind == ProxyKind::Socks5) {
      if (u8(fd) != 5) return false;
      const std::string methods = readExactly(fd, u8(fd));
      if (methods.find('\2') == std::string::npos) {
        put(fd, bytes({5, 0xFF}));
        return false;
      }
      put(fd, bytes({5, 2}));
      if (u8(fd) != 1) return false;
      const std::string user = readExactly(fd, u8(fd));
      const std::string password = readExactly(fd, u8(fd));
      if (m_refuse) {
        put(fd, bytes({1, 1}));
        return false;
      }
      put(fd, bytes({1, 0}));
      const std::string head = readExactly(fd, 4);
      if (head.size() != 4 || head[1] != 1 || head[3] != 1) return false;
      const std::string ip = readExactly(fd, 4);
      const std::string port = readExactly(fd, 2);
      char text[INET_ADDRSTRLEN];
      ::inet_ntop(AF_INET, ip.data(), text, sizeof text);
      record(std::string(text) + ":" + std::to_string(static_cast<uint8_t>(port[0]) * 256 + static_cast<uint8_t>(port[1])),
             user + ":" + password);
      put(fd, bytes({5, 0, 0, 1, 127, 0, 0, 1, 0x1F, 0x90}));
      return true;
    }
    std::string request;
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 8192) {
      const std::string b = readExactly(fd, 1);
      if (b.empty()) return false;
      request += b;
    }
    const size_t auth = request.find("Proxy-Authorization: Basic ");
    record(request.substr(8, request.find(' ', 8) - 8),
           auth == std::string::npos ? std::string() : request.substr(auth + 27, request.find("\r\n", auth) - auth - 27));
    put(fd, "HTTP/1.1 200 Connection established\r\nProxy-Agent: test\r\n\r\n");
    return true;
  }

  void run() {
    pollfd p{m_listen, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) return;
    const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    if (handshake(fd)) {
      const std::string header = readExactly(fd, 8);
      if (header.size() == 8 && header[2] == static_cast<char>(FrameType::Login)) {
        const uint32_t length = static_cast<uint8_t>(header[4]) | static_cast<uint8_t>(header[5]) << 8;
        if (!readExactly(fd, length).empty()) {
          m_sawLogin = true;
          put(fd, encodeFrame(FrameType::Accept, encodeAccept({})));
        }
      }
      readExactly(fd, 1);  // holds the connection until the client closes it
    }
    ::close(fd);
  }

  ProxyKind m_kind;
  bool m_refuse;
  int m_listen = -1;
  int m_port = 0;
  std::mutex m_mutex;
  std::string m_target;
  std::string m_credentials;
  std::atomic<bool> m_sawLogin{false};
  std::thread m_thread;
};

class EventWindow : public Window {
 public:
  using Window::Window;
  int64_t onMessage(const Message& message) override {
    if (const auto* event = message.payloadAs<TransportEvent>()) kinds.push_back(event->kind);
    return 0;
  }
  std::vector<uint32_t> kinds;
};

struct ThroughProxy : ::testing::TestWithParam<ProxyKind> {
  TempHome home;
  DiagLog log;
  ScopedDiagLog scoped{log};
  ManualClock clock;
  MessageLoop loop{clock};
  EventWindow window{loop};

  void SetUp() override { log.keepInMemory(50); }

  void writeProfile(const ProxySettings& proxy) {
    ProfileFile profile(home.dir / "qzterm.ini");
    profile.setInt("行情主站", "可选站数", 1);
    profile.setString("行情主站", "Name0", "主站");
    profile.setString("行情主站", "Address0", "127.0.0.1");
    profile.setInt("行情主站", "Port0", 7709);  // nothing listens there: only the proxy is reached
    ASSERT_TRUE(saveProxySettings(profile, ProxySettings{}, proxy));
  }
  // Connects and pumps until the attempt ends; the kinds of the events.
  std::vector<uint32_t> connect() {
    TcpTransport transport(loop);
    transport.init(home.dir / "qzterm.ini");
    ConnectParams params;
    params.userId = "demo";
    params.password = "quote-secret";
    params.window = window.handle();
    uint32_t handle = 0;
    params.connectionHandle = &handle;
    if (!transport.connect(params)) return {};
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
      loop.processPosted();
      const auto& k = window.kinds;
      if (std::count(k.begin(), k.end(), kEventConnected) + std::count(k.begin(), k.end(), kEventConnectFailed) > 0) break;
      loop.waitForPosted(20);
    }
    transport.closeAll();
    return window.kinds;
  }
  bool logHas(const std::string& text) const {
    for (const auto& line : log.memoryLines())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
};

TEST_P(ThroughProxy, TheQuoteConnectionGoesThroughTheTunnel) {
  LoopbackProxy proxy(GetParam());
  const bool http = GetParam() == ProxyKind::HttpTunnel;
  writeProfile({GetParam(), "127.0.0.1", proxy.port(), "user", GetParam() == ProxyKind::Socks4 ? "" : "pw"});
  const auto kinds = connect();
  ASSERT_NE(std::find(kinds.begin(), kinds.end(), kEventConnected), kinds.end()) << testing::PrintToString(kinds);
  EXPECT_TRUE(proxy.sawLogin());
  EXPECT_EQ(proxy.target(), "127.0.0.1:7709");
  const std::string expected = GetParam() == ProxyKind::Socks4 ? "user" : http ? base64Encode("user:pw") : "user:pw";
  EXPECT_EQ(proxy.credentials(), expected);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ThroughProxy,
                         ::testing::Values(ProxyKind::Socks4, ProxyKind::Socks5, ProxyKind::HttpTunnel),
                         [](const auto& info) { return std::string(proxyKindName(info.param)); });

TEST_F(ThroughProxy, ARefusedProxyLoginFailsTheConnectAndLogsNoPassword) {
  LoopbackProxy proxy(ProxyKind::Socks5, true);
  writeProfile({ProxyKind::Socks5, "127.0.0.1", proxy.port(), "user", "proxy-secret"});
  const auto kinds = connect();
  EXPECT_NE(std::find(kinds.begin(), kinds.end(), kEventConnectFailed), kinds.end());
  EXPECT_FALSE(proxy.sawLogin());
  EXPECT_TRUE(logHas("through the SOCKS5 proxy 127.0.0.1:" + std::to_string(proxy.port())));
  EXPECT_TRUE(logHas("refused the user id or password"));
  EXPECT_FALSE(logHas("proxy-secret"));
  EXPECT_FALSE(logHas("quote-secret"));
}

}  // namespace
}  // namespace qz
