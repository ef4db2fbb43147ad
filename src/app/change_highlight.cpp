/*
 * Each row keeps a filled flag and the second of its last change; rowUpdated stamps changes,
 * isHighlighted tests the two-second window and checkExpired clears highlights that have run out.
 */
#include "app/change_highlight.h"

namespace qz {

void ChangeHighlight::resize(size_t rows) { m_rows.resize(rows); }

void ChangeHighlight::rowUpdated(size_t row, int64_t now) {
  if (row >= m_rows.size()) return;
  Row& r = m_rows[row];
  if (!r.filled) {
    r.filled = true;
    return;
  }
  r.changedAt = now;
  r.pending = true;
}

bool ChangeHighlight::isHighlighted(size_t row, int64_t now) const {
  if (row >= m_rows.size()) return false;
  const Row& r = m_rows[row];
  // The bound is strict: a change at second 10 is highlighted at second 11 but not at second 12.
  return r.pending && now < r.changedAt + kSeconds;
}

bool ChangeHighlight::checkExpired(int64_t now) {
  bool expired = false;
  for (Row& r : m_rows) {
    if (r.pending && now >= r.changedAt + kSeconds) {
      r.pending = false;
      expired = true;
    }
  }
  return expired;
}

}  // namespace qz
