/*
 * Holds the trade window's message ring and its file form. add stamps each entry with a China-time
 * prefix and a run-wide sequence number, then appends it under the lock and drops the oldest
 * beyond the capacity. takeUnshown uses a sequence watermark to give the pane only new entries
 * that are still fresh. encode and decode turn the ring into fixed 206-byte records with GBK text
 * and back, for save and load. Decoded entries get new sequences and count as already shown, so a
 * reloaded history is not replayed in the pane.
 */
#include "trade/trade_message_log.h"

#include <cstdio>
#include <cstring>
#include <system_error>

#include "platform/china_time.h"
#include "platform/file_util.h"
#include "platform/gbk_text.h"

namespace qz {

namespace {

// Gives ten characters with a space on each side, e.g. 9:05:03 China time gives " 09:05:03 "; 16
// bytes hold them and the terminator.
std::string timePrefix(int64_t now) {
  const ChinaDateTime t = toChinaTime(now);
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, " %02d:%02d:%02d ", t.hour, t.minute, t.second);
  return buffer;
}

}  // namespace

// The prefix and text are built before locking, so the lock covers only the sequence number and
// the ring update; sequences strictly increase within a run.
TradeMessage TradeMessageLog::add(uint8_t kind, bool beep, std::string_view text, int64_t now) {
  TradeMessage entry;
  entry.kind = kind;
  entry.beep = beep;
  entry.time = static_cast<uint32_t>(now);
  entry.text = timePrefix(now);
  entry.text += text;
  std::lock_guard lock(m_mutex);
  entry.sequence = m_nextSequence++;
  m_ring.push_back(entry);
  while (m_ring.size() > kCapacity) m_ring.pop_front();
  return entry;
}

std::vector<TradeMessage> TradeMessageLog::entries() const {
  std::lock_guard lock(m_mutex);
  return {m_ring.begin(), m_ring.end()};
}

// Example: ring sequences 5, 6 and 7, m_shownUpTo 4, and entry 6 is 8 s old at `now`: 5 and 7 are
// returned, 6 is skipped, and the watermark becomes 7.
std::vector<TradeMessage> TradeMessageLog::takeUnshown(int64_t now) {
  std::lock_guard lock(m_mutex);
  std::vector<TradeMessage> out;
  for (const TradeMessage& entry : m_ring) {
    if (entry.sequence <= m_shownUpTo) continue;
    if (now - static_cast<int64_t>(entry.time) <= kShowSeconds) out.push_back(entry);
  }
  // The watermark moves past stale entries too, so a later call never returns them.
  if (!m_ring.empty()) m_shownUpTo = m_ring.back().sequence;
  return out;
}

std::string TradeMessageLog::encode() const {
  std::lock_guard lock(m_mutex);
  std::string out;
  out.reserve(m_ring.size() * kRecordSize);
  for (const TradeMessage& entry : m_ring) {
    char record[kRecordSize] = {};
    record[0] = static_cast<char>(entry.kind);
    record[1] = entry.beep ? 1 : 0;
    const uint32_t time = entry.time;
    // The time is copied as 4 bytes in host byte order at offset 2; the text starts at offset 6,
    // so 1 + 1 + 4 + 200 = 206 bytes.
    std::memcpy(record + 2, &time, 4);
    // Always NUL-terminated inside its 200 bytes, cut at a character boundary.
    setFixedField(record + 6, kTextBytes, utf8ToGbk(entry.text));
    out.append(record, kRecordSize);
  }
  return out;
}

void TradeMessageLog::decode(std::string_view bytes) {
  // Integer division drops a trailing part record; e.g. 250 whole records give first = 150, so the
  // last 100 are kept.
  const size_t count = bytes.size() / kRecordSize;
  const size_t first = count > kCapacity ? count - kCapacity : 0;
  std::lock_guard lock(m_mutex);
  m_ring.clear();
  for (size_t i = first; i < count; ++i) {
    const char* record = bytes.data() + i * kRecordSize;
    TradeMessage entry;
    entry.kind = static_cast<uint8_t>(record[0]);
    entry.beep = record[1] != 0;
    std::memcpy(&entry.time, record + 2, 4);
    entry.text = gbkToUtf8(fixedField(record + 6, kTextBytes));
    // The file stores no sequence, so each record gets the next number of this run.
    entry.sequence = m_nextSequence++;
    m_ring.push_back(std::move(entry));
  }
  // What was read back is history, not news for the pane.
  m_shownUpTo = m_ring.empty() ? m_shownUpTo : m_ring.back().sequence;
}

bool TradeMessageLog::save(const std::filesystem::path& file) const {
  std::error_code ec;
  // A failure to create the folder is ignored here; the atomic write then decides the result.
  std::filesystem::create_directories(file.parent_path(), ec);
  return writeFileAtomic(file, encode());
}

bool TradeMessageLog::load(const std::filesystem::path& file) {
  std::error_code ec;
  // An error while checking existence counts as a missing file, which leaves the ring as it was.
  if (!std::filesystem::exists(file, ec)) return true;
  const std::optional<std::string> bytes = readWholeFile(file);
  if (!bytes) return false;
  decode(*bytes);
  return true;
}

// Each byte is handled alone, which leaves multibyte UTF-8 intact; "\r\n" becomes one "<br>"
// because carriage returns are dropped.
std::string TradeMessageLog::plainTextToHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    switch (ch) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '\n': out += "<br>"; break;
      case '\r': break;
      default: out += ch;
    }
  }
  return out;
}

}  // namespace qz
