#pragma once
// The futures code table (`Qh`): futures, options, combinations and other instruments, with
// their side records, the server's varieties and product parameters, the client's own varieties
// ("FutVarityCli.dat"), the sorted display lists and the quote records. Built from the futures
// start-up data 0x8101, patched by 0x8106, kept for the whole run. The table index is shared
// with the server (pushes and requests name futures by it).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "market/code_list.h"
#include "market/code_records.h"
#include "market/quote_record.h"

namespace qz {

class FuturesTable {
 public:
  enum class Result { Rejected, Unchanged, Changed, Rebuilt };

  // Where the client's varieties are kept; loads them (a file whose size is not a whole number
  // of records is ignored with a diagnostic line).
  void setFutVarityFile(std::filesystem::path path);

  // `ProcQhInitData` on 0x8101. Unchanged (same count, keys and reference values): nothing is
  // touched but the variety list; Changed: only the differing records are replaced (their quote
  // records zeroed); Rebuilt: a new table with zeroed quote records.
  Result ProcQhInitData(std::string_view packet, CodeList& codeList);
  // 0x8106: replaces the records it carries (indices outside the table are skipped). False when
  // the packet is malformed.
  bool ProcQhRecordUpdate(std::string_view packet, CodeList& codeList);

  bool exists() const { return m_exists; }
  size_t size() const { return m_entries.size(); }
  uint32_t dataTime() const { return m_dataTime; }
  // Entries below this index form the fixed range, the rest the extended range.
  uint32_t fixedRangeSize() const { return m_fixedSize; }

  const CodeEntry* entry(size_t i) const { return i < m_entries.size() ? &m_entries[i] : nullptr; }
  CodeEntry* entry(size_t i) { return i < m_entries.size() ? &m_entries[i] : nullptr; }
  const CodeEntryExt* ext(size_t i) const { return i < m_exts.size() ? &m_exts[i] : nullptr; }
  QhQuoteRecord* quote(size_t i) { return i < m_quotes.size() ? &m_quotes[i] : nullptr; }
  const QhQuoteRecord* quote(size_t i) const { return i < m_quotes.size() ? &m_quotes[i] : nullptr; }

  const std::vector<PzRecord>& pzRecords() const { return m_pzRecords; }
  const std::vector<VarietyMembers>& varietyMembers() const { return m_members; }
  const std::vector<PzParam>& pzParams() const { return m_pzParams; }
  // The product parameters of an entry (first run for the fixed range, second for the
  // extended range), or null when its index lies outside the run.
  const PzParam* pzParamOf(size_t entryIndex) const;
  const std::vector<FutVarity>& futVarities() const { return m_futVarities; }
  // Replaces one variety record (the trade configuration's defaults) and rewrites the whole file
  // atomically. False, with the record as it was, when the index is out of range or the file
  // cannot be written.
  bool replaceFutVarity(size_t index, const FutVarity& record);
  const std::vector<MarketDescriptor>& marketDescriptors() const { return m_markets; }
  const std::vector<uint16_t>& fixPzSortArray() const { return m_fixPzSortArray; }
  const std::vector<uint16_t>& extPzSortArray() const { return m_extPzSortArray; }

  // Linear scan for a key.
  std::optional<uint16_t> search(const CodeKey& key) const;
  // Maps an exchange instrument id (as brokers send it) to the entry; a 9-character id ending
  // in "TAS" names the 6-character contract.
  std::optional<CodeRef> findByExchangeId(std::string_view id) const;
  // The underlying futures entry of an option, or nullopt.
  std::optional<uint16_t> underlyingOf(size_t optionIndex) const;
  // The entry's text at CodeEntryExt offset 1 up to its first NUL.
  std::string_view textOf(size_t i) const;

  // The internal key of an exchange instrument id: product letters become a three-character
  // prefix, then the id's last three characters. nullopt when the id has no 1- or 2-letter
  // product.
  static std::optional<CodeKey> internalCodeOf(uint8_t market, std::string_view id);

 private:
  enum class Group { FixedA, FixedB, Extended, None };
  Group groupOf(const FuturesRecord& rec) const;
  void fillEntry(uint16_t i, const FuturesRecord& rec, bool update);
  void setMembership(uint16_t i);
  void redoAllMembership();
  void findUnderlyings();
  std::optional<uint16_t> searchUnderlying(uint8_t market, std::string_view id) const;
  void sortLists(std::vector<uint16_t>& a, std::vector<uint16_t>& b, std::vector<uint16_t>& options,
                 std::vector<uint16_t>& others);
  CodeListRow rowOf(uint16_t i) const;
  void maintainFutVarity();
  bool writeFutVarityFile() const;
  void linkFutVarities();
  void applyRecord(const FuturesRecord& rec, CodeList& codeList);

  bool m_exists = false;
  uint32_t m_dataTime = 0;
  uint32_t m_fixedSize = 0;
  uint32_t m_firstParamRun = 0;
  std::vector<CodeEntry> m_entries;
  std::vector<CodeEntryExt> m_exts;
  std::vector<QhQuoteRecord> m_quotes;
  std::vector<PzRecord> m_pzRecords;
  std::vector<VarietyMembers> m_members;
  std::vector<PzParam> m_pzParams;
  std::vector<MarketDescriptor> m_markets;
  std::vector<uint16_t> m_listB;  // the fixed-B part of FixPzSortArray, for the underlying search
  std::vector<uint16_t> m_fixPzSortArray;
  std::vector<uint16_t> m_extPzSortArray;
  std::vector<FutVarity> m_futVarities;
  std::filesystem::path m_futVarityFile;
};

}  // namespace qz
