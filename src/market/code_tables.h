#pragma once
// Both code tables, the keyboard-search list and the lookups every other part uses to turn a
// CodeRef or a key into an entry, its quote record and its reference price. Owned by the main
// frame's market data; replaced only by the start-up data.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "market/code_list.h"
#include "market/futures_table.h"
#include "market/quote_record.h"
#include "market/securities_table.h"

namespace qz {

class CodeTables {
 public:
  SecuritiesTable& securities() { return m_securities; }
  const SecuritiesTable& securities() const { return m_securities; }
  FuturesTable& futures() { return m_futures; }
  const FuturesTable& futures() const { return m_futures; }
  CodeList& codeList() { return m_codeList; }
  const CodeList& codeList() const { return m_codeList; }

  // Start-up data; each clears the current instrument.
  SecuritiesTable::Result ProcZqInitData(std::string_view packet);
  FuturesTable::Result ProcQhInitData(std::string_view packet);
  bool ProcQhRecordUpdate(std::string_view packet);

  // Resolve: the hinted index when its entry has the same key; with `indexAuthoritative` the
  // entry at the index (the reference takes its key); otherwise a search by key, whose index
  // (or kNoIndex) is stored in the reference. Null when nothing is found.
  const CodeEntry* resolve(CodeRef& ref, bool indexAuthoritative = false) const;
  // Find by key: the current instrument when it has the key, else a search.
  std::optional<uint16_t> findByKey(const CodeKey& key) const;
  // The table index of a key: securities by binary search in its category, futures by scan.
  std::optional<uint16_t> search(const CodeKey& key) const;

  // The last chosen instrument, which short-cuts findByKey.
  void setCurrent(const CodeRef& ref) { m_current = ref; }
  const std::optional<CodeRef>& current() const { return m_current; }

  // Quote record and reference price (previous close for securities and futures market bytes
  // 0x40 and above, previous settlement W26 for 0x30..0x3F); empty / nullopt when not found.
  QuoteRecordView quoteRecordOf(CodeRef& ref) const;
  std::optional<int32_t> referencePriceOf(CodeRef& ref) const;
  // The same for a resolved entry index.
  int32_t referencePrice(bool futures, uint16_t index) const;

 private:
  SecuritiesTable m_securities;
  FuturesTable m_futures;
  CodeList m_codeList;
  std::optional<CodeRef> m_current;
};

}  // namespace qz
