#pragma once
// `LongHis`: a chart's day bars backed by the instrument's local day file. The file is loaded
// once per instrument, the server is asked only for the days missing since its last record, the
// answer is merged into the buffer, and the new days are written back when the chart leaves the
// instrument.
//
// Counts: the buffer holds `longHisCount()` bars in room for `space()`; the first
// `localRecCnt()` of them came from the file and still agree with it, so a save keeps those
// records and writes the rest.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "chart/kline_bar.h"

namespace qz {

// What the long history needs of the instrument.
struct LongHisInstrument {
  bool futures = false;
  int32_t dayOffset = 0;      // futures: added to times read, subtracted from times written
  int32_t previousClose = 0;  // the first bar's open when the file has none
};

class LongHistory {
 public:
  static constexpr int kNotUsed = -1;
  static constexpr int kComplete = -8888;
  static constexpr int kMaxLeftToReq = 500;
  static constexpr size_t kMaxLocalRecords = 50000;
  static constexpr int kBaseLeftToReq = 10;
  static constexpr size_t kSpareRoom = 10;

  // Texts shown to the user (the non-modal message window) and lines for the diagnostic log.
  using Notice = std::function<void(const std::string&)>;
  void setNotice(Notice notice) { m_notice = std::move(notice); }
  // A line for the log and the user, from the owner of the buffer (a quote that finds it full).
  void notify(const std::string& text);

  // Loads the file: the number of days to ask for, or kNotUsed (no file, empty, no valid record,
  // too old or too big, or no instrument). Invalid records (a date that is no day, a time not
  // after the record before) are skipped and reported; the file itself is never deleted, and
  // the next save writes it again without them.
  int load(const std::filesystem::path& file, const LongHisInstrument* instrument, int64_t now);
  // The preparation before a bar request (attempted once per instrument): kNotUsed, kComplete
  // when the loaded history was already merged, or the number of bars to ask for.
  int prepare(const std::filesystem::path& file, const LongHisInstrument* instrument, int64_t now);

  // Merges received day bars (already repaired) by time; the new LocalRecCnt is where the
  // buffer first differs from them. False when they did not fit: the buffer is left as it was.
  bool merge(const KLineBar* bars, size_t count, bool futures);
  // Older days (a page of history before the buffer): those before the first buffered day go in
  // front, the rest is already held. Returns how many were put in front; the whole file is then
  // written again by the next save.
  size_t mergeOlder(const KLineBar* bars, size_t count, bool futures);
  // Room for `days` more days than the buffer holds (a request that asks for more than the days
  // missing since the file's last record).
  void makeRoom(size_t days);
  // Writes the bars after LocalRecCnt into the file (which must exist). The file is replaced
  // as a whole through a temporary file, so a shorter history leaves no stale records behind.
  bool save();
  // Save, then free the buffer and forget the instrument.
  void saveAndRelease();
  void release();

  bool loaded() const { return (m_state & kLoaded) != 0; }
  bool attempted() const { return (m_state & kAttempted) != 0; }
  bool merged() const { return m_merged; }
  int leftToReq() const { return m_leftToReq; }
  size_t localRecCnt() const { return m_localRecCnt; }
  size_t longHisCount() const { return m_bars.size(); }
  size_t space() const { return m_space; }
  const std::filesystem::path& path() const { return m_path; }
  std::vector<KLineBar>& bars() { return m_bars; }
  const std::vector<KLineBar>& bars() const { return m_bars; }

  // Same bar: securities equal times; futures within a day and on the same day of the month.
  static bool sameDay(int64_t a, int64_t b, bool futures);
  // The repair of loaded bars (zero prices carried from the previous close).
  static void repairLoaded(std::vector<KLineBar>& bars, bool futures, int32_t previousClose);

 private:
  static constexpr uint8_t kAttempted = 1;
  static constexpr uint8_t kPathSet = 2;
  static constexpr uint8_t kLoaded = 4;

  void say(const std::string& text);

  Notice m_notice;
  std::filesystem::path m_path;
  uint8_t m_state = 0;
  bool m_merged = false;
  bool m_futures = false;
  int32_t m_dayOffset = 0;
  int m_leftToReq = 0;
  size_t m_space = 0;
  size_t m_localRecCnt = 0;
  std::vector<KLineBar> m_bars;
};

}  // namespace qz
