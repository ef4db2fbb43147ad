/*
 * Reads, writes and checks the price alert list. parse copies whole records out of raw bytes; load
 * goes through it, and save writes the records back with their state cleared. Check resolves each
 * entry through the code tables, reads its quote record, and moves the entry's fired bits, so
 * those bits persist only in memory across repeated calls on the same list.
 */
#include "alerts/alert_list.h"

#include <cstring>

#include "market/code_tables.h"
#include "market/quote_record.h"
#include "platform/file_util.h"

namespace qz {

std::vector<AlertEntry> AlertList::parse(std::string_view bytes) {
  // Integer division keeps only whole records: 50 bytes give 2 entries and the last 6 bytes are
  // dropped.
  std::vector<AlertEntry> entries(bytes.size() / sizeof(AlertEntry));
  for (size_t i = 0; i < entries.size(); ++i) {
    std::memcpy(&entries[i], bytes.data() + i * sizeof(AlertEntry), sizeof(AlertEntry));
    entries[i].state = 0;  // every run starts armed
  }
  return entries;
}

void AlertList::load(const std::filesystem::path& file) {
  const auto bytes = readWholeFile(file);
  m_entries = bytes ? parse(*bytes) : std::vector<AlertEntry>{};
}

bool AlertList::save(const std::filesystem::path& file) const {
  std::string bytes;
  bytes.reserve(m_entries.size() * sizeof(AlertEntry));
  for (AlertEntry e : m_entries) {
    e.state = 0;
    bytes.append(reinterpret_cast<const char*>(&e), sizeof e);
  }
  return writeFileAtomic(file, bytes);
}

std::vector<AlertEvent> AlertList::Check(const CodeTables& tables) {
  std::vector<AlertEvent> events;
  for (size_t n = 0; n < m_entries.size(); ++n) {
    AlertEntry& entry = m_entries[n];
    CodeRef ref = CodeRef::of(entry.key, entry.index);
    const QuoteRecordView record = tables.quoteRecordOf(ref);
    if (!record || record.generation() == 0) continue;
    entry.index = ref.index;  // where the key is now, for the next check
    const int32_t price = record.word(QuoteWord::kLast);
    if (price == 0) continue;  // no trade yet: nothing crossed anything
    int kind = 0;
    if (entry.upper != 0) {
      // Upper limit 1000 with prices 990, 1000, 1010, 995, 1000: it fires at 1000, stays silent at
      // 1010, is re-armed by 995 and fires again at 1000.
      if (price < entry.upper) {
        entry.state &= ~AlertState::kUpperFired;
      } else if ((entry.state & AlertState::kUpperFired) == 0) {
        entry.state |= AlertState::kUpperFired;
        kind |= 1;
      }
    }
    if (entry.lower != 0) {
      // Here the price must be strictly above the lower limit to re-arm, and at or below it to
      // fire; both bits fire in one check only when upper is at or below the price and the price
      // is at or below lower.
      if (entry.lower < price) {
        entry.state &= ~AlertState::kLowerFired;
      } else if ((entry.state & AlertState::kLowerFired) == 0) {
        entry.state |= AlertState::kLowerFired;
        kind |= 2;
      }
    }
    if (kind != 0) events.push_back(AlertEvent{n, ref, kind, price});
  }
  return events;
}

}  // namespace qz
