#pragma once
// Evaluation problems go to the diagnostic log as "程度:%d, 位置:%d/%d, %s" (location 300, the
// code of the problem); the same triple is not written twice in a row, so a bad call evaluated on
// every bar leaves one line.
#include <string>
#include <string_view>
#include <vector>

namespace qz {

class FormerDiagnostics {
public:
  static constexpr int kLocation = 300;

  void report(int severity, int code, std::string_view text = {});
  // Every (severity, code) reported since construction, repeats included (tests look here).
  const std::vector<std::pair<int, int>>& reported() const { return m_reported; }
  bool has(int code) const;

private:
  int m_lastSeverity = -1;
  int m_lastCode = -1;
  std::string m_lastText;
  std::vector<std::pair<int, int>> m_reported;
};

}  // namespace qz
