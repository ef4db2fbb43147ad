#pragma once
// The technical-analysis chart: the bar series of one instrument in one to eight stacked panes
// (pane 0 draws the bars), a 19-pixel time axis at the bottom, the bar spacing and the visible
// window, the cursor, and every chart command. The page that hosts it feeds the bars (and says
// from which bar on they changed) and supplies the hooks for what lies outside the chart:
// asking for more bars, changing the period, the dialogs.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/draw_obj.h"
#include "app/menu_model.h"
#include "chart/kline_period.h"
#include "chartview/chart_data.h"
#include "chartview/chart_layout.h"
#include "chartview/draw_tech_pane.h"
#include "market/code_records.h"

namespace qz {

class ChartLayoutStore;
class CSysControl;
class IndicatorFactory;

// Chart commands.
namespace chart_cmd {
constexpr uint32_t kIndicatorFirst = 33008;   // 33008..33028, 33032..33034: indicator number = command - 33007
constexpr uint32_t kIndicatorLast = 33034;
constexpr uint32_t kPagoda = 33029;           // "宝塔线"
constexpr uint32_t kMa = 33030;               // "MA移动平均线"
constexpr uint32_t kVol = 33031;              // "VOL成交持仓指标"
constexpr uint32_t kCandles = 33078;          // "蜡烛线"
constexpr uint32_t kAmerican = 33079;         // "美国线"
constexpr uint32_t kPointFigure = 33081;      // "ＯＸ图"
constexpr uint32_t kSelectIndicator = 33082;  // "选择指标 专家指示"
constexpr uint32_t kSelectExpert = 33083;     // "专家指示"
constexpr uint32_t kSelectSecondAxis = 33084; // "第二坐标选择指标"
constexpr uint32_t kPanesFirst = 33085;       // "1 幅图   Alt_1" .. "8 幅图   Alt_8"
constexpr uint32_t kPanesLast = 33092;
constexpr uint32_t kParamDialog = 33093;      // "参数设置,颜色设置"
constexpr uint32_t kDeleteExpert = 33094;     // "删除专家指示"
constexpr uint32_t kDeleteOverlay = 33095;    // "删除叠加指标/指示"
constexpr uint32_t kOverlaySwitch = 33096;    // "指标叠加开关"
constexpr uint32_t kHistoryMinute = 33097;    // "历史小分时图"
constexpr uint32_t kStoreDefault = 33098;     // "图表属性存为缺省"
constexpr uint32_t kInvert = 33099;           // "坐标反转"
constexpr uint32_t kInvertRestore = 33100;    // "坐标反转恢复"
constexpr uint32_t kConsiderMa = 33140;       // "K线坐标考虑均线"
constexpr uint32_t kFormulaMenuFirst = 35006; // + k: formula k of the formula menu list
constexpr uint32_t kFormulaMenuLast = 35305;
constexpr uint32_t kDataWindow = 35322;       // "查看图表数据"
constexpr uint32_t kPeriodFirst = 32977;      // "分析周期": period = command - 32977
constexpr uint32_t kPeriodLast = 32992;     // 32977 + 15, the custom days
}  // namespace chart_cmd

// Texts of the chart's refusals.
inline constexpr const char* kNoBarsInPane = "错误:当前图区无K线!";
inline constexpr const char* kSecondAxisOnlyArbitrage = "错误:仅套利分析有第二坐标!";
inline constexpr const char* kMinuteMainPaneFixed = "分时走势主图不能更换指标!";

// The formula type of expert formulas (the ones 33094 removes and that need a pane with bars).
inline constexpr uint32_t kExpertFormulaType = 20;

// What the chart asks of the page that hosts it. Unset hooks do nothing.
struct ChartHooks {
  // The panes need this many bars in all (more than the series holds).
  std::function<void(int bars)> needBars;
  // The window reached the first bar: older bars, please.
  std::function<void()> olderBars;
  std::function<void(KLinePeriod period)> changePeriod;
  // A refusal or error text for a message box.
  std::function<void(const std::string& text)> refusal;
  // The dialogs and windows the chart opens through the front end (indicator selection 33082..
  // 33084, parameters 33093, history minute chart 33097, chart data 35322); false when none.
  std::function<bool(uint32_t command)> dialog;
  // Keys the page acts on (Enter, F5, F8, F10); false when not taken.
  std::function<bool(uint32_t key)> pageKey;
  // The "坐标考虑均线" setting and its toggle (command 33140).
  std::function<bool()> considerMa;
  std::function<void()> toggleConsiderMa;
  // Seconds clock for the layout stamps.
  std::function<int64_t()> now;
  // The minute chart: zoom keys change the number of days (+1 out, -1 in) instead of the spacing.
  std::function<void(int step)> changeDays;
  // The cursor moved, showed or hid (the quote panel beside the chart follows it).
  std::function<void()> cursorMoved;
  // Draws over the panes, under the cursor (the drawing tools' figures).
  std::function<void(Canvas& canvas)> drawOver;
};

// The chart's menu: periods, pane counts, bar styles, the common indicators and the settings.
std::vector<MenuEntry> chartCommandMenu(const IndicatorFactory& factory);

class CDrawKLine : public CDrawObj {
 public:
  static constexpr int kTimeAxisHeight = 19;
  enum class PutResult { Added, SameName, Refused, Unknown };

  CDrawKLine(const IndicatorFactory& factory, const CSysControl& colours, int chartKind = kChartKindTechnical);
  ~CDrawKLine() override;

  std::string_view runtimeClass() const override { return "CDrawKLine"; }

  void setHooks(ChartHooks hooks) { m_hooks = std::move(hooks); }
  ChartHooks& hooks() { return m_hooks; }
  void setLayoutStore(ChartLayoutStore* store) { m_layouts = store; }
  void setFont(const FontSpec& font) { m_font = font; }
  // Instrument and period figures; the bars keep coming through setBars.
  ChartData& data() { return m_data; }
  const ChartData& data() const { return m_data; }
  void setTitle(std::string title);
  void setPeriod(KLinePeriod period, std::string periodText);
  KLinePeriod period() const { return m_period; }
  int chartKind() const { return m_chartKind; }

  // ---- data: bars from `firstChanged` on differ from what the chart has (-1: find out)
  void setBars(const std::vector<KLineBar>& bars, int firstChanged = -1);
  // The multi-contract chart: the legs A (0) and B (1) aligned to the bars, one per bar, in their
  // own price units, given before the setBars() of the same change. A pane whose data source is
  // 1 or 2 draws and computes from them.
  void setLegBars(int leg, const std::vector<KLineBar>& bars, int priceDivisor, int decimals);
  // A pane's data source: 0 the bars, 1 the aligned leg A, 2 the aligned leg B (the last two on
  // the multi-contract chart only); the pane's indicators are computed again.
  void setPaneDataSource(int pane, int source);
  // What a pane draws and computes from: its leg while the leg is aligned to the bars, else the
  // bars.
  const ChartData& paneData(const CDrawTechPane& pane) const;
  // Bars the panes need (visible bars plus the largest warm-up).
  int barsNeeded() const;

  // ---- panes and indicators
  int paneCount() const { return static_cast<int>(m_panes.size()); }
  CDrawTechPane& pane(int i) const { return *m_panes[static_cast<size_t>(i)]; }
  int currentPane() const { return m_currentPane; }
  void setCurrentPane(int i);
  void setPaneCount(int n);
  PutResult putIndicator(std::unique_ptr<CTechAnalysisObj> indicator, int pane = -1);
  PutResult putIndicatorNumber(int number, int pane = -1);
  PutResult putIndicatorName(std::string_view name, int pane = -1);
  static bool overlaySwitch() { return s_overlay; }
  static void setOverlaySwitch(bool on) { s_overlay = on; }

  // ---- layout memory
  ChartLayout currentLayout() const;
  void applyLayout(const ChartLayout& layout);
  // The instrument slot, else the kind's stored default, else the built-in default.
  void applyStoredLayout(const CodeKey& key, uint8_t marketFlags, uint8_t period);
  void storeLayout(const CodeKey& key, uint8_t marketFlags, uint8_t period) const;
  void applyDefaultLayout();

  // ---- the minute chart: a fixed window of `slots` trading-minute slots from `firstSlot` over the
  // whole plot width (0 slots: an ordinary chart), and its time-axis labels (slot, text).
  void setMinuteWindow(int firstSlot, int slots);
  int minuteSlots() const { return m_minuteSlots; }
  void setMinuteAxis(std::vector<std::pair<int, std::string>> labels) { m_minuteAxis = std::move(labels); }

  // ---- window, zoom, cursor
  float spacing() const { return m_spacing; }
  void setSpacing(float w);
  int firstBar() const { return m_firstBar; }
  int visibleCount() const;
  void zoomIn();
  void zoomOut();
  // Scrolls by `bars` (negative: to the left, asking for older bars at the first bar).
  void scrollBy(int bars);
  int cursorBar() const { return m_cursor; }
  const std::vector<float>& paneHeights() const { return m_heights; }
  void setCursorBar(int bar);
  void hideCursor();

  // ---- input and commands (the one place chart commands are handled)
  bool onKeyDown(uint32_t key, uint32_t modifiers);
  bool onCommand(uint32_t command);
  std::optional<CommandState> commandState(uint32_t command) const;
  // The right-click menu of the chart.
  std::vector<MenuEntry> popupMenu() const;

  // ---- CDrawObj
  bool setRect(const Rect& rect) override;
  void draw(Canvas& canvas, const Rect& clip) override;
  int onMouse(const Point& at, CBasePageView& page, uint32_t flags) override;
  int onMouseInput(const MouseEvent& event, CBasePageView& page) override;
  int onKey(uint32_t key, CBasePageView& page) override;

  ChartViewState viewState() const;
  const Rect& timeAxisRect() const { return m_timeAxis; }
  // What the last setBars() changed on the screen. Bars changed in place: per pane its title row
  // and the strip from the bar before the first changed one to the right edge, or the whole pane
  // when its scale moved. Otherwise (new bars, a moved window) the whole chart.
  const std::vector<Rect>& changedAreas() const { return m_changedAreas; }

 private:
  void layoutPanes();
  void applyMinuteSpacing();
  void rescaleAll();
  void clampWindow();
  void keepCursorVisible();
  void cursorMoved() const;
  void cycleIndicator(int step);
  void refuse(const std::string& text) const;
  void drawTimeAxis(Canvas& canvas) const;
  void drawCursor(Canvas& canvas) const;
  std::unique_ptr<CTechAnalysisObj> fromLayout(const LayoutIndicator& entry) const;
  std::unique_ptr<CDrawTechPane> makePane(int number) const;
  void computeIndicator(CTechAnalysisObj& indicator, const CDrawTechPane& pane);
  void askForWarmUp(int warmUp);
  void repaint();
  // The parts a change of bars [firstChanged, end) in place touches, given which panes kept their
  // scale; empty when the whole chart must be drawn again.
  std::vector<Rect> inPlaceChangeAreas(int firstChanged, const std::vector<bool>& paneKept) const;
  void moveBorder(int border, int y);

  static inline bool s_overlay = false;

  const IndicatorFactory& m_factory;
  const CSysControl& m_colours;
  ChartLayoutStore* m_layouts = nullptr;
  ChartHooks m_hooks;
  int m_chartKind;
  KLinePeriod m_period = KLinePeriod::Day;
  std::string m_title;
  ChartData m_data;
  std::array<ChartData, 2> m_legData;  // the multi-contract chart's aligned legs A and B
  std::vector<std::unique_ptr<CDrawTechPane>> m_panes;
  std::vector<float> m_heights;
  int m_currentPane = 0;
  int m_cursor = -1;
  int m_cursorY = -1;
  int m_firstBar = 0;
  float m_spacing = kDefaultBarSpacing;
  bool m_followEnd = true;  // the window shows the newest bar and moves with new ones
  int m_dragBorder = -1;    // the pane border being dragged (below pane n), -1 none
  FontSpec m_font;
  Rect m_timeAxis;
  std::vector<Rect> m_changedAreas;
  int m_minuteFirst = 0;
  int m_minuteSlots = 0;
  std::vector<std::pair<int, std::string>> m_minuteAxis;
};

}  // namespace qz
