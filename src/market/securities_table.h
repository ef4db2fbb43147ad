#pragma once
// The securities code table (`Zq`): the entries of both exchanges (0x1X first, then 0x2X), their
// categories, the financial side tables and the quote records beside the entries. Built from the
// securities start-up data 0x0102 and kept for the whole run.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "market/code_list.h"
#include "market/code_records.h"
#include "market/quote_record.h"

namespace qz {

class SecuritiesTable {
 public:
  enum class Result { Rejected, Kept, Rebuilt };

  // `ProcZqInitData` on the whole packet (its caching is the start-up processor's). A packet whose
  // counts, categories or runs do not fit is rejected with a diagnostic line and nothing changes.
  // Kept: the same entries (keys, previous closes, volume-ratio bases, lot units) as the table
  // in memory, whose quote records stay. Rebuilt: new entries and zeroed quote records.
  Result ProcZqInitData(std::string_view packet, CodeList& codeList);

  bool exists() const { return m_exists; }
  size_t size() const { return m_entries.size(); }
  // Entries of exchange 0x1X come first; this many of them.
  uint32_t count1x() const { return m_count1x; }
  uint32_t count2x() const { return static_cast<uint32_t>(m_entries.size()) - m_count1x; }

  // Exchange block 0 is 0x2X's (packet offset 14), block 1 is 0x1X's (offset 138).
  const MarketBlock& marketBlock(int block) const { return m_blocks[block == 0 ? 0 : 1]; }
  // The block of a market byte (high nibble 1: 0x1X, otherwise 0x2X).
  const MarketBlock& blockOf(uint8_t market) const { return (market >> 4) == 1 ? m_blocks[1] : m_blocks[0]; }
  // The category record of a market byte, or null when its low nibble is 6 or more.
  const CategoryRecord* categoryOf(uint8_t market) const;
  uint32_t infoValue(int i) const { return i == 0 ? m_infoValues[0] : m_infoValues[1]; }

  const CodeEntry* entry(size_t i) const { return i < m_entries.size() ? &m_entries[i] : nullptr; }
  CodeEntry* entry(size_t i) { return i < m_entries.size() ? &m_entries[i] : nullptr; }
  QuoteRecord* quote(size_t i) { return i < m_quotes.size() ? &m_quotes[i] : nullptr; }
  const QuoteRecord* quote(size_t i) const { return i < m_quotes.size() ? &m_quotes[i] : nullptr; }
  std::vector<QuoteRecord>& quotes() { return m_quotes; }

  // Binary search of the key within its category; nullopt when absent or the category is not
  // 0..5.
  std::optional<uint16_t> search(const CodeKey& key) const;
  // Linear scan of a category comparing the 6-byte code or the 8-byte name with `gbkText`
  // padded by spaces; an empty text gives the category's first index.
  std::optional<uint16_t> findByText(uint8_t market, std::string_view gbkText) const;

  // Price decimals: 3 for market byte 0x12 and for categories whose low nibble is 3, else 2.
  static int priceDecimals(uint8_t market) { return market == 0x12 || (market & 0x0F) == 3 ? 3 : 2; }
  // The category's price divisor (0 when the category is not known).
  int priceDivisor(uint8_t market) const;

  // The 33-byte financial record of an entry, or null.
  const FinancialRecord* financialOf(size_t entryIndex) const;
  // The entry a financial record belongs to (exchange 0 = 0x1X), or kNoIndex.
  uint16_t entryOfFinancial(int exchange, size_t record) const;
  const std::vector<SupplementaryRecord>& supplementary() const { return m_supplementary; }

 private:
  bool m_exists = false;
  MarketBlock m_blocks[2];  // [0] exchange 0x2X, [1] exchange 0x1X
  uint32_t m_infoValues[2] = {0, 0};
  uint32_t m_count1x = 0;
  std::vector<CodeEntry> m_entries;
  std::vector<QuoteRecord> m_quotes;
  std::vector<SupplementaryRecord> m_supplementary;
  std::vector<FinancialRecord> m_financial[2];  // [0] 0x1X, [1] 0x2X
  std::vector<uint16_t> m_backIndex[2];
};

// Trading-minute conversions of a securities category.
// Elapsed trading minutes at clock minute `t` (minutes after midnight).
int elapsedTradingMinutes(const CategoryRecord& c, int t);
// The clock minute of the n-th trading minute.
int clockMinuteOfTradingMinute(const CategoryRecord& c, int n);

}  // namespace qz
