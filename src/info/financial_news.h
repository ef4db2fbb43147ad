#pragma once
// The financial news of the main frame: the title store and news.dat, the categories of
// Newsfl.cfg and the menu "财经信息", the news lists (page type 144), the text window, the catch-up
// request on every connection and the title supplement request. Title and text packets come from
// the quote session; the news line in the status bar follows the newest title of the list chosen
// by "NewsTypeCare" ("Setup" of qzClient.cfg).
//
// Sequence numbers: "NewsNum" ("System" of the application profile) is the highest one seen. The
// first and the last title pushed live on the current connection are remembered; a disconnect
// folds the last into the highest seen, and the catch-up request (0x6A10) on the next connection
// asks for what came after it.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/frame_component.h"
#include "info/news_categories.h"
#include "info/news_supplement.h"
#include "info/news_title_store.h"
#include "quote/news_cipher.h"

namespace qz {

class CMainFrame;
class CBasePageView;
class CNewsPageView;
struct PageRequest;
class QuoteConnection;

constexpr const char* kNewsNumKey = "NewsNum";
constexpr const char* kNewsTypeCareKey = "NewsTypeCare";
constexpr const char* kNewsTitleUnknownText = "因财经信息标题数据错而无法显示内容!";
constexpr const char* kNewsTextCaption = "财经信息";
// Bits of a title's flags that the text window is given.
constexpr uint8_t kNewsTextFlagsMask = 0x18;

// What the text window shows: the title, its time, the flags masked with 0x18 and the text.
struct NewsTextContent {
  uint32_t sequence = 0;
  std::string title;     // UTF-8
  std::string timeLine;  // "YYYY-MM-DD HH:MM"
  uint8_t flags = 0;
  std::string text;      // UTF-8
};

// The news windows of the front end.
class NewsWindows {
 public:
  virtual ~NewsWindows() = default;
  // The modeless text window: shows `content` (replacing what it showed).
  virtual void showNewsText(const NewsTextContent& content) = 0;
  // The supplement dialog, modal; true when the user confirmed values whose problem() is empty.
  virtual bool runSupplementDialog(NewsSupplementModel& model) = 0;
};

// The news line of the status bar.
struct NewsLine {
  uint32_t sequence = 0;
  std::string text;     // UTF-8
  int64_t arrival = 0;  // the seconds clock when it came
  uint32_t updates = 0;
  int state = 0;        // 100 after a new title
};

class FinancialNews : public FrameComponent {
 public:
  FinancialNews(CMainFrame& frame, QuoteConnection& quote, NewsWindows* windows,
                const NewsCipher& cipher = defaultNewsCipher());
  ~FinancialNews() override;

  // FrameComponent
  void onLoad(CMainFrame& frame) override;
  void contributeMenus(MenuBarModel& menus) override;
  bool onNotify(int code) override;
  bool onCommand(uint32_t command) override;
  std::optional<CommandState> commandState(uint32_t command) const override;
  void dumpState(std::vector<std::string>& lines) const override;
  void onClose() override;

  // What the quote session hands over.
  void onTitlePacket(const std::string& packet);
  void onTextPacket(const std::string& packet);
  void foldLiveNews();

  // Asks for the text of a title: by its content locator (0x0A04) when it came from the server of
  // the current connection, else by sequence number and category (0x6A08).
  void requestText(uint32_t sequence);
  // Opens a news list of list number `list` (0 = all) in the active pane.
  bool openList(size_t list);

  const NewsTitleStore& store() const { return m_store; }
  const NewsCategories& categories() const { return m_categories; }
  const NewsLine& newsLine() const { return m_line; }
  size_t newsLineList() const { return m_lineList; }
  uint32_t highestSeen() const { return m_highest; }
  uint32_t firstLive() const { return m_firstLive; }
  uint32_t lastLive() const { return m_lastLive; }
  void setWindows(NewsWindows* windows) { m_windows = windows; }

 private:
  std::unique_ptr<CBasePageView> makePage(const PageRequest& request);
  void forEachNewsPage(const std::function<void(CNewsPageView&)>& visit);
  void updateNewsLine();

  CMainFrame& m_frame;
  QuoteConnection& m_quote;
  NewsWindows* m_windows;
  const NewsCipher& m_cipher;
  NewsTitleStore m_store;
  NewsCategories m_categories;
  std::filesystem::path m_newsFile;
  bool m_loaded = false;
  uint32_t m_highest = 0;
  uint32_t m_firstLive = 0;
  uint32_t m_lastLive = 0;
  size_t m_lineList = 0;
  NewsLine m_line;
  // The text asked for last: answers with another serial are stale.
  uint16_t m_textSerial = 0;
  uint32_t m_textSequence = 0;
};

}  // namespace qz
