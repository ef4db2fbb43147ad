#include "chartview/multi_contract_setup.h"

namespace qz {

const std::vector<MultiContractSetup::PeriodChoice>& MultiContractSetup::periods() {
  static const std::vector<PeriodChoice> list{
      {KLinePeriod::Day, "日"},          {KLinePeriod::Week, "周"},          {KLinePeriod::Month, "月"},
      {KLinePeriod::Minute1, "分钟即时"}, {KLinePeriod::Minute5, "5分钟"},    {KLinePeriod::Minute15, "15分钟"},
      {KLinePeriod::Minute30, "30分钟"},  {KLinePeriod::Minute60, "60分钟"},  {KLinePeriod::Minute120, "120分钟"},
  };
  return list;
}

const std::vector<MultiContractSetup::SeriesChoice>& MultiContractSetup::seriesChoices() {
  static const std::vector<SeriesChoice> list{{0, "合约"}, {1, "C1"}, {2, "C2"},   {3, "C3"},  {4, "C4"},
                                              {5, "C5"},   {6, "C6"}, {7, "主力"}, {8, "指数"}};
  return list;
}

bool MultiContractSetup::continuousLeg() const {
  for (int leg : {A, B})
    if (legs[static_cast<size_t>(leg)] && legs[static_cast<size_t>(leg)]->series != 0) return true;
  return false;
}

std::optional<std::string> MultiContractSetup::refusal() const {
  if (continuousLeg() && isMinuteClass(period)) return std::string(kMultiContractPeriodRefusal);
  return std::nullopt;
}

}  // namespace qz
