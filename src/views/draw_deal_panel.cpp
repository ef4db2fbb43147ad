/*
 * Keeps the latest deals of one instrument for a panel beside the charts, in a deque capped at
 * kMaxRows. onChartAnswer replaces the rows with a chart answer's deal records, read as TickDeal
 * in mode 0 and as FuturesDeal otherwise. onQuote then appends one row for each pushed record
 * whose generation and flags show a new trade. cells formats a row using the divisor, decimals,
 * volume unit, trading hours and reference price given through the setters. draw lays out the
 * newest rows at the bottom. A click either asks the page to switch views or toggles the
 * open/close columns.
 */
#include "views/draw_deal_panel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/base_page_view.h"
#include "app/sys_control.h"
#include "market/number_text.h"
#include "platform/china_time.h"
#include "views/deal_tables.h"

namespace qz {

namespace {
constexpr int64_t kEarliestDealDay = 22118400;  // times up to here are no dates
constexpr uint32_t kGridId = 3;
constexpr size_t kAnswerDeals = 11;  // the server sends the ten latest deals and one more
}  // namespace

CDrawDealPanel::CDrawDealPanel(const CSysControl& colours, const CodeRef& instrument, uint8_t mode)
    : m_colours(colours), m_instrument(instrument), m_mode(mode) {
  // Futures volumes are shown as they are; other volumes are shown in units of 100 until
  // setVolumeUnit says otherwise.
  m_volumeUnit = futures() ? 1 : 100;
}

void CDrawDealPanel::add(const Row& row) {
  // Once more than kMaxRows are held, the oldest rows drop off the front.
  m_rows.push_back(row);
  while (m_rows.size() > kMaxRows) m_rows.pop_front();
}

bool CDrawDealPanel::onChartAnswer(const KLineAnswer& answer, int32_t quoteTime) {
  // Only the first answer of a chart request carries deals (type bits 3).
  if ((answer.type & 0x0900) != 0x0900 || (answer.type & 3) != 3) return false;
  // An accepted answer replaces all rows and restarts the running volume total that onQuote
  // compares against.
  m_rows.clear();
  m_counted = 0;
  // At most kAnswerDeals records are read, however many the answer claims to hold.
  const size_t n = std::min(answer.dealCount(), kAnswerDeals);
  const auto record = [&answer](size_t i) { return answer.deals.substr(i * kDealRecordSize, kDealRecordSize); };
  if (m_mode == 0) {
    std::vector<TickDeal> deals(n);
    // Each fixed-size record is copied byte for byte into the struct.
    for (size_t i = 0; i < n; ++i) std::memcpy(&deals[i], record(i).data(), sizeof(TickDeal));
    size_t from = 0;
    // When the first record has a non-zero total, it only serves as the baseline and later rows
    // get the difference. For example, totals 1000, 1300, 1300, 1600 give rows of 300 and 300, and
    // the repeated total is skipped.
    const bool counting = n > 0 && deals[0].cumulative != 0;
    if (counting) {
      m_counted = deals[0].cumulative;
      from = 1;
    }
    for (size_t i = from; i < n; ++i) {
      const TickDeal& d = deals[i];
      if (d.price == 0) continue;
      Row r;
      r.price = d.price;
      r.minute = d.minute;
      r.answered = true;
      if (counting) {
        if (d.cumulative == 0 || d.cumulative <= m_counted) continue;
        r.volume = d.cumulative - m_counted;
        m_counted = d.cumulative;
      } else {
        // Without a baseline, each record's value is taken as its own volume.
        r.volume = d.cumulative;
      }
      add(r);
    }
    return true;
  }
  // Futures: the deals of the calendar day of the instrument's quote time.
  if (quoteTime <= 0) return true;
  // Deals before midnight of the quote time's day are dropped. A quote time at or below
  // kEarliestDealDay gives a start of 0, so nothing is dropped by time.
  m_dayStart = quoteTime <= kEarliestDealDay ? 0 : chinaMidnight(quoteTime);
  std::vector<FuturesDeal> deals(n);
  for (size_t i = 0; i < n; ++i) std::memcpy(&deals[i], record(i).data(), sizeof(FuturesDeal));
  for (size_t i = 0; i < n; ++i) {
    const FuturesDeal& d = deals[i];
    if (d.price == 0 || d.time < m_dayStart) continue;
    // The last record is skipped when it is older than the one before it.
    if (i == kAnswerDeals - 1 && d.time < deals[i - 1].time) continue;
    Row r;
    r.price = d.price;
    r.volume = d.volume;
    r.time = d.time;
    r.direction = d.direction;
    r.change = d.interestChange;
    r.answered = true;
    add(r);
  }
  return true;
}

bool CDrawDealPanel::onQuote(const QuoteRecordView& record) {
  // A record is handled once per generation, so repeats of the same generation add nothing.
  if (!record || record.generation() == m_lastGeneration) return false;
  m_lastGeneration = record.generation();
  const uint16_t flags = record.flags();
  // Without flag bit 0x01, no row is added.
  if ((flags & 0x01) == 0) return false;
  Row r;
  r.price = record.word(QuoteWord::kLast);
  r.volume = record.word(QuoteWord::kLastVolume);
  if (!futures()) {
    // Securities detect a new trade from the day's total volume, so an unchanged total adds no
    // row. Bit 0x20 marks the ask and otherwise 0x10 marks the bid, and the mark is packed into
    // the minute the same way as in the answer's records.
    const int64_t total = static_cast<uint32_t>(record.word(QuoteWord::kVolume));
    if (total == m_counted) return false;
    m_counted = total;
    uint16_t minute = static_cast<uint16_t>(record.word(QuoteWord::kTime) & 0xFFFF);
    if (flags & 0x20) minute |= kDealAtAsk;
    else if (flags & 0x10) minute |= kDealAtBid;
    r.minute = minute;
  } else {
    // For futures, 0x10 is tested first and gives '-', then 0x20 gives '+'. The open-interest
    // change is read only when kModeOpenInterest is set.
    r.direction = (flags & 0x10) ? '-' : (flags & 0x20) ? '+' : ' ';
    r.time = record.word(QuoteWord::kTime);
    if (m_mode & kModeOpenInterest) r.change = record.word(QuoteWord::kOpenInterestChange);
  }
  add(r);
  // The panel repaints only when it is attached to a page.
  if (page()) invalidate(rect());
  return true;
}

std::vector<std::string> CDrawDealPanel::columns() const {
  std::vector<std::string> out = {"时间", "价", "量"};
  if (futures() && (m_mode & kModeOpenInterest)) {
    out.push_back("仓");
    if (m_showOpenClose) {
      out.push_back("");
    } else {
      out.push_back("开");
      out.push_back("平");
    }
  }
  return out;
}

std::string CDrawDealPanel::priceText(int32_t price) const {
  const std::string t = numberText(price, 0, m_divisor, m_decimals);
  if (t == kNoValueText) return t;
  // The marker says the sign; the text shows it only for prices that may be negative.
  return (price < 0 && (m_mode & kModeSignedPrices)) ? "-" + t.substr(1) : t.substr(1);
}

std::vector<CDrawDealPanel::Cell> CDrawDealPanel::cells(const Row& row) const {
  std::vector<Cell> out;
  char buf[16];
  int clock = 0;
  if (futures()) {
    const ChinaDateTime t = toChinaTime(row.time);
    // Futures rows show the clock time of their seconds timestamp. Securities rows map their
    // trading minute through the hours given to setHours.
    clock = t.hour * 60 + t.minute;
  } else {
    clock = dealClockMinute(m_hours, row.minute);
  }
  std::snprintf(buf, sizeof buf, "%02d:%02d", (clock / 60) % 100, clock % 60);
  out.push_back({buf, 0});
  const int priceSign = row.price > m_reference ? 1 : row.price < m_reference ? -1 : 0;
  // Without a reference price, the price cell stays level-coloured.
  out.push_back({priceText(row.price), m_reference == 0 ? 0 : priceSign});
  const int64_t unit = m_volumeUnit > 0 ? m_volumeUnit : 1;
  // Mode bit 0x04 shows 0 for rows taken from an answer, while pushed rows keep volume / unit.
  const int64_t volume = (row.answered && (m_mode & kModeZeroAnswered)) ? 0 : row.volume / unit;
  int side = 0;
  if (futures()) side = row.direction == '+' ? 1 : row.direction == '-' ? -1 : 0;
  else side = (row.minute & kDealAtAsk) ? 1 : (row.minute & kDealAtBid) ? -1 : 0;
  out.push_back({std::to_string(volume), side});
  if (futures() && (m_mode & kModeOpenInterest)) {
    const int64_t c = row.change;
    // The change shows its absolute value, with the sign given as colour; a change of 0 shows the
    // no-value text.
    out.push_back({c == 0 ? std::string(kNoValueText) : std::to_string(c < 0 ? -c : c), c > 0 ? 1 : c < 0 ? -1 : 0});
    if (m_showOpenClose) {
      out.push_back({std::string(openCloseText(row.direction, row.volume, c, false)), 0});
    } else {
      const int64_t opened = openedOf(row.volume, c);
      const int64_t closed = closedOf(row.volume, c);
      out.push_back({opened == 0 ? std::string(kNoValueText) : std::to_string(opened), 0});
      out.push_back({closed == 0 ? std::string(kNoValueText) : std::to_string(closed), 0});
    }
  }
  return out;
}

void CDrawDealPanel::draw(Canvas& canvas, const Rect& clip) {
  const Rect r = rect();
  if (r.isEmpty() || !clip.intersects(r)) return;
  CanvasStateSaver saver(canvas);
  canvas.pushClip(r);
  canvas.setFont(m_font);
  canvas.fillRect(r, m_colours.colour(colour_id::kBackground));
  const Colour grid = m_colours.colour(kGridId);
  canvas.fillRect(Rect{r.left, r.top, r.left + 1, r.bottom}, grid);
  // When switched away, only the background and the left grid line are drawn.
  if (m_switchedAway) {
    canvas.popClip();
    return;
  }
  const int lh = canvas.fontMetrics().height + 2;
  const std::vector<std::string> titles = columns();
  const int columnCount = static_cast<int>(titles.size());
  // The time column is a little wider than the others.
  const int inner = r.width() - 4;
  const auto columnRight = [&](int c) {
    // The first column gets 5/(4n+1) of the inner width and the rest share the remainder. For
    // example, 3 columns and an inner width of 260 give right edges at left+102, +182 and +262.
    const int first = inner * 5 / (4 * columnCount + 1);
    return r.left + 2 + first + (inner - first) * c / std::max(columnCount - 1, 1);
  };
  canvas.setTextColour(m_colours.colour(colour_id::kLevel));
  for (int c = 0; c < columnCount; ++c) {
    const int right = columnRight(c);
    if (c == 0) canvas.text(Point{r.left + 4, r.top + 1}, titles[0]);
    else canvas.text(Point{right - 2, r.top + 1}, titles[static_cast<size_t>(c)], TextFlags::Right | TextFlags::Top);
  }
  canvas.fillRect(Rect{r.left, r.top + lh, r.right, r.top + lh + 1}, grid);
  // Only the rows that fit below the title line are shown; older rows beyond that are not drawn.
  const int fits = std::max((r.height() - lh - 2) / lh, 0);
  const size_t shown = std::min(m_rows.size(), static_cast<size_t>(fits));
  // The newest row at the bottom; older ones above it as far as they fit.
  int y = r.top + lh + 2;
  for (size_t i = m_rows.size() - shown; i < m_rows.size(); ++i) {
    const std::vector<Cell> cs = cells(m_rows[i]);
    for (int c = 0; c < static_cast<int>(cs.size()); ++c) {
      const Cell& cell = cs[static_cast<size_t>(c)];
      canvas.setTextColour(m_colours.colour(cell.sign > 0   ? colour_id::kRising
                                            : cell.sign < 0 ? colour_id::kFalling
                                                            : colour_id::kLevel));
      if (c == 0) canvas.text(Point{r.left + 4, y}, cell.text);
      else canvas.text(Point{columnRight(c) - 2, y}, cell.text, TextFlags::Right | TextFlags::Top);
    }
    y += lh;
  }
  canvas.popClip();
}

// Returns 0 when the point is outside the panel and 1 otherwise.
int CDrawDealPanel::onMouse(const Point& at, CBasePageView& page, uint32_t flags) {
  if (!rect().contains(at)) return 0;
  // Only a press acts: a mouse moving over the panel changes nothing.
  if (flags != kObjMouseDown) return 1;
  // A securities panel passes the click to the page as kCmdSwitchMinuteDeals. A futures panel with
  // open interest toggles between the open/close text and the 开/平 columns. Other futures panels
  // ignore the click but still report it as handled.
  if (!futures()) {
    page.onCommand(kCmdSwitchMinuteDeals);
  } else if (m_mode & kModeOpenInterest) {
    toggleOpenClose();
    invalidate(rect());
  }
  return 1;
}

}  // namespace qz
