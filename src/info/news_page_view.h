#pragma once
// The news list (page type 144): the titles of one category list, newest first, in two columns,
// time ("%m-%d %H:%M") and title. The page holds only sequence numbers, in ascending order, and
// reads each title from the title store when it draws it. Enter, a double click or the open
// command asks for the selected title's text.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/base_page_view.h"
#include "info/news_title_store.h"
#include "quote/news_packets.h"

namespace qz {

constexpr const char* kNewsRowMissingText = "新闻标题显示时出错!";
constexpr const char* kNewsNoSelectionText = "Error: LB_ERR!";
// A page lists at most this many titles when it opens.
constexpr size_t kNewsPageInitialRows = 2000;

// What the news list needs of the news component.
struct NewsPageServices {
  const NewsTitleStore* store = nullptr;
  std::function<bool(int16_t category)> passes;      // the list's category filter
  std::string caption;                               // the menu entry's name
  std::function<void(uint32_t sequence)> openTitle;  // asks for a title's text
};

class CNewsPageView : public CBasePageView {
 public:
  CNewsPageView(MessageLoop& loop, const PageRequest& request, PageEnvironment environment, NewsPageServices services);

  std::string title() const override { return m_services.caption; }

  // Lists the newest titles of the store that pass the filter.
  void startPage() override;
  // After the store merged a title packet: its titles that pass the filter and that the store
  // holds, walked from the last to the first.
  void titlesArrived(const NewsTitleRun& run);
  // Before titles leave the store: rows older than the oldest title that stays go with them, and
  // rows of titles that stay are kept (a filtered list need not hold the evicted ones at all).
  void titlesEvicted(uint32_t oldestKept);

  const std::vector<uint32_t>& rows() const { return m_rows; }
  // The selected row as an index into rows(); -1 when none.
  int selectedRow() const { return m_selected; }
  void selectRow(int row);
  // The first row shown at the top, counted from the newest.
  size_t firstShown() const { return m_firstShown; }
  // Asks for the text of the selected title.
  void openSelected();

  bool onKeyDown(uint32_t key, uint32_t modifiers) override;
  void onMouse(const MouseEvent& event) override;

 protected:
  void drawPage(Canvas& canvas, const Rect& clip) override;

 private:
  void insertRow(uint32_t sequence);
  size_t visibleRows() const;
  int rowHeight() const;
  // The row index shown at display line `line` (0 = newest), or -1.
  int rowAtLine(size_t line) const;
  void moveSelection(int delta);
  void keepSelectionVisible();

  NewsPageServices m_services;
  std::vector<uint32_t> m_rows;
  size_t m_lastInsert = 0;  // where the last row went: new titles usually land next to it
  int m_selected = -1;
  size_t m_firstShown = 0;
  int m_rowHeight = 18;
  int m_headerHeight = 20;
  int m_timeWidth = 100;
};

}  // namespace qz
