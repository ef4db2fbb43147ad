/*
 * Maintains the keyboard-search rows and turns a row's value back into what choosing it means. The
 * tables add instrument rows one by one, while `setCommandRows` swaps in all the indicator and
 * menu rows as a group. The value ranges (securities, futures, indicators, menu commands) are
 * disjoint, so `decode` tells the kind from the number alone. `search` matches a case-insensitive
 * prefix of the code first, then of the abbreviation.
 */
#include "market/code_list.h"

#include <algorithm>
#include <cctype>

#include "platform/diag_log.h"

namespace qz {

namespace {

// The cast keeps bytes above 0x7F (non-ASCII text) from reaching `toupper` as negative values.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (prefix.size() > text.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(text[i])) != std::toupper(static_cast<unsigned char>(prefix[i])))
      return false;
  }
  return true;
}

}  // namespace

void CodeList::removeRows(uint32_t first, uint32_t last) {
  // Both bounds are inclusive.
  std::erase_if(m_rows, [&](const CodeListRow& r) { return r.value >= first && r.value <= last; });
}

void CodeList::replaceRow(const CodeListRow& row) {
  // Only the first row carrying the value is replaced.
  for (auto& r : m_rows) {
    if (r.value == row.value) {
      r = row;
      return;
    }
  }
  m_rows.push_back(row);
}

void CodeList::setCommandRows(std::vector<CodeListRow> rows) {
  // Every value above the menu offset is either a menu row (offset + command) or an indicator row
  // (from 0x10001000). Instrument values, which stay below 0x30000, are untouched.
  removeRows(kCodeListMenuOffset + 1, 0xFFFFFFFF);  // the menu rows and, above them, the indicators'
  for (CodeListRow& r : rows) m_rows.push_back(std::move(r));
}

CodeListRow CodeList::indicatorRow(uint32_t number, std::string formulaName, std::string description) {
  CodeListRow row;
  row.code = std::move(formulaName);
  row.name = std::move(description);
  // For example, number 5 gives 0x10001005, which `decode` turns into command 35011.
  row.value = kCodeListIndicator + number;
  return row;
}

std::optional<CodeListRow> CodeList::menuRow(uint32_t command, std::string_view menuText) {
  // Command 0 would give the offset itself, which `decode` rejects. The last allowed command gives
  // 0x0FFFFFFF, one below the first indicator value.
  if (command == 0 || command > kCodeListLastMenuCommand) return std::nullopt;
  std::string text;
  for (size_t i = 0; i < menuText.size(); ++i) {
    // "(&X)" goes whole; a lone '&' marks the next letter only.
    if (menuText.compare(i, 2, "(&") == 0 && i + 3 < menuText.size() && menuText[i + 3] == ')') {
      // Together with the loop's `++i` this skips all four characters, so "Save(&S)..." becomes
      // "Save...", and the trailing dots are stripped next.
      i += 3;
      continue;
    }
    if (menuText[i] != '&') text += menuText[i];
  }
  while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
  // A text made only of accelerators, dots or spaces yields no row.
  if (text.empty()) return std::nullopt;
  CodeListRow row;
  for (char c : text) {
    // The abbreviation is the leading run of alphanumerics, so "Zoom In" gives "Zoom".
    if (!std::isalnum(static_cast<unsigned char>(c))) break;
    row.abbreviation += c;
  }
  row.name = std::move(text);
  row.value = kCodeListMenuOffset + command;
  return row;
}

void CodeList::reportProblem(std::string_view text) {
  // The problem is logged at once and kept until `takeProblems` drains it.
  diagLog().error(text);
  m_problems.emplace_back(text);
}

void CodeList::refresh() {
  // Rows stay in table order (securities, then futures in their sorted-list order); the search
  // orders what it finds, which keeps rebuilding the tables cheap.
}

std::vector<const CodeListRow*> CodeList::search(std::string_view text, size_t limit) const {
  std::vector<const CodeListRow*> byCode, byLetters;
  // Empty input finds nothing rather than every row.
  if (text.empty()) return byCode;
  for (const auto& r : m_rows) {
    // The `else` keeps a row that matches by code from also being listed among the letter matches.
    if (startsWithNoCase(r.code, text)) byCode.push_back(&r);
    else if (startsWithNoCase(r.abbreviation, text)) byLetters.push_back(&r);
  }
  const auto order = [](const CodeListRow* a, const CodeListRow* b) { return a->code < b->code; };
  // The stable sort keeps table order among rows with equal codes; all code matches come before
  // letter matches, and the limit is applied afterwards.
  std::stable_sort(byCode.begin(), byCode.end(), order);
  std::stable_sort(byLetters.begin(), byLetters.end(), order);
  byCode.insert(byCode.end(), byLetters.begin(), byLetters.end());
  if (byCode.size() > limit) byCode.resize(limit);
  return byCode;
}

CodeListChoice CodeList::decode(uint32_t value, size_t securitiesCount, size_t futuresCount) {
  CodeListChoice c;
  if (value >= kCodeListSecurities && value - kCodeListSecurities < securitiesCount && value < kCodeListFutures) {
    c.kind = CodeListChoice::Kind::Securities;
    c.index = value - kCodeListSecurities;
  } else if (value >= kCodeListFutures && value - kCodeListFutures < futuresCount && value < kCodeListFutures + 0x10000) {
    c.kind = CodeListChoice::Kind::Futures;
    c.index = value - kCodeListFutures;
  } else if (value >= kCodeListIndicator && value < kCodeListIndicator + 0x1000) {
    c.kind = CodeListChoice::Kind::Command;
    c.command = kIndicatorCommandBase + (value - kCodeListIndicator);
  } else if (value > kCodeListMenuOffset && value - kCodeListMenuOffset <= 0xFFFF) {
    c.kind = CodeListChoice::Kind::Command;
    c.command = value - kCodeListMenuOffset;
  }
  return c;
}

}  // namespace qz
