#pragma once
// The drawing tools of one technical chart: the tool chosen, the figure being drawn, the figures
// of each pane (loaded when a pane comes to show another instrument, period or indicator, and
// stored whenever they change), selecting, moving and deleting figures, and drawing them.
//
// The chart page hands every mouse event here first; what the tools do not take goes on to the
// chart (the cursor). The hide switch and the continuous-tool settings are process-wide.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/menu_model.h"
#include "app/view.h"
#include "chartview/draw_figure.h"
#include "chartview/figure_geometry.h"
#include "chartview/tech_draw_store.h"

namespace qz {

class CDrawKLine;

// What the text dialog ("画线工具-文字注释") gives.
struct TextFigureInput {
  std::string text;  // UTF-8
  Colour colour = 0;
  int fontSize = 16;
};

// Refusal when a tool is chosen while the figures are hidden.
inline constexpr const char* kUnhideFirst = "请先取消隐藏,再选择画线工具!";

// The settings' bits: the tools that stay chosen after a figure ("可连续使用工具").
namespace continuous_bit {
constexpr uint32_t kSegment = 1, kLine = 2, kRay = 4, kRectangle = 8, kEllipse = 16, kUpMark = 32, kDownMark = 64;
}
// The bit of a tool, 0 for tools that never stay.
uint32_t continuousBitOf(uint32_t tool);

// The drawing-tool entries of the chart menus ("画线工具").
MenuEntry drawingToolsMenu();

struct DrawingToolsHost {
  // The key of a pane (an empty key: the pane shows nothing that figures could belong to).
  std::function<DrawPaneKey(int pane)> paneKey;
  // "画线工具-文字注释": nullopt when cancelled. Given the colour and size to start with.
  std::function<std::optional<TextFigureInput>(const TextFigureInput& initial)> textDialog;
  // "画线工具设置": the new continuous bits, nullopt when cancelled.
  std::function<std::optional<uint32_t>(uint32_t bits)> settingsDialog;
  std::function<void(const std::string& text)> message;
};

class DrawingTools {
 public:
  DrawingTools(CDrawKLine& chart, std::shared_ptr<TechDrawStore> store, DrawingToolsHost host);
  ~DrawingTools();
  DrawingTools(const DrawingTools&) = delete;
  DrawingTools& operator=(const DrawingTools&) = delete;

  // The panes follow what they show: figures of a pane whose key changed are stored under the
  // old key and those of the new key loaded.
  void sync();

  // Input; true when the tools took it.
  bool onMouse(const MouseEvent& event);
  bool onKeyDown(uint32_t key);
  bool onCommand(uint32_t command);
  std::optional<CommandState> commandState(uint32_t command) const;

  // The figures of every pane, then the one in progress in XOR mode.
  void draw(Canvas& canvas);

  // ---- state
  uint32_t tool() const { return m_tool; }
  bool drawing() const { return m_phase != Phase::Idle; }
  bool deletePending() const { return m_deleteAll; }
  // The figures of a pane as it shows now.
  const std::vector<DrawFigure>& figures(int pane);
  // The selected figure: pane and index.
  std::optional<std::pair<int, int>> selection() const;
  // One line per figure for the script's dump: "figure PANE INDEX TOOL shown X,Y ..." (or hidden).
  void dumpState(std::vector<std::string>& lines);

  static bool hidden() { return s_hidden; }
  static void setHidden(bool on) { s_hidden = on; }
  static uint32_t continuousBits() { return s_continuous; }
  static void setContinuousBits(uint32_t bits) { s_continuous = bits & 0x7F; }

  // The frame of pane `pane` as drawn now.
  FigureFrame frameOf(int pane) const;

 private:
  enum class Phase { Idle, Dragging, ThirdPoint, Polyline };
  enum class Move { None, Point, Whole };
  struct PaneFigures {
    DrawPaneKey key;
    bool loaded = false;
    std::vector<DrawFigure> figures;
  };

  int paneAt(const Point& at) const;
  bool press(const Point& at);
  void finishFigure();
  void store(int pane);
  void clearWork();
  void stopTool();
  bool hitSelected(const Point& at);
  bool hitFigures(int pane, const Point& at);
  void moveSelected(const Point& at);
  void finishPolyline();

  CDrawKLine& m_chart;
  std::shared_ptr<TechDrawStore> m_store;
  DrawingToolsHost m_host;
  std::vector<PaneFigures> m_panes;
  uint32_t m_tool = 0;
  Phase m_phase = Phase::Idle;
  DrawFigure m_work;
  int m_workPane = -1;
  Point m_pressAt;
  bool m_moved = false;
  bool m_deleteAll = false;
  int m_selPane = -1;
  int m_selIndex = -1;
  Move m_move = Move::None;
  int m_movePoint = -1;
  Point m_moveStart;
  DrawFigure m_moveOriginal;

  static inline bool s_hidden = false;
  static inline uint32_t s_continuous = 0;
};

}  // namespace qz
