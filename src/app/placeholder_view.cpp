/*
 * Builds the text of a page that has no real view: a name from the page-type table, with a period
 * suffix for the three kline types, then the instrument text. A fixed under-construction line is
 * drawn centred just above the middle of the client area. The instrument text arrives at
 * construction and is rebuilt from the code tables on retarget.
 */
#include "app/placeholder_view.h"

#include <cstring>

#include "app/page_types.h"
#include "chart/kline_period.h"
#include "market/code_tables.h"
#include "platform/gbk_text.h"

namespace qz {

namespace {

constexpr const char* kUnderConstruction = "此页面尚在建设中";

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  size_t start = 0;
  while (start < s.size() && s[start] == ' ') ++start;
  return s.substr(start);
}

bool showsPeriod(uint16_t type) {
  return type == page_type::kKLine || type == page_type::kIndexKLine || type == page_type::kFuturesKLine;
}

}  // namespace

CPlaceholderView::CPlaceholderView(MessageLoop& loop, const PageRequest& request, PageEnvironment environment,
                                   std::string instrumentText)
    : CBasePageView(loop, request, std::move(environment)), m_instrument(std::move(instrumentText)) {}

std::string CPlaceholderView::pageName() const {
  const auto info = pageTypeInfo(pageType(), request().parameter);
  std::string name = info ? std::string(info->title) : "页面 " + std::to_string(pageType());
  if (showsPeriod(pageType())) {
    // Only the low byte of the parameter is read as the period number. If it names no period, the
    // name gets no suffix.
    if (const auto period = periodFromNumber(static_cast<int>(request().parameter & 0xFF)))
      name += "(" + std::string(periodMenuText(*period)) + ")";
  }
  return name;
}

std::string CPlaceholderView::title() const {
  return m_instrument.empty() ? pageName() : pageName() + " " + m_instrument;
}

std::string CPlaceholderView::caption() const {
  std::string line = pageName();
  if (!m_instrument.empty()) line += "  " + m_instrument;
  return line + " — " + kUnderConstruction;
}

void CPlaceholderView::retarget(const CodeRef& instrument) {
  CBasePageView::retarget(instrument);
  m_instrument = describeInstrument(m_tables, request());
}

std::string CPlaceholderView::describeInstrument(const CodeTables* tables, const PageRequest& request) {
  CodeRef ref = requestInstrument(request);
  // Market 0 counts as no instrument and gives empty text.
  if (ref.key.market == 0) return {};
  std::string code(ref.key.codeText());
  const CodeEntry* entry = tables ? tables->resolve(ref) : nullptr;
  // Without tables or a matching entry, the bare code is the whole text.
  if (!entry) return code;
  std::string name = trimmed(fixedFieldUtf8(entry->name, sizeof entry->name));
  if (ref.key.isFutures()) {
    // Futures show the exchange's id of the contract when the table has one.
    const std::string_view text = tables->futures().textOf(ref.index);
    // The futures text is cut at its first NUL before conversion, then trimmed.
    const std::string id = trimmed(gbkToUtf8(text.substr(0, ::strnlen(text.data(), text.size()))));
    // An id containing a blank is ignored, and the code is kept.
    if (!id.empty() && id.find(' ') == std::string::npos) code = id;
  }
  return name.empty() ? code : code + " " + name;
}

void CPlaceholderView::drawPage(Canvas& canvas, const Rect& clip) {
  (void)clip;
  const Rect area = clientRect();
  canvas.setTextColour(sysControl().colour(colour_id::kFirstColumn));
  canvas.setBackgroundMode(BackgroundMode::Transparent);
  const int lineHeight = canvas.fontMetrics().height;
  const int middle = (area.top + area.bottom) / 2;
  // The box is one line tall and ends at the vertical middle, with the text bottom-aligned, so the
  // caption sits just above the centre.
  canvas.drawText(Rect{area.left, middle - lineHeight, area.right, middle}, caption(),
                  TextFlags::HCentre | TextFlags::Bottom | TextFlags::SingleLine);
}

}  // namespace qz
