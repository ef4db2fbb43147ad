#include "chart/long_history.h"

#include <cstdio>
#include <fstream>
#include <optional>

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

int LongHistory::load(const fs::path& file, const LongHisInstrument* instrument, int64_t now) {
  release();
  m_state = kAttempted;
  m_path = file;
  if (!file.empty()) m_state |= kPathSet;
  std::error_code ec;
  if (file.empty() || !fs::is_regular_file(file, ec)) return kNotUsed;
  const bool futures = instrument ? instrument->futures : false;
  const size_t recordSize = dayRecordSize(futures);
  const auto size = fs::file_size(file, ec);
  if (ec) return kNotUsed;
  const size_t count = static_cast<size_t>(size / recordSize);
  if (count == 0) return kNotUsed;
  // A file over the limit is not read whole: its last record is enough to report it.
  std::optional<std::string> bytes;
  size_t lastAt = (count - 1) * recordSize;
  if (count <= kMaxLocalRecords) {
    bytes = readWholeFile(file);
  } else {
    std::ifstream in(file, std::ios::binary);
    std::string tail(recordSize, '\0');
    in.seekg(static_cast<std::streamoff>(lastAt));
    if (in.read(tail.data(), static_cast<std::streamsize>(recordSize))) bytes = std::move(tail);
    lastAt = 0;
  }
  if (!bytes || bytes->size() < lastAt + recordSize) return kNotUsed;

  // The last record first: a file ending in garbage is removed rather than merged into.
  int64_t lastTime = 0;
  if (futures) {
    lastTime = recordAt<KLineBar>(*bytes, lastAt)->time;
  } else {
    const int32_t date = recordAt<DayFileRecord>(*bytes, lastAt)->date;
    lastTime = isValidDateNumber(date) ? chinaDayStart(date) : 0;
  }
  if (lastTime <= 0) {
    fs::remove(file, ec);
    say("本地文件" + file.string() + " 存在无效记录,该文件已被删除!");
    return kNotUsed;
  }
  if (futures && instrument) lastTime += instrument->dayOffset;

  // Five trading days a week since the last record, plus ten; 64-bit so that a far-off clock
  // cannot wrap the product.
  const int64_t left = now <= lastTime ? kBaseLeftToReq : (now - lastTime) * 5 / 604800 + kBaseLeftToReq;
  if (left > kMaxLeftToReq || count > kMaxLocalRecords) {
    char text[96];
    std::snprintf(text, sizeof text, "LongHis Error: LeftToReq:%lld LocalRecCnt:%zu", static_cast<long long>(left),
                  count);
    say(text);
    return kNotUsed;
  }
  if (!instrument) return kNotUsed;

  m_futures = futures;
  m_dayOffset = instrument->dayOffset;
  m_leftToReq = static_cast<int>(left);
  m_space = count + static_cast<size_t>(left) + kSpareRoom;
  m_bars.reserve(m_space);
  appendBarsOfDayFile(std::string_view(*bytes).substr(0, count * recordSize), futures, m_dayOffset, now, m_bars);
  m_localRecCnt = m_bars.size();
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
  size_t pos;
  if (i > 0 && sameDay(m_bars[i - 1].time, f.time, futures)) {
    pos = i - 1;
  } else if (i < held && sameDay(m_bars[i].time, f.time, futures)) {
    pos = i;
  } else {
    pos = i;
    if (count >= m_space - std::min(m_space, pos)) {
      say("Error:nLocaSpace is too small!");
      m_bars.resize(pos);
      m_localRecCnt = std::min(m_localRecCnt, pos);
      return false;
    }
    m_bars.resize(pos);
    m_bars.insert(m_bars.end(), bars, bars + count);
    m_localRecCnt = std::min(m_localRecCnt, pos);
    return true;
  }
  size_t j = 0;
  while (pos + j < held && j < count && sameDay(m_bars[pos + j].time, bars[j].time, futures) &&
         sameValues(m_bars[pos + j], bars[j])) {
    ++j;
  }
  const size_t cut = pos + j;
  // The file part is valid only up to the first difference, and never beyond what it holds.
  m_localRecCnt = std::min(m_localRecCnt, cut);
  const size_t remaining = count - j;
  if (remaining > 0 && remaining >= m_space - std::min(m_space, cut)) {
    say("Error:nLocaSpace is too small!");
    m_bars.resize(std::min(held, cut));
    return false;
  }
  m_bars.resize(std::min(held, cut));
  m_bars.insert(m_bars.end(), bars + j, bars + count);
  return true;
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
