/*
 * Routes start-up and update packets to the securities or futures table and answers lookups across
 * both. Each accepted packet clears `m_current`, because the cached index may no longer name the
 * same entry. `resolve` tries the `CodeRef`'s hinted index first and falls back to a key search,
 * writing the found index back into the caller's reference. `quoteRecordOf` and `referencePriceOf`
 * build on `resolve`.
 */
#include "market/code_tables.h"

namespace qz {

SecuritiesTable::Result CodeTables::ProcZqInitData(std::string_view packet) {
  const auto result = m_securities.ProcZqInitData(packet, m_codeList);
  if (result != SecuritiesTable::Result::Rejected) {
    m_current.reset();
    // The list is refreshed here, after the securities rows have been added.
    m_codeList.refresh();
  }
  return result;
}

FuturesTable::Result CodeTables::ProcQhInitData(std::string_view packet) {
  const auto result = m_futures.ProcQhInitData(packet, m_codeList);
  if (result != FuturesTable::Result::Rejected) m_current.reset();
  return result;
}

bool CodeTables::ProcQhRecordUpdate(std::string_view packet) {
  const bool ok = m_futures.ProcQhRecordUpdate(packet, m_codeList);
  if (ok) m_current.reset();
  return ok;
}

std::optional<uint16_t> CodeTables::search(const CodeKey& key) const {
  // Market bytes from 0x30 up are looked up in the futures table.
  return key.isFutures() ? m_futures.search(key) : m_securities.search(key);
}

std::optional<uint16_t> CodeTables::findByKey(const CodeKey& key) const {
  // Even on a cache hit the key is checked again at that index, so a stale `m_current` falls back
  // to a search.
  if (m_current && m_current->key == key) {
    const uint16_t i = m_current->index;
    const CodeEntry* e = key.isFutures() ? m_futures.entry(i) : m_securities.entry(i);
    if (e && e->key == key) return i;
  }
  return search(key);
}

const CodeEntry* CodeTables::resolve(CodeRef& ref, bool indexAuthoritative) const {
  const bool futures = ref.key.isFutures();
  const auto entryAt = [&](size_t i) { return futures ? m_futures.entry(i) : m_securities.entry(i); };
  if (const CodeEntry* e = entryAt(ref.index)) {
    if (e->key == ref.key) return e;
    // With an authoritative index, a key mismatch renames the reference rather than triggering a
    // search.
    if (indexAuthoritative) {
      ref.key = e->key;
      return e;
    }
  }
  const auto found = search(ref.key);
  // A failed search stores `kNoIndex`, so the stale hint is not tried again.
  ref.index = found ? *found : kNoIndex;
  return found ? entryAt(*found) : nullptr;
}

QuoteRecordView CodeTables::quoteRecordOf(CodeRef& ref) const {
  if (!resolve(ref)) return {};
  if (ref.key.isFutures()) return QuoteRecordView(m_futures.quote(ref.index));
  return QuoteRecordView(m_securities.quote(ref.index));
}

int32_t CodeTables::referencePrice(bool futures, uint16_t index) const {
  if (!futures) {
    const CodeEntry* e = m_securities.entry(index);
    return e ? e->previousClose : 0;
  }
  const CodeEntry* e = m_futures.entry(index);
  if (!e) return 0;
  // Market bytes 0x30..0x3F use previous settlement from the quote record; other futures use the
  // entry's `previousClose`.
  if (e->key.market >= 0x30 && e->key.market <= 0x3F) return m_futures.quote(index)->w[QuoteWord::kPreviousSettlement];
  return e->previousClose;
}

std::optional<int32_t> CodeTables::referencePriceOf(CodeRef& ref) const {
  if (!resolve(ref)) return std::nullopt;
  return referencePrice(ref.key.isFutures(), ref.index);
}

}  // namespace qz
