/*
 * Holds three custom-period rows built from `current`. set() accepts values only for enabled rows,
 * check() tests enabled rows against their ranges, and result() copies all three values back into
 * a PeriodFlex.
 */
#include "app/period_dialog_model.h"

namespace qz {

PeriodDialogModel::PeriodDialogModel(const PeriodFlex& current)
    : m_rows{{
          {"自定义分钟周期", current.minutes, 2, 1439, true},
          // Custom days and seconds are kept but not edited here.
          {"自定义日线周期", current.days, 2, 366, false},
          {"自定义秒周期", current.seconds, 2, 120, false},
      }} {}

bool PeriodDialogModel::set(Field f, int value) {
  Row& r = m_rows[static_cast<size_t>(f)];
  if (!r.enabled) return false;
  r.value = value;
  return true;
}

std::optional<std::string> PeriodDialogModel::check() const {
  for (const Row& r : m_rows) {
    // Disabled rows are skipped, so the carried-over days and seconds are never range-checked. The
    // first enabled row out of range decides the message.
    if (r.enabled && (r.value < r.minimum || r.value > r.maximum)) {
      return std::string(r.label) + "请输入" + std::to_string(r.minimum) + "到" + std::to_string(r.maximum) +
             "之间的整数。";
    }
  }
  return std::nullopt;
}

PeriodFlex PeriodDialogModel::result() const {
  PeriodFlex f;
  f.minutes = row(Field::Minutes).value;
  f.days = row(Field::Days).value;
  f.seconds = row(Field::Seconds).value;
  return f;
}

}  // namespace qz
