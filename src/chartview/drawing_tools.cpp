/*
 * Lets the user draw figures on the chart's panes with the mouse, keeps them per pane, selects and
 * moves them, and paints them over the chart. Figures of a pane are loaded from and saved to a
 * TechDrawStore under the key the host gives that pane, and sync() reloads a pane's list whenever
 * that key changes. A menu command chooses a tool; press() starts the figure in progress (m_work)
 * in a phase, mouse moves update its last point, and a release or a later press ends it through
 * finishFigure(), which appends and stores it. The selection (m_selPane, m_selIndex) and the move
 * state (m_move, m_moveOriginal) are separate from the figure in progress. The flags s_hidden and
 * s_continuous control visibility and which tools stay chosen.
 */
#include "chartview/drawing_tools.h"

#include <algorithm>
#include <cmath>

#include "app/sys_control.h"
#include "chartview/draw_kline.h"
#include "chartview/tech_analysis_obj.h"
#include "platform/virtual_keys.h"

namespace qz {

namespace {
// Tools drawn by a press, a drag and a release.
bool isDragTool(uint32_t tool) {
  using namespace draw_cmd;
  // Tools listed here get two equal points on the press, and the drag moves the second; every
  // other tool goes through the polyline or the single-point path in press().
  switch (tool) {
    case kSegment: case kLine: case kRay: case kRectangle: case kEllipse: case kGolden: case kGoldenCircles:
    case kGoldenVertical: case kGann: case kSpeedResistance: case kParallel: case kChannel: case kCycle:
      return true;
    default: return false;
  }
}
}  // namespace

// Tools not listed map to 0, so finishFigure() always drops them after one figure, whatever the
// settings hold.
uint32_t continuousBitOf(uint32_t tool) {
  using namespace draw_cmd;
  switch (tool) {
    case kSegment: return continuous_bit::kSegment;
    case kLine: return continuous_bit::kLine;
    case kRay: return continuous_bit::kRay;
    case kRectangle: return continuous_bit::kRectangle;
    case kEllipse: return continuous_bit::kEllipse;
    case kUpMark: return continuous_bit::kUpMark;
    case kDownMark: return continuous_bit::kDownMark;
    default: return 0;
  }
}

// Layout: stop, separator, every tool from kFirstTool through kLastTool inclusive, separator, then
// delete-all, hide/show and settings. Tools and hide/show pass true as the third argument,
// matching the commands for which commandState() reports a second state.
MenuEntry drawingToolsMenu() {
  MenuEntry menu = MenuEntry::item("画线工具", 0);
  menu.children.push_back(MenuEntry::item(std::string(drawCommandText(draw_cmd::kStop)), draw_cmd::kStop));
  menu.children.push_back(MenuEntry::separatorEntry());
  for (uint32_t c = draw_cmd::kFirstTool; c <= draw_cmd::kLastTool; ++c)
    menu.children.push_back(MenuEntry::item(std::string(drawCommandText(c)), c, true));
  menu.children.push_back(MenuEntry::separatorEntry());
  menu.children.push_back(MenuEntry::item(std::string(drawCommandText(draw_cmd::kDeleteAll)), draw_cmd::kDeleteAll));
  menu.children.push_back(MenuEntry::item(std::string(drawCommandText(draw_cmd::kHideShow)), draw_cmd::kHideShow, true));
  menu.children.push_back(MenuEntry::item(std::string(drawCommandText(draw_cmd::kSettings)), draw_cmd::kSettings));
  return menu;
}

DrawingTools::DrawingTools(CDrawKLine& chart, std::shared_ptr<TechDrawStore> store, DrawingToolsHost host)
    : m_chart(chart), m_store(std::move(store)), m_host(std::move(host)) {}

DrawingTools::~DrawingTools() = default;

// ---------------------------------------------------------------- panes and their figures

void DrawingTools::sync() {
  // onMouse, onCommand, draw and dumpState all call this first, so the per-pane lists always match
  // the chart's current panes.
  const int n = m_chart.paneCount();
  // A pane given up takes its figures' slot with it only in memory: they are already stored.
  if (static_cast<int>(m_panes.size()) > n) m_panes.resize(static_cast<size_t>(n));
  // New slots come in unloaded, so the loop below loads them.
  m_panes.resize(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    PaneFigures& p = m_panes[static_cast<size_t>(i)];
    // Without a paneKey callback every key is empty: such panes start with no figures and store()
    // never saves them.
    const DrawPaneKey key = m_host.paneKey ? m_host.paneKey(i) : DrawPaneKey{};
    // Only a changed key reloads. A selection or a figure in progress in that pane refers to the
    // old list, so it is dropped first.
    if (p.loaded && p.key == key) continue;
    if (m_selPane == i) m_selPane = m_selIndex = -1;
    if (m_workPane == i) clearWork();
    p.key = key;
    p.loaded = true;
    p.figures = key.empty() || !m_store ? std::vector<DrawFigure>{} : m_store->loadPane(key);
  }
  // After the pane count shrinks, a selection or figure in progress in a removed pane is cleared.
  if (m_selPane >= n) m_selPane = m_selIndex = -1;
  if (m_workPane >= n) clearWork();
}

void DrawingTools::store(int pane) {
  if (pane < 0 || pane >= static_cast<int>(m_panes.size())) return;
  const PaneFigures& p = m_panes[static_cast<size_t>(pane)];
  // Stored at once, so a figure outlives a crash as well as a restart.
  if (m_store && !p.key.empty()) m_store->savePane(p.key, p.figures);
}

// The returned reference points into m_panes and may be invalidated by the next sync(). An
// out-of-range pane gets a shared empty list.
const std::vector<DrawFigure>& DrawingTools::figures(int pane) {
  static const std::vector<DrawFigure> kNone;
  sync();
  if (pane < 0 || pane >= static_cast<int>(m_panes.size())) return kNone;
  return m_panes[static_cast<size_t>(pane)].figures;
}

std::optional<std::pair<int, int>> DrawingTools::selection() const {
  if (m_selPane < 0 || m_selIndex < 0) return std::nullopt;
  return std::pair{m_selPane, m_selIndex};
}

// A pane that shows bars uses the instrument's places for point values; other panes use their axis
// places.
FigureFrame DrawingTools::frameOf(int pane) const {
  FigureFrame f;
  const CDrawTechPane& p = m_chart.pane(pane);
  f.scale = p.scale(m_chart.viewState());
  f.plot = p.plotRect();
  f.bars = &m_chart.data().bars;
  f.decimals = p.showsBars() ? m_chart.data().decimals : p.decimals();
  return f;
}

// Only plot rects count, so title rows and the value axis give -1, as does a point outside every
// pane.
int DrawingTools::paneAt(const Point& at) const {
  for (int i = 0; i < m_chart.paneCount(); ++i)
    if (m_chart.pane(i).plotRect().contains(at)) return i;
  return -1;
}

// ---------------------------------------------------------------- drawing with the mouse

void DrawingTools::clearWork() {
  m_phase = Phase::Idle;
  m_work = DrawFigure{};
  m_workPane = -1;
  m_moved = false;
}

void DrawingTools::stopTool() {
  clearWork();
  // Unlike clearWork(), this also drops the chosen tool.
  m_tool = 0;
}

void DrawingTools::finishFigure() {
  // Read before clearWork() resets m_work, because the continuous-bit check below needs it.
  const uint32_t tool = m_work.tool;
  if (m_workPane >= 0 && m_workPane < static_cast<int>(m_panes.size())) {
    m_panes[static_cast<size_t>(m_workPane)].figures.push_back(m_work);
    store(m_workPane);
  }
  clearWork();
  // Some tools stay chosen when the settings say so; the others are done after one figure.
  if (!(continuousBitOf(tool) & s_continuous)) m_tool = 0;
}

// Example after the pop: points {A, B, B} become {A, B}. Only neighbouring duplicates are removed.
// Fewer than two points left draws nothing and stops the tool.
void DrawingTools::finishPolyline() {
  // The last point follows the mouse; the press of a double click put one more on the same spot.
  if (!m_work.points.empty()) m_work.points.pop_back();
  std::vector<FigurePoint> points;
  for (const FigurePoint& p : m_work.points)
    if (points.empty() || !(points.back() == p)) points.push_back(p);
  if (points.size() > static_cast<size_t>(kMaxPolylinePoints)) points.resize(static_cast<size_t>(kMaxPolylinePoints));
  m_work.points = std::move(points);
  if (m_work.points.size() >= 2) {
    // A finished polyline always ends the tool; continuousBitOf() has no bit for it anyway.
    m_tool = 0;
    finishFigure();
    return;
  }
  stopTool();
}

// Returns whether the click was used. Outside every pane it is used only while a tool is chosen.
// During a figure the work pane is kept, so a press over another pane is still mapped through the
// work pane's frame.
bool DrawingTools::press(const Point& at) {
  using namespace draw_cmd;
  const int pane = m_phase == Phase::Idle ? paneAt(at) : m_workPane;
  if (pane < 0) return m_tool != 0;
  const FigureFrame frame = frameOf(pane);
  // If the press gives no point, the third point keeps the value the release copied from the
  // second point.
  if (m_phase == Phase::ThirdPoint) {
    if (auto p = pointAt(at, frame)) {
      m_work.points.resize(3);
      m_work.points[2] = *p;
    }
    m_tool = 0;
    finishFigure();
    return true;
  }
  // Each press fixes the moving last point and appends a fresh moving copy. Reaching
  // kMaxPolylinePoints ends the polyline.
  if (m_phase == Phase::Polyline) {
    if (auto p = pointAt(at, frame)) {
      m_work.points.back() = *p;
      if (m_work.points.size() < static_cast<size_t>(kMaxPolylinePoints)) m_work.points.push_back(*p);
      else finishPolyline();
    }
    return true;
  }
  const bool centre = m_tool == kCycle || m_tool == kFibonacci;
  const auto p = pointAt(at, frame, centre);
  if (!p) return true;  // no bars yet: nothing to anchor to
  m_work = DrawFigure{};
  m_work.tool = m_tool;
  m_work.spacing = m_chart.spacing();
  m_work.colour = 0;
  m_workPane = pane;
  m_pressAt = at;
  m_moved = false;
  // Drag tools and the polyline both start with two copies of the point; the second one follows
  // the mouse.
  if (isDragTool(m_tool)) {
    m_work.points = {*p, *p};
    m_phase = Phase::Dragging;
    return true;
  }
  if (m_tool == kPolyline) {
    m_work.points = {*p, *p};
    m_phase = Phase::Polyline;
    return true;
  }
  // Single-point tools end here on the press. Marks keep their tool when their continuous bit is
  // set.
  m_work.points = {*p};
  if (m_tool == kText) {
    const Colour figureColour = m_chart.viewState().colours->colour(kFigureColourId);
    TextFigureInput initial{std::string(), figureColour, 16};
    // Without a dialog, or when it is cancelled or the text is empty, no figure is made and the
    // tool stops.
    const auto input = m_host.textDialog ? m_host.textDialog(initial) : std::nullopt;
    if (!input || input->text.empty()) {
      stopTool();
      return true;
    }
    m_work.text = input->text;
    m_work.colour = input->colour;
    m_work.fontSize = input->fontSize;
    // Text never continues, whatever the settings hold.
    m_tool = 0;
  }
  finishFigure();
  return true;
}

// Checks run in this order: wheel (never used), right button, double click, left press, move,
// release.
bool DrawingTools::onMouse(const MouseEvent& event) {
  sync();
  if (event.action == MouseAction::Wheel) return false;
  // The right button stops the tool (a polyline keeps what it has).
  if (event.action == MouseAction::Down && event.button == MouseButton::Right) {
    if (m_phase == Phase::Polyline) {
      finishPolyline();
      return true;
    }
    // A right click with no tool, no figure and no pending delete-all is left to the chart.
    if (m_tool == 0 && m_phase == Phase::Idle && !m_deleteAll) return false;
    stopTool();
    m_deleteAll = false;
    return true;
  }
  if (event.action == MouseAction::DoubleClick && event.button == MouseButton::Left && m_phase == Phase::Polyline) {
    finishPolyline();
    return true;
  }
  if (event.action == MouseAction::Down && event.button == MouseButton::Left) {
    // Delete-all waits for a left press inside a pane and clears only that pane. A press outside
    // every pane keeps the mode and is not used.
    if (m_deleteAll) {
      const int pane = paneAt(event.pos);
      if (pane < 0) return false;
      m_deleteAll = false;
      m_panes[static_cast<size_t>(pane)].figures.clear();
      if (m_selPane == pane) m_selPane = m_selIndex = -1;
      store(pane);
      stopTool();
      return true;
    }
    // With a tool chosen the press always draws. Hidden figures cannot be hit, and the selected
    // figure's handles are tested before all figures, so a handle lying over another figure still
    // drags the point.
    if (m_tool != 0) return press(event.pos);
    if (s_hidden) return false;
    if (hitSelected(event.pos)) return true;
    const int pane = paneAt(event.pos);
    if (pane >= 0 && hitFigures(pane, event.pos)) return true;
    // A click on empty space drops the selection but is still passed to the chart.
    m_selPane = m_selIndex = -1;
    return false;
  }
  if (event.action == MouseAction::Move) {
    if (m_move != Move::None) {
      moveSelected(event.pos);
      return true;
    }
    if (m_phase == Phase::Idle || m_workPane < 0) return false;
    const auto p = pointAt(event.pos, frameOf(m_workPane), m_work.tool == draw_cmd::kCycle);
    if (!p) return true;
    if (m_phase == Phase::Dragging) {
      m_work.points[1] = *p;
      // Any one-pixel difference from the press counts as a drag.
      if (event.pos.x != m_pressAt.x || event.pos.y != m_pressAt.y) m_moved = true;
    } else if (m_phase == Phase::ThirdPoint) {
      m_work.points.resize(3);
      m_work.points[2] = *p;
    } else {
      m_work.points.back() = *p;
    }
    return true;
  }
  if (event.action == MouseAction::Up) {
    // A release after a move saves only if the figure differs from its state at the press, so a
    // click on a figure writes nothing.
    if (m_move != Move::None) {
      m_move = Move::None;
      if (m_selPane < 0 || m_selPane >= static_cast<int>(m_panes.size())) return true;
      const auto& list = m_panes[static_cast<size_t>(m_selPane)].figures;
      if (m_selIndex >= 0 && m_selIndex < static_cast<int>(list.size()) && !(list[static_cast<size_t>(m_selIndex)] == m_moveOriginal))
        store(m_selPane);
      return true;
    }
    // In the other phases a release is used only while a figure is in progress.
    if (m_phase != Phase::Dragging) return m_phase != Phase::Idle;
    if (auto p = pointAt(event.pos, frameOf(m_workPane), m_work.tool == draw_cmd::kCycle)) m_work.points[1] = *p;
    if (event.pos.x != m_pressAt.x || event.pos.y != m_pressAt.y) m_moved = true;
    if (!m_moved) {
      // A click without a drag draws nothing; the tool waits for the next press.
      clearWork();
      return true;
    }
    const uint32_t tool = m_work.tool;
    // Parallel lines and channels need a third point: it starts on the second, follows the mouse
    // and is fixed by the next press.
    if (tool == draw_cmd::kParallel || tool == draw_cmd::kChannel) {
      m_work.points.resize(3);
      m_work.points[2] = m_work.points[1];
      m_phase = Phase::ThirdPoint;
      return true;
    }
    // A cycle narrower than one bar is cancelled, tool and all. Example: with spacing 8, placed
    // points 5 pixels apart stop the tool.
    if (tool == draw_cmd::kCycle) {
      const auto a = placePoint(m_work.points[0], m_work.spacing, frameOf(m_workPane));
      const auto b = placePoint(m_work.points[1], m_work.spacing, frameOf(m_workPane));
      if (!a || !b || static_cast<float>(b->x - a->x) < m_chart.spacing()) {
        stopTool();
        return true;
      }
    }
    finishFigure();
    return true;
  }
  return false;
}

// ---------------------------------------------------------------- selecting and moving

bool DrawingTools::hitSelected(const Point& at) {
  // A handle is hit within one pixel of a shape point. Its index k is later used as an index into
  // the figure's points, and moveSelected() checks that range.
  if (m_selPane < 0 || m_selPane >= static_cast<int>(m_panes.size())) return false;
  const auto& list = m_panes[static_cast<size_t>(m_selPane)].figures;
  if (m_selIndex < 0 || m_selIndex >= static_cast<int>(list.size())) return false;
  const auto shape = figureShape(list[static_cast<size_t>(m_selIndex)], frameOf(m_selPane));
  if (!shape) return false;
  for (size_t k = 0; k < shape->points.size(); ++k) {
    const Point& p = shape->points[k];
    if (std::abs(p.x - at.x) < 2 && std::abs(p.y - at.y) < 2) {
      m_move = Move::Point;
      m_movePoint = static_cast<int>(k);
      m_moveStart = at;
      m_moveOriginal = list[static_cast<size_t>(m_selIndex)];
      return true;
    }
  }
  return false;
}

// The first figure in list order that is hit wins; hitting it also starts a whole-figure move.
bool DrawingTools::hitFigures(int pane, const Point& at) {
  const auto& list = m_panes[static_cast<size_t>(pane)].figures;
  const FigureFrame frame = frameOf(pane);
  for (size_t i = 0; i < list.size(); ++i) {
    const auto shape = figureShape(list[i], frame);
    if (!shape || !hitShape(*shape, list[i], at)) continue;
    m_selPane = pane;
    m_selIndex = static_cast<int>(i);
    m_move = Move::Whole;
    m_moveStart = at;
    m_moveOriginal = list[i];
    return true;
  }
  return false;
}

// Each call rebuilds the figure from m_moveOriginal, so offsets do not add up over many moves.
void DrawingTools::moveSelected(const Point& at) {
  if (m_selPane < 0 || m_selPane >= static_cast<int>(m_panes.size())) return;
  auto& list = m_panes[static_cast<size_t>(m_selPane)].figures;
  if (m_selIndex < 0 || m_selIndex >= static_cast<int>(list.size())) return;
  const FigureFrame frame = frameOf(m_selPane);
  const auto& bars = *frame.bars;
  if (bars.empty() || frame.scale.spacing <= 0) return;
  const int last = static_cast<int>(bars.size()) - 1;
  DrawFigure moved = m_moveOriginal;
  // Points snap to bars and keep their offset inside the bar: the whole figure moves by whole
  // bars and by the value under the mouse; a dragged point goes to the bar under the mouse.
  if (m_move == Move::Whole) {
    // Example: spacing 6 and a mouse move of 20 pixels gives lround(3.33) = 3 bars. The target bar
    // is clamped to the first and last bar.
    const int shift = static_cast<int>(std::lround((at.x - m_moveStart.x) / frame.scale.spacing));
    const double dv = frame.scale.valueAt(at.y) - frame.scale.valueAt(m_moveStart.y);
    for (FigurePoint& p : moved.points) {
      const int bar = barOfTime(bars, p.time);
      // A point whose time matches no bar stays where it is, in both time and price.
      if (bar < 0) continue;
      p.time = static_cast<uint32_t>(bars[static_cast<size_t>(std::clamp(bar + shift, 0, last))].time);
      p.price = static_cast<float>(p.price + dv);
    }
  } else if (m_movePoint >= 0 && m_movePoint < static_cast<int>(moved.points.size())) {
    FigurePoint& p = moved.points[static_cast<size_t>(m_movePoint)];
    const int bar = std::clamp(frame.scale.barAt(at.x), 0, last);
    p.time = static_cast<uint32_t>(bars[static_cast<size_t>(bar)].time);
    p.price = static_cast<float>(frame.scale.valueAt(at.y));
  }
  list[static_cast<size_t>(m_selIndex)] = std::move(moved);
}

// ---------------------------------------------------------------- keys and commands

bool DrawingTools::onKeyDown(uint32_t key) {
  if (key == vk::kEscape && (m_phase != Phase::Idle || m_tool != 0)) {
    stopTool();
    return true;
  }
  // Delete is used whenever the selected pane is valid, even if the index is not, and it also ends
  // any move.
  if (key == vk::kDelete && m_selPane >= 0 && m_selPane < static_cast<int>(m_panes.size())) {
    auto& list = m_panes[static_cast<size_t>(m_selPane)].figures;
    if (m_selIndex >= 0 && m_selIndex < static_cast<int>(list.size())) {
      list.erase(list.begin() + m_selIndex);
      store(m_selPane);
    }
    m_selPane = m_selIndex = -1;
    m_move = Move::None;
    return true;
  }
  return false;
}

// sync() runs first so that the selection cleared below refers to current panes.
bool DrawingTools::onCommand(uint32_t command) {
  using namespace draw_cmd;
  sync();
  if (isDrawTool(command)) {
    if (s_hidden) {
      if (m_host.message) m_host.message(kUnhideFirst);
      return true;
    }
    // A figure in progress keeps its tool.
    if (m_phase != Phase::Idle) return true;
    m_tool = command;
    m_deleteAll = false;
    m_selPane = m_selIndex = -1;
    return true;
  }
  switch (command) {
    case kStop:
      stopTool();
      m_deleteAll = false;
      return true;
    case kDeleteAll:
      stopTool();
      m_deleteAll = true;
      return true;
    case kHideShow:
      // Toggling visibility also drops the tool, the delete-all mode, the selection and any move.
      s_hidden = !s_hidden;
      stopTool();
      m_deleteAll = false;
      m_selPane = m_selIndex = -1;
      m_move = Move::None;
      return true;
    case kSettings:
      if (m_host.settingsDialog)
        if (auto bits = m_host.settingsDialog(s_continuous)) setContinuousBits(*bits);
      return true;
    default: return false;
  }
}

// Tools report whether they are the chosen tool. Settings is enabled only when a dialog exists.
// Commands that are not drawing commands give nullopt.
std::optional<CommandState> DrawingTools::commandState(uint32_t command) const {
  using namespace draw_cmd;
  if (isDrawTool(command)) return CommandState{true, m_tool == command};
  switch (command) {
    case kStop: return CommandState{true, false};
    case kDeleteAll: return CommandState{true, m_deleteAll};
    case kHideShow: return CommandState{true, s_hidden};
    case kSettings: return CommandState{static_cast<bool>(m_host.settingsDialog), false};
    default: return std::nullopt;
  }
}

// ---------------------------------------------------------------- drawing

void DrawingTools::draw(Canvas& canvas) {
  // Figures are painted in list order, so later ones lie on top. Each pane is clipped to its plot.
  sync();
  if (s_hidden) return;
  const CSysControl& colours = *m_chart.viewState().colours;
  for (int i = 0; i < static_cast<int>(m_panes.size()) && i < m_chart.paneCount(); ++i) {
    auto& list = m_panes[static_cast<size_t>(i)].figures;
    // A pane with no stored figures is still visited while it holds the figure in progress.
    const bool working = m_workPane == i && m_phase != Phase::Idle;
    if (list.empty() && !working) continue;
    CanvasStateSaver saver(canvas);
    const FigureFrame frame = frameOf(i);
    canvas.pushClip(frame.plot);
    for (size_t k = 0; k < list.size(); ++k) {
      DrawFigure& f = list[k];
      const auto shape = figureShape(f, frame);
      if (!shape) continue;
      Size measured;
      drawShape(canvas, *shape, f, colours, &measured);
      if (f.tool == draw_cmd::kText) {
        // The measured text size is written into the in-memory figure only; store() is not called
        // here.
        f.textWidth = measured.cx;
        f.textHeight = measured.cy;
      }
      if (i == m_selPane && static_cast<int>(k) == m_selIndex) {
        // The handles of the selected figure: its points can be dragged.
        for (const Point& p : shape->points)
          canvas.fillRect(Rect{p.x - 2, p.y - 2, p.x + 3, p.y + 3}, colours.colour(kFigureColourId));
      }
    }
    // XOR mode is set only for the figure in progress, after the stored figures of this pane are
    // drawn.
    if (working) {
      // The figure in progress: in XOR mode, as the mouse moves it is drawn again.
      canvas.setXorMode(true);
      if (const auto shape = figureShape(m_work, frame)) drawShape(canvas, *shape, m_work, colours);
    }
  }
}

// Writes one summary line, then one line per figure: pane, index, tool id and name, shown or
// hidden, and each point as time/value, plus its screen position when the figure has a shape.
void DrawingTools::dumpState(std::vector<std::string>& lines) {
  sync();
  lines.push_back("draw tool " + std::to_string(m_tool) + " hidden " + (s_hidden ? "1" : "0") + " delete-all " +
                  (m_deleteAll ? "1" : "0"));
  for (int i = 0; i < static_cast<int>(m_panes.size()) && i < m_chart.paneCount(); ++i) {
    const auto& list = m_panes[static_cast<size_t>(i)].figures;
    const FigureFrame frame = frameOf(i);
    for (size_t k = 0; k < list.size(); ++k) {
      const DrawFigure& f = list[k];
      std::string line = "figure " + std::to_string(i) + " " + std::to_string(k) + " " + std::to_string(f.tool) + " " +
                         std::string(drawCommandText(f.tool));
      const auto shape = s_hidden ? std::nullopt : figureShape(f, frame);
      line += shape ? " shown" : " hidden";
      for (size_t j = 0; j < f.points.size(); ++j) {
        line += " " + std::to_string(f.points[j].time) + "/" + indicatorValueText(f.points[j].price, frame.decimals);
        if (shape && j < shape->points.size())
          line += "@" + std::to_string(shape->points[j].x) + "," + std::to_string(shape->points[j].y);
      }
      lines.push_back(std::move(line));
    }
  }
}

}  // namespace qz
