#pragma once
// Creates the indicators of the charts by number or by name: formula numbers (the store's index,
// system formulas first), 5000 the pagoda line, 5001 volume, 5004 MIKE; by name "MIKE2", "VOL",
// "VOLTICK" and "Tow" are the built-in ones and any other name is looked up among the formulas.
#include <memory>
#include <string>
#include <string_view>

#include "chartview/tech_analysis_obj.h"

namespace qz {

class CSysControl;
class FormerStore;

class IndicatorFactory {
 public:
  IndicatorFactory(const FormerStore* store, const CSysControl& colours) : m_store(store), m_colours(colours) {}

  // Null when the number names nothing (or a formula that cannot be loaded).
  std::unique_ptr<CTechAnalysisObj> create(int number) const;
  // Null when the name names nothing, or a hidden formula.
  std::unique_ptr<CTechAnalysisObj> create(std::string_view name) const;
  // The formula number of a name, -1 when none.
  int formulaNumber(std::string_view name) const;
  int formulaCount() const;
  // The description shown in menus ("MACD趋向指标" ...), empty when none.
  std::string formulaName(int number) const;
  const FormerStore* store() const { return m_store; }

 private:
  const FormerStore* m_store;
  const CSysControl& m_colours;
};

}  // namespace qz
