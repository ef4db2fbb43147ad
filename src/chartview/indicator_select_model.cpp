/*
 * Builds the list behind the indicator selection dialog from the formula store and the chart's
 * context, then vets the user's pick. Category names come from the configuration, with a fixed
 * list when it has none. The constructor filters store entries by visibility, mode and chart kind,
 * adds MIKE2 where it fits, and groups the items in category order. Types with no category follow
 * in ascending order. find looks an item up by name, and choose applies the tick-only and expert
 * checks before returning the choice.
 */
#include "chartview/indicator_select_model.h"

#include <algorithm>
#include <map>

#include "chartview/tech_analysis_obj.h"
#include "former/former_config.h"
#include "former/former_store.h"
#include "platform/gbk_text.h"

namespace qz {

namespace {

// Types 5, 6 and 7 are the spread, ratio and arbitrage categories of the default list.
bool isArbitrageType(uint8_t type) { return type == 5 || type == 6 || type == 7; }

// ASCII-only upper-casing. Bytes of Chinese names pass unchanged, so find matches those exactly.
std::string upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

}  // namespace

std::vector<FormulaCategory> defaultFormulaCategories() {
  return {
      {"主图指标", kFormulaTypeMainChart},   {"趋势指标", 1},     {"超买超卖", 2},     {"人气指标", 3},   {"量价指标", 4},
      {"成交量", 11},     {"专家指示", kFormulaTypeExpert},       {"价差指标", 5},   {"比价指标", 6},
      {"套利指标", 7},    {"Tick专用", kFormulaTypeTickOnly},     {"用户指标", 30},
  };
}

std::vector<FormulaCategory> formulaCategoriesOf(const FormerConfig& config) {
  std::vector<FormulaCategory> out;
  auto add = [&out](const std::string& name, int type) {
    // A formula's type is one byte; a code beyond it names no formula.
    if (type < 0 || type > 255) return;
    // The first name seen for a type wins, so two sub-types both of type 4 give one category.
    for (const FormulaCategory& c : out)
      if (c.type == type) return;
    out.push_back(FormulaCategory{name, static_cast<uint8_t>(type)});
  };
  for (const FormerCategory& c : config.categories()) {
    // A category with sub-types contributes only its sub-types, never its own type.
    if (!c.hasSubTypes()) {
      add(c.name, c.type);
      continue;
    }
    for (const FormerSubType& sub : c.subTypes) add(sub.name, sub.type);
  }
  // A configuration that yields no usable type falls back to the fixed defaults.
  return out.empty() ? defaultFormulaCategories() : out;
}

std::optional<std::string> IndicatorSelectModel::refusalBeforeOpening(IndicatorSelectMode mode,
                                                                      const IndicatorSelectContext& context) {
  // Second-axis mode is refused up front outside multi-contract charts; every other mode opens.
  if (mode == IndicatorSelectMode::SecondAxis && !context.multiContract) {
    return std::string("错误:仅套利分析有第二坐标!");
  }
  return std::nullopt;
}

IndicatorSelectModel::IndicatorSelectModel(const FormerStore& store, IndicatorSelectMode mode,
                                           const IndicatorSelectContext& context,
                                           const std::vector<FormulaCategory>& categories)
    : m_mode(mode), m_context(context) {
  std::map<uint8_t, std::string> typeNames;
  // emplace keeps the first name when a type repeats.
  for (const FormulaCategory& c : categories) typeNames.emplace(c.type, c.name);
  for (size_t i = 0; i < store.count(); ++i) {
    const FormerIndexEntry& e = store.entry(i);
    if (e.flags & kFormulaHiddenFlag) continue;
    // Expert mode lists only expert formulas; other modes keep every visible type.
    if (mode == IndicatorSelectMode::Expert && e.type != kFormulaTypeExpert) continue;
    // Arbitrage formulas read the legs of the multi-contract chart; elsewhere they have no data.
    if (isArbitrageType(e.type) && !context.multiContract) continue;
    Item item;
    // The store index, which the caller passes on as the formula number.
    item.formulaIndex = i;
    item.name = gbkToUtf8(e.nameView());
    item.description = gbkToUtf8(e.descriptionView());
    item.type = e.type;
    const auto known = typeNames.find(e.type);
    item.typeName = known != typeNames.end() ? known->second : "类型" + std::to_string(e.type);
    m_items.push_back(std::move(item));
  }
  // MIKE2 is computed in code, not a formula of the store, but is chosen like the main-chart
  // formulas; its levels are prices, so it has no place on a tick or multi-contract chart.
  if (mode == IndicatorSelectMode::Any && !context.multiContract && !context.tickChart) {
    Item mike;
    // This holds the reserved MIKE number, not a store index. IndicatorFactory::create(int)
    // recognises it before touching the store.
    mike.formulaIndex = static_cast<size_t>(kIndicatorMike);
    mike.name = "MIKE2";
    mike.description = "麦克指标";
    mike.type = kFormulaTypeMainChart;
    const auto known = typeNames.find(mike.type);
    mike.typeName = known != typeNames.end() ? known->second : "类型" + std::to_string(mike.type);
    m_items.push_back(std::move(mike));
  }
  auto groupOf = [this](const std::string& name, uint8_t type) {
    Group g{name, {}};
    for (size_t k = 0; k < m_items.size(); ++k) {
      if (m_items[k].type == type) g.items.push_back(k);
    }
    if (!g.items.empty()) m_groups.push_back(std::move(g));
  };
  // Groups follow category order, and a category with no matching items produces no group.
  for (const FormulaCategory& c : categories) groupOf(c.name, c.type);
  std::vector<uint8_t> others;
  for (const Item& item : m_items) {
    // Each type without a category name is collected once. These groups are sorted and appended
    // after the known ones as "类型N".
    if (!typeNames.count(item.type) && std::find(others.begin(), others.end(), item.type) == others.end()) {
      others.push_back(item.type);
    }
  }
  std::sort(others.begin(), others.end());
  for (uint8_t t : others) groupOf("类型" + std::to_string(t), t);
}

std::optional<size_t> IndicatorSelectModel::find(const std::string& nameUtf8) const {
  const std::string wanted = upper(nameUtf8);
  for (size_t k = 0; k < m_items.size(); ++k) {
    // The first item with a matching name wins.
    if (upper(m_items[k].name) == wanted) return k;
  }
  return std::nullopt;
}

IndicatorSelectModel::Outcome IndicatorSelectModel::choose(size_t index) const {
  Outcome out;
  if (index >= m_items.size()) return out;
  const Item& item = m_items[index];
  // The tick-only check runs before the expert check, so a tick-only item on a bar-less, non-tick
  // pane reports the tick refusal.
  if (item.type == kFormulaTypeTickOnly && !m_context.tickChart) {
    out.refusal = "抱歉,您不能在非Tick图下选择Tick专用指标!";
    return out;
  }
  if (item.type == kFormulaTypeExpert && !m_context.paneHasBars) {
    out.refusal = "错误:当前图区无K线!";
    return out;
  }
  // The second-axis flag is set only in SecondAxis mode.
  out.choice = Choice{item.formulaIndex, item.name, m_mode == IndicatorSelectMode::SecondAxis};
  return out;
}

}  // namespace qz
