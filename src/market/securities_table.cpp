/*
 * Parses the securities start-up packet into the code table and answers lookups on it. Two
 * exchange blocks of category records are read first. The first indices of 0x2X's categories are
 * then moved behind 0x1X's entries, and each non-empty category is checked to lie inside its
 * exchange's range. The entry, supplementary and financial runs are bounds-checked before any
 * member changes. Matching entries keep the quote records; otherwise the code-list rows, entries,
 * quotes and financial back index are rebuilt. search and findByText stay inside one category's
 * index range, and the minute helpers use a category's session times.
 */
#include "market/securities_table.h"

#include <algorithm>
#include <cstring>

#include "platform/byte_reader.h"
#include "platform/diag_log.h"
#include "platform/gbk_text.h"

namespace qz {

namespace {

constexpr size_t kBlock2xOffset = 14;
// Reading starts at 14 after the 10-byte seek and the 4-byte data time, so the two block records
// must take 248 bytes between them to end here.
constexpr size_t kFinancialCountsOffset = 262;
// 262 plus the two 16-bit financial counts and the two 32-bit info values: 262 + 2 + 2 + 4 + 4 =
// 274.
constexpr size_t kEntriesOffset = 274;

// Always returns false; the callers in this file return Result::Rejected themselves after logging.
bool reject(const char* why) {
  diagLog().error(std::string("securities start-up data rejected: ") + why);
  return false;
}

// The count is checked against the remaining bytes before the vector is sized, so a bogus count
// cannot trigger a huge allocation. bytes() advances the reader, so successive runs are read back
// to back. A count of 0 leaves an empty vector and skips memcpy.
template <class T>
bool readRun(ByteReader& r, uint64_t count, std::vector<T>& out) {
  if (!r.fitsCount(count, sizeof(T))) return false;
  out.resize(static_cast<size_t>(count));
  if (count) std::memcpy(static_cast<void*>(out.data()), r.bytes(count * sizeof(T)).data(), count * sizeof(T));
  return r.ok();
}

std::string trimmedUtf8(const char* field, size_t width) {
  // Codes, letters and many names are plain ASCII: no conversion needed.
  const std::string_view raw = fixedField(field, width);
  const bool ascii = std::all_of(raw.begin(), raw.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  // Conversion happens before trimming, and only trailing spaces are removed; NUL or other padding
  // is whatever fixedField leaves.
  std::string s = ascii ? std::string(raw) : gbkToUtf8(raw);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

const CategoryRecord* SecuritiesTable::categoryOf(uint8_t market) const {
  // The low nibble picks the category and blockOf picks the block from the high nibble: market
  // 0x13 reads category 3 of block 1, while 0x33 reads category 3 of block 0.
  const int category = market & 0x0F;
  if (category >= kCategoryCount) return nullptr;
  return &blockOf(market).categories[category];
}

int SecuritiesTable::priceDivisor(uint8_t market) const {
  const CategoryRecord* c = categoryOf(market);
  // Callers that divide by this must handle 0 themselves.
  return c ? c->priceDivisor : 0;
}

SecuritiesTable::Result SecuritiesTable::ProcZqInitData(std::string_view packet, CodeList& codeList) {
  ByteReader r(packet);
  // Skips to the data time at offset 10; after the u32 the reader stands at 14, where the first
  // block begins.
  r.seek(10);
  r.u32();  // the data time is the start-up processor's
  // Blocks are read into locals so a rejected packet leaves m_blocks untouched.
  MarketBlock blocks[2];
  // Offset 14 belongs to exchange 0x2X, offset 138 to 0x1X.
  if (!readRecord(r, blocks[0]) || !readRecord(r, blocks[1]) || r.position() != kFinancialCountsOffset) {
    reject("the header is cut short");
    return Result::Rejected;
  }
  const uint16_t financial1x = r.u16();
  const uint16_t financial2x = r.u16();
  const uint32_t info1 = r.u32();
  const uint32_t info2 = r.u32();
  if (!r.ok()) {
    reject("the header is cut short");
    return Result::Rejected;
  }

  // Exchange 0x1X's entries end with its category 5; 0x2X's first indices are relative to the
  // end of 0x1X's and are moved behind them.
  const CategoryRecord& last1x = blocks[1].categories[kCategoryCount - 1];
  // 0x1X's entries are taken to end where its last category ends. For example, firstIndex 1200 and
  // count 300 give count1x 1500, so a 0x2X category at firstIndex 0 is moved to 1500.
  const uint32_t count1x = uint32_t{last1x.firstIndex} + last1x.count;
  for (auto& c : blocks[0].categories) {
    const uint32_t moved = uint32_t{c.firstIndex} + count1x;
    // firstIndex is 16 bits, so a shifted index above 0xFFFF cannot be stored.
    if (moved > 0xFFFF) {
      reject("a category lies beyond the 16-bit table");
      return Result::Rejected;
    }
    c.firstIndex = static_cast<uint16_t>(moved);
  }
  const CategoryRecord& last2x = blocks[0].categories[kCategoryCount - 1];
  const uint32_t total = uint32_t{last2x.firstIndex} + last2x.count;
  if (total > 0xFFFF) {
    reject("too many entries");
    return Result::Rejected;
  }
  // Every category must lie inside its exchange's part of the table, or a search would leave it.
  for (int b = 0; b < 2; ++b) {
    // Block 1 (0x1X) owns [0, count1x) and block 0 (0x2X) owns [count1x, total). Empty categories
    // are skipped because search returns before using their index.
    const uint32_t lo = b == 1 ? 0 : count1x;
    const uint32_t hi = b == 1 ? count1x : total;
    for (const auto& c : blocks[b].categories) {
      if (c.count == 0) continue;
      if (c.firstIndex < lo || uint32_t{c.firstIndex} + c.count > hi) {
        reject("a category lies outside its exchange's entries");
        return Result::Rejected;
      }
    }
  }

  // The runs after the header, each checked against the bytes present before it is copied.
  if (!r.seek(kEntriesOffset) || !r.fitsCount(total, sizeof(CodeEntry))) {
    reject("the code entries do not fit the packet");
    return Result::Rejected;
  }
  // A view into the packet; nothing is copied until the table is rebuilt, so it is only valid
  // while the packet is.
  const std::string_view entryBytes = r.bytes(size_t{total} * sizeof(CodeEntry));
  std::vector<SupplementaryRecord> supplementary;
  std::vector<FinancialRecord> financial[2];
  // The runs follow the entries in this order: supplementary records (one per financial record of
  // both exchanges), then 0x1X's financial records, then 0x2X's.
  if (!readRun(r, uint64_t{financial1x} + financial2x, supplementary) || !readRun(r, financial1x, financial[0]) ||
      !readRun(r, financial2x, financial[1])) {
    reject("the financial records do not fit the packet");
    return Result::Rejected;
  }

  // Past every rejection: from here the packet is accepted, and blocks and info values are
  // replaced even when the entries are kept.
  std::memcpy(static_cast<void*>(m_blocks), blocks, sizeof blocks);
  m_infoValues[0] = info1;
  m_infoValues[1] = info2;

  // The same entries as in memory keep the table and its quote records.
  if (m_exists && m_entries.size() == total) {
    bool same = true;
    for (size_t i = 0; i < total && same; ++i) {
      CodeEntry e;
      // Copied out byte-wise because packet bytes carry no alignment for CodeEntry.
      std::memcpy(static_cast<void*>(&e), entryBytes.data() + i * sizeof(CodeEntry), sizeof e);
      const CodeEntry& old = m_entries[i];
      same = e.key == old.key && e.previousClose == old.previousClose && e.volumeRatioBase == old.volumeRatioBase &&
             e.volumeUnit == old.volumeUnit;
    }
    if (same) {
      // On Kept, the supplementary and financial runs just read are dropped, and the old runs and
      // back index stay.
      m_count1x = count1x;
      return Result::Kept;
    }
  }

  // Only the securities row range is cleared; futures rows stay in the code list.
  codeList.removeRows(kCodeListSecurities, kCodeListFutures - 1);
  m_entries.assign(total, CodeEntry{});
  if (total) std::memcpy(static_cast<void*>(m_entries.data()), entryBytes.data(), entryBytes.size());
  m_quotes.assign(total, QuoteRecord{});
  m_count1x = count1x;
  m_supplementary = std::move(supplementary);
  for (int x = 0; x < 2; ++x) {
    m_financial[x] = std::move(financial[x]);
    // Filled with kNoIndex so a financial record that no entry points at answers kNoIndex.
    m_backIndex[x].assign(m_financial[x].size(), kNoIndex);
  }
  codeList.reserve(codeList.size() + total);
  for (uint32_t i = 0; i < total; ++i) {
    const CodeEntry& e = m_entries[i];
    codeList.addRow({std::string(e.key.codeText()), trimmedUtf8(e.name, sizeof e.name),
                     trimmedUtf8(e.abbreviation, sizeof e.abbreviation), kCodeListSecurities + i});
    const int exchange = i < count1x ? 0 : 1;
    const uint16_t fin = e.financialIndex;
    // An out-of-range financialIndex is ignored, and when two entries share one record the later
    // entry wins.
    if (fin < m_backIndex[exchange].size()) m_backIndex[exchange][fin] = static_cast<uint16_t>(i);
  }
  // Set only after a full rebuild, never on rejection.
  m_exists = true;
  return Result::Rebuilt;
}

std::optional<uint16_t> SecuritiesTable::search(const CodeKey& key) const {
  if (key.isFutures()) return std::nullopt;
  const CategoryRecord* c = categoryOf(key.market);
  if (!c || c->count == 0) return std::nullopt;
  const size_t first = c->firstIndex;
  const size_t end = std::min(first + c->count, m_entries.size());
  size_t lo = first, hi = end;
  // A lower-bound search over [first, end): lo ends at the first key not less than the target.
  // This relies on the entries being sorted by key within each category.
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    const CodeKey k = m_entries[mid].key;
    if (k < key) lo = mid + 1;
    else hi = mid;
  }
  if (lo < end && m_entries[lo].key == key) return static_cast<uint16_t>(lo);
  return std::nullopt;
}

std::optional<uint16_t> SecuritiesTable::findByText(uint8_t market, std::string_view gbkText) const {
  const CategoryRecord* c = categoryOf(market);
  if (!c) return std::nullopt;
  const size_t first = c->firstIndex;
  // Empty text returns the category's first index even when its count is 0, as long as that index
  // is inside the table.
  if (gbkText.empty()) return first < m_entries.size() ? std::optional<uint16_t>(static_cast<uint16_t>(first)) : std::nullopt;
  char padded[16];
  std::memset(padded, ' ', sizeof padded);
  // Text longer than 16 bytes is cut. The comparison is bytewise, so shorter text matches only a
  // stored field holding the same bytes followed by spaces. The code is tested before the name,
  // and the lowest matching index wins.
  std::memcpy(padded, gbkText.data(), std::min(gbkText.size(), sizeof padded));
  const size_t end = std::min(first + c->count, m_entries.size());
  for (size_t i = first; i < end; ++i) {
    const CodeEntry& e = m_entries[i];
    if (std::memcmp(e.key.code, padded, 6) == 0 || std::memcmp(e.name, padded, 8) == 0) return static_cast<uint16_t>(i);
  }
  return std::nullopt;
}

const FinancialRecord* SecuritiesTable::financialOf(size_t entryIndex) const {
  if (entryIndex >= m_entries.size()) return nullptr;
  // The exchange follows from position: entries below m_count1x use 0x1X's run.
  const auto& run = m_financial[entryIndex < m_count1x ? 0 : 1];
  const size_t fin = m_entries[entryIndex].financialIndex;
  return fin < run.size() ? &run[fin] : nullptr;
}

uint16_t SecuritiesTable::entryOfFinancial(int exchange, size_t record) const {
  // 0 selects 0x1X's back index; any other value selects 0x2X's.
  const auto& back = m_backIndex[exchange == 0 ? 0 : 1];
  return record < back.size() ? back[record] : kNoIndex;
}

int elapsedTradingMinutes(const CategoryRecord& c, int t) {
  const int morning = c.morningClose - c.morningOpen;
  const int afternoon = c.afternoonClose - c.afternoonOpen;
  // With a morning of 570–690 and an afternoon of 780–900: t=600 gives 30, t=720 gives 120 (the
  // lunch break is frozen), t=800 gives 140, and t=960 gives 240.
  if (t <= c.morningOpen) return 0;
  if (t <= c.morningClose) return t - c.morningOpen;
  if (t < c.afternoonOpen) return morning;
  if (t <= c.afternoonClose) return morning + t - c.afternoonOpen;
  return morning + afternoon;
}

int clockMinuteOfTradingMinute(const CategoryRecord& c, int n) {
  int t = n + c.morningOpen;
  // The inverse of elapsedTradingMinutes with the same sessions: n=130 gives 700, which is past
  // 690, so the 90-minute break is added to give 790. n=120 stays at 690, and results are clamped
  // to afternoonClose.
  if (t > c.morningClose) t += c.afternoonOpen - c.morningClose;
  return std::min<int>(t, c.afternoonClose);
}

}  // namespace qz
