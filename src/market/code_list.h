#pragma once
// The keyboard-search list: every instrument (code, name, abbreviation) and the indicator and
// menu entries, one row each, with a 32-bit value telling what choosing the row does.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qz {

// Row values.
constexpr uint32_t kCodeListSecurities = 0x10000;      // + securities index
constexpr uint32_t kCodeListFutures = 0x20000;         // + futures index
constexpr uint32_t kCodeListIndicator = 0x10001000;    // + indicator number
constexpr uint32_t kCodeListMenuOffset = 0x0FFF7FFD;   // menu command number + this
constexpr uint32_t kIndicatorCommandBase = 35006;      // choosing an indicator posts this + number

struct CodeListRow {
  std::string code;          // UTF-8
  std::string name;
  std::string abbreviation;
  uint32_t value = 0;
};

// What choosing a row means.
struct CodeListChoice {
  enum class Kind { Securities, Futures, Command, Error } kind = Kind::Error;
  uint32_t index = 0;    // table index
  uint32_t command = 0;  // command to post
};

class CodeList {
 public:
  void addRow(CodeListRow row) { m_rows.push_back(std::move(row)); }
  // Drops every row whose value lies in [first, last].
  void removeRows(uint32_t first, uint32_t last);
  // Replaces the row that carries `value` (appends when there is none).
  void replaceRow(const CodeListRow& row);
  // Rows are kept sorted by code for the search; call after a batch of changes.
  void refresh();

  const std::vector<CodeListRow>& rows() const { return m_rows; }
  size_t size() const { return m_rows.size(); }
  void reserve(size_t n) { m_rows.reserve(n); }

  // Rows whose code or abbreviation starts with `text` (ASCII letters compared without case),
  // codes first, at most `limit`.
  std::vector<const CodeListRow*> search(std::string_view text, size_t limit = 50) const;

  // The meaning of a row value; Error ("CodeList Error") for any other form.
  static CodeListChoice decode(uint32_t value, size_t securitiesCount, size_t futuresCount);

 private:
  std::vector<CodeListRow> m_rows;
};

}  // namespace qz
