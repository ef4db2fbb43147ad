#pragma once
// The keyboard-search list: every instrument (code, name, abbreviation) and the indicator and
// menu entries, one row each, with a 32-bit value telling what choosing the row does. Problems
// met while the tables fill it are kept for the user's notice window, not only logged.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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

// User-facing texts of the list.
inline constexpr const char* kCodeListError = "CodeList Error";
inline constexpr const char* kFixSortArrayError = "FixPzSortArray Error!";
inline constexpr const char* kExtSortArrayError = "ExtPzSortArray Error!";

// Indicator rows the finder's command range holds (0x10001000..0x100012FF, commands
// 35006..35773).
constexpr uint32_t kCodeListIndicatorRows = 0x300;
// Menu commands from this number on cannot be carried by a row: their values would fall among
// the indicator rows'.
constexpr uint32_t kCodeListLastMenuCommand = kCodeListIndicator - kCodeListMenuOffset - 1;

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
  // The indicator and menu rows (added once the first futures data is in): replaces those
  // there were, leaving the instrument rows alone.
  void setCommandRows(std::vector<CodeListRow> rows);
  // A row that puts formula `number` of the formula menu list (command 35006 + number) into a
  // chart: the formula's name as its code, its description as its name.
  static CodeListRow indicatorRow(uint32_t number, std::string formulaName, std::string description);
  // A row that runs a menu command, nullopt for one a row cannot carry. The text is the menu
  // entry's without its accelerator ("(&S)", "&") and trailing dots; the letters that open it
  // ("MACD" of "MACD趋向指标") are its abbreviation, so that typing them finds it.
  static std::optional<CodeListRow> menuRow(uint32_t command, std::string_view menuText);

  // A problem found while the list was built ("FixPzSortArray Error!"): written to the
  // diagnostic log now and kept until the terminal shows it to the user.
  void reportProblem(std::string_view text);
  std::vector<std::string> takeProblems() { return std::exchange(m_problems, {}); }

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
  std::vector<std::string> m_problems;
};

}  // namespace qz
