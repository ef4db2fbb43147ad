#pragma once
// The change highlight of a quote table's rows: each row keeps the second of its last change, and
// for two seconds after it the row's value cells are drawn highlighted. The first fill of a row is
// not a change. The main frame's one-second tick has every page check its tables; a table redraws
// as soon as one of its highlights has run out.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qz {

class ChangeHighlight {
 public:
  static constexpr int64_t kSeconds = 2;

  // Sets the number of rows; rows beyond the old count start unfilled, rows cut off are forgotten.
  void resize(size_t rows);
  void clear() { m_rows.clear(); }
  size_t rowCount() const { return m_rows.size(); }

  // The row's values were written at `now` (seconds clock). The first write only fills the row.
  // Rows out of range are ignored.
  void rowUpdated(size_t row, int64_t now);
  bool isHighlighted(size_t row, int64_t now) const;
  // True when a highlight has run out by `now` since the last check: the table must redraw.
  bool checkExpired(int64_t now);

 private:
  struct Row {
    bool filled = false;
    bool pending = false;   // highlighted and not yet seen to expire
    int64_t changedAt = 0;
  };
  std::vector<Row> m_rows;
};

}  // namespace qz
