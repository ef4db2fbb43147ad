#pragma once
// The lines a simulator logs, collected from its DiagLog so a test can wait for one.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "platform/diag_log.h"

namespace qz::test {

class LogLines {
 public:
  explicit LogLines(DiagLog& log) {
    log.setListener([this](const std::string& line) {
      std::lock_guard lock(m_mutex);
      m_lines.push_back(line);
      m_changed.notify_all();
    });
  }

  // Waits (at most `bound`) until a line holding `fragment` has been logged.
  bool waitFor(const std::string& fragment, std::chrono::seconds bound) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, bound, [&] { return countLocked(fragment) > 0; });
  }
  size_t count(const std::string& fragment) {
    std::lock_guard lock(m_mutex);
    return countLocked(fragment);
  }

 private:
  size_t countLocked(const std::string& fragment) const {
    size_t n = 0;
    for (const auto& line : m_lines) n += line.find(fragment) != std::string::npos ? 1 : 0;
    return n;
  }

  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<std::string> m_lines;
};

}  // namespace qz::test
