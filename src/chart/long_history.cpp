#include "chart/long_history.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <fstream>
#include <string>

#include "chart/day_file.h"
#include "platform/china_time.h"
#include "platform/diag_log.h"
#include "platform/file_util.h"

namespace qz {

namespace fs = std::filesystem;

void LongHistory::notify(const std::string& text) { say(text); }

void LongHistory::say(const std::string& text) {
  diagLog().write(text);
  if (m_notice) m_notice(text);
}

int LongHistory::prepare(const fs::path& file, const LongHisInstrument* instrument, int64_t now) {
  if (attempted()) {
    if (!loaded()) return kNotUsed;
    return m_merged ? kComplete : m_leftToReq;
  }
  return load(file, instrument, now);
}

namespace {

// Reads `size` bytes at `offset` of `file` straight into `out` (the day files are read into the
// bar buffer itself, without a copy of the whole file on the way).
bool readAt(const fs::path& file, size_t offset, char* out, size_t size) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  if (offset > 0) in.seekg(static_cast<std::streamoff>(offset));
  return static_cast<bool>(in.read(out, static_cast<std::streamsize>(size)));
}

// The time of a securities date: 0 for a number that is no day of 1970..2037.
int64_t timeOfDayRecordDate(int32_t date) {
  if (!isValidDateNumber(date)) return 0;
  const int64_t t = chinaDayStart(date);
  return t > 0 && t <= INT32_MAX ? t : 0;
}

// Five trading days a week since the last record, plus ten; 64-bit so that a far-off clock
// cannot wrap the product.
int64_t leftToReqOf(int64_t lastTime, int64_t now) {
  return now <= lastTime ? LongHistory::kBaseLeftToReq : (now - lastTime) * 5 / 604800 + LongHistory::kBaseLeftToReq;
}

}  // namespace

int LongHistory::load(const fs::path& file, const LongHisInstrument* instrument, int64_t now) {
  release();
  m_state = kAttempted;
  m_path = file;
  if (!file.empty()) m_state |= kPathSet;
  std::error_code ec;
  if (file.empty() || !fs::is_regular_file(file, ec)) return kNotUsed;
  const bool futures = instrument ? instrument->futures : false;
  const int32_t dayOffset = instrument && futures ? instrument->dayOffset : 0;
  const size_t recordSize = dayRecordSize(futures);
  const auto size = fs::file_size(file, ec);
  if (ec) return kNotUsed;
  const size_t count = static_cast<size_t>(size / recordSize);
  if (count == 0) return kNotUsed;
  auto sayLimits = [this](int64_t left, size_t records) {
    char text[96];
    std::snprintf(text, sizeof text, "LongHis Error: LeftToReq:%lld LocalRecCnt:%zu", static_cast<long long>(left),
                  records);
    say(text);
  };
  if (count > kMaxLocalRecords) {
    // A file over the limit is not read whole: its last record is enough to report it.
    int64_t lastTime = 0;
    if (futures) {
      KLineBar last;
      if (readAt(file, (count - 1) * recordSize, reinterpret_cast<char*>(&last), sizeof last) && last.time > 0)
        lastTime = static_cast<int64_t>(last.time) + dayOffset;
    } else {
      DayFileRecord last;
      if (readAt(file, (count - 1) * recordSize, reinterpret_cast<char*>(&last), sizeof last))
        lastTime = timeOfDayRecordDate(last.date);
    }
    sayLimits(leftToReqOf(lastTime, now), count);
    return kNotUsed;
  }

  // The records go straight into the buffer, with room for the days still to come. A record that
  // names no time, or one not after the record kept before it, is skipped: one bad record must
  // not cost the user the whole file.
  std::vector<KLineBar> bars;
  bars.reserve(count + static_cast<size_t>(kMaxLeftToReq) + kSpareRoom);
  size_t kept = 0;
  size_t firstSkipped = count;
  auto keep = [&](size_t i, int64_t time) {
    if (time <= 0 || time > INT32_MAX || (kept > 0 && time <= bars[kept - 1].time)) {
      if (firstSkipped == count) firstSkipped = i;
      return false;
    }
    return true;
  };
  if (futures) {
    bars.resize(count);
    if (!readAt(file, 0, reinterpret_cast<char*>(bars.data()), count * recordSize)) return kNotUsed;
    for (size_t i = 0; i < count; ++i) {
      KLineBar b = bars[i];
      if (b.time <= 0) {
        keep(i, 0);
        continue;
      }
      const int64_t t = static_cast<int64_t>(b.time) + dayOffset;
      if (!keep(i, t)) continue;
      b.time = static_cast<int32_t>(t);
      bars[kept++] = b;
    }
    bars.resize(kept);
  } else {
    std::vector<DayFileRecord> records(count);
    if (!readAt(file, 0, reinterpret_cast<char*>(records.data()), count * recordSize)) return kNotUsed;
    for (size_t i = 0; i < count; ++i) {
      const DayFileRecord& r = records[i];
      const int64_t t = timeOfDayRecordDate(r.date);
      if (!keep(i, t)) continue;
      bars.push_back(KLineBar{static_cast<int32_t>(t), r.open, r.high, r.low, r.close, r.volume, r.amount});
      ++kept;
    }
  }
  if (kept < count) {
    say("本地文件" + file.string() + " 存在" + std::to_string(count - kept) + "条无效记录,已跳过!");
    if (kept == 0) return kNotUsed;
  }

  const int64_t lastTime = bars.back().time;
  const int64_t left = leftToReqOf(lastTime, now);
  if (left > kMaxLeftToReq) {
    sayLimits(left, count);
    return kNotUsed;
  }
  if (!instrument) return kNotUsed;

  m_futures = futures;
  m_dayOffset = dayOffset;
  m_leftToReq = static_cast<int>(left);
  m_space = kept + static_cast<size_t>(left) + kSpareRoom;
  m_bars = std::move(bars);
  // The file agrees with the buffer up to its first skipped record; a save writes it again
  // from there.
  m_localRecCnt = firstSkipped;
  repairLoaded(m_bars, futures, instrument->previousClose);
  m_state |= kLoaded;
  return m_leftToReq;
}

void LongHistory::repairLoaded(std::vector<KLineBar>& bars, bool futures, int32_t previousClose) {
  int32_t before = previousClose;
  for (KLineBar& b : bars) {
    if (b.open <= 0) b.open = before;
    if (b.high <= 0) b.high = b.open;
    if (b.low <= 0) b.low = b.high;
    if (b.close <= 0) b.close = b.open;
    if (b.volume < 0) b.volume = 0;
    if (!futures && b.extra < 0) b.extra = 0;
    repairHighLow(b);
    before = b.close;
  }
}

bool LongHistory::sameDay(int64_t a, int64_t b, bool futures) {
  if (!futures) return a == b;
  const int64_t d = a - b;
  return d <= 86400 && d >= -86400 && toChinaTime(a).day == toChinaTime(b).day;
}

namespace {
bool sameValues(const KLineBar& a, const KLineBar& b) {
  return a.open == b.open && a.high == b.high && a.low == b.low && a.close == b.close && a.volume == b.volume &&
         a.extra == b.extra;
}
}  // namespace

bool LongHistory::merge(const KLineBar* bars, size_t count, bool futures) {
  if (!loaded()) return false;
  m_merged = true;
  if (count == 0) return true;
  const size_t held = m_bars.size();
  const KLineBar& f = bars[0];
  // i: the last buffered bar not later than the first received one (held when none).
  size_t i = held;
  while (i > 0 && f.time < m_bars[i - 1].time) --i;
  // Positions are one past here: `i` counts bars, the candidate bar is i - 1.
  size_t pos = i;
  bool compare = true;
  if (i > 0 && sameDay(m_bars[i - 1].time, f.time, futures)) {
    pos = i - 1;
  } else if (!(i < held && sameDay(m_bars[i].time, f.time, futures))) {
    compare = false;  // the buffer is cut after i and everything received appended
  }
  // From pos on, received bars equal to the buffered ones are kept as they are.
  size_t j = 0;
  while (compare && pos + j < held && j < count && sameDay(m_bars[pos + j].time, bars[j].time, futures) &&
         sameValues(m_bars[pos + j], bars[j])) {
    ++j;
  }
  const size_t cut = pos + j;
  const size_t remaining = count - j;
  // An answer that does not fit leaves the buffer (and so the file) as it was: cutting it first
  // would make the next save drop days the file holds.
  if (remaining > 0 && remaining >= m_space - std::min(m_space, cut)) {
    say("Error:nLocaSpace is too small!");
    return false;
  }
  // The file part is valid only up to the first difference, and never beyond what it holds.
  m_localRecCnt = std::min(m_localRecCnt, cut);
  m_bars.resize(cut);
  m_bars.insert(m_bars.end(), bars + j, bars + count);
  return true;
}

size_t LongHistory::mergeOlder(const KLineBar* bars, size_t count, bool futures) {
  if (!loaded() || count == 0) return 0;
  size_t older = count;
  if (!m_bars.empty()) {
    const int64_t first = m_bars.front().time;
    older = 0;
    while (older < count && bars[older].time < first && !sameDay(bars[older].time, first, futures)) ++older;
  }
  if (older == 0) return 0;
  if (older >= m_space - std::min(m_space, m_bars.size())) {
    say("Error:nLocaSpace is too small!");
    return 0;
  }
  m_bars.insert(m_bars.begin(), bars, bars + older);
  // The file's records moved: it is written again as a whole.
  m_localRecCnt = 0;
  return older;
}

void LongHistory::makeRoom(size_t days) {
  if (!loaded()) return;
  m_space = std::max(m_space, m_bars.size() + days + kSpareRoom);
}

bool LongHistory::save() {
  if (!loaded() || m_path.empty()) return false;
  std::error_code ec;
  if (!fs::is_regular_file(m_path, ec)) return false;
  const auto old = readWholeFile(m_path);
  if (!old) return false;
  const size_t recordSize = dayRecordSize(m_futures);
  // Keep the file's own bytes for the part that agrees; if the file shrank meanwhile, write from
  // where it ends.
  const size_t keep = std::min(m_localRecCnt, old->size() / recordSize);
  if (keep == m_bars.size() && old->size() == keep * recordSize) return true;
  std::string bytes = old->substr(0, keep * recordSize);
  bytes += dayFileBytes(m_bars.data() + keep, m_bars.size() - keep, m_futures, m_dayOffset);
  if (!writeFileAtomic(m_path, bytes)) return false;
  m_localRecCnt = m_bars.size();
  return true;
}

void LongHistory::saveAndRelease() {
  save();
  release();
}

void LongHistory::release() {
  m_bars = {};
  m_state = 0;
  m_merged = false;
  m_leftToReq = 0;
  m_space = 0;
  m_localRecCnt = 0;
  m_path.clear();
}

}  // namespace qz
