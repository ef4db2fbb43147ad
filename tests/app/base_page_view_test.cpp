/*
 * Tests the page base class by sending messages through a manual-clock loop to a test page that
 * holds three journal-writing objects in stacked bands, then reading the shared journal to see
 * which objects got answers, push updates, draws and keys, and in what order. The fixture's page
 * environment reads its linking switch and frame-key sink from fixture fields, so a test can flip
 * the switch and see which keys fall through to the frame. The draw object is also tested alone:
 * its eight resize handles, mouse hits, minimum-size checks with repaint areas, and a fixed-size
 * serialisation round trip.
 */
#include "app/base_page_view.h"

#include <gtest/gtest.h>

#include "app/app_constants.h"
#include "app/blank_view.h"
#include "platform/clock.h"
#include "platform/recording_canvas.h"
#include "platform/scripted_host.h"
#include "platform/virtual_keys.h"
#include "quote/transport/transport_event.h"

namespace qz {
namespace {

// Writes what reaches it into a shared journal, tagged with its name.
class JournalObj : public CDrawObj {
 public:
  // The journal is held by reference, so it must outlive the object; the fixture owns it and each
  // page is made after it.
  JournalObj(std::string name, std::vector<std::string>& journal, const Rect& rect = {0, 0, 100, 50})
      : CDrawObj(rect), m_name(std::move(name)), m_journal(journal) {}
  void onAnswer(const TransportEvent& event, CBasePageView&) override {
    // The length is written so a test can check that the same event reached each object.
    m_journal.push_back(m_name + " answer " + std::to_string(event.totalLength));
  }
  void onPushUpdate(CBasePageView&) override { m_journal.push_back(m_name + " push"); }
  void draw(Canvas& canvas, const Rect&) override {
    canvas.fillRect(rect(), rgb(1, 2, 3));
    m_journal.push_back(m_name + " draw");
  }
  int onKey(uint32_t key, CBasePageView&) override {
    m_journal.push_back(m_name + " key " + std::to_string(key));
    // Returning 1 claims the key, so later objects never see it; returning 0 lets it go on to the
    // next object and then to the frame.
    return takesKeys ? 1 : 0;
  }
  bool takesKeys = false;

 private:
  std::string m_name;
  std::vector<std::string>& m_journal;
};

// A minimal concrete page: its drawPage leaves one text record, so paint order can be checked
// after the background fill, and it counts layouts so the font test can see a relayout.
class TestPage : public CBasePageView {
 public:
  TestPage(MessageLoop& loop, uint16_t type, PageEnvironment env, std::vector<std::string>& journal)
      : CBasePageView(loop, PageRequest::ofType(type), std::move(env)), m_journal(journal) {}
  std::string title() const override { return "测试页"; }
  int layouts = 0;

 protected:
  void drawPage(Canvas& canvas, const Rect&) override {
    canvas.text(Point{1, 1}, "页面");
    m_journal.push_back("page draw");
  }
  void layoutObjects() override { ++layouts; }

 private:
  std::vector<std::string>& m_journal;
};

// Owns the loop, host, system control and journal that every page made by page() shares.
struct PageFixture : ::testing::Test {
  ManualClock clock{1765584000};
  MessageLoop loop{clock};
  ScriptedHost host;
  CSysControl sys;
  std::vector<std::string> journal;
  bool linking = false;
  std::vector<uint32_t> frameKeys;

  // Colours 1 and 87 get distinct values so the paint test can tell which background a page type
  // picks: board, ranking and type 0x70 pages expect 87, the other types expect 1.
  PageFixture() {
    sys.setColour(1, rgb(10, 10, 10), true);
    sys.setColour(87, rgb(0, 0, 87), true);
  }
  PageEnvironment env() {
    PageEnvironment e;
    e.sysControl = &sys;
    e.host = &host;
    // The lambda reads the field on each call, so setting linking later in a test changes what an
    // existing page sees.
    e.linkingSwitch = [this] { return linking; };
    // Keys the page hands to the frame are collected here in order.
    e.frameKey = [this](uint32_t key) { frameKeys.push_back(key); };
    return e;
  }
  // Objects A, B and C cover the vertical bands 0–50, 60–120 and 130–200, so a clip can cross or
  // miss each one.
  std::unique_ptr<TestPage> page(uint16_t type = 0x8063) {
    auto p = std::make_unique<TestPage>(loop, type, env(), journal);
    p->addObject(std::make_unique<JournalObj>("A", journal, Rect{0, 0, 100, 50}));
    p->addObject(std::make_unique<JournalObj>("B", journal, Rect{0, 60, 100, 120}));
    p->addObject(std::make_unique<JournalObj>("C", journal, Rect{0, 130, 100, 200}));
    return p;
  }
};

TEST_F(PageFixture, ForwardedAnswersReachEveryObjectInListOrder) {
  auto p = page();
  TransportEvent event;
  event.totalLength = 42;
  // The answer travels as a message registered under kQzMessageName with a TransportEvent payload.
  Message m(loop.registerMessage(kQzMessageName));
  m.payload = event;
  loop.send(p->handle(), m);
  EXPECT_EQ(journal, (std::vector<std::string>{"A answer 42", "B answer 42", "C answer 42"}));
}

TEST_F(PageFixture, PushUpdatesSkipObjectsOptedOutOfTheFirstUpdateOnly) {
  auto p = page();
  // With a last argument of 1 the push counts as a first update, so B is skipped; with 0 every
  // object gets it.
  p->objectAt(1)->setSkipsFirstUpdate(true);
  loop.send(p->handle(), Message(kMsgQuotePushed, 0, 1));
  EXPECT_EQ(journal, (std::vector<std::string>{"A push", "C push"}));
  journal.clear();
  loop.send(p->handle(), Message(kMsgQuotePushed, 0, 0));
  EXPECT_EQ(journal, (std::vector<std::string>{"A push", "B push", "C push"}));
}

TEST_F(PageFixture, PaintFillsTheBackgroundThenThePageThenObjectsThatNeedDrawing) {
  struct Case {
    uint16_t type;
    Colour background;
  } cases[] = {{kPageTypeBoard, rgb(0, 0, 87)},  {kPageTypeRanking, rgb(0, 0, 87)}, {0x70, rgb(0, 0, 87)},
               {kPageTypeBlank, rgb(10, 10, 10)}, {0x8063, rgb(10, 10, 10)},        {0x60, rgb(10, 10, 10)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    journal.clear();
    auto p = page(c.type);
    // With A excluded, the clip 0–100 crosses only B (60–120) and misses C (130–200), so B is the
    // one object drawn after the page.
    p->objectAt(0)->setFlags(CDrawObj::kFlagNotDrawnByPage);  // its owner draws it
    RecordingCanvas canvas(Size{400, 300});
    canvas.pushClip(Rect{0, 0, 400, 100});  // B crosses the clip, C lies outside
    p->onDraw(canvas);
    ASSERT_GE(canvas.records().size(), 2u);
    EXPECT_EQ(canvas.records()[0].kind, DrawKind::FillRect);
    EXPECT_EQ(canvas.records()[0].rect, (Rect{0, 0, 400, 100}));
    EXPECT_EQ(canvas.records()[0].colour, c.background);
    EXPECT_EQ(canvas.records()[1].kind, DrawKind::Text);
    EXPECT_EQ(journal, (std::vector<std::string>{"page draw", "B draw"}));
  }
}

TEST_F(PageFixture, ObjectsOutsideTheClipAreNotDrawn) {
  auto p = page();
  RecordingCanvas canvas(Size{400, 300});
  // A (0–50) and B (60–120) lie above the clip's top at 125; C (130–200) falls inside it.
  canvas.pushClip(Rect{0, 125, 400, 300});
  p->onDraw(canvas);
  EXPECT_EQ(journal, (std::vector<std::string>{"page draw", "C draw"}));
}

TEST_F(PageFixture, LinkingTogglesOnlyWhileTheGlobalSwitchIsOn) {
  auto p = page();
  // The command is handled even while the global switch is off, but it changes nothing then.
  EXPECT_TRUE(p->onCommand(kCmdLinking));
  EXPECT_EQ(p->request().flags, 0);
  EXPECT_FALSE(p->commandState(kCmdLinking)->checked);

  linking = true;
  // Checked means the switch is on and the request's kRequestNoLinking bit is clear; each command
  // then flips that bit.
  EXPECT_TRUE(p->commandState(kCmdLinking)->checked);  // switch on, bit clear
  p->onCommand(kCmdLinking);
  EXPECT_EQ(p->request().flags, kRequestNoLinking);
  EXPECT_FALSE(p->commandState(kCmdLinking)->checked);
  p->onCommand(kCmdLinking);
  EXPECT_EQ(p->request().flags, 0);
}

TEST_F(PageFixture, FunctionKeyCommandsSendTheirKeys) {
  auto p = page();
  static_cast<JournalObj*>(p->objectAt(0))->takesKeys = true;
  const std::pair<uint32_t, uint32_t> cases[] = {{kCmdKeyPageUp, vk::kPrior}, {kCmdKeyPageDown, vk::kNext},
                                                 {kCmdKeyHome, vk::kHome},     {kCmdKeyEnd, vk::kEnd},
                                                 {kCmdKeyF5, vk::kF1 + 4},     {kCmdKeyF8, vk::kF1 + 7},
                                                 {kCmdKeyF10, vk::kF1 + 9}};
  for (const auto& [command, key] : cases) {
    journal.clear();
    EXPECT_TRUE(p->onCommand(command));
    // The first object takes the key, so the others never see it.
    EXPECT_EQ(journal, std::vector<std::string>{"A key " + std::to_string(key)});
  }
  EXPECT_TRUE(frameKeys.empty()) << "a key the page took is not the frame's";
  journal.clear();
  // Esc goes straight to the frame without being offered to any object.
  p->onCommand(kCmdKeyEsc);
  EXPECT_TRUE(journal.empty());
  EXPECT_EQ(frameKeys, std::vector<uint32_t>{vk::kEscape});
  // A key no object takes goes on to the frame, as a typed one does.
  static_cast<JournalObj*>(p->objectAt(0))->takesKeys = false;
  frameKeys.clear();
  for (const auto& [command, key] : cases) EXPECT_TRUE(p->onCommand(command));
  std::vector<uint32_t> keys;
  for (const auto& c : cases) keys.push_back(c.second);
  EXPECT_EQ(frameKeys, keys);
}

TEST_F(PageFixture, PageFontShrinksToNinePixelsAndGrowsToFortyOne) {
  auto p = page();
  EXPECT_FALSE(p->hasOwnFont());
  EXPECT_EQ(p->pageFont(), *sys.font(kDefaultPageFont));
  // The host answers the font dialog with a 10-pixel font, which becomes the page's own font and
  // triggers one layout.
  host.fontAnswers.push_back(CSysControl::makeFont("宋体", 10, false));
  p->onCommand(kCmdPageFont);
  ASSERT_TRUE(p->hasOwnFont());
  EXPECT_EQ(p->pageFont().pixelHeight(), 10);
  EXPECT_EQ(p->layouts, 1);
  // Each step changes the height by one pixel; 9 is the floor, so the second step leaves it at 9.
  p->onCommand(kCmdPageFontSmaller);
  EXPECT_EQ(p->pageFont().pixelHeight(), 9);
  p->onCommand(kCmdPageFontSmaller);
  EXPECT_EQ(p->pageFont().pixelHeight(), 9);
  EXPECT_EQ(*sys.font(kDefaultPageFont), CSysControl::makeFont("宋体", 15, false));  // font 18 untouched

  auto q = page();
  // A page without its own font starts from the default page font, 15 pixels, gets 16, and is
  // given a font number distinct from p's.
  q->onCommand(kCmdPageFontLarger);  // made from font 18 in use
  EXPECT_TRUE(q->hasOwnFont());
  EXPECT_NE(q->fontNumber(), p->fontNumber());
  EXPECT_EQ(q->pageFont().pixelHeight(), 16);
  q->setPageFont(CSysControl::makeFont("宋体", 40, false));
  // 41 is the ceiling: 40 grows to 41 and then stays.
  q->onCommand(kCmdPageFontLarger);
  EXPECT_EQ(q->pageFont().pixelHeight(), 41);
  q->onCommand(kCmdPageFontLarger);
  EXPECT_EQ(q->pageFont().pixelHeight(), 41);
}

TEST_F(PageFixture, RenderingUsesThePageFontAndAMissingBackgroundShowsAsMissing) {
  // A control with no colours set gives a background of kNoColour, while text still uses the
  // default page font from that same control.
  CSysControl empty;
  PageEnvironment e = env();
  e.sysControl = &empty;
  TestPage p(loop, 2, e, journal);
  RecordingCanvas canvas(Size{50, 50});
  p.onDraw(canvas);
  EXPECT_EQ(canvas.records()[0].colour, kNoColour);
  EXPECT_EQ(canvas.records()[1].font, *empty.font(kDefaultPageFont));
}

TEST(DrawObj, HandlesCursorsAndMouseHits) {
  CDrawObj o(Rect{10, 20, 110, 60});
  // Handles run clockwise from the top-left corner of the rectangle 10,20–110,60, alternating
  // corners and edge midpoints.
  const Point points[] = {{10, 20}, {60, 20}, {110, 20}, {110, 40}, {110, 60}, {60, 60}, {10, 60}, {10, 40}};
  const HandleCursor cursors[] = {HandleCursor::SizeNwse, HandleCursor::SizeNs, HandleCursor::SizeNesw,
                                  HandleCursor::SizeWe,   HandleCursor::SizeNwse, HandleCursor::SizeNs,
                                  HandleCursor::SizeNesw, HandleCursor::SizeWe};
  EXPECT_EQ(o.handleCount(), 8);
  ManualClock clock{0};
  MessageLoop loop{clock};
  CBlankView page(loop);
  for (int n = 1; n <= 8; ++n) {
    EXPECT_EQ(o.handlePoint(n), points[n - 1]) << n;
    EXPECT_EQ(o.handleCursor(n), cursors[n - 1]) << n;
    // An offset of (2, −3) is still close enough to hit the handle for moves, presses and double
    // clicks alike.
    const Point near{points[n - 1].x + 2, points[n - 1].y - 3};
    for (uint32_t flags : {kObjMouseMove, kObjMouseDown, kObjMouseDoubleClick})
      EXPECT_EQ(o.onMouse(near, page, flags), n) << n;
  }
  EXPECT_EQ(o.onMouse(Point{50, 30}, page, kObjMouseDown), 0);  // inside, but on no handle
  EXPECT_EQ(o.onMouse(Point{50, 30}, page, 0x100), 1);          // low byte clear: inside
  EXPECT_EQ(o.onMouse(Point{5, 5}, page, 0x100), 0);
}

TEST(DrawObj, SetRectRefusesUnchangedOrTooSmallAndInvalidatesBothAreas) {
  ManualClock clock{0};
  MessageLoop loop{clock};
  CBlankView page(loop);
  int repaints = 0;
  page.setRepaintRequest([&] { ++repaints; });
  // The minimum size is 20 wide by 10 high.
  CDrawObj* o = page.addObject(std::make_unique<CDrawObj>(Rect{0, 0, 50, 50}, Size{20, 10}));
  EXPECT_FALSE(o->setRect(Rect{0, 0, 50, 50}));
  EXPECT_FALSE(o->setRect(Rect{0, 0, 19, 50}));
  // Handle 6 is the bottom midpoint; dragging it to y = 9 would leave a height of 9, below the
  // minimum of 10.
  EXPECT_FALSE(o->moveHandleTo(6, Point{10, 9}));  // 9 high
  EXPECT_EQ(repaints, 0);
  // Handle 5 is the bottom-right corner, so dragging it to (200,100) gives the rectangle
  // 0,0–200,100.
  EXPECT_TRUE(o->moveHandleTo(5, Point{200, 100}));
  EXPECT_EQ(o->rect(), (Rect{0, 0, 200, 100}));
  EXPECT_TRUE(o->setRect(Rect{300, 300, 340, 320}));
  EXPECT_GT(repaints, 0);
  // The invalid area is the union of the old rectangle 0,0–200,100 and the new 300,300–340,320;
  // taking it resets it to empty.
  EXPECT_EQ(page.takeInvalidRect(), (Rect{0, 0, 340, 320}));
  EXPECT_EQ(page.takeInvalidRect(), Rect{});
}

TEST(DrawObj, SerialisesRectangleMinimumSizeAndFlags) {
  // A negative left edge and non-zero flags check that both survive the round trip.
  CDrawObj o(Rect{-1, 2, 300, 400}, Size{5, 6}, 0x0108);
  ByteWriter w;
  o.serialize(w);
  ASSERT_EQ(w.data().size(), CDrawObj::kSerialisedSize);
  CDrawObj back;
  ByteReader r(w.data());
  ASSERT_TRUE(back.deserialize(r));
  EXPECT_EQ(back.rect(), o.rect());
  EXPECT_EQ(back.minSize(), o.minSize());
  EXPECT_EQ(back.flags(), 0x0108);

  // Twenty bytes is shorter than kSerialisedSize, so reading fails and must leave the object's
  // rectangle as it was.
  const std::string cut = w.data().substr(0, 20);
  ByteReader shortReader(cut);
  CDrawObj untouched(Rect{1, 1, 2, 2});
  EXPECT_FALSE(untouched.deserialize(shortReader));
  EXPECT_EQ(untouched.rect(), (Rect{1, 1, 2, 2}));
}

}  // namespace
}  // namespace qz
