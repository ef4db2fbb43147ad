#pragma once
// The big-order detail page "主力大单成交明细" (page type 64): the big deals of the whole securities
// market as the quote server detects them under the big-order type in force, one grid row each
// ("时间", "名称", "成交", "现手"), newest at the bottom. The page asks once (0x0010 with the
// big-order type) and then takes every 0x0010 / 0x0011 answer the server sends it; a view scrolled
// to its last row follows new rows, one scrolled up stays where it is. Double click (or Enter) on a
// row opens the stock.
//
// Only records whose stock resolves become rows, and the grid keeps at most kMaxRows rows (the
// oldest go first), so a long day cannot grow it without bound.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/base_page_view.h"
#include "market/code_records.h"
#include "platform/packed.h"
#include "views/special_page_services.h"

namespace qz {

// One 13-byte deal record of the answers 0x0010 and 0x0011.
struct QZ_PACKED BigOrderDealRecord {
  uint16_t stockNumber = 0;  // financial record index in exchange 0x1X, or 10000 + that in 0x2X
  uint16_t minute = 0;       // trading-minute index
  int32_t price = 0;
  float lots = 0;
  uint8_t flags = 0;         // 0x20 a buy (at the ask), 0x10 a sell (at the bid)
};
static_assert(sizeof(BigOrderDealRecord) == 13);
inline constexpr uint8_t kBigOrderBuy = 0x20;
inline constexpr uint8_t kBigOrderSell = 0x10;
inline constexpr uint16_t kBigOrderSecondExchange = 10000;

// "+1235B", "-12S" or " 7": the volume of a deal record, rounded, with its side.
std::string bigOrderVolumeText(float lots, uint8_t flags);

class CDadanView : public CBasePageView {
 public:
  static constexpr size_t kMaxRows = 5000;
  static constexpr int kColumnWidths[4] = {42, 65, 60, 60};
  struct Row {
    CodeRef stock;
    std::string time, name, price, volume;
    int priceSign = 0;   // 1 up, -1 down, 0 level against the previous close
    int volumeSign = 0;  // 1 buy, -1 sell
  };

  CDadanView(MessageLoop& loop, const PageRequest& request, PageEnvironment environment, SpecialPageServices services);

  std::string title() const override { return "主力大单成交明细"; }
  const std::vector<Row>& rows() const { return m_rows; }
  size_t firstRow() const { return m_first; }
  size_t rowsPerPage() const;
  bool atLastRow() const;
  size_t selectedRow() const { return m_selected; }
  uint16_t serial() const { return m_serial; }

  // Asks for the big deals (creation and every re-request after a reconnect).
  void RequestData();
  // A complete answer; false when it is not one the page takes (type, no records).
  bool OnQuoteEvent(const std::string& packet);

  void startPage() override { RequestData(); }
  bool onKeyDown(uint32_t key, uint32_t modifiers) override;
  void onMouse(const MouseEvent& event) override;
  int64_t onMessage(const Message& message) override;

 protected:
  void drawPage(Canvas& canvas, const Rect& clip) override;

 private:
  // The row of a record; false when its stock cannot be resolved.
  bool makeRow(const BigOrderDealRecord& record, Row& row) const;
  void scrollTo(size_t first);
  void openSelected();
  int lineHeight() const { return pageFont().pixelHeight() + 6; }
  int rowAt(int y) const;

  SpecialPageServices m_services;
  std::vector<Row> m_rows;
  size_t m_first = 0;
  size_t m_selected = 0;
  uint16_t m_serial = 0;
  bool m_requested = false;
  bool m_replaceOnAnswer = false;
  uint32_t m_qzMessage;
};

}  // namespace qz
