#pragma once
// The report of one compilation as the formula editor shows it: one line per message,
//   "错误,行号%2d : message\r\n" or "警告,行号%2d : message\r\n",
// with the line number of the source where the scanner stood. Texts are UTF-8.
#include <string>
#include <string_view>
#include <vector>

namespace qz {

class CompileReport {
public:
  struct Entry {
    bool warning = false;
    int line = 0;
    std::string message;
  };

  // Appends one line unless the report is silent (batch import shows none).
  void add(std::string_view message, int line, bool isWarning);
  void clear();

  void setSilent(bool silent) { m_silent = silent; }
  bool silent() const { return m_silent; }

  const std::vector<Entry>& entries() const { return m_entries; }
  bool empty() const { return m_entries.empty(); }
  // The whole report, each line formatted and ended by CRLF.
  std::string text() const;
  // The editor's label beside the report: "编译结果" once a line was written, else empty.
  const std::string& hint() const { return m_hint; }

  static std::string formatLine(const Entry& entry);

private:
  std::vector<Entry> m_entries;
  std::string m_hint;
  bool m_silent = false;
};

}  // namespace qz
