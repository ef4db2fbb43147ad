#pragma once
// Small helpers of the chart data tests: China times, day bars and a temporary data root.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "chart/kline_bar.h"
#include "platform/china_time.h"

namespace qz::test {

inline int32_t at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return static_cast<int32_t>(fromChinaTime(y, mo, d, h, mi, s));
}

inline KLineBar bar(int32_t time, int32_t open, int32_t high, int32_t low, int32_t close, int32_t volume,
                    int32_t extra = 0) {
  KLineBar b;
  b.time = time;
  b.open = open;
  b.high = high;
  b.low = low;
  b.close = close;
  b.volume = volume;
  b.extra = extra;
  return b;
}

// A folder removed with everything in it when the test ends.
class TempFolder {
 public:
  TempFolder() {
    m_path = std::filesystem::temp_directory_path() /
             ("qz_chart_" + std::to_string(::getpid()) + "_" + std::to_string(s_counter++));
    std::filesystem::create_directories(m_path);
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return m_path; }

 private:
  static inline int s_counter = 0;
  std::filesystem::path m_path;
};

}  // namespace qz::test
