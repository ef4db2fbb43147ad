#pragma once
// The ranking page of one securities category (page type 272): the server ranks the category
// and the page asks for the slice of ranks it shows, rows per page at a time, and shows the
// ranked instruments with the board's quote table from the quote store. The ranking letter in the
// low byte of the request's parameter picks the ranking ('@' rise, 'A' fall, 'B' five-minute
// fall, 'C' five-minute rise, 'H' volume ratio, 'I' amount); the category is the market byte at
// offset 8 of the request.
//
// Keys: Tab the next category (0x11, 0x12, 0x21, 0x22, 0x14, 0x24, round again), Page Up and
// Page Down a page (wrapping at both ends), Up and Down one rank, Left and Right the columns,
// Enter the selected row's instrument. Home and End belong to the frame (the next ranking letter).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/base_page_view.h"
#include "app/navigation.h"
#include "views/draw_table.h"
#include "views/special_page_services.h"

namespace qz {

// The ranks a request asks for: [first, first + rows) clipped to the category's size; a first
// rank beyond the end asks for the last full page. An empty category asks for nothing (rows 0).
struct RankingSlice {
  uint16_t first = 0;
  uint16_t rows = 0;
};
RankingSlice rankingSlice(int first, int rows, int categorySize);

// The category after `market` in the Tab cycle; one outside the cycle goes to its start.
uint8_t nextRankingCategory(uint8_t market);
// What a ranking letter ranks by ("今日涨幅排名"...); empty for a letter without a ranking.
std::string rankingName(uint8_t letter);
// The name of a securities category ("上证A股"...).
std::string categoryName(uint8_t market);

class CSpecialReportPageView : public CBasePageView, public BoardPage {
 public:
  static constexpr uint8_t kDefaultCategory = 0x11;

  CSpecialReportPageView(MessageLoop& loop, const PageRequest& request, PageEnvironment environment,
                         SpecialPageServices services);

  std::string title() const override;
  uint8_t category() const { return m_category; }
  uint8_t letter() const { return m_letter; }
  int categorySize() const { return m_size; }
  int firstRank() const { return m_first; }
  int rowsPerPage() const;
  const std::vector<CodeRef>& rows() const { return m_rows; }
  uint16_t serial() const { return m_serial; }
  CDrawTable& table() { return *m_table; }

  // Asks for the slice of ranks the page shows now; false when nothing was asked (no ranking
  // for the letter, an empty category, no session).
  bool RequestData();
  // A complete answer; false when it is not the page's (type, serial).
  bool OnQuoteEvent(const std::string& packet);

  // CBasePageView
  void startPage() override { RequestData(); }
  bool onKeyDown(uint32_t key, uint32_t modifiers) override;
  void onMouse(const MouseEvent& event) override;
  int64_t onMessage(const Message& message) override;
  void checkHighlights(int64_t now) override;

  // BoardPage: the back history keeps the first rank and the selected row.
  std::vector<CodeRef> boardRows() const override { return m_rows; }
  int boardSortColumn() const override { return -1; }
  int32_t firstVisibleRow() const override { return m_first; }
  int32_t selectedRow() const override { return static_cast<int32_t>(m_table->selectedRow()); }
  void restoreRows(int32_t first, int32_t selected) override;

 protected:
  void layoutObjects() override;
  void drawPage(Canvas& canvas, const Rect& clip) override;

 private:
  int categoryCount(uint8_t market) const;
  void moveTo(int first);
  Rect tableRect() const;

  SpecialPageServices m_services;
  CDrawTable* m_table = nullptr;
  uint8_t m_letter = '@';
  uint8_t m_category = kDefaultCategory;
  std::optional<uint16_t> m_type;
  int m_size = 0;   // entries of the category, as far as the page knows
  int m_first = 0;  // first rank shown (0-based)
  uint16_t m_serial = 0;
  uint16_t m_askedRows = 0;
  std::vector<CodeRef> m_rows;
  uint32_t m_qzMessage;
};

}  // namespace qz
