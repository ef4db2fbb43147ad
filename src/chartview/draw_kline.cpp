/*
 * Draws a K-line chart as a stack of indicator panes over a time axis, and keeps its bar window,
 * zoom, cursor and pane layout in step with data and input. Bars come in through setBars, and
 * through setLegBars for the two legs of a multi-contract chart. Each pane reads either the main
 * data or a leg through paneData, recomputes its indicators and rescales against the shared state
 * that viewState builds. Zoom, scroll, cursor moves and resizes change m_firstBar, m_spacing and
 * m_followEnd, then call clampWindow and rescaleAll before repainting, so the scales match the
 * visible bars. Outward actions such as loading older bars, dialogs, period changes and refusals
 * go through m_hooks callbacks, and each callback is checked before it is called.
 */
#include "chartview/draw_kline.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "app/base_page_view.h"
#include "app/sys_control.h"
#include "chartview/chart_layout_store.h"
#include "chartview/indicator_factory.h"
#include "chartview/multi_contract_setup.h"
#include "chartview/tech_analysis_mike.h"
#include "chartview/tech_analysis_tow.h"
#include "chartview/tech_analysis_volume.h"
#include "chartview/tech_obj_former.h"
#include "platform/china_time.h"
#include "platform/virtual_keys.h"

namespace qz {

namespace {
// Colour ids passed to m_colours for border lines, axis labels and the cursor's info box.
constexpr uint32_t kBorderId = 2, kAxisTextId = 0x15, kInfoBackId = 0x17, kInfoTextId = 0x18;
// The range of indicator numbers that Home and End step through in cycleIndicator.
constexpr int kFirstCycled = 1, kLastCycled = 20;

// Compares names letter by letter ignoring ASCII case, so "vol" matches "VOL". Names of different
// lengths never match.
bool sameNameCi(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}
}  // namespace

// Starts with one main pane at the full height share. setPaneCount or a layout adds more panes.
CDrawKLine::CDrawKLine(const IndicatorFactory& factory, const CSysControl& colours, int chartKind)
    : CDrawObj(Rect{}, Size{40, 40}), m_factory(factory), m_colours(colours), m_chartKind(chartKind) {
  m_panes.push_back(makePane(0));
  m_heights = {1.0f};
}

CDrawKLine::~CDrawKLine() = default;

std::unique_ptr<CDrawTechPane> CDrawKLine::makePane(int number) const {
  auto pane = std::make_unique<CDrawTechPane>(number);
  // The minute and tick charts draw their price as a line ("FenShiTu", "TICK"), not as bars.
  if (number == 0 && (m_chartKind == kChartKindMinute || m_chartKind == kChartKindTick)) pane->setBarStyle(BarStyle::None);
  return pane;
}

// The main pane's title row begins with the chart title. applyLayout sets this again after it
// rebuilds the panes.
void CDrawKLine::setTitle(std::string title) {
  m_title = std::move(title);
  m_panes[0]->setTitlePrefix(m_title);
}

void CDrawKLine::setPeriod(KLinePeriod period, std::string periodText) {
  m_period = period;
  m_data.periodText = std::move(periodText);
  // A new period chooses the parameters again by its text, from the whole series.
  for (auto& p : m_panes)
    for (const auto& ind : p->indicators()) ind->setParamsFromText(ind->paramText());
}

void CDrawKLine::repaint() { invalidate(rect()); }

// ---------------------------------------------------------------- data

void CDrawKLine::setBars(const std::vector<KLineBar>& bars, int firstChanged) {
  // A negative firstChanged makes setBars find the first differing bar itself. For example, 100
  // old bars and 101 new ones with the first 100 equal give 100. Identical lists return early with
  // no changed areas.
  const int oldSize = m_data.size();
  if (firstChanged < 0) {
    size_t i = 0;
    const size_t common = std::min(bars.size(), m_data.bars.size());
    while (i < common && bars[i] == m_data.bars[i]) ++i;
    firstChanged = static_cast<int>(i);
    if (i == bars.size() && bars.size() == m_data.bars.size()) {
      m_changedAreas.clear();
      return;
    }
  }
  // Held within the old size, so syncFrom starts no later than the end of the old data.
  firstChanged = std::clamp(firstChanged, 0, oldSize);
  const int oldFirst = m_firstBar;
  // The scales before the update are saved to compare afterwards. The comparison decides whether a
  // pane can be redrawn in part.
  std::vector<ValueRange> oldRanges;
  for (const auto& p : m_panes) oldRanges.push_back(p->range());
  m_data.syncFrom(bars, static_cast<size_t>(firstChanged));
  const int n = m_data.size();
  // Only a pane whose data source is not 0 reads leg data, so leg copying is skipped when no such
  // pane exists.
  const bool legPanes =
      std::any_of(m_panes.begin(), m_panes.end(), [](const auto& p) { return p->dataSource() != 0; });
  if (legPanes) {
    for (ChartData& leg : m_legData) {
      // A leg's pane reads the legs too ("A.", "B.").
      leg.legA = m_data.legA;
      leg.legB = m_data.legB;
    }
  }
  for (auto& p : m_panes) p->dataChanged(paneData(*p), firstChanged);
  // Older bars in front move what was shown to the right by as many bars.
  if (firstChanged == 0 && oldSize > 0 && n > oldSize && !m_followEnd) m_firstBar += n - oldSize;
  // Following the end keeps the last bar in view. With 500 bars and 80 visible, the first bar
  // becomes 420.
  if (m_followEnd) m_firstBar = std::max(0, n - visibleCount());
  // If the list empties, n - 1 is -1, which hides the cursor.
  if (m_cursor >= n) m_cursor = n - 1;
  clampWindow();
  rescaleAll();
  // A live quote changes the last bar in place: a pane whose scale stayed looks different only in
  // its title row and from the changed bar on; a pane whose scale moved is drawn again whole.
  std::vector<bool> paneKept;
  // A partial redraw needs the same bar count, the same window and a changed bar inside the data.
  // Anything else redraws the whole chart.
  const bool inPlace = n == oldSize && m_firstBar == oldFirst && firstChanged < n;
  for (size_t i = 0; inPlace && i < m_panes.size(); ++i) {
    const ValueRange& now = m_panes[i]->range();
    paneKept.push_back(now.min == oldRanges[i].min && now.max == oldRanges[i].max);
  }
  m_changedAreas = inPlace ? inPlaceChangeAreas(firstChanged, paneKept) : std::vector<Rect>{};
  // No usable areas means a full redraw, so the whole rect is recorded as the changed area.
  if (m_changedAreas.empty()) {
    m_changedAreas = {rect()};
    repaint();
    return;
  }
  for (const Rect& r : m_changedAreas) invalidatePart(r);
}

// Returns nothing when the whole chart must be redrawn. Otherwise it returns the title rows of
// kept panes, the strips from the changed bar to the plot's right edge, and the whole rect of each
// pane whose scale moved.
std::vector<Rect> CDrawKLine::inPlaceChangeAreas(int firstChanged, const std::vector<bool>& paneKept) const {
  std::vector<Rect> out;
  if (m_panes.empty() || paneKept.size() != m_panes.size()) return out;
  for (const auto& p : m_panes) {
    for (const auto& ind : p->indicators()) {
      // Scales of their own, or a table of the last bar's values: they change as a whole.
      if (ind->drawsOwnScale() || dynamic_cast<const CTechAnalysisMIKE*>(ind.get())) return out;
    }
  }
  const ChartViewState v = viewState();
  const PaneScale s = m_panes[0]->scale(v);
  // From the centre of the bar before the changed one: the line segments into it change too.
  const int left = std::max(s.xOf(firstChanged - 1), rect().left);
  const int right = m_panes[0]->plotRect().right + 1;
  // A strip of no width gives no areas, and setBars then redraws everything.
  if (left >= right) return out;
  std::vector<Rect> strips;
  for (size_t i = 0; i < m_panes.size(); ++i) {
    const CDrawTechPane& p = *m_panes[i];
    if (!paneKept[i]) {
      out.push_back(p.rect().intersect(rect()));
      continue;
    }
    const Rect strip = Rect{left, p.rect().top, right, p.rect().bottom}.intersect(rect());
    const Rect title = p.titleRect().intersect(rect());
    // The strips of neighbouring kept panes make one (each area is one more pass of drawing).
    if (!strip.isEmpty()) {
      // For example, a strip ending at y 200 followed by one starting at 200 becomes a single
      // strip.
      if (!strips.empty() && strips.back().bottom == strip.top) strips.back().bottom = strip.bottom;
      else strips.push_back(strip);
    }
    if (!title.isEmpty()) out.push_back(title);
  }
  // The strips go after the titles and whole panes.
  out.insert(out.end(), strips.begin(), strips.end());
  return out;
}

// The minute chart shows a fixed number of slots. Otherwise the count is the plot width divided by
// the spacing, and at least 1: 600 pixels at spacing 8 give 75 bars.
int CDrawKLine::visibleCount() const {
  if (m_minuteSlots > 0) return m_minuteSlots;
  const int width = m_panes.empty() ? 0 : m_panes[0]->plotRect().width();
  return m_spacing > 0 ? std::max(static_cast<int>(static_cast<float>(width) / m_spacing), 1) : 1;
}

// Visible bars plus the largest warm-up of any pane. This is the count asked for through needBars.
int CDrawKLine::barsNeeded() const {
  int warm = 0;
  for (const auto& p : m_panes) warm = std::max(warm, p->warmUp());
  return visibleCount() + warm;
}

void CDrawKLine::askForWarmUp(int warmUp) {
  // Asks only when the data hold fewer bars than this warm-up. It then asks for at least
  // barsNeeded.
  if (warmUp > m_data.size() && m_hooks.needBars) m_hooks.needBars(std::max(warmUp, barsNeeded()));
}

// Keeps m_firstBar in [0, n - 1] and pulls it back so a full window fits. With 100 bars and 40
// visible, 90 becomes 60. m_followEnd is then true exactly when the window reaches the last bar.
void CDrawKLine::clampWindow() {
  if (m_minuteSlots > 0) {
    // The minute chart's window is the grid's: it neither scrolls nor follows the end.
    m_firstBar = m_minuteFirst;
    m_followEnd = false;
    return;
  }
  const int n = m_data.size();
  const int vis = visibleCount();
  m_firstBar = std::clamp(m_firstBar, 0, std::max(0, n - 1));
  if (n > 0 && m_firstBar + vis > n) m_firstBar = std::max(0, n - vis);
  m_followEnd = m_firstBar + vis >= n;
}

ChartViewState CDrawKLine::viewState() const {
  ChartViewState v;
  v.data = &m_data;
  v.colours = &m_colours;
  v.firstBar = m_firstBar;
  // The count is the bars left after firstBar, never more than fit and never negative.
  v.count = std::min(visibleCount(), std::max(m_data.size() - m_firstBar, 0));
  v.spacing = m_spacing;
  v.cursorBar = m_cursor;
  v.considerMa = m_hooks.considerMa ? m_hooks.considerMa() : false;
  v.font = m_font;
  return v;
}

// All panes share one window, but each scales against its own data source.
void CDrawKLine::rescaleAll() {
  ChartViewState v = viewState();
  for (auto& p : m_panes) {
    v.data = &paneData(*p);
    p->rescale(v);
  }
}

// Only legs 0 and 1 exist. A divisor of 0 or less becomes 1, and the 16-bit column copy falls back
// to 1 above 65535. Futures, volume divisor and period text are taken from the main data.
void CDrawKLine::setLegBars(int leg, const std::vector<KLineBar>& bars, int priceDivisor, int decimals) {
  if (leg < 0 || leg > 1) return;
  ChartData& d = m_legData[static_cast<size_t>(leg)];
  d.syncFrom(bars, 0);
  d.priceDivisor = priceDivisor > 0 ? priceDivisor : 1;
  d.columns.priceDivisor = static_cast<uint16_t>(d.priceDivisor <= 0xFFFF ? d.priceDivisor : 1);
  d.decimals = decimals;
  d.futures = m_data.futures;
  d.volumeDivisor = m_data.volumeDivisor;
  d.periodText = m_data.periodText;
}

void CDrawKLine::setPaneDataSource(int pane, int source) {
  if (pane < 0 || pane >= paneCount()) return;
  CDrawTechPane& p = *m_panes[static_cast<size_t>(pane)];
  // Sources other than 0 are kept only on the multi-contract chart. Everywhere else the pane reads
  // the main data.
  p.setDataSource(m_chartKind == kChartKindMultiContract ? source : 0);
  // Leg panes also read both legs' values from the main data, so these are refreshed before the
  // pane's indicators are computed.
  for (ChartData& leg : m_legData) {
    leg.legA = m_data.legA;
    leg.legB = m_data.legB;
  }
  for (const auto& ind : p.indicators()) computeIndicator(*ind, p);
  rescaleAll();
  repaint();
}

// Source 1 picks leg 0 and source 2 picks leg 1. Any other source, or a leg whose bar count
// differs from the main data, falls back to the main data.
const ChartData& CDrawKLine::paneData(const CDrawTechPane& pane) const {
  const int source = pane.dataSource();
  if (source != 1 && source != 2) return m_data;
  const ChartData& leg = m_legData[static_cast<size_t>(source - 1)];
  // A leg that is not (yet) aligned to the bars would put its values under other bars' times.
  return leg.size() == m_data.size() ? leg : m_data;
}

// ---------------------------------------------------------------- panes and indicators

void CDrawKLine::setCurrentPane(int i) {
  if (i >= 0 && i < paneCount()) m_currentPane = i;
}

// Sizes the indicator's output for every bar, then computes it over the whole series. Empty data
// only resize it.
void CDrawKLine::computeIndicator(CTechAnalysisObj& indicator, const CDrawTechPane& pane) {
  const ChartData& data = paneData(pane);
  indicator.sizeFor(data.size());
  if (data.size() > 0) indicator.compute(data, 0, data.size());
}

// Picks the requested pane, else the current pane, else pane 0 for a main-chart indicator, else
// the last pane. It refuses the minute chart's main pane and an expert formula in a pane without
// bars. A name equal to the pane's current indicator, ignoring case, returns SameName and adds
// nothing.
CDrawKLine::PutResult CDrawKLine::putIndicator(std::unique_ptr<CTechAnalysisObj> indicator, int paneIndex) {
  if (!indicator) return PutResult::Unknown;
  indicator->setParamsFromText(indicator->paramText());
  int target = paneIndex;
  if (target < 0 || target >= paneCount()) target = m_currentPane;
  if (target < 0 || target >= paneCount()) target = indicator->mainChart() ? 0 : paneCount() - 1;
  if (m_chartKind == kChartKindMinute && target == 0) {
    refuse(kMinuteMainPaneFixed);
    return PutResult::Refused;
  }
  CDrawTechPane& pane = *m_panes[static_cast<size_t>(target)];
  if (indicator->kind() == kExpertFormulaType && !pane.showsBars()) {
    refuse(kNoBarsInPane);
    return PutResult::Refused;
  }
  if (const CTechAnalysisObj* cur = pane.current(); cur && sameNameCi(cur->name(), indicator->name()))
    return PutResult::SameName;
  const bool pagoda = dynamic_cast<CTechAnalysisTow*>(indicator.get()) != nullptr;
  // Without overlay mode the new indicator replaces all of the pane's indicators.
  if (!s_overlay) pane.clearIndicators();
  // A pagoda indicator switches a pane that shows bars to the pagoda style.
  if (pagoda && pane.showsBars()) pane.setBarStyle(BarStyle::Pagoda);
  CTechAnalysisObj* added = pane.addIndicator(std::move(indicator));
  computeIndicator(*added, pane);
  rescaleAll();
  repaint();
  // The indicator is computed first. Older bars are then asked for if its warm-up exceeds the data
  // held.
  askForWarmUp(added->warmUp());
  return PutResult::Added;
}

CDrawKLine::PutResult CDrawKLine::putIndicatorNumber(int number, int paneIndex) {
  return putIndicator(m_factory.create(number), paneIndex);
}

CDrawKLine::PutResult CDrawKLine::putIndicatorName(std::string_view name, int paneIndex) {
  return putIndicator(m_factory.create(name), paneIndex);
}

// n is held to 1..kMaxPanes. Shrinking drops panes from the end. Each added pane gets one
// indicator: the chart kind's default for that position if there is one, otherwise the factory's
// indicator numbered by the position. Heights then go back to the defaults for n panes.
void CDrawKLine::setPaneCount(int n) {
  n = std::clamp(n, 1, kMaxPanes);
  const int old = paneCount();
  if (n == old) return;
  // Removed panes go from the last one down.
  while (paneCount() > n) m_panes.pop_back();
  const auto defaults = defaultIndicatorNames(m_chartKind);
  for (int i = old; i < n; ++i) {
    m_panes.push_back(makePane(i));
    std::unique_ptr<CTechAnalysisObj> ind;
    if (i < static_cast<int>(defaults.size())) ind = m_factory.create(defaults[static_cast<size_t>(i)]);
    else if (i == 0 && m_chartKind != kChartKindMultiContract) ind = m_factory.create("VOL");
    else ind = m_factory.create(i);
    if (ind) {
      CTechAnalysisObj* added = m_panes.back()->addIndicator(std::move(ind));
      computeIndicator(*added, *m_panes.back());
    }
  }
  if (m_currentPane >= n) m_currentPane = n - 1;
  m_heights = ChartLayout::defaultHeights(n);
  layoutPanes();
  rescaleAll();
  repaint();
}

// An unknown name gives nullptr. Saved colours (formula indicators only) and stored parameters are
// applied only when the entry has them.
std::unique_ptr<CTechAnalysisObj> CDrawKLine::fromLayout(const LayoutIndicator& entry) const {
  auto ind = m_factory.create(entry.name);
  if (!ind) return nullptr;
  if (auto* f = dynamic_cast<CTechObjFormer*>(ind.get())) {
    if (!entry.colours.empty()) f->setSavedColours(entry.colours);
  }
  if (!entry.params.empty()) ind->setParamFloats(entry.params);
  return ind;
}

// Builds the new panes apart from the old ones and swaps them in at the end, so a layout that
// yields no pane still leaves one main pane at full height. With market flag 0x10 set, a non-main
// pane whose first indicator is VOL is left out together with its height.
void CDrawKLine::applyLayout(const ChartLayout& layout) {
  const bool skipVol = (m_data.marketFlags & 0x10) != 0;
  std::vector<std::unique_ptr<CDrawTechPane>> panes;
  std::vector<float> heights;
  for (int p = 0; p < layout.paneCount() && p < kMaxPanes; ++p) {
    std::vector<const LayoutIndicator*> entries;
    for (const LayoutIndicator& e : layout.indicators)
      if (e.pane == p) entries.push_back(&e);
    if (skipVol && p > 0 && !entries.empty() && sameNameCi(entries.front()->name, "VOL")) continue;
    auto pane = makePane(static_cast<int>(panes.size()));
    int current = -1;
    for (const LayoutIndicator* e : entries) {
      auto ind = fromLayout(*e);
      if (!ind) continue;
      if (dynamic_cast<CTechAnalysisTow*>(ind.get()) && pane->showsBars()) pane->setBarStyle(BarStyle::Pagoda);
      pane->addIndicator(std::move(ind));
      // When several entries are marked current, the last one wins.
      if (e->current) current = pane->currentIndex();
    }
    if (current >= 0) pane->setCurrentIndex(current);
    panes.push_back(std::move(pane));
    // Heights are taken by the layout's pane index, so a skipped pane's share is dropped rather
    // than passed on.
    heights.push_back(layout.heights[static_cast<size_t>(p)]);
  }
  if (panes.empty()) {
    panes.push_back(makePane(0));
    heights = {1.0f};
  }
  m_panes = std::move(panes);
  m_heights = std::move(heights);
  m_panes[0]->setTitlePrefix(m_title);
  m_currentPane = std::min(m_currentPane, paneCount() - 1);
  int warm = 0;
  for (auto& p : m_panes)
    for (const auto& ind : p->indicators()) {
      computeIndicator(*ind, *p);
      warm = std::max(warm, ind->warmUp());
    }
  layoutPanes();
  rescaleAll();
  repaint();
  // The largest warm-up among all indicators decides whether older bars are asked for.
  askForWarmUp(warm);
}

// A stored default for this chart kind wins. Otherwise the layout is one pane per default
// indicator name, each the current indicator of its pane.
void CDrawKLine::applyDefaultLayout() {
  if (m_layouts)
    if (auto stored = m_layouts->defaultOf(m_chartKind)) return applyLayout(*stored);
  ChartLayout layout;
  const auto names = defaultIndicatorNames(m_chartKind);
  layout.heights = ChartLayout::defaultHeights(static_cast<int>(names.size()));
  for (size_t i = 0; i < names.size(); ++i) {
    LayoutIndicator e;
    e.name = names[i];
    e.pane = static_cast<int>(i);
    e.current = true;
    layout.indicators.push_back(e);
  }
  applyLayout(layout);
}

// The instrument's stored layout for these flags and period comes first, then the default.
void CDrawKLine::applyStoredLayout(const CodeKey& key, uint8_t marketFlags, uint8_t period) {
  if (m_layouts)
    if (auto stored = m_layouts->forInstrument(key, marketFlags, period)) return applyLayout(*stored);
  applyDefaultLayout();
}

// Formula indicators save their float parameters and colours. Other indicators save their integer
// parameters converted to floats.
ChartLayout CDrawKLine::currentLayout() const {
  ChartLayout layout;
  layout.heights = m_heights;
  for (int p = 0; p < paneCount(); ++p) {
    const CDrawTechPane& pane = *m_panes[static_cast<size_t>(p)];
    for (size_t i = 0; i < pane.indicators().size(); ++i) {
      const CTechAnalysisObj& ind = *pane.indicators()[i];
      LayoutIndicator e;
      e.name = ind.name();
      e.pane = p;
      e.current = static_cast<int>(i) == pane.currentIndex();
      if (const auto* f = dynamic_cast<const CTechObjFormer*>(&ind)) {
        e.formula = true;
        e.params = ind.paramFloats();
        e.colours = f->savedColours();
      } else {
        for (int v : ind.params()) e.params.push_back(static_cast<float>(v));
      }
      layout.indicators.push_back(std::move(e));
    }
  }
  return layout;
}

// The stored layout is stamped with the now hook's time, or 0 when there is no clock hook.
void CDrawKLine::storeLayout(const CodeKey& key, uint8_t marketFlags, uint8_t period) const {
  if (m_layouts) m_layouts->storeInstrument(key, marketFlags, period, currentLayout(), m_hooks.now ? m_hooks.now() : 0);
}

// ---------------------------------------------------------------- geometry

void CDrawKLine::setMinuteWindow(int firstSlot, int slots) {
  // Negative values count as 0. Zero slots leaves the minute grid, and the chart goes back to
  // following the end.
  m_minuteFirst = std::max(firstSlot, 0);
  m_minuteSlots = std::max(slots, 0);
  if (m_minuteSlots == 0) {
    m_followEnd = true;
    return;
  }
  applyMinuteSpacing();
  clampWindow();
  rescaleAll();
}

void CDrawKLine::applyMinuteSpacing() {
  if (m_minuteSlots <= 0 || m_panes.empty()) return;
  // Two pixels are kept off the plot width. For example, a 482-pixel plot with 240 slots gives
  // spacing 2. The spacing never falls below 0.01.
  const int width = m_panes[0]->plotRect().width() - 2;
  m_spacing = std::max(static_cast<float>(width) / static_cast<float>(m_minuteSlots), 0.01f);
}

// Order matters here. Panes are laid out first so the plot width is known for the spacing and
// visibleCount, and only then is the window clamped and rescaled.
bool CDrawKLine::setRect(const Rect& r) {
  const bool changed = CDrawObj::setRect(r);
  layoutPanes();
  applyMinuteSpacing();
  if (m_followEnd) m_firstBar = std::max(0, m_data.size() - visibleCount());
  clampWindow();
  rescaleAll();
  return changed;
}

// The time axis takes kTimeAxisHeight at the bottom. The panes split the rest by running totals of
// their heights: {3, 1, 1} over 500 pixels end at 300 and 400. The last pane always ends at the
// axis top, so rounding leaves no gap.
void CDrawKLine::layoutPanes() {
  const Rect r = rect();
  m_timeAxis = Rect{r.left, std::max(r.top, r.bottom - kTimeAxisHeight), r.right, r.bottom};
  const int total = std::max(m_timeAxis.top - r.top, 0);
  float sum = 0;
  for (float h : m_heights) sum += h;
  if (sum <= 0) sum = 1;
  // The title row is the font height plus 4, and at least 14 pixels.
  const int titleHeight = std::max(m_font.pixelHeight() + 4, 14);
  int y = r.top;
  float acc = 0;
  for (int i = 0; i < paneCount(); ++i) {
    acc += i < static_cast<int>(m_heights.size()) ? m_heights[static_cast<size_t>(i)] : 0;
    // Pane bottoms never go above their tops, so an empty share gives a pane of zero height.
    const int bottom = i + 1 == paneCount() ? m_timeAxis.top : r.top + static_cast<int>(std::lround(total * acc / sum));
    m_panes[static_cast<size_t>(i)]->layout(Rect{r.left, y, r.right, std::max(bottom, y)}, titleHeight);
    m_panes[static_cast<size_t>(i)]->setNumber(i);
    y = std::max(bottom, y);
  }
}

// ---------------------------------------------------------------- window and cursor

void CDrawKLine::setSpacing(float w) {
  // The spacing is held to kMinBarSpacing..kMaxBarSpacing, then the window and scales follow.
  m_spacing = std::clamp(w, kMinBarSpacing, kMaxBarSpacing);
  clampWindow();
  rescaleAll();
  repaint();
}

// On the minute chart, zooming changes the number of days through changeDays instead of the
// spacing.
void CDrawKLine::zoomIn() {
  if (m_minuteSlots > 0) {
    if (m_hooks.changeDays) m_hooks.changeDays(-1);
    return;
  }
  const int anchor = m_cursor >= 0 ? m_cursor : m_firstBar + visibleCount() - 1;
  const int offset = anchor - m_firstBar;
  const float old = m_spacing;
  // For example, with the anchor at 150, the first bar at 100 and the spacing going from 8 to 16,
  // the offset of 50 becomes 25 and the first bar becomes 125.
  m_spacing = zoomedIn(m_spacing);
  // The anchor bar (cursor, else the last visible one) keeps its place on the screen.
  m_firstBar = anchor - static_cast<int>(static_cast<float>(offset) * old / m_spacing);
  // Without a cursor, a window that followed the end stays at the end after zooming.
  if (m_followEnd && m_cursor < 0) m_firstBar = std::max(0, m_data.size() - visibleCount());
  clampWindow();
  rescaleAll();
  repaint();
}

// Works like zoomIn. A window that reaches the first bar also asks for older bars after redrawing.
void CDrawKLine::zoomOut() {
  if (m_minuteSlots > 0) {
    if (m_hooks.changeDays) m_hooks.changeDays(+1);
    return;
  }
  const int anchor = m_cursor >= 0 ? m_cursor : m_firstBar + visibleCount() - 1;
  const int offset = anchor - m_firstBar;
  const float old = m_spacing;
  m_spacing = zoomedOut(m_spacing);
  m_firstBar = anchor - static_cast<int>(static_cast<float>(offset) * old / m_spacing);
  if (m_followEnd && m_cursor < 0) m_firstBar = std::max(0, m_data.size() - visibleCount());
  // Checked before clampWindow, which lifts a negative first bar to 0.
  const bool atStart = m_firstBar <= 0;
  clampWindow();
  rescaleAll();
  repaint();
  if (atStart && m_hooks.olderBars) m_hooks.olderBars();
}

// Scrolling left past bar 0 asks for older bars. clampWindow then holds the window at 0.
void CDrawKLine::scrollBy(int bars) {
  if (bars < 0 && m_firstBar + bars < 0 && m_hooks.olderBars) m_hooks.olderBars();
  m_firstBar += bars;
  clampWindow();
  rescaleAll();
  repaint();
}

// Empty data leave the cursor untouched. Otherwise the cursor is clamped, the window follows it
// and the cursorMoved hook runs.
void CDrawKLine::setCursorBar(int bar) {
  if (m_data.size() == 0) return;
  m_cursor = std::clamp(bar, 0, m_data.size() - 1);
  keepCursorVisible();
  rescaleAll();
  repaint();
  cursorMoved();
}

void CDrawKLine::hideCursor() {
  if (m_cursor < 0) return;
  m_cursor = -1;
  cursorMoved();
}

void CDrawKLine::cursorMoved() const {
  if (m_hooks.cursorMoved) m_hooks.cursorMoved();
}

// A cursor left of the window becomes the first bar, and older bars are asked for when that bar is
// 0. A cursor right of the window becomes the last visible bar: cursor 130 with 40 visible gives
// first bar 91.
void CDrawKLine::keepCursorVisible() {
  if (m_cursor < 0) return;
  const int vis = visibleCount();
  if (m_cursor < m_firstBar) {
    m_firstBar = m_cursor;
    if (m_firstBar == 0 && m_hooks.olderBars) m_hooks.olderBars();
  } else if (m_cursor >= m_firstBar + vis) {
    m_firstBar = m_cursor - vis + 1;
  }
  clampWindow();
}

void CDrawKLine::cycleIndicator(int step) {
  const CTechAnalysisObj* cur = m_panes[static_cast<size_t>(m_currentPane)]->current();
  int number = cur ? cur->number() : 0;
  // The numbers run 1..20 around: below 1 to 20, above 20 to 1.
  if (number < kFirstCycled || number > kLastCycled) number = step > 0 ? kFirstCycled - 1 : kLastCycled + 1;
  // A number outside 1..20 starts just past the end the step moves away from, so +1 lands on 1 and
  // -1 lands on 20.
  number += step;
  if (number < kFirstCycled) number = kLastCycled;
  if (number > kLastCycled) number = kFirstCycled;
  putIndicatorNumber(number, m_currentPane);
}

void CDrawKLine::refuse(const std::string& text) const {
  if (m_hooks.refusal) m_hooks.refusal(text);
}

// ---------------------------------------------------------------- input

bool CDrawKLine::onKeyDown(uint32_t key, uint32_t modifiers) {
  // Up and Down always zoom. With the cursor shown, the arrows, Home and End move it (with Ctrl,
  // by a quarter window or to the data's ends) and Escape hides it. Without the cursor, the arrows
  // scroll a quarter window, Home and End cycle indicators, and Insert shows the cursor. Keys not
  // taken go to the pageKey hook.
  const bool ctrl = (modifiers & kModControl) != 0;
  // For example, 80 visible bars give a quarter of 20, and it is never less than 1.
  const int quarter = std::max(visibleCount() / 4, 1);
  const int n = m_data.size();
  if (key == vk::kUp) {
    zoomIn();
    return true;
  }
  if (key == vk::kDown) {
    zoomOut();
    return true;
  }
  if (m_cursor >= 0) {
    switch (key) {
      case vk::kLeft:
        // Left at bar 0 asks for older bars before moving.
        if (m_cursor == 0 && m_hooks.olderBars) m_hooks.olderBars();
        setCursorBar(m_cursor - (ctrl ? quarter : 1));
        return true;
      case vk::kRight: setCursorBar(m_cursor + (ctrl ? quarter : 1)); return true;
      case vk::kHome: setCursorBar(ctrl ? 0 : m_firstBar); return true;
      // Without Ctrl, End goes to the last visible bar rather than the last bar.
      case vk::kEnd: setCursorBar(ctrl ? n - 1 : std::min(m_firstBar + visibleCount(), n) - 1); return true;
      case vk::kEscape:
        m_cursor = -1;
        rescaleAll();
        repaint();
        cursorMoved();
        return true;
      default: break;
    }
  } else {
    switch (key) {
      case vk::kLeft: scrollBy(-quarter); return true;
      case vk::kRight: scrollBy(quarter); return true;
      case vk::kHome: cycleIndicator(-1); return true;
      case vk::kEnd: cycleIndicator(+1); return true;
      case vk::kInsert: {
        if (n == 0) return true;
        // The cursor appears on the last visible bar of the window.
        const int last = std::min(m_firstBar + visibleCount(), n) - 1;
        setCursorBar(m_cursor >= m_firstBar && m_cursor <= last ? m_cursor : last);
        return true;
      }
      default: break;
    }
  }
  // Enter on a bar of a securities chart opens that day's minute chart.
  if (key == vk::kReturn && m_cursor >= 0 && !m_data.futures && m_chartKind == kChartKindTechnical &&
      m_hooks.dialog && m_hooks.dialog(chart_cmd::kHistoryMinute))
    return true;
  // This function key steps to the next period through changePeriod.
  if (key == vk::kF1 + 7 && m_hooks.changePeriod) {
    m_hooks.changePeriod(nextPeriod(m_period));
    return true;
  }
  return m_hooks.pageKey ? m_hooks.pageKey(key) : false;
}

// Keys coming in here carry no modifiers, so the Ctrl variants are reached only through onKeyDown.
int CDrawKLine::onKey(uint32_t key, CBasePageView& page) {
  (void)page;
  return onKeyDown(key, 0) ? 1 : 0;
}

// Returns 0 outside the chart. A press within 2 pixels of a border between panes starts a drag
// that later moves follow, until onMouseInput sees the button go up. A press or click makes its
// pane current. A double click toggles the cursor. A press, or any move while the cursor shows,
// puts the cursor on the bar under the mouse if it is left of the plot's right edge.
int CDrawKLine::onMouse(const Point& at, CBasePageView& page, uint32_t flags) {
  (void)page;
  if (!rect().contains(at)) return 0;
  // A pane border grabbed with the mouse moves with it.
  if (flags == kObjMouseDown) {
    for (int i = 0; i + 1 < paneCount(); ++i)
      if (std::abs(at.y - m_panes[static_cast<size_t>(i)]->rect().bottom) <= 2) {
        m_dragBorder = i;
        return 1;
      }
  }
  if (flags == kObjMouseMove && m_dragBorder >= 0) {
    moveBorder(m_dragBorder, at.y);
    return 1;
  }
  for (int i = 0; i < paneCount(); ++i)
    if (m_panes[static_cast<size_t>(i)]->rect().contains(at) && flags != kObjMouseMove) m_currentPane = i;
  const PaneScale s = m_panes[0]->scale(viewState());
  const int bar = s.barAt(at.x);
  if (flags == kObjMouseDoubleClick) {
    // Toggles the cursor: it hides one that is shown, or shows one on the bar under the mouse.
    m_cursor = m_cursor >= 0 ? -1 : std::clamp(bar, 0, std::max(m_data.size() - 1, 0));
  } else if (flags == kObjMouseDown || m_cursor >= 0) {
    if (m_data.size() > 0 && at.x < m_panes[0]->plotRect().right) {
      m_cursor = std::clamp(bar, 0, m_data.size() - 1);
      m_cursorY = at.y;
    }
  } else {
    // A move with no cursor shown changes nothing, so no redraw is needed.
    return 1;
  }
  rescaleAll();
  repaint();
  cursorMoved();
  return 1;
}

// Splits the two panes' combined height share by where y falls between the upper pane's top and
// the lower pane's bottom, keeping each pane at least 30 pixels. For example, a 200-pixel span
// with y 50 below the top gives 25% and 75% of the combined share.
void CDrawKLine::moveBorder(int border, int y) {
  if (border < 0 || border + 1 >= paneCount() || border + 1 >= static_cast<int>(m_heights.size())) return;
  const int top = m_panes[static_cast<size_t>(border)]->rect().top;
  const int bottom = m_panes[static_cast<size_t>(border + 1)]->rect().bottom;
  constexpr int kMinPane = 30;
  // The span is too small to keep both panes at 30 pixels, so the drag has no effect.
  if (bottom - top < 2 * kMinPane) return;
  y = std::clamp(y, top + kMinPane, bottom - kMinPane);
  const float both = m_heights[static_cast<size_t>(border)] + m_heights[static_cast<size_t>(border + 1)];
  const float share = static_cast<float>(y - top) / static_cast<float>(bottom - top);
  m_heights[static_cast<size_t>(border)] = both * share;
  m_heights[static_cast<size_t>(border + 1)] = both - both * share;
  layoutPanes();
  rescaleAll();
  repaint();
}

// Button up ends a border drag wherever it happens. Inside the chart, the wheel zooms in for
// positive deltas and out for negative ones.
int CDrawKLine::onMouseInput(const MouseEvent& event, CBasePageView& page) {
  (void)page;
  if (event.action == MouseAction::Up && m_dragBorder >= 0) {
    m_dragBorder = -1;
    return 1;
  }
  if (!rect().contains(event.pos)) return 0;
  if (event.action == MouseAction::Wheel) {
    if (event.wheelDelta > 0) zoomIn();
    else if (event.wheelDelta < 0) zoomOut();
    return 1;
  }
  return 0;
}

// ---------------------------------------------------------------- commands

bool CDrawKLine::onCommand(uint32_t command) {
  using namespace chart_cmd;
  // Indicator commands become indicator numbers by subtracting 33007, the same offset
  // chartCommandMenu uses to look up names. The pagoda command always goes to pane 0.
  if (command >= kIndicatorFirst && command <= kIndicatorLast) {
    switch (command) {
      case kPagoda: putIndicatorNumber(kIndicatorTow, 0); return true;
      case kMa: putIndicatorName("MA"); return true;
      case kVol: putIndicatorName("VOL"); return true;
      default: putIndicatorNumber(static_cast<int>(command - 33007)); return true;
    }
  }
  // Sets the bar style. Leaving the pagoda style also drops the main pane's indicators and puts MA
  // back.
  if (command == kCandles || command == kAmerican || command == kPointFigure) {
    CDrawTechPane& main = *m_panes[0];
    const bool wasPagoda = main.barStyle() == BarStyle::Pagoda;
    if (wasPagoda) {
      // The pagoda line leaves with its style; the moving averages come back over the bars.
      main.clearIndicators();
      main.setBarStyle(command == kCandles ? BarStyle::Candles : command == kAmerican ? BarStyle::American : BarStyle::PointFigure);
      putIndicatorName("MA", 0);
    }
    main.setBarStyle(command == kCandles ? BarStyle::Candles : command == kAmerican ? BarStyle::American : BarStyle::PointFigure);
    rescaleAll();
    repaint();
    return true;
  }
  // The second axis is offered only on the multi-contract chart. Elsewhere the refusal text is
  // reported and the command still counts as handled.
  if (command == kSelectSecondAxis && m_chartKind != kChartKindMultiContract) {
    refuse(kSecondAxisOnlyArbitrage);
    return true;
  }
  // Dialog commands go to the dialog hook and are unhandled when there is none.
  if (command == kSelectIndicator || command == kSelectExpert || command == kSelectSecondAxis ||
      command == kParamDialog || command == kHistoryMinute || command == kDataWindow) {
    return m_hooks.dialog ? m_hooks.dialog(command) : false;
  }
  if (command >= kPanesFirst && command <= kPanesLast) {
    // For example, the third pane-count command gives three panes.
    setPaneCount(static_cast<int>(command - kPanesFirst) + 1);
    return true;
  }
  // Expert delete removes expert formulas one at a time, the last one found each round, until none
  // remain. Overlay delete removes only the current indicator.
  if (command == kDeleteExpert || command == kDeleteOverlay) {
    CDrawTechPane& pane = *m_panes[static_cast<size_t>(m_currentPane)];
    if (command == kDeleteExpert) {
      while (true) {
        int found = -1;
        for (size_t i = 0; i < pane.indicators().size(); ++i)
          if (pane.indicators()[i]->kind() == kExpertFormulaType) found = static_cast<int>(i);
        if (found < 0) break;
        pane.setCurrentIndex(found);
        pane.removeCurrent();
      }
    } else {
      pane.removeCurrent();
    }
    rescaleAll();
    repaint();
    return true;
  }
  if (command == kOverlaySwitch) {
    // Toggles the overlay mode that putIndicator reads when it adds an indicator.
    s_overlay = !s_overlay;
    return true;
  }
  if (command == kStoreDefault) {
    if (m_layouts) m_layouts->storeDefault(m_chartKind, currentLayout(), m_hooks.now ? m_hooks.now() : 0);
    return true;
  }
  if (command == kInvert || command == kInvertRestore) {
    m_panes[static_cast<size_t>(m_currentPane)]->setInverted(command == kInvert);
    repaint();
    return true;
  }
  if (command == kConsiderMa) {
    if (m_hooks.toggleConsiderMa) m_hooks.toggleConsiderMa();
    rescaleAll();
    repaint();
    return true;
  }
  // Formula menu entries count from after the system formulas. With 30 system formulas, the fifth
  // entry is formula 34. Entries at or past formulaCount do nothing.
  if (command >= kFormulaMenuFirst && command <= kFormulaMenuLast) {
    const int systemCount = m_factory.store() ? m_factory.store()->systemCount() : 0;
    const int number = systemCount + static_cast<int>(command - kFormulaMenuFirst);
    if (number < m_factory.formulaCount()) putIndicatorNumber(number);
    return true;
  }
  if (command >= kPeriodFirst && command <= kPeriodLast) {
    const auto period = periodFromNumber(static_cast<int>(command - kPeriodFirst));
    // Tick and "分时走势" are other pages: the frame opens them.
    if (!period || static_cast<int>(*period) < 4) return false;
    if (m_hooks.changePeriod) m_hooks.changePeriod(*period);
    return true;
  }
  return false;
}

// Gives enabled and checked flags for the commands this chart handles, and nullopt for any other
// command.
std::optional<CommandState> CDrawKLine::commandState(uint32_t command) const {
  using namespace chart_cmd;
  const CDrawTechPane& main = *m_panes[0];
  switch (command) {
    case kCandles: return CommandState{true, main.barStyle() == BarStyle::Candles};
    case kAmerican: return CommandState{true, main.barStyle() == BarStyle::American};
    case kPointFigure: return CommandState{false, main.barStyle() == BarStyle::PointFigure};
    case kPagoda: return CommandState{true, main.barStyle() == BarStyle::Pagoda};
    case kOverlaySwitch: return CommandState{true, s_overlay};
    case kInvert: return CommandState{true, m_panes[static_cast<size_t>(m_currentPane)]->inverted()};
    case kInvertRestore: return CommandState{true, false};
    case kConsiderMa: return CommandState{true, m_hooks.considerMa && m_hooks.considerMa()};
    case kSelectIndicator:
    case kSelectExpert:
    case kParamDialog:
    case kHistoryMinute:
    case kDataWindow: return CommandState{static_cast<bool>(m_hooks.dialog), false};
    default: break;
  }
  if (command >= kPanesFirst && command <= kPanesLast)
    return CommandState{true, paneCount() == static_cast<int>(command - kPanesFirst) + 1};
  if (command >= kPeriodFirst && command <= kPeriodLast) {
    const auto period = periodFromNumber(static_cast<int>(command - kPeriodFirst));
    if (!period) return CommandState{false, false};
    // The tick and minute charts run on bars of their own (ticks, one-minute slots): what they
    // show is their own period, Tick or "分时走势".
    const KLinePeriod shown = m_chartKind == kChartKindTick     ? KLinePeriod::Tick
                              : m_chartKind == kChartKindMinute ? KLinePeriod::MinuteChart
                                                                : m_period;
    return CommandState{true, *period == shown};
  }
  if ((command >= kIndicatorFirst && command <= kIndicatorLast) || command == kDeleteExpert ||
      command == kDeleteOverlay || command == kStoreDefault || command == kSelectSecondAxis)
    return CommandState{true, false};
  if (command >= kFormulaMenuFirst && command <= kFormulaMenuLast) {
    const int systemCount = m_factory.store() ? m_factory.store()->systemCount() : 0;
    // Enabled only when that formula exists, counted the same way as in onCommand.
    return CommandState{systemCount + static_cast<int>(command - kFormulaMenuFirst) < m_factory.formulaCount(), false};
  }
  return std::nullopt;
}

std::vector<MenuEntry> CDrawKLine::popupMenu() const {
  // Starts from the shared menu. Only the multi-contract chart trims its period list.
  std::vector<MenuEntry> menu = chartCommandMenu(m_factory);
  if (m_chartKind == kChartKindMultiContract) {
    // The multi-contract chart offers its own periods only: no tick or minute chart of its own,
    // no three minutes, no custom periods.
    auto& periods = menu.front().children;
    std::erase_if(periods, [](const MenuEntry& e) {
      const auto period = periodFromNumber(static_cast<int>(e.command - chart_cmd::kPeriodFirst));
      return !period || !MultiContractSetup::offers(*period);
    });
  }
  return menu;
}

// Builds the shared right-click menu: periods, pane counts, main chart style, common indicators,
// then fixed commands. Indicator entries whose number has no formula name are left out.
std::vector<MenuEntry> chartCommandMenu(const IndicatorFactory& factory) {
  using namespace chart_cmd;
  std::vector<MenuEntry> out;
  MenuEntry periods = MenuEntry::item("分析周期", 0);
  // Every period, Tick and "分时走势" first (they open those charts), then the K-line ones.
  for (int p = 0; p <= static_cast<int>(kPeriodLast - kPeriodFirst); ++p)
    if (auto period = periodFromNumber(p))
      periods.children.push_back(MenuEntry::item(std::string(periodMenuText(*period)), kPeriodFirst + static_cast<uint32_t>(p), true));
  out.push_back(periods);
  MenuEntry panes = MenuEntry::item("图区划分", 0);
  // One entry for each count from 1 to kMaxPanes, matching the pane-count range onCommand reads.
  for (int i = 1; i <= kMaxPanes; ++i)
    panes.children.push_back(MenuEntry::item(std::to_string(i) + " 幅图   Alt_" + std::to_string(i),
                                             kPanesFirst + static_cast<uint32_t>(i - 1), true));
  out.push_back(panes);
  MenuEntry style = MenuEntry::item("主图类型", 0);
  style.children.push_back(MenuEntry::item("蜡烛线", kCandles, true));
  style.children.push_back(MenuEntry::item("美国线", kAmerican, true));
  style.children.push_back(MenuEntry::item("宝塔线", kPagoda, true));
  out.push_back(style);
  MenuEntry indicators = MenuEntry::item("常用指标", 0);
  indicators.children.push_back(MenuEntry::item("MA移动平均线", kMa));
  indicators.children.push_back(MenuEntry::item("VOL成交持仓指标", kVol));
  for (uint32_t c = kIndicatorFirst; c <= kIndicatorLast; ++c) {
    if (c == kPagoda || c == kMa || c == kVol) continue;
    const std::string name = factory.formulaName(static_cast<int>(c - 33007));
    if (!name.empty()) indicators.children.push_back(MenuEntry::item(name, c));
  }
  out.push_back(indicators);
  out.push_back(MenuEntry::item("选择指标 专家指示", kSelectIndicator));
  out.push_back(MenuEntry::item("参数设置,颜色设置", kParamDialog));
  out.push_back(MenuEntry::item("删除叠加指标/指示", kDeleteOverlay));
  out.push_back(MenuEntry::item("指标叠加开关", kOverlaySwitch, true));
  out.push_back(MenuEntry::separatorEntry());
  out.push_back(MenuEntry::item("坐标反转", kInvert, true));
  out.push_back(MenuEntry::item("坐标反转恢复", kInvertRestore));
  out.push_back(MenuEntry::item("K线坐标考虑均线", kConsiderMa, true));
  out.push_back(MenuEntry::item("图表属性存为缺省", kStoreDefault));
  out.push_back(MenuEntry::item("查看图表数据", kDataWindow));
  return out;
}

// ---------------------------------------------------------------- drawing

void CDrawKLine::drawTimeAxis(Canvas& canvas) const {
  // Nothing is drawn for an empty axis, or when there are neither bars nor minute labels.
  const Rect& r = m_timeAxis;
  if (r.isEmpty() || (m_data.size() == 0 && m_minuteAxis.empty())) return;
  hLine(canvas, r.left, r.right, r.top, m_colours.colour(kBorderId));
  const PaneScale s = m_panes[0]->scale(viewState());
  if (m_minuteSlots > 0 && !m_minuteAxis.empty()) {
    // The minute grid's labels stand at their slots whether those have traded yet or not.
    canvas.setTextColour(m_colours.colour(kAxisTextId));
    int nextX = r.left;
    const int plotRight = m_panes[0]->plotRect().right;
    for (const auto& [slot, text] : m_minuteAxis) {
      // For example, slot 30 with first bar 0 at spacing 2 stands 60 pixels into the plot.
      const int x = s.plot.left + static_cast<int>(static_cast<float>(slot - m_firstBar) * m_spacing);
      const int w = canvas.textExtent(text).cx;
      // A label that would overlap the previous one, or run more than 2 pixels past the plot's
      // right edge, is skipped. Each drawn label reserves its width plus 8 pixels.
      if (x < nextX || x + w > plotRight + 2) continue;
      vLine(canvas, x, r.top, r.top + 4, m_colours.colour(kBorderId));
      canvas.text(Point{x + 2, r.top + 2}, text);
      nextX = x + w + 8;
    }
    return;
  }
  const int end = std::min(m_firstBar + visibleCount(), m_data.size());
  const bool minuteClass = isMinuteClass(m_period);
  canvas.setTextColour(m_colours.colour(kAxisTextId));
  int nextX = r.left;
  int lastDay = -1, lastYear = -1;
  const int plotRight = m_panes[0]->plotRect().right;
  for (int i = std::max(m_firstBar, 0); i < end; ++i) {
    const int x = s.xOf(i);
    if (x < nextX) continue;
    const ChinaDateTime t = toChinaTime(m_data.bars[static_cast<size_t>(i)].time);
    char buf[32];
    // The date as a yyyymmdd number, used to spot day changes between labels.
    const int day = t.year * 10000 + t.month * 100 + t.day;
    if (m_period == KLinePeriod::Tick) {
      // A day of deals: its date once, at the first label, then the times.
      if (day != lastDay) std::snprintf(buf, sizeof buf, "%04d/%02d/%02d", t.year, t.month, t.day);
      else std::snprintf(buf, sizeof buf, "%02d:%02d", t.hour, t.minute);
    } else if (minuteClass) {
      if (day != lastDay) std::snprintf(buf, sizeof buf, "%02d/%02d %02d:%02d", t.month, t.day, t.hour, t.minute);
      else std::snprintf(buf, sizeof buf, "%02d:%02d", t.hour, t.minute);
    } else {
      // Day and longer periods show the full date at the first label and whenever the year
      // changes. Other labels show only month and day.
      if (t.year != lastYear) std::snprintf(buf, sizeof buf, "%04d/%02d/%02d", t.year, t.month, t.day);
      else std::snprintf(buf, sizeof buf, "%02d/%02d", t.month, t.day);
    }
    const int w = canvas.textExtent(buf).cx;
    // The first label too wide to fit before the plot's right edge ends the axis.
    if (x + w > plotRight) break;
    lastDay = day;
    lastYear = t.year;
    vLine(canvas, x, r.top, r.top + 4, m_colours.colour(kBorderId));
    canvas.text(Point{x + 2, r.top + 2}, buf);
    nextX = x + w + 24;
  }
}

// Draws a vertical cursor line through all panes down to the axis, and a horizontal line at the
// mouse's y when it lies above the axis. Then it draws a box with the bar's figures.
void CDrawKLine::drawCursor(Canvas& canvas) const {
  if (m_cursor < 0 || m_cursor >= m_data.size()) return;
  const PaneScale s = m_panes[0]->scale(viewState());
  const int x = s.xOf(m_cursor);
  const Rect& all = rect();
  const Pen pen{m_colours.cursorColourShown(), 1};
  vLine(canvas, x, all.top, m_timeAxis.top, pen.colour);
  if (m_cursorY >= all.top && m_cursorY < m_timeAxis.top)
    hLine(canvas, all.left, m_panes[0]->plotRect().right, m_cursorY, pen.colour);
  // The bar's figures in a box at the left of the main pane.
  const KLineBar& b = m_data.bars[static_cast<size_t>(m_cursor)];
  const ChinaDateTime t = toChinaTime(b.time);
  char date[32];
  if (isMinuteClass(m_period)) std::snprintf(date, sizeof date, "%02d/%02d %02d:%02d", t.month, t.day, t.hour, t.minute);
  else std::snprintf(date, sizeof date, "%04d/%02d/%02d", t.year, t.month, t.day);
  const int d = m_data.decimals;
  // Prices in the rising or falling colour against the previous bar's close.
  const int32_t reference = m_cursor > 0 ? m_data.bars[static_cast<size_t>(m_cursor - 1)].close : b.open;
  const auto priceColour = [&](int32_t p) {
    return m_colours.colour(p > reference ? colour_id::kRising : p < reference ? colour_id::kFalling : colour_id::kLevel);
  };
  struct Row {
    std::string key, value;
    Colour colour;
  };
  const Colour plain = m_colours.colour(8);
  std::vector<Row> rows;
  if (m_data.tickMode) {
    // A tick is a deal, not a bar: its time to the second, price, volume, the day's volume and,
    // for futures, the open interest.
    TickRecord tick;
    // In tick mode, the bar's first sizeof(TickRecord) bytes are read as a tick.
    std::memcpy(static_cast<void*>(&tick), &b, sizeof tick);
    std::snprintf(date, sizeof date, "%02d-%02d %02d:%02d:%02d", t.month, t.day, t.hour, t.minute, t.second);
    const int32_t before = m_cursor > 0 ? m_data.bars[static_cast<size_t>(m_cursor - 1)].close : tick.price;
    const Colour priceColour = m_colours.colour(tick.price > before   ? colour_id::kRising
                                                : tick.price < before ? colour_id::kFalling
                                                                      : colour_id::kLevel);
    rows = {{"时间", date, plain},
            {"价格", indicatorValueText(m_data.price(tick.price), d), priceColour},
            {"成交", std::to_string(tick.volume), plain},
            {"日成交", std::to_string(tick.cumulative), plain}};
    if (m_data.futures) rows.push_back({"持仓", std::to_string(tick.interest), plain});
  } else {
    rows = {{"时间", date, plain},
            {"开盘", indicatorValueText(m_data.price(b.open), d), priceColour(b.open)},
            {"最高", indicatorValueText(m_data.price(b.high), d), priceColour(b.high)},
            {"最低", indicatorValueText(m_data.price(b.low), d), priceColour(b.low)},
            {"收盘", indicatorValueText(m_data.price(b.close), d), priceColour(b.close)},
            {"成交量", std::to_string(b.volume), plain}};
    if (m_data.futures) rows.push_back({"持仓量", std::to_string(b.extra), plain});
  }
  const int lh = canvas.fontMetrics().height + 1;
  const Rect& plot = m_panes[0]->plotRect();
  int width = 0;
  for (const Row& r : rows) width = std::max(width, std::max(canvas.textExtent(r.key).cx, canvas.textExtent(r.value).cx));
  width += 8;
  // The box goes on the side away from the cursor: at the right when the cursor is in the left
  // half of the plot.
  const int left = x < plot.left + plot.width() / 2 ? plot.right - width - 2 : plot.left + 2;
  // Each row takes two text lines, the key on one and the right-aligned value below it.
  const Rect box{left, plot.top + 2, left + width, plot.top + 2 + lh * 2 * static_cast<int>(rows.size()) + 4};
  canvas.fillRect(box, m_colours.colour(kInfoBackId));
  canvas.frameRect(box, Pen{m_colours.colour(kBorderId), 1});
  int y = box.top + 2;
  for (const Row& r : rows) {
    canvas.setTextColour(m_colours.colour(kInfoTextId));
    canvas.text(Point{box.left + 4, y}, r.key);
    canvas.setTextColour(r.colour);
    canvas.text(Point{box.right - 4, y + lh}, r.value, TextFlags::Right | TextFlags::Top);
    y += 2 * lh;
  }
}

// Clips to the chart and the requested area, and draws each pane with its own data. The
// current-pane mark, MIKE side tables, time axis, drawOver hook and cursor then follow in that
// order, so each one is drawn over the ones before.
void CDrawKLine::draw(Canvas& canvas, const Rect& clip) {
  CanvasStateSaver saver(canvas);
  canvas.setFont(m_font);
  canvas.pushClip(rect());
  canvas.pushClip(clip);
  ChartViewState v = viewState();
  v.clip = clip.intersect(rect());
  // No part of the chart lies in the clip, so nothing is drawn.
  if (v.clip.isEmpty()) return;
  for (const auto& p : m_panes) {
    v.data = &paneData(*p);
    p->drawPane(canvas, v);
  }
  v.data = &m_data;
  // The current pane's title row is marked so the user sees where indicator commands go.
  if (paneCount() > 1) {
    const Rect& pr = m_panes[static_cast<size_t>(m_currentPane)]->rect();
    canvas.fillRect(Rect{pr.left, pr.top + 2, pr.left + 2, pr.top + 2 + m_font.pixelHeight()}, m_colours.colour(4));
  }
  for (const auto& p : m_panes)
    if (p->isMain())
      for (const auto& ind : p->indicators())
        if (const auto* mike = dynamic_cast<const CTechAnalysisMIKE*>(ind.get())) {
          const Rect& plot = p->plotRect();
          IndicatorDrawContext ctx;
          ctx.data = &m_data;
          ctx.colours = &m_colours;
          // Each MIKE indicator on a main pane gets a 168 by 78 pixel table at the bottom right of
          // that pane's plot.
          mike->drawSideTable(canvas, Rect{plot.right - 170, plot.bottom - 80, plot.right - 2, plot.bottom - 2}, m_cursor, ctx);
        }
  if (v.clip.intersects(m_timeAxis)) drawTimeAxis(canvas);
  if (m_hooks.drawOver) m_hooks.drawOver(canvas);
  drawCursor(canvas);
}

}  // namespace qz
