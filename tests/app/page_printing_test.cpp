/*
 * Tests page printing: the print header and picture file name built from a page's title,
 * instrument, period and time, and the PagePrinting component inside a CMainFrame. ShownPage
 * stands in for an open page. FakePrinter records each call the component makes, in order, so the
 * tests can check what reached it. The fixture builds a frame in a temporary home over a
 * ScriptedHost that answers file dialogs and collects message boxes. It can rebuild the frame to
 * act as a restart, which reads the settings that earlier commands wrote.
 */
#include "app/page_printing.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "app/app_constants.h"
#include "app/base_page_view.h"
#include "app/main_frame.h"
#include "app/page_types.h"
#include "app/sys_control.h"
#include "chart/kline_period.h"
#include "platform/profile_file.h"
#include "platform/scripted_host.h"

namespace qz {
namespace {

namespace fs = std::filesystem;

// A page with a settable title, showing the instrument of its request; chart pages keep their
// period number in the parameter.
class ShownPage : public CBasePageView {
 public:
  // The request is built by a static helper because it must exist before the base class is
  // constructed; parameter defaults to 0, which the tick and deals cases use as having no period.
  ShownPage(MessageLoop& loop, uint16_t type, std::string code, std::string title, uint32_t parameter = 0)
      : CBasePageView(loop, requestFor(type, code, parameter)), m_title(std::move(title)) {}
  std::string title() const override { return m_title; }

 private:
  // An empty code leaves the request without an instrument, as a board page has, so the header and
  // file name fall back to the title alone.
  static PageRequest requestFor(uint16_t type, const std::string& code, uint32_t parameter) {
    PageRequest r = PageRequest::ofType(type);
    r.parameter = parameter;
    if (!code.empty()) setRequestInstrument(r, CodeRef{CodeKey::make('0', code), 5, 0});
    return r;
  }
  std::string m_title;
};

// Each call is logged as its verb plus the page title, so one vector checks both order and target.
// Print and preview also keep the whole job for header and palette checks.
struct FakePrinter : PagePrinter {
  std::vector<std::string> calls;
  std::vector<PagePrintJob> jobs;
  bool saves = true;
  bool print(const PagePrintJob& job) override {
    jobs.push_back(job);
    calls.push_back("print " + job.page->title());
    return true;
  }
  void preview(const PagePrintJob& job) override {
    jobs.push_back(job);
    calls.push_back("preview " + job.page->title());
  }
  // Returns the settable saves flag, so a test can make the write fail without touching the disk.
  // No job is kept here, only the call.
  bool savePicture(CView& page, const std::string& file) override {
    calls.push_back("picture " + page.title() + " " + file);
    return saves;
  }
};

// ManualClock's default: 2025-12-13 08:00:00 in China.
constexpr int64_t kNow = 1765584000;

// Each case builds its own page over the same loop, and the header is asked for at kNow, so the
// time part stays fixed while title and code vary.
TEST(PrintHeader, TitleInstrumentAndTime) {
  ManualClock clock{kNow};
  MessageLoop loop{clock};
  const struct {
    uint16_t type;
    const char* code;
    const char* title;
    const char* header;
  } cases[] = {
      {page_type::kFuturesKLine, "rb2612", "螺纹2612 日线", "螺纹2612 日线  rb2612  2025-12-13 08:00:00"},
      // The title names the code already: it is not repeated.
      {page_type::kFuturesKLine, "rb2612", "rb2612 5分钟", "rb2612 5分钟  2025-12-13 08:00:00"},
      {page_type::kDeals, "cu2601", "沪铜2601 分笔", "沪铜2601 分笔  cu2601  2025-12-13 08:00:00"},
      // A board's target is a list, not an instrument.
      {page_type::kBoard, "", "主力合约", "主力合约  2025-12-13 08:00:00"},
  };
  for (const auto& c : cases) {
    const ShownPage page(loop, c.type, c.code, c.title);
    EXPECT_EQ(printHeader(page, kNow), c.header) << c.title;
  }
}

// Per these expectations, parameter 7 names the five-minute period and 14 the month, and
// kDayPeriod gives 日线. In the second case 08:00 plus 16 hours and 1 second is 00:00:01 China time,
// so the date moves on by one day.
TEST(PictureFileName, CodePeriodOrTitleThenTheDate) {
  ManualClock clock{kNow};
  MessageLoop loop{clock};
  EXPECT_EQ(pictureFileName(ShownPage(loop, page_type::kFuturesKLine, "rb2612", "螺纹2612 日线", kDayPeriod), kNow),
            "rb2612_日线_20251213.png");
  // The period the chart shows now, from its request; past midnight in China the date is the next
  // day's, whatever the machine's zone.
  EXPECT_EQ(pictureFileName(ShownPage(loop, page_type::kFuturesKLine, "rb2612", "x", 7), kNow + 16 * 3600 + 1),
            "rb2612_" + periodTitle(KLinePeriod::Minute5, 0) + "_20251214.png");
  EXPECT_EQ(pictureFileName(ShownPage(loop, page_type::kIndexKLine, "000001", "x", 14), kNow),
            "000001_" + periodTitle(KLinePeriod::Month, 0) + "_20251213.png");
  EXPECT_EQ(pictureFileName(ShownPage(loop, page_type::kFuturesTick, "rb2612", "x"), kNow),
            "rb2612_" + std::string(periodMenuText(KLinePeriod::Tick)) + "_20251213.png");
  // Without a period the kind of page names it.
  const std::string deals(pageTypeInfo(page_type::kDeals)->title);
  // A deals page has no period, so the page type's own title fills the middle part.
  EXPECT_EQ(pictureFileName(ShownPage(loop, page_type::kDeals, "cu2601", "沪铜2601"), kNow),
            "cu2601_" + deals + "_20251213.png");
  // A list page: its title, with what no file name may hold made harmless.
  EXPECT_EQ(pictureFileName(ShownPage(loop, page_type::kBoard, "", "主力 合约/夜盘:*?"), kNow),
            "主力_合约_夜盘____20251213.png");
  // An empty title on a page without a code leaves nothing to name the file by, so the fixed stem
  // page is used.
  EXPECT_EQ(pictureFileName(ShownPage(loop, page_type::kBoard, "", ""), kNow), "page_20251213.png");
}

// The home directory carries the process id, so test processes running at the same time do not
// share settings files.
struct PrintingFixture : ::testing::Test {
  fs::path home = fs::temp_directory_path() / ("qz_printing_" + std::to_string(::getpid()));
  ManualClock clock{kNow};
  MessageLoop loop{clock};
  ScriptedHost host;
  FakePrinter printer;
  std::unique_ptr<CMainFrame> frame;
  std::unique_ptr<PagePrinting> printing;

  void SetUp() override {
    // Clearing first removes settings left by an earlier run that had the same pid, so every test
    // starts with defaults.
    fs::remove_all(home);
    fs::create_directories(home);
    makeFrame(&printer);
  }
  void makeFrame(PagePrinter* with) {
    // The frame closes its components when it goes: it goes first.
    frame.reset();
    printing.reset();
    frame = std::make_unique<CMainFrame>(loop, host, home);
    // The printer may be null; the component is handed the frame and that printer, and then
    // registered so the frame routes menus and commands to it.
    printing = std::make_unique<PagePrinting>(*frame, with);
    frame->addComponent(printing.get());
    // An ASSERT in a void helper only leaves the helper, so a failed create still lets the calling
    // test go on.
    ASSERT_TRUE(frame->create());
  }
  void TearDown() override {
    // The same order as in makeFrame: the frame goes before the component it closes.
    frame.reset();
    printing.reset();
    fs::remove_all(home);
  }
  void openChart() {
    frame->openPage(std::make_unique<ShownPage>(loop, page_type::kFuturesKLine, "rb2612", "螺纹2612 日线", kDayPeriod));
  }
};

TEST_F(PrintingFixture, SystemMenuEntriesBeforeExitWithCtrlPForPrint) {
  const auto& menus = frame->menuBar().menus();
  ASSERT_FALSE(menus.empty());
  ASSERT_EQ(menus.front().text, "系统(&S)");
  std::vector<uint32_t> commands;
  for (const MenuEntry& e : menus.front().children)
    if (!e.separator) commands.push_back(e.command);
  // The five print and picture commands must be the last non-separator entries of the first menu,
  // just before exit; separators are skipped so their placement does not matter.
  const std::vector<uint32_t> tail{kCmdPrint, kCmdPrintPreview, kCmdPrintBlackOnWhite, kCmdSavePicture, kCmdAppExit};
  ASSERT_GE(commands.size(), tail.size());
  // The size is cast to a signed type so it can be subtracted from the iterator.
  EXPECT_EQ(std::vector<uint32_t>(commands.end() - static_cast<long>(tail.size()), commands.end()), tail);
  // The key follows a tab in the entry's text, as the menus always wrote it.
  EXPECT_EQ(frame->menuBar().findCommand(kCmdPrint)->text, "打印(&P)...\tCtrl+P");
  EXPECT_TRUE(frame->menuBar().findCommand(kCmdPrintBlackOnWhite)->checkable);
}

TEST_F(PrintingFixture, PrintAndPreviewHandTheActivePageWithItsHeaderToThePrinter) {
  openChart();
  // 65 seconds after 08:00:00 gives 08:01:05, which the header must show.
  clock.advanceMs(65000);
  ASSERT_TRUE(frame->onCommand(kCmdPrint));
  ASSERT_TRUE(frame->onCommand(kCmdPrintPreview));
  ASSERT_EQ(printer.calls, (std::vector<std::string>{"print 螺纹2612 日线", "preview 螺纹2612 日线"}));
  EXPECT_EQ(printer.jobs[0].page, frame->activeView());
  // The header carries the time of the print, not of the page's opening.
  EXPECT_EQ(printer.jobs[0].header, "螺纹2612 日线  rb2612  2025-12-13 08:01:05");
  EXPECT_EQ(printer.jobs[0].palette.mode(), PrintColours::AsOnScreen);
}

TEST_F(PrintingFixture, BlackOnWhiteIsToggledKeptInTheSettingsAndUsedByTheNextJob) {
  openChart();
  EXPECT_FALSE(frame->commandState(kCmdPrintBlackOnWhite).checked);
  ASSERT_TRUE(frame->onCommand(kCmdPrintBlackOnWhite));
  EXPECT_TRUE(frame->commandState(kCmdPrintBlackOnWhite).checked);
  // The default of -1 tells a missing key apart from a stored 0.
  EXPECT_EQ(ProfileFile(home / kMainSettingsName).getInt(kSetupSection, kKeyPrintBlackOnWhite, -1), 1);
  ASSERT_TRUE(frame->onCommand(kCmdPrint));
  ASSERT_EQ(printer.jobs.size(), 1u);
  EXPECT_EQ(printer.jobs[0].palette.mode(), PrintColours::BlackOnWhite);
  // The page background prints white.
  EXPECT_EQ(printer.jobs[0].palette.map(CSysControl::instance().colour(colour_id::kBackground)), rgb(255, 255, 255));

  // A new start reads the choice back.
  makeFrame(&printer);
  // The rebuilt component reads the setting back from the profile, and toggling again stores 0.
  EXPECT_EQ(printing->colours(), PrintColours::BlackOnWhite);
  ASSERT_TRUE(frame->onCommand(kCmdPrintBlackOnWhite));
  EXPECT_EQ(ProfileFile(home / kMainSettingsName).getInt(kSetupSection, kKeyPrintBlackOnWhite, -1), 0);
}

TEST_F(PrintingFixture, SavePictureOffersTheDefaultNameAndWritesAPng) {
  openChart();
  // The answer has no extension, so the component adds .png (desk becomes desk.png), as the next
  // checks show.
  host.fileAnswers.push_back((home / "shots" / "desk").string());
  ASSERT_TRUE(frame->onCommand(kCmdSavePicture));
  ASSERT_EQ(host.fileRequests.size(), 1u);
  EXPECT_EQ(host.fileRequests[0].fileName, "rb2612_日线_20251213.png");
  EXPECT_NE(host.fileRequests[0].filter.find("*.png"), std::string::npos);
  ASSERT_EQ(printer.calls.size(), 1u);
  EXPECT_EQ(printer.calls[0], "picture 螺纹2612 日线 " + (home / "shots" / "desk.png").string());
  EXPECT_TRUE(host.boxes.empty());

  // Cancelled: nothing written.
  host.fileAnswers.push_back(std::nullopt);
  ASSERT_TRUE(frame->onCommand(kCmdSavePicture));
  EXPECT_EQ(printer.calls.size(), 1u);

  // A file that cannot be written is said so, not passed over.
  printer.saves = false;
  // An upper-case .PNG is taken as already ending in png and is passed on unchanged, not given a
  // second extension.
  host.fileAnswers.push_back((home / "x.PNG").string());
  ASSERT_TRUE(frame->onCommand(kCmdSavePicture));
  ASSERT_EQ(printer.calls.size(), 2u);
  EXPECT_EQ(printer.calls[1], "picture 螺纹2612 日线 " + (home / "x.PNG").string());
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "无法保存图片文件:\n" + (home / "x.PNG").string());
  EXPECT_EQ(host.boxes[0].icon, MessageBoxIcon::Error);
}

TEST_F(PrintingFixture, WithoutAPrinterTheCommandsAreDisabled) {
  // With no printer, all three commands are disabled and refused, and no file dialog is opened.
  makeFrame(nullptr);
  openChart();
  for (uint32_t command : {kCmdPrint, kCmdPrintPreview, kCmdSavePicture}) {
    EXPECT_FALSE(frame->commandState(command).enabled) << command;
    EXPECT_FALSE(frame->onCommand(command)) << command;
  }
  EXPECT_TRUE(host.fileRequests.empty());
}

}  // namespace
}  // namespace qz
