/*
 * Collects compile messages and renders them as CRLF-ended text. The first accepted message sets
 * the hint, and clear resets both. While silent, add drops new messages but keeps earlier ones.
 */
#include "former/compile_report.h"

#include <cstdio>

namespace qz {

void CompileReport::add(std::string_view message, int line, bool isWarning) {
  if (m_silent) return;
  if (m_entries.empty()) m_hint = "编译结果";
  m_entries.push_back(Entry{isWarning, line, std::string(message)});
}

void CompileReport::clear() {
  m_entries.clear();
  m_hint.clear();
}

std::string CompileReport::formatLine(const Entry& entry) {
  char number[16];
  // %2d pads single digits, so 7 prints as " 7"; wider numbers print in full.
  std::snprintf(number, sizeof(number), "%2d", entry.line);
  std::string out = entry.warning ? "警告" : "错误";
  out += ",行号";
  out += number;
  out += " : ";
  out += entry.message;
  out += "\r\n";
  return out;
}

std::string CompileReport::text() const {
  std::string out;
  for (const Entry& e : m_entries) out += formatLine(e);
  return out;
}

}  // namespace qz
