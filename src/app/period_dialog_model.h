#pragma once
// The dialog "自定义周期设置" as a model: the custom minutes, days and seconds with their ranges
// (only the minutes can be edited), the note shown under them, and what OK hands back.
#include <array>
#include <optional>
#include <string>

#include "chart/kline_period.h"

namespace qz {

class PeriodDialogModel {
 public:
  enum class Field { Minutes = 0, Days = 1, Seconds = 2 };

  struct Row {
    const char* label;
    int value;
    int minimum;
    int maximum;
    bool enabled;
  };

  static constexpr const char* kTitle = "自定义周期设置";
  static constexpr const char* kNote =
      "注意:1.分钟周期如果大于5, 最好为5的倍数。2.自定义周期改变后,图表需重新调入才有效";

  explicit PeriodDialogModel(const PeriodFlex& current);

  const Row& row(Field f) const { return m_rows[static_cast<size_t>(f)]; }
  const std::array<Row, 3>& rows() const { return m_rows; }
  // Typing into a field: only enabled fields take a value (any value; OK checks the range).
  bool set(Field f, int value);

  // OK: the text to show when a field lies outside its range (the dialog then stays open), or
  // nullopt when the values can be kept.
  std::optional<std::string> check() const;
  // The values OK keeps; meaningful once check() found nothing.
  PeriodFlex result() const;

 private:
  std::array<Row, 3> m_rows;
};

}  // namespace qz
