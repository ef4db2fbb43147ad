/*
 * Keeps every report in a history for has(), but logs only when severity, code and text differ
 * from the last triple logged.
 */
#include "former/former_diagnostics.h"

#include "platform/diag_log.h"

#include <algorithm>

namespace qz {

void FormerDiagnostics::report(int severity, int code, std::string_view text) {
  // The history stops growing at 4096 entries; the log check still runs.
  if (m_reported.size() < 4096) m_reported.emplace_back(severity, code);
  if (severity == m_lastSeverity && code == m_lastCode && text == m_lastText) return;
  m_lastSeverity = severity;
  m_lastCode = code;
  m_lastText = std::string(text);
  diagLog().diag(severity, kLocation, code, text);
}

bool FormerDiagnostics::has(int code) const {
  return std::any_of(m_reported.begin(), m_reported.end(), [code](const auto& p) { return p.second == code; });
}

}  // namespace qz
