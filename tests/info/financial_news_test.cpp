// The news in the main frame: the catch-up request on each connection, the live markers and their
// fold on a disconnect, the news lists and evictions, the text requests and their answers, a
// hostile title packet, and what closing writes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "app/app_constants.h"
#include "app/main_frame.h"
#include "app/page_types.h"
#include "app/quote_connection.h"
#include "info/financial_news.h"
#include "info/news_page_view.h"
#include "news_fixture.h"
#include "platform/clock.h"
#include "platform/file_util.h"
#include "platform/message_loop.h"
#include "platform/profile_file.h"
#include "platform/scripted_host.h"
#include "platform/virtual_keys.h"
#include "quote/login_dialog.h"
#include "quote/session_ui.h"
#include "quote/transport/transport.h"

namespace qz {
namespace {

namespace fs = std::filesystem;

// Connects at once and records every packet sent, so tests can pick out the requests of one kind
// by their packet type.
struct RecordingTransport final : Transport {
  uint32_t handle = 0;
  std::vector<std::string> sent;
  bool init(const fs::path&) override { return true; }
  // The handle is pre-incremented, so the first connection gets 1 and each reconnect gets a new
  // handle.
  bool connect(const ConnectParams& p) override {
    *p.connectionHandle = ++handle;
    return true;
  }
  void sendData(uint32_t, std::string_view packet) override { sent.emplace_back(packet); }
  void disconnect(uint32_t) override {}
  void closeAll() override {}
  void sendAliveSign() override {}
  bool setCommOptions(const std::string&) override { return false; }
  // Returns the sent packets whose header type matches, in the order they were sent; the catch-up
  // test counts one per connection this way.
  std::vector<std::string> ofType(uint16_t type) const {
    std::vector<std::string> out;
    for (const auto& s : sent)
      if (readPacketType(s) == type) out.push_back(s);
    return out;
  }
};

// Fills the login dialog with fixed credentials and presses connect, so a connect runs without a
// person; the other dialogs are ignored.
struct LoginUi final : SessionUi {
  bool runLoginDialog(LoginDialog& d) override {
    d.userId = "demo";
    d.password = "demo";
    // Returns what onConnect reports, so a refused connect also fails the dialog.
    return d.onConnect();
  }
  void showConnectingDialog(const ConnectingDialogState*) override {}
  void showServerMessage(const std::string&) override {}
  void closeServerMessage() override {}
  void showTextWindow(const std::string&, const std::string&) override {}
};

// Keeps every text window shown. It answers the supplement dialog by picking list 1 and
// confirming.
struct RecordingWindows final : NewsWindows {
  std::vector<NewsTextContent> texts;
  void showNewsText(const NewsTextContent& content) override { texts.push_back(content); }
  bool runSupplementDialog(NewsSupplementModel& model) override {
    // List 1 is the first item after the whole list. With the fixture's category file, that is 宏观
    // with code 1, which MenuAndSupplementRequest expects as the request's category.
    model.list = 1;
    return true;
  }
};

// Every transport event carries this source id. Titles received live are stored with it, and a
// title stored under another source is asked for by sequence instead.
constexpr uint16_t kSource = 5;

class FinancialNewsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all(home);
    fs::create_directories(home);
    // NewsNum=40 is the highest sequence already seen, which the first catch-up request reports as
    // highestSeen.
    writeFileAtomic(home / kAppProfileName,
                    utf8ToGbk("[行情主站]\r\n可选站数=1\r\nName0=甲\r\nAddress0=127.0.0.1\r\nPort0=7709\r\n当前站=0\r\n"
                              "[System]\r\nNewsNum=40\r\n"));
    // This gives list 1, 宏观 with code 1, and list 2, the 期货 submenu's 金属 with code 2.
    writeFileAtomic(home / kNewsCategoryFileName, utf8ToGbk("#宏观 1\r\n#期货 *\r\n金属 2\r\n"));
    // NewsTypeCare=2 makes the news line follow list 2, so only titles of category 2 move it.
    writeFileAtomic(home / kMainSettingsName, utf8ToGbk("[Setup]\r\nNewsTypeCare=2\r\n"));
  }
  // The frame is closed while its components still exist. The objects are then destroyed in
  // reverse order of construction: news was built on quote and frame, and quote on frame.
  void TearDown() override {
    if (frame) frame->close();
    news.reset();
    quote.reset();
    frame.reset();
    fs::remove_all(home);
  }
  // Order matters here: the components are built on the frame and added to it before create, and
  // the page rect is set before any list is opened.
  void start() {
    frame = std::make_unique<CMainFrame>(loop, host, home);
    quote = std::make_unique<QuoteConnection>(*frame, transport, ui);
    news = std::make_unique<FinancialNews>(*frame, *quote, &windows);
    frame->addComponent(quote.get());
    frame->addComponent(news.get());
    ASSERT_TRUE(frame->create());
    frame->setPageRect(Rect{0, 0, 800, 600});
    loop.processPosted();  // the start-up notification connects
  }
  // Delivers a transport event as if it came from the current connection. Both versions are set to
  // kClientVersion, so no version check stops it. The posted work is then run, so the reactions
  // are done before the test goes on.
  void event(uint32_t kind) {
    TransportEvent e;
    e.kind = kind;
    e.connection = quote->session()->connection();
    e.sourceId = kSource;
    e.minimumVersion = e.blockingVersion = kClientVersion;
    quote->session()->onQzMessage(0, &e);
    loop.processPosted();
  }
  // Delivers the packet as one complete data event. No posted work is run afterwards, so the tests
  // expect the news to act on it directly.
  void receive(std::string packet) {
    TransportEvent e;
    e.kind = kEventData;
    e.connection = quote->session()->connection();
    e.completion = kCompletionWhole;
    e.totalLength = e.present = static_cast<uint32_t>(packet.size());
    e.packet = std::make_shared<const std::string>(std::move(packet));
    quote->session()->onQzMessage(0, &e);
  }
  void connect() {
    // The start-up connect already made a connection; a new connectCommand is issued only when
    // none is left, as after a disconnect.
    if (!quote->session()->connection()) quote->session()->connectCommand();
    event(kEventConnected);
  }
  CNewsPageView* openList(uint32_t command) {
    EXPECT_TRUE(frame->onCommand(command));
    // Returns null when the command left some other kind of view active.
    return dynamic_cast<CNewsPageView*>(frame->activeView());
  }

  // The directory is named after the process id, so test processes running at the same time do not
  // share a home.
  fs::path home = fs::temp_directory_path() / ("qz_news_frame_" + std::to_string(::getpid()));
  ManualClock clock{1765584000};
  MessageLoop loop{clock};
  ScriptedHost host;
  RecordingTransport transport;
  LoginUi ui;
  RecordingWindows windows;
  std::unique_ptr<CMainFrame> frame;
  std::unique_ptr<QuoteConnection> quote;
  std::unique_ptr<FinancialNews> news;
};

TEST_F(FinancialNewsTest, CatchUpOnEveryConnectionFollowsTheLiveTitles) {
  start();
  connect();
  auto catchUps = transport.ofType(kPktNewsCatchUp);
  ASSERT_EQ(catchUps.size(), 1u);
  auto request = parseNewsCatchUpRequest(catchUps[0]);
  // highestSeen comes from NewsNum in the profile. firstLive is 0 because no live title has
  // arrived yet.
  EXPECT_EQ(request->highestSeen, 40u);
  EXPECT_EQ(request->firstLive, 0u);

  receive(test::titlePacket(test::serverTitles(41, 43)));
  receive(test::titlePacket(test::serverTitles(44, 45)));
  receive(test::titlePacket(test::serverTitles(10, 12), kPktNewsTitlesMore));  // answers move no marker
  // The live markers span only the live packets, 41..45. The store holds those five plus the three
  // answered titles, 10..12, which makes 8.
  EXPECT_EQ(news->firstLive(), 41u);
  EXPECT_EQ(news->lastLive(), 45u);
  EXPECT_EQ(news->store().count(), 8u);

  // A disconnect folds lastLive into highestSeen and clears both live markers, so the next
  // catch-up starts from 45.
  event(kEventDisconnected);
  EXPECT_EQ(news->highestSeen(), 45u);
  EXPECT_EQ(news->firstLive(), 0u);
  EXPECT_EQ(news->lastLive(), 0u);
  connect();
  catchUps = transport.ofType(kPktNewsCatchUp);
  ASSERT_EQ(catchUps.size(), 2u);
  request = parseNewsCatchUpRequest(catchUps[1]);
  EXPECT_EQ(request->highestSeen, 45u);
}

TEST_F(FinancialNewsTest, AHostileTitlePacketChangesNothing) {
  start();
  connect();
  receive(test::titlePacket(test::serverTitles(41, 45, 2)));
  CNewsPageView* page = openList(kCmdNewsAll);
  ASSERT_NE(page, nullptr);
  const std::vector<uint32_t> rows = page->rows();
  const std::string line = news->newsLine().text;
  std::string hostile = test::titlePacket(test::serverTitles(46, 48, 2));
  const uint32_t count = 4;  // one title more than the packet holds
  // The whole packet is expected to be refused: the store, the page rows, the live marker and the
  // news line must all stay as they were.
  std::memcpy(hostile.data() + kNewsTitleCountOffset, &count, 4);
  receive(hostile);
  EXPECT_EQ(news->store().count(), 5u);
  EXPECT_EQ(news->store().newestSequence(), 45u);
  EXPECT_EQ(page->rows(), rows);
  EXPECT_EQ(news->lastLive(), 45u);
  EXPECT_EQ(news->newsLine().text, line);
}

TEST_F(FinancialNewsTest, ListsFollowTheirCategoryAndKeepRowsThatStayAfterAnEviction) {
  start();
  connect();
  std::vector<NewsTitleWire> titles;
  // This makes 5000 titles, with every hundredth (100, 200, …, 5000) in category 2, so list 2 has
  // 50 rows. It is sent as an answer packet, so no live marker moves.
  for (uint32_t s = 1; s <= 5000; ++s) titles.push_back(test::serverTitle(s, s % 100 == 0 ? 2 : 1));
  receive(test::titlePacket(titles, kPktNewsTitlesMore));
  // Item commands start at list 1, so kCmdNewsItemFirst + 1 opens list 2.
  CNewsPageView* metals = openList(kCmdNewsItemFirst + 1);
  ASSERT_NE(metals, nullptr);
  EXPECT_EQ(metals->title(), "期货-金属");
  ASSERT_EQ(metals->rows().size(), 50u);
  EXPECT_EQ(metals->rows().front(), 100u);
  // The news line follows list 2 ("NewsTypeCare").
  EXPECT_EQ(news->newsLine().sequence, 5000u);
  // The message pane shows the news line's text, which is the fixture's default caption for title
  // 5000.
  EXPECT_EQ(host.statusTexts[kPaneMessage], "标题5000");

  // Three live titles evict titles 1..3, none of which this list shows.
  receive(test::titlePacket({test::serverTitle(5001, 1), test::serverTitle(5002, 2), test::serverTitle(5003, 1)}));
  EXPECT_EQ(news->store().oldestSequence(), 4u);
  // Of the three live titles, only 5002 is in category 2. The list gains one row, and row 100
  // stays because only titles 1..3 left. The news line moves to 5002 and not 5003, which is in
  // category 1.
  ASSERT_EQ(metals->rows().size(), 51u);
  EXPECT_EQ(metals->rows().front(), 100u);
  EXPECT_EQ(metals->rows().back(), 5002u);
  EXPECT_EQ(news->newsLine().sequence, 5002u);

  // The whole list: every title, and the eviction drops exactly the rows that went.
  CNewsPageView* all = openList(kCmdNewsAll);
  ASSERT_NE(all, nullptr);
  // The whole list opens with kNewsPageInitialRows rows. After titles 5004..5006 arrive, which
  // evicts 4..6 from the full store, it must hold exactly three more rows, ending with 5006.
  EXPECT_EQ(all->rows().size(), kNewsPageInitialRows);
  receive(test::titlePacket(test::serverTitles(5004, 5006)));
  EXPECT_EQ(all->rows().size(), kNewsPageInitialRows + 3);
  EXPECT_EQ(all->rows().back(), 5006u);
}

TEST_F(FinancialNewsTest, ALivePacketAtFullDropsExactlyTheEvictedRows) {
  start();
  connect();
  CNewsPageView* all = openList(kCmdNewsAll);
  ASSERT_NE(all, nullptr);
  // Five answer packets of 1000 titles fill the store to its 5000 while the page is open, so its
  // rows follow each merge.
  for (uint32_t first = 1; first <= 5000; first += 1000)
    receive(test::titlePacket(test::serverTitles(first, first + 999), kPktNewsTitlesMore));
  ASSERT_EQ(all->rows().size(), 5000u);
  all->selectRow(10);  // the title 11
  // Three live titles at full evict titles 1..3. The row count stays 5000 and the first row
  // becomes 4. Title 11 moves from row 10 to row 7, and the selection must move with it.
  receive(test::titlePacket(test::serverTitles(5001, 5003)));
  ASSERT_EQ(all->rows().size(), 5000u);
  EXPECT_EQ(all->rows().front(), 4u);
  EXPECT_EQ(all->rows().back(), 5003u);
  EXPECT_EQ(all->rows()[static_cast<size_t>(all->selectedRow())], 11u) << "the selection stays on its title";
}

TEST_F(FinancialNewsTest, EnterAsksForTheTextAndItsAnswerIsUnscrambled) {
  // One title stored by an earlier run from another server (source 1).
  const NewsTitleRecord old = NewsTitleStore::toStored(test::serverTitle(30, 1), 1, defaultNewsCipher());
  writeFileAtomic(home / kNewsFileName, std::string(reinterpret_cast<const char*>(&old), sizeof old));
  start();
  connect();
  receive(test::titlePacket({test::serverTitle(41, 1, "铜价创新高")}));
  CNewsPageView* page = openList(kCmdNewsAll);
  ASSERT_NE(page, nullptr);
  // Rows run oldest first: the stored title 30, then the live title 41.
  ASSERT_EQ(page->rows(), (std::vector<uint32_t>{30, 41}));
  ASSERT_EQ(page->selectedRow(), 1) << "the newest title is selected";

  EXPECT_TRUE(frame->keyDown(vk::kReturn, 0));
  auto sent = transport.ofType(kPktNewsText);
  ASSERT_EQ(sent.size(), 1u) << "a title from this server is asked for by its locator";
  const auto byLocator = parseNewsTextRequest(sent[0]);
  // The locators come from the fixture: 41 + 100000 and 7.
  EXPECT_EQ(byLocator->value, 41u + 100000);
  EXPECT_EQ(byLocator->value2, 7u);

  std::string text = utf8ToGbk("沪铜期货今日大涨。\r\n分析人士认为需求回暖。");
  std::string scrambled = text;
  // The text is scrambled with 41, the requested title's sequence, so the answer must be
  // unscrambled with the same number.
  scrambleNewsText(defaultNewsCipher(), scrambled, 41);
  // The answer is built against the request just sent, so it matches the open request.
  receive(buildNewsTextAnswer(sent[0], scrambled));
  ASSERT_EQ(windows.texts.size(), 1u);
  EXPECT_EQ(windows.texts[0].text, gbkToUtf8(text));
  EXPECT_EQ(windows.texts[0].title, "铜价创新高");
  EXPECT_EQ(windows.texts[0].flags, 0x18);

  // The older title came from another server: asked for by sequence number and category.
  EXPECT_TRUE(frame->keyDown(vk::kDown, 0));
  EXPECT_TRUE(frame->keyDown(vk::kReturn, 0));
  // A request by sequence uses its own packet type, kPktNewsTextExt, so the by-locator count above
  // stays at one.
  const auto bySequence = transport.ofType(kPktNewsTextExt);
  ASSERT_EQ(bySequence.size(), 1u);
  EXPECT_EQ(parseNewsTextRequest(bySequence[0])->value, 30u);
  // An answer to the first request, arriving late, is not shown as this title's text.
  receive(buildNewsTextAnswer(sent[0], scrambled));
  EXPECT_EQ(windows.texts.size(), 1u);
}

TEST_F(FinancialNewsTest, ClosingWritesTheHighestSequenceAndTheTitles) {
  start();
  connect();
  // That is 11 answered titles (10..20) and 3 live ones (50..52), 14 in all; 52 is the highest
  // sequence seen.
  receive(test::titlePacket(test::serverTitles(10, 20), kPktNewsTitlesMore));
  receive(test::titlePacket(test::serverTitles(50, 52)));
  frame->close();
  ProfileFile profile;
  ASSERT_TRUE(profile.load(home / kAppProfileName));
  EXPECT_EQ(profile.getString("System", kNewsNumKey), "52");
  NewsTitleStore stored;
  ASSERT_TRUE(stored.load(home / kNewsFileName));
  EXPECT_EQ(stored.count(), 14u);
  // Titles received on this connection are stored with the event's source id.
  EXPECT_EQ(stored.at(0).sourceId, kSource);
  // Releasing the frame here means TearDown does not close it a second time.
  frame.reset();
}

TEST_F(FinancialNewsTest, MenuAndSupplementRequest) {
  start();
  const auto& bar = frame->menuBar().menus();
  ASSERT_GE(bar.size(), 2u);
  EXPECT_EQ(bar[1].text, kNewsMenuTitle);
  // Without a connection, the supplement command is disabled.
  EXPECT_EQ(frame->commandState(kCmdNewsSupplement).enabled, false) << "not connected";
  connect();
  EXPECT_TRUE(frame->onCommand(kCmdNewsSupplement));
  const auto requests = transport.ofType(kPktNewsSupplement);
  ASSERT_EQ(requests.size(), 1u);
  const auto parsed = parseNewsSupplementRequest(requests[0]);
  // The category comes from the list that RecordingWindows picks in the dialog.
  EXPECT_EQ(parsed->category, 1);
  EXPECT_EQ(parsed->start, 25121200u) << "yesterday in China time, hour 0";
}

TEST_F(FinancialNewsTest, AMissingCategoryFileIsReported) {
  fs::remove(home / kNewsCategoryFileName);
  start();
  // Without the category file, a message box reports it once.
  EXPECT_EQ(host.boxTexts(), std::vector<std::string>{kNewsCategoryFileMissing});
  const MenuEntry& menu = frame->menuBar().menus()[1];
  // The news menu still has three entries: the whole list first and the supplement request last.
  ASSERT_EQ(menu.children.size(), 3u);
  EXPECT_EQ(menu.children[0].command, kCmdNewsAll);
  EXPECT_EQ(menu.children[2].command, kCmdNewsSupplement);
}

}  // namespace
}  // namespace qz
