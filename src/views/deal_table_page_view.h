#pragma once
// The deal-table pages of one security: the deal list ("成交明细", page type 97), the price-level
// table ("分价表", 98) and the per-minute table of the index pages ("每1分钟成交明细" on 48,
// "每5分钟成交明细" on 49). Each asks the server once for the day (0x0201, or 0x0202 for the
// per-minute table), keeps a copy of the last answer to lay its rows out again without asking,
// and pages through its rows with Page Up, Page Down (past the end back to the first page), Home
// and End. The price levels add up every answer the page receives.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/base_page_view.h"
#include "chart/kline_history.h"
#include "views/deal_tables.h"

namespace qz {

class CodeTables;

struct DealTableServices {
  CodeTables* tables = nullptr;
  std::function<bool(std::string packet, WindowHandle page)> sendRequest;
  std::function<uint16_t()> nextSerial;
};

class CDealTablePageView : public CBasePageView {
 public:
  enum class Kind : uint8_t { Deals, PriceLevels, Minutes, FiveMinutes };

  CDealTablePageView(MessageLoop& loop, const PageRequest& request, PageEnvironment environment,
                     DealTableServices services);

  static Kind kindOf(uint16_t pageType);
  std::string title() const override;
  Kind kind() const { return m_kind; }

  void RequestData();
  // A complete answer: false when it is not the page's (another type or serial).
  bool OnQuoteEvent(const std::string& packet);

  // The rows as the page shows them: cell texts and their colour sign (1 up, -1 down, 0 level).
  struct Cell {
    std::string text;
    int sign = 0;
  };
  std::vector<std::string> columns() const;
  std::vector<std::vector<Cell>> rows() const;
  int firstRow() const { return m_first; }
  int rowsPerPage() const;

  bool onKeyDown(uint32_t key, uint32_t modifiers) override;
  int64_t onMessage(const Message& message) override;

 protected:
  void layoutObjects() override;
  void drawPage(Canvas& canvas, const Rect& clip) override;

 private:
  void takeAnswer(const std::string& packet);
  Cell price(int32_t value) const;

  DealTableServices m_services;
  Kind m_kind;
  std::optional<KLineInstrument> m_instrument;
  std::string m_name;
  int m_divisor = 100;
  int m_decimals = 2;
  uint16_t m_serial = 0;
  bool m_requested = false;
  std::string m_answer;  // the last answer, for laying the rows out again
  std::vector<DealListRow> m_deals;
  PriceLevelTable m_levels;
  std::vector<MinuteTableRow> m_minutes;
  int m_first = 0;
  uint32_t m_qzMessage;
};

}  // namespace qz
