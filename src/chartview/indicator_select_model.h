#pragma once
// The indicator selection dialog ("选择公式指标 ") of the chart commands "选择指标 专家指示" (33082),
// "专家指示" (33083) and "第二坐标选择指标" (33084): the formulas of the store grouped by category,
// listed with "名称", "类型", "描述", and the rules that refuse a choice. The chart puts the chosen
// formula into its current pane; this model only decides what may be chosen.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qz {

class FormerConfig;
class FormerStore;

enum class IndicatorSelectMode : uint8_t {
  Any,         // 33082: every formula the chart can show
  Expert,      // 33083: expert formulas only
  SecondAxis,  // 33084: a formula for the second axis of the multi-contract chart
};

// Formula types with a meaning to the chart.
inline constexpr uint8_t kFormulaTypeMainChart = 10;
inline constexpr uint8_t kFormulaTypeExpert = 20;
inline constexpr uint8_t kFormulaTypeTickOnly = 26;
// Formulas flagged so are never offered and refused by name.
inline constexpr uint8_t kFormulaHiddenFlag = 2;

struct IndicatorSelectContext {
  bool multiContract = false;  // the multi-contract chart (legs and a second axis)
  bool tickChart = false;      // the chart shows ticks (period 0)
  bool paneHasBars = true;   // the current pane draws the bars
};

// A category of the tree: its name and the formula type code it holds.
struct FormulaCategory {
  std::string name;
  uint8_t type = 0;
};
// The categories of the shipped formulas, in tree order; what the tree shows without former.cfg.
std::vector<FormulaCategory> defaultFormulaCategories();
// The categories of former.cfg in file order, a category with sub-types standing for its
// sub-types (formulas carry the sub-type's code); the built-in list when the file named none.
std::vector<FormulaCategory> formulaCategoriesOf(const FormerConfig& config);

class IndicatorSelectModel {
 public:
  struct Item {
    size_t formulaIndex = 0;  // the indicator number (a formula's, or 5004 for MIKE2)
    std::string name;         // UTF-8
    std::string typeName;     // the category's name
    std::string description;  // UTF-8
    uint8_t type = 0;
  };
  struct Group {
    std::string name;
    std::vector<size_t> items;  // indices into items()
  };
  struct Choice {
    size_t formulaIndex = 0;
    std::string name;
    bool secondAxis = false;
  };
  // What choosing an item does: a choice, or the refusal text to show (nothing changes).
  struct Outcome {
    std::optional<Choice> choice;
    std::string refusal;
  };

  // The refusal that stops the dialog before it opens ("错误:仅套利分析有第二坐标!" for the second
  // axis outside the multi-contract chart), or nullopt.
  static std::optional<std::string> refusalBeforeOpening(IndicatorSelectMode mode, const IndicatorSelectContext& context);

  IndicatorSelectModel(const FormerStore& store, IndicatorSelectMode mode, const IndicatorSelectContext& context,
                       const std::vector<FormulaCategory>& categories = defaultFormulaCategories());

  std::string title() const { return "选择公式指标 "; }
  static std::vector<std::string> columnTitles() { return {"名称", "类型", "描述"}; }
  const std::vector<Item>& items() const { return m_items; }
  // The tree: categories in order, then a group per type without a category; empty groups left out.
  const std::vector<Group>& groups() const { return m_groups; }
  // The item of a name (case-insensitive), for typing a name into the dialog.
  std::optional<size_t> find(const std::string& nameUtf8) const;

  // "抱歉,您不能在非Tick图下选择Tick专用指标!" for a tick-only formula outside the tick chart,
  // "错误:当前图区无K线!" for an expert formula when the current pane has no bars.
  Outcome choose(size_t item) const;

 private:
  IndicatorSelectMode m_mode;
  IndicatorSelectContext m_context;
  std::vector<Item> m_items;
  std::vector<Group> m_groups;
};

}  // namespace qz
