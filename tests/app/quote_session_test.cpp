// The quote session driven through its events with a fake transport and a manual clock.
#include "quote/quote_session.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>

#include "market/startup_processor.h"
#include "platform/byte_reader.h"
#include "platform/byte_writer.h"
#include "platform/file_util.h"
#include "platform/gbk_text.h"
#include "platform/scripted_host.h"
#include "platform/stored_password.h"
#include "quote/login_dialog.h"
#include "quote/packets.h"

namespace qz {
namespace {

namespace fs = std::filesystem;

// Records every call instead of opening connections. connect keeps its parameters and fails when
// connectResult is false. Otherwise it writes a new handle through the pointer in the parameters:
// 101 on the first call, then 102, and so on.
struct FakeTransport : Transport {
  bool connectResult = true;
  uint32_t nextHandle = 100;
  std::vector<ConnectParams> connects;
  std::vector<std::string> sent;
  int alive = 0;
  std::vector<uint32_t> disconnects;
  bool closed = false;
  bool commOptionsChange = false;

  bool init(const fs::path&) override { return true; }
  bool connect(const ConnectParams& p) override {
    connects.push_back(p);
    if (!connectResult) return false;
    *p.connectionHandle = ++nextHandle;
    return true;
  }
  void sendData(uint32_t, std::string_view packet) override { sent.emplace_back(packet); }
  void disconnect(uint32_t h) override { disconnects.push_back(h); }
  void closeAll() override { closed = true; }
  void sendAliveSign() override { ++alive; }
  bool setCommOptions(const std::string&) override { return commOptionsChange; }
  std::vector<uint16_t> sentTypes() const {
    std::vector<uint16_t> t;
    // The packet type is dereferenced without a check, so every packet the session sends must
    // carry a readable type.
    for (const auto& s : sent) t.push_back(*readPacketType(s));
    return t;
  }
};

// Fills the login dialog with fixed credentials and then runs the dialog's own connect path. When
// loginAnswer is false, the && stops before onConnect, so the dialog counts as cancelled.
struct FakeUi : SessionUi {
  bool loginAnswer = true;
  std::string loginUser = "trader";
  std::string loginPassword = "secret";
  int logins = 0;
  std::vector<std::string> dialogTexts;  // every state shown; "" when closed
  std::vector<std::string> serverMessages;

  bool runLoginDialog(LoginDialog& d) override {
    ++logins;
    d.userId = loginUser;
    d.password = loginPassword;
    return loginAnswer && d.onConnect();
  }
  // A null state means the dialog closed; it is recorded as an empty string.
  void showConnectingDialog(const ConnectingDialogState* s) override { dialogTexts.push_back(s ? s->text : ""); }
  void showServerMessage(const std::string& text) override { serverMessages.push_back(text); }
  void closeServerMessage() override {}
  void showTextWindow(const std::string&, const std::string&) override {}
};

// Takes its time from the shared manual clock, so the session and the test agree on the seconds.
// pages maps window handles to view ids, and a handle missing from it counts as a closed page.
// activePage returns the lowest handle, or 0 when no page is open.
struct FakeHost : SessionHost {
  ManualClock& clock;
  std::vector<int> notifications;
  std::vector<std::string> notices;
  std::map<WindowHandle, uint16_t> pages;
  std::vector<std::pair<WindowHandle, uint16_t>> delivered;  // page, packet type
  explicit FakeHost(ManualClock& c) : clock(c) {}
  WindowHandle frameWindow() const override { return 1; }
  int64_t now() const override { return clock.unixSeconds(); }
  void postNotify(int code) override { notifications.push_back(code); }
  void notice(const std::string& t) override { notices.push_back(t); }
  void requestClose() override {}
  std::optional<uint16_t> pageIdOf(WindowHandle h) const override {
    auto it = pages.find(h);
    if (it == pages.end()) return std::nullopt;
    return it->second;
  }
  WindowHandle activePage() const override { return pages.empty() ? 0 : pages.begin()->first; }
  void deliverToPage(WindowHandle page, const TransportEvent& e) override {
    // Records, for each packet handed to a page, the page handle and the packet's type.
    delivered.emplace_back(page, *readPacketType(*e.packet));
  }
};

// Minimal start-up answers as a server sends them.
std::string securitiesData(uint32_t dataTime, int32_t tradeDate, uint16_t viewId = 0) {
  // Layout: type, view id, a zero u32 and a zero u16, then the data time. Two blocks follow, each
  // starting with the trade date and followed by 120 zero bytes, and the packet ends with 12 zero
  // bytes.
  ByteWriter w;
  w.u16(kPktZqInitData);
  w.u16(viewId);
  w.u32(0);
  w.u16(0);
  w.u32(dataTime);  // the data time overlays the count field
  for (int block = 0; block < 2; ++block) {
    w.i32(tradeDate);
    w.zeros(120);
  }
  w.zeros(12);
  return w.release();
}

std::string futuresData(uint32_t dataTime, uint16_t viewId = 0) {
  ByteWriter w;
  w.u16(kPktQhInit);
  w.u16(viewId);
  w.u32(0);
  w.u16(0);
  w.u32(dataTime);
  w.zeros(16);  // N, M, K, a gap, p0..p3: empty tables
  return w.release();
}

struct SessionFixture : ::testing::Test {
  // The profile written in SetUp lists two servers on the loopback address, with server 0 current.
  // Tests that need other server values write them before makeSession.
  fs::path home = fs::temp_directory_path() / ("qz_session_" + std::to_string(::getpid()));
  ManualClock clock{1765584000};
  MessageLoop loop{clock};
  FakeTransport transport;
  FakeUi ui;
  FakeHost host{clock};
  ScriptedHost services;
  ProfileFile profile;
  std::unique_ptr<QuoteSession> session;
  std::unique_ptr<StartupProcessor> startup;

  void SetUp() override {
    fs::remove_all(home);
    fs::create_directories(home);
    writeFileAtomic(home / "qzterm.ini",
                    utf8ToGbk("[行情主站]\r\n可选站数=2\r\nName0=甲\r\nAddress0=127.0.0.1\r\nPort0=7709\r\n"
                              "Name1=乙\r\nAddress1=127.0.0.1\r\nPort1=7710\r\n当前站=0\r\n"));
    profile.load(home / "qzterm.ini");
  }
  void TearDown() override {
    // startup goes first because it was made over a reference to the session.
    startup.reset();
    session.reset();
    fs::remove_all(home);
  }
  void makeSession() {
    session = std::make_unique<QuoteSession>(loop, transport, host, ui, services, profile, home);
    startup = std::make_unique<StartupProcessor>(*session, home);
    // The processor is registered as the session's start-up handler, so the start-up packets reach
    // it.
    session->setStartupHandler(startup.get());
  }
  void event(uint32_t kind, std::optional<std::string> text = std::nullopt) {
    TransportEvent e;
    e.kind = kind;
    e.connection = session->connection();
    e.errorText = std::move(text);
    // Both version fields equal 436, the client version every connect carries, so the version
    // check passes. Only the ANewerServerVersionBlocksUse test builds its own event with higher
    // values.
    e.minimumVersion = e.blockingVersion = 436;
    session->onQzMessage(0, &e);
  }
  void data(std::string packet, WindowHandle tag = 0) {
    // When a tag is given, the header's view is set to 0 and its requester tag to that tag before
    // delivery.
    if (tag) setPacketViewAndTag(packet, 0, tag);
    TransportEvent e;
    e.kind = kEventData;
    e.connection = session->connection();
    e.completion = kCompletionWhole;
    // A whole packet is marked complete: its total and present lengths are both the packet size.
    e.totalLength = e.present = static_cast<uint32_t>(packet.size());
    e.packet = std::make_shared<const std::string>(std::move(packet));
    session->onQzMessage(0, &e);
  }
  void tick(int seconds) {
    for (int i = 0; i < seconds; ++i) {
      clock.advanceMs(1000);
      // Each second is ticked separately, so a timeout counted in seconds fires on exactly its
      // second.
      session->onSecondTick(clock.unixSeconds());
    }
  }
  // A break the session answers with an automatic reconnect: runs its timers until it has
  // connected again (after its back-off, when the connection before was short).
  void breakAndReconnect() {
    const size_t before = transport.connects.size();
    event(kEventDisconnected);
    // Runs the timers every 100 ms for at most two minutes. The assert below fails if no connect
    // attempt happened within that time.
    for (int ms = 0; transport.connects.size() == before && ms < 120'000; ms += 100) {
      clock.advanceMs(100);
      loop.runDueTimers();
    }
    ASSERT_EQ(transport.connects.size(), before + 1);
  }
  // Connects and completes start-up with the given securities data.
  void connectAndStart(uint32_t dataTime, int32_t tradeDate) {
    session->connectCommand();
    event(kEventConnecting);
    event(kEventConnected);
    // Both start-up answers arrive after Connected, the point at which the session sends its
    // start-up requests.
    data(securitiesData(dataTime, tradeDate));
    data(futuresData(dataTime));
  }
};

TEST_F(SessionFixture, NoServerAtStartShowsOneFailureAndDoesNotRetry) {
  makeSession();
  session->connectCommand();
  ASSERT_EQ(transport.connects.size(), 1u);
  // The connect carries client version 436 and the user id the dialog entered.
  EXPECT_EQ(transport.connects[0].clientVersion, 436u);
  EXPECT_EQ(transport.connects[0].userId, "trader");
  event(kEventConnecting);
  event(kEventConnectFailed);
  EXPECT_EQ(services.boxTexts(), std::vector<std::string>{"连接主站失败!"});
  EXPECT_EQ(services.boxes[0].caption, "连接主站");
  // Ten seconds of ticks bring no new connect: a failure at start is shown once and never retried.
  tick(10);
  EXPECT_EQ(transport.connects.size(), 1u);
  EXPECT_EQ(session->connection(), 0u);
  // A refusal with the server's text shows that text instead.
  session->connectCommand();
  event(kEventConnectFailed, "用户名或密码错误!");
  EXPECT_EQ(services.boxTexts().back(), "用户名或密码错误!");
  // A connect that fails at once reports like event 1.
  transport.connectResult = false;
  // connect returning false counts as a failure by itself, which adds a third box without any
  // event.
  session->connectCommand();
  EXPECT_EQ(services.boxTexts().size(), 3u);
}

TEST_F(SessionFixture, LoginStoresUserAndPasswordAndStoredPasswordSkipsTheDialog) {
  makeSession();
  session->connectCommand();
  EXPECT_EQ(ui.logins, 1);
  // A successful login writes UID to the profile file on disk and stores the password in
  // Enter.dat.
  EXPECT_EQ(ProfileFile(home / "qzterm.ini").getString("行情主站", "UID"), "trader");
  EXPECT_EQ(readStoredPassword(home / "Enter.dat"), utf8ToGbk("secret"));
  event(kEventDisconnected);  // reconnects by itself
  session->disconnectCommand();
  event(kEventDisconnected);
  // ManualPwd=0 with a stored password: no dialog.
  profile.writeInt("行情主站", "ManualPwd", 0);
  session->connectCommand();
  EXPECT_EQ(ui.logins, 1);
  EXPECT_EQ(transport.connects.back().password, "secret");
  // Cancel in the dialog ends the command without connecting.
  profile.writeInt("行情主站", "ManualPwd", 1);
  session->disconnectCommand();
  event(kEventDisconnected);
  const size_t before = transport.connects.size();
  // FakeUi returns false before calling onConnect, so no connect attempt follows.
  ui.loginAnswer = false;
  session->connectCommand();
  EXPECT_EQ(transport.connects.size(), before);
}

TEST_F(SessionFixture, ABreakReconnectsToThePartnerAfterAPauseAndTheUsersDisconnectDoesNot) {
  profile.writeString("SvrRelate", "RelateCnt", "1");
  // A single relation pairs servers 0 and 1; the lookups below check that it works in both
  // directions.
  profile.writeString("SvrRelate", "0", "0 1");
  makeSession();
  EXPECT_EQ(session->serverPartner(0), 1);
  EXPECT_EQ(session->serverPartner(1), 0);
  session->connectCommand();
  event(kEventConnected);
  event(kEventDisconnected);
  EXPECT_TRUE(services.boxes.empty());  // no question asked
  EXPECT_EQ(session->reconnectMode(), kReconnectRunning);
  EXPECT_EQ(session->currentServer(), 1);
  // The switch to the partner is also written to the profile file as the current server.
  EXPECT_EQ(ProfileFile(home / "qzterm.ini").getInt("行情主站", "当前站"), 1);
  EXPECT_EQ(transport.connects.size(), 1u);  // not yet: the pause runs on a timer
  clock.advanceMs(1000);
  loop.runDueTimers();
  ASSERT_EQ(transport.connects.size(), 2u);
  event(kEventConnected);
  EXPECT_EQ(host.notifications, (std::vector<int>{110, 2, 110}));  // 2 re-sends the pages' requests

  // The user's disconnect: no automatic reconnect.
  session->disconnectCommand();
  // After disconnectCommand the break goes unanswered, and two seconds of timers bring no connect.
  event(kEventDisconnected);
  clock.advanceMs(2000);
  loop.runDueTimers();
  EXPECT_EQ(transport.connects.size(), 2u);
}

TEST_F(SessionFixture, WithoutAPartnerTheSameServerIsTriedAtOnceAndAFailureAsks) {
  makeSession();
  session->connectCommand();
  event(kEventConnected);
  event(kEventDisconnected);
  // Without a partner, the reconnect to the same server happens inside the disconnect event, so
  // there are already two connects.
  ASSERT_EQ(transport.connects.size(), 2u);
  // The scripted host answers the next box with Yes.
  services.boxAnswers.push_back(MessageBoxAnswer::Yes);
  event(kEventConnectFailed);
  EXPECT_EQ(services.boxTexts(), std::vector<std::string>{"断线后自动重连失败,想手动连接吗?"});
  EXPECT_EQ(host.notifications.back(), 0);  // Yes runs the connect command
  EXPECT_EQ(session->reconnectMode(), kReconnectUserBroke);
}

TEST_F(SessionFixture, AReconnectOnTheSameTradeDateAsksOnlyForChangedSecuritiesData) {
  makeSession();
  // The data time equals the clock, so the later if-changed request can be matched against it.
  const uint32_t dataTime = static_cast<uint32_t>(clock.unixSeconds());
  connectAndStart(dataTime, 20251213);
  EXPECT_EQ(transport.sentTypes(), (std::vector<uint16_t>{kPktZqInitFull, kPktQhInit}));
  EXPECT_FALSE(session->securitiesInitPending());
  EXPECT_FALSE(session->futuresInitPending());
  EXPECT_EQ(host.notifications.back(), 1);  // first futures data: open the start screen
  transport.sent.clear();

  event(kEventDisconnected);
  event(kEventConnected);
  ASSERT_EQ(transport.sentTypes(), std::vector<uint16_t>{kPktZqInitIfChanged});
  ByteReader r(transport.sent[0]);
  // After its first 13 bytes, the if-changed request carries the data time the session last
  // received.
  r.skip(13);
  EXPECT_EQ(r.u32(), dataTime);
  EXPECT_EQ(session->connectingDialog(), nullptr);

  // A new trade date needs the full tables again.
  transport.sent.clear();
  // The new trade date arrives on the live connection. The reconnect that follows must then ask
  // for the full tables again.
  data(securitiesData(dataTime, 20251214));
  breakAndReconnect();
  event(kEventConnected);
  EXPECT_EQ(transport.sentTypes(), std::vector<uint16_t>{kPktZqInitFull});
}

TEST_F(SessionFixture, AnswersGoOnlyToPagesThatAreStillOpen) {
  makeSession();
  connectAndStart(1765584000, 20251213);
  // Handle 42 stands for an open page whose view id is 7.
  host.pages[42] = 7;
  EXPECT_TRUE(session->sendRequest(buildSingleInstrumentRequest(0x0201, session->nextSerial(),
                                                                WireInstrument::fromFuturesIndex('0', 3)),
                                   42));
  // The session stamps the outgoing request with the page's view id and uses the page handle as
  // the requester tag.
  const auto h = *readPacketHeader(transport.sent.back());
  EXPECT_EQ(h.viewId, 7);
  EXPECT_EQ(h.requesterTag, 42u);
  std::string answer(20, '\0');
  writePacketHeader(answer, QuotePacketHeader{0x0201, 7, 42, h.serial, 0});
  data(answer, 42);
  EXPECT_EQ(host.delivered.size(), 1u);
  host.pages.erase(42);  // the page closed meanwhile
  // The same answer arrives after the page closed. pageIdOf finds nothing, so the answer is
  // dropped.
  data(answer, 42);
  EXPECT_EQ(host.delivered.size(), 1u);
}

TEST_F(SessionFixture, FuturesLegAnswersAboveTheRoutedTypesReachThePageByTheirTag) {
  makeSession();
  connectAndStart(1765584000, 20251213);
  host.pages[42] = 7;
  struct Case {
    uint16_t type;
    uint32_t tag;
    bool delivered;
  };
  const Case cases[] = {
      {0xC999, 42, true},   // a futures leg's day bars
      {0x4999, 42, true},   // a securities leg's, below the limit anyway
      {0xC999, 43, false},  // no such page
      {0xC999, 0, false},
      {0xCA00, 42, false},  // other types above the limit stay ignored
  };
  for (const Case& c : cases) {
    host.delivered.clear();
    std::string answer(20, '\0');
    writePacketHeader(answer, QuotePacketHeader{c.type, 7, c.tag, 3, 0});
    data(answer);
    // The hex type and the tag are printed so a failing case can be identified.
    ASSERT_EQ(host.delivered.size(), c.delivered ? 1u : 0u) << std::hex << c.type << " " << c.tag;
    if (c.delivered) {
      EXPECT_EQ(host.delivered[0].first, 42u);
    }
  }
}

TEST_F(SessionFixture, ServerMessagesUpTo4999BytesAreShown) {
  makeSession();
  connectAndStart(1765584000, 20251213);
  // 4999 bytes is shown. 5000 lies past the limit and 0 bytes is empty, so neither of those
  // reaches the UI.
  for (uint32_t length : {4999u, 5000u, 0u}) {
    ByteWriter w;
    w.u16(kPktServerMessage);
    // Six zero bytes and a u16 fill the header before the u32 length of the text that follows.
    w.zeros(6);
    w.u16(0);
    w.u32(length);
    w.bytes(std::string(length, 'a'));
    data(w.release());
  }
  ASSERT_EQ(ui.serverMessages.size(), 1u);
  EXPECT_EQ(ui.serverMessages[0].size(), 4999u);
}

TEST_F(SessionFixture, KeepAliveAfter70SilentSecondsAndAnyRequestPostponesIt) {
  makeSession();
  connectAndStart(1765584000, 20251213);
  // Seventy silent seconds are allowed; the 71st second sends the keep-alive.
  tick(70);
  EXPECT_EQ(transport.alive, 0);
  tick(1);
  EXPECT_EQ(transport.alive, 1);
  tick(50);
  // The request sent 50 seconds after the keep-alive restarts the count, so the next keep-alive
  // comes 71 seconds after this send.
  session->sendTagged(buildSingleInstrumentRequest(0x0201, 1, WireInstrument::fromFuturesIndex('0', 1)), 9);
  tick(70);
  EXPECT_EQ(transport.alive, 1);
  tick(1);
  EXPECT_EQ(transport.alive, 2);

  // A user who only watches receives pushes every second and sends nothing: the server would
  // drop such a silent client, so what arrives does not postpone the keep-alive.
  std::string push(18, '\0');
  writePacketHeader(push, QuotePacketHeader{kPktPush, 0, 0, 0, 0});
  for (int second = 0; second < 71; ++second) {
    data(push);
    tick(1);
  }
  EXPECT_EQ(transport.alive, 3);
}

TEST_F(SessionFixture, ConnectionsThatBreakSoonAfterLoginAreRetriedWithGrowingPauses) {
  makeSession();
  session->connectCommand();
  // Seconds from each break to the next connect attempt, while every session breaks at once.
  const auto breakAndWait = [&] {
    event(kEventConnected);
    const size_t before = transport.connects.size();
    event(kEventDisconnected);
    int waitedMs = 0;
    while (transport.connects.size() == before && waitedMs < 120'000) {
      clock.advanceMs(100);
      waitedMs += 100;
      loop.runDueTimers();
    }
    return waitedMs / 1000;
  };
  std::vector<int> waits;
  for (int i = 0; i < 9; ++i) waits.push_back(breakAndWait());
  // The first break reconnects at once; after that the pause doubles from 1 second and stops
  // growing at 60.
  EXPECT_EQ(waits, (std::vector<int>{0, 1, 2, 4, 8, 16, 32, 60, 60}));
  EXPECT_EQ(session->reconnectMode(), kReconnectRunning);

  // A connection that held for a minute resets the back-off: its break reconnects at once.
  event(kEventConnected);
  // Sixty ticks mark this connection as lasting, so its break reconnects within the disconnect
  // event.
  tick(60);
  const size_t before = transport.connects.size();
  event(kEventDisconnected);
  EXPECT_EQ(transport.connects.size(), before + 1);
  // The back-off then starts again at 1 second for the next connection, which breaks at once.
  EXPECT_EQ(breakAndWait(), 1);

  // The user's disconnect during a pause ends the waiting for good.
  event(kEventConnected);
  event(kEventDisconnected);
  session->disconnectCommand();
  const size_t stopped = transport.connects.size();
  // Two minutes is longer than the longest pause of 60 seconds, so a pending reconnect would have
  // run by now.
  clock.advanceMs(120'000);
  loop.runDueTimers();
  EXPECT_EQ(transport.connects.size(), stopped);
}

TEST_F(SessionFixture, APartnerTableIsNeverLargerThanTheServerList) {
  // A damaged profile with an absurd server count must not size the partner table by it.
  profile.writeString("行情主站", "可选站数", "1000000000");
  profile.writeString("SvrRelate", "RelateCnt", "2");
  // Partner 999 lies inside the 1000 servers the list allows, while 1000 lies just past that
  // limit.
  profile.writeString("SvrRelate", "0", "0 999");
  profile.writeString("SvrRelate", "1", "1 1000");
  makeSession();
  // 0xFFFF is the value serverPartner returns for a server without a partner.
  EXPECT_EQ(session->serverPartner(0), 999);
  EXPECT_EQ(session->serverPartner(999), 0);
  EXPECT_EQ(session->serverPartner(1), 0xFFFF);  // 1000 lies past the list's limit
  EXPECT_EQ(session->serverPartner(1000), 0xFFFF);
}

TEST_F(SessionFixture, StartupDataMissingFor80SecondsIsReplayedFromTheCachesAndNotRewritten) {
  // Caches left by an earlier run.
  const std::string cached0 = securitiesData(1765500000, 20251212);
  const std::string cached1 = futuresData(1765500000);
  writeFileAtomic(home / "QianDuan0.dat", cached0);
  writeFileAtomic(home / "QianDuan1.dat", cached1);
  makeSession();
  session->connectCommand();
  event(kEventConnected);  // the server sends nothing
  // Eighty seconds without start-up data keep the connection open. The 81st second disconnects and
  // replays the cache files.
  tick(80);
  EXPECT_TRUE(transport.disconnects.empty());
  tick(1);
  ASSERT_EQ(transport.disconnects.size(), 1u);
  EXPECT_TRUE(session->useCachedInit());
  EXPECT_FALSE(session->securitiesInitPending());
  EXPECT_FALSE(session->futuresInitPending());
  // The data time now comes from the cache, not from the clock.
  EXPECT_EQ(session->securitiesDataTime(), 1765500000u);
  // Replayed with view id 0xFFFF: the cache files are not written back.
  EXPECT_EQ(readWholeFile(home / "QianDuan0.dat"), cached0);
  EXPECT_EQ(readWholeFile(home / "QianDuan1.dat"), cached1);
  // The next connection uses 0x0111 (cached init never asks for the full tables), and asks for
  // fresh futures tables: a cached futures table could misroute pushes addressed by index.
  transport.sent.clear();
  event(kEventDisconnected);
  event(kEventConnected);
  EXPECT_EQ(transport.sentTypes(), (std::vector<uint16_t>{kPktZqInitIfChanged, kPktQhInit}));
  // Once fresh futures tables have arrived, later reconnects ask only for changed securities data.
  data(futuresData(1765584000));
  transport.sent.clear();
  breakAndReconnect();
  event(kEventConnected);
  EXPECT_EQ(transport.sentTypes(), std::vector<uint16_t>{kPktZqInitIfChanged});
}

TEST_F(SessionFixture, FreshStartupDataIsCachedAndProgressIsShown) {
  makeSession();
  session->connectCommand();
  event(kEventConnecting);
  event(kEventConnected);
  ASSERT_NE(session->connectingDialog(), nullptr);
  EXPECT_EQ(session->connectingDialog()->text, "正在传输初始化数据...");
  // Progress with a total of 0 is not divided; a real fraction is shown.
  TransportEvent p;
  p.kind = kEventData;
  p.connection = session->connection();
  p.completion = kCompletionPartial;
  p.totalLength = 0;
  p.present = 10;
  session->onQzMessage(0, &p);
  p.totalLength = 1000;
  p.present = 500;
  // This partial event carries two bytes of a packet, with 500 of 1000 bytes present: 500 / 1000 =
  // 0.5.
  p.packet = std::make_shared<const std::string>(std::string("\x02\x01", 2));
  session->onQzMessage(0, &p);
  EXPECT_DOUBLE_EQ(session->connectingDialog()->progress, 0.5);
  const std::string packet = securitiesData(1765584000, 20251213);
  data(packet);
  EXPECT_EQ(session->connectingDialog(), nullptr);
  // The whole securities packet is stored byte for byte as the cache.
  EXPECT_EQ(readWholeFile(home / "QianDuan0.dat"), packet);
}

TEST_F(SessionFixture, ANewerServerVersionBlocksUse) {
  makeSession();
  session->connectCommand();
  TransportEvent e;
  e.kind = kEventConnected;
  e.connection = session->connection();
  // Both versions lie above the client's 436. The session shows the upgrade text, sends no
  // start-up request and posts one notice.
  e.minimumVersion = 440;
  e.blockingVersion = 440;
  session->onQzMessage(0, &e);
  ASSERT_NE(session->connectingDialog(), nullptr);
  EXPECT_EQ(session->connectingDialog()->text, "版本太旧, 升级完成后您才能使用...");
  EXPECT_TRUE(transport.sent.empty());
  EXPECT_EQ(host.notices.size(), 1u);
}

TEST_F(SessionFixture, ConnectingDialogCancelFirstDisconnectsThenCloses) {
  makeSession();
  session->connectCommand();
  event(kEventConnecting);
  ASSERT_NE(session->connectingDialog(), nullptr);
  EXPECT_EQ(session->connectingDialog()->buttonText(), "取消");
  // The first press disconnects and turns the button into 关闭. The dialog stays open until the
  // second press.
  session->connectingDialogButton();
  EXPECT_EQ(session->connectingDialog()->buttonText(), "关闭");
  EXPECT_EQ(transport.disconnects.size(), 1u);
  EXPECT_EQ(session->reconnectMode(), kReconnectUserBroke);
  session->connectingDialogButton();
  EXPECT_EQ(session->connectingDialog(), nullptr);
}

TEST_F(SessionFixture, APendingRequestGoesOutOnTheNextConnectionInsteadOfStartup) {
  makeSession();
  const std::string request = buildSingleInstrumentRequest(0x0202, 5, WireInstrument::fromFuturesIndex('1', 2));
  // There is no connection yet, so the request is kept and a connect is started without
  // connectCommand.
  session->sendOrKeepPending(request);
  EXPECT_TRUE(session->hasPendingRequest());
  ASSERT_EQ(transport.connects.size(), 1u);
  event(kEventConnected);
  // On Connected the kept request is sent in place of the start-up requests.
  EXPECT_EQ(transport.sentTypes(), std::vector<uint16_t>{0x0202});
  EXPECT_FALSE(session->hasPendingRequest());
}

TEST_F(SessionFixture, EventsOfAnotherConnectionAreIgnoredExceptTheAlwaysHandledKinds) {
  makeSession();
  session->connectCommand();
  TransportEvent e;
  e.kind = kEventConnected;
  // The connection id is one above the current one, so the event must be ignored.
  e.connection = session->connection() + 1;
  session->onQzMessage(0, &e);
  EXPECT_FALSE(session->connected());
  // wParam 168 only refreshes the send clock.
  tick(60);
  // Kind 168 arrives with a null event and only refreshes the time of the last send.
  session->onQzMessage(168, nullptr);
  EXPECT_EQ(session->lastSendTime(), clock.unixSeconds());
}

}  // namespace
}  // namespace qz
