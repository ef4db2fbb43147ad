/*
 * Builds and keeps the futures code table from start-up and update packets. ProcQhInitData
 * compares the incoming records with the kept entries and then either leaves them (Unchanged),
 * patches only the differing ones through applyRecord (Changed), or rebuilds the whole table. A
 * rebuild fills each entry with fillEntry, groups it with groupOf and orders the groups with
 * sortLists into the two sort arrays that become code-list rows, then links options to their
 * underlyings. Member lists in m_members are indexed by position in the sorted m_pzRecords, so
 * they are redone whenever that order is replaced. maintainFutVarity runs after every packet.
 */
#include "market/futures_table.h"

#include <algorithm>
#include <cstring>

#include "platform/diag_log.h"
#include "platform/file_util.h"
#include "platform/gbk_text.h"
#include "quote/packets.h"

namespace qz {

namespace {

// Copies one record byte for byte. A record whose size differs from FuturesRecord is not copied,
// and the caller gets the record as FuturesRecord's own initialization leaves it.
FuturesRecord recordOf(const RecordRun& run, size_t i) {
  FuturesRecord rec;
  const std::string_view bytes = run.record(i);
  if (bytes.size() == sizeof rec) std::memcpy(static_cast<void*>(&rec), bytes.data(), sizeof rec);
  return rec;
}

// Reads run.count records of T straight from run.bytes into a vector of that length. With a count
// of zero the vector is empty and nothing is read.
template <class T>
std::vector<T> copyRun(const RecordRun& run) {
  std::vector<T> out(run.count);
  if (run.count) std::memcpy(static_cast<void*>(out.data()), run.bytes.data(), size_t{run.count} * sizeof(T));
  return out;
}

// Turns a fixed-width field into UTF-8 and drops its trailing spaces. Only a field holding a byte
// of 0x80 or above goes through GBK conversion.
std::string trimmedUtf8(const char* field, size_t width) {
  // Codes, letters and many names are plain ASCII: no conversion needed.
  const std::string_view raw = fixedField(field, width);
  const bool ascii = std::all_of(raw.begin(), raw.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  std::string s = ascii ? std::string(raw) : gbkToUtf8(raw);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Matches and orders on the first four bytes only. The PzRecord sort and the lower_bound in
// setMembership must use this same order for the binary search to hold.
int compare4(const char* a, const char* b) { return std::memcmp(a, b, 4); }

// The text of an extension for the extended order: 30 bytes when its last byte is set,
// otherwise up to the first NUL.
std::string_view sortText(const CodeEntryExt& x) {
  // A set last byte means the text fills all 30 bytes and has no terminator.
  if (x.text[29] != 0) return std::string_view(x.text, 30);
  return std::string_view(x.text, ::strnlen(x.text, 30));
}

}  // namespace

// Always drops the varieties held so far. A missing or unreadable file therefore leaves the list
// empty rather than keeping the previous one.
void FuturesTable::setFutVarityFile(std::filesystem::path path) {
  m_futVarityFile = std::move(path);
  m_futVarities.clear();
  const auto bytes = readWholeFile(m_futVarityFile);
  if (!bytes) return;
  if (bytes->size() % sizeof(FutVarity) != 0) {
    diagLog().error("FutVarityCli.dat ignored: its size is not a whole number of records");
    return;
  }
  m_futVarities.resize(bytes->size() / sizeof(FutVarity));
  if (!bytes->empty()) std::memcpy(static_cast<void*>(m_futVarities.data()), bytes->data(), bytes->size());
}

// m_pzParams holds two runs back to back: the first m_firstParamRun records serve fixed-range
// entries and the rest serve the extended range. Example: with m_firstParamRun 40, an extended
// entry with pzParamIndex 3 reads m_pzParams[43], while a fixed entry with 45 gets null.
const PzParam* FuturesTable::pzParamOf(size_t i) const {
  if (i >= m_exts.size()) return nullptr;
  size_t p = m_exts[i].pzParamIndex;
  if (i < m_fixedSize) {
    if (p >= m_firstParamRun) return nullptr;
  } else {
    p += m_firstParamRun;
  }
  return p < m_pzParams.size() ? &m_pzParams[p] : nullptr;
}

// The checks run in order. A market byte above '5' wins over any kind flag, and the futures flag
// wins over the extended flag, so a record carrying both flags is FixedB.
FuturesTable::Group FuturesTable::groupOf(const FuturesRecord& rec) const {
  if (rec.key.market > '5') return Group::FixedA;
  if (rec.kind & KindFlags::kFutures) return Group::FixedB;
  if (rec.kind & KindFlags::kExtended) return Group::Extended;
  return Group::None;
}

// Fixed groups split the record text into 16 bytes of side text and 8 bytes of name. The extended
// group keeps 24 bytes of text and uses the option link as its parameter index. Fields not written
// here keep what the caller left in them, which is why applyRecord clears the side record, quote
// and name first.
void FuturesTable::fillEntry(uint16_t i, const FuturesRecord& rec, bool update) {
  CodeEntry& e = m_entries[i];
  CodeEntryExt& x = m_exts[i];
  QhQuoteRecord& q = m_quotes[i];
  e.key = rec.key;
  x.recordByte7 = rec.byte7;
  x.marketFlags = rec.marketFlags;
  x.kind = rec.kind;
  x.decimals = rec.decimals;
  Group g = groupOf(rec);
  // A replaced record outside the fixed groups always takes the long form.
  if (update && g == Group::None) g = Group::Extended;
  if (g == Group::FixedA || g == Group::FixedB) {
    std::memcpy(x.text, rec.text, 16);
    std::memcpy(e.name, rec.text + 16, 8);
    q.w[QuoteWord::kOpenInterest] = rec.openInterest();
    if (g == Group::FixedB) x.pzParamIndex = rec.u16At22();
  } else if (g == Group::Extended) {
    std::memcpy(x.text, rec.text, 24);
    x.pzParamIndex = rec.optionLink();
    // A combination whose text byte 23 is set carries 1 to 6 bytes of leg text after the 24 text
    // bytes and starts with zero open interest. Leg text that is empty or longer than 6 bytes is
    // not copied.
    if ((rec.kind & KindFlags::kCombination) && rec.text[23] != 0) {
      q.w[QuoteWord::kOpenInterest] = 0;
      const std::string_view legs = rec.legText();
      if (!legs.empty() && legs.size() <= 6) std::memcpy(x.text + 24, legs.data(), legs.size());
    } else {
      q.w[QuoteWord::kOpenInterest] = rec.openInterest();
    }
  }
  e.volumeUnit = 1;
  e.previousClose = rec.referenceValue;
  e.financialIndex = i;
  std::memcpy(e.abbreviation, rec.value45, 4);
  e.volumeRatioBase = 0;
  // Membership reads the kind and market flags set above, so it must come last.
  setMembership(i);
}

// Finds the PzRecord whose four key bytes equal the entry's by binary search in the sorted
// m_pzRecords, then adds the entry to that variety's member list. An entry that is not a variety
// member, or has no matching record, ends with kNoIndex. Options return before any change because
// their varietyIndex holds the underlying's entry index.
void FuturesTable::setMembership(uint16_t i) {
  CodeEntryExt& x = m_exts[i];
  if (x.kind & KindFlags::kOption) return;  // options link their underlying instead
  x.varietyIndex = kNoIndex;
  if (!(x.marketFlags & MarketFlags::kVarietyMember)) return;
  const char* key = reinterpret_cast<const char*>(&m_entries[i].key);
  const auto it = std::lower_bound(m_pzRecords.begin(), m_pzRecords.end(), key,
                                   [](const PzRecord& p, const char* k) { return compare4(p.key, k) < 0; });
  if (it == m_pzRecords.end() || compare4(it->key, key) != 0) return;
  const size_t v = static_cast<size_t>(it - m_pzRecords.begin());
  x.varietyIndex = static_cast<uint16_t>(v);
  VarietyMembers& m = m_members[v];
  // A repeated update of the same contract must not list it twice.
  for (int k = 0; k < m.count && k < VarietyMembers::kCapacity; ++k)
    if (m.members[k] == i) return;
  // When the list is full, the newest entry overwrites the last slot and the first kCapacity−1
  // members stay.
  if (m.count < VarietyMembers::kCapacity) m.members[m.count++] = i;
  else m.members[VarietyMembers::kCapacity - 1] = i;
}

// m_members must be sized to m_pzRecords before setMembership indexes it. Every entry is relinked
// because variety positions may have moved.
void FuturesTable::redoAllMembership() {
  m_members.assign(m_pzRecords.size(), VarietyMembers{});
  for (size_t i = 0; i < m_entries.size(); ++i) setMembership(static_cast<uint16_t>(i));
}

FuturesTable::Result FuturesTable::ProcQhInitData(std::string_view packet, CodeList& codeList) {
  const auto layout = parseQhInitLayout(packet);
  if (!layout) {
    diagLog().error("futures start-up data rejected: its counts do not fit the packet");
    return Result::Rejected;
  }
  const RecordRun& records = layout->futuresRecords;
  const uint32_t n = records.count;
  Result result = Result::Rebuilt;
  // The kept entries are compared only when a table exists with the same count. Any change in
  // count always rebuilds.
  if (m_exists && n == m_entries.size()) {
    result = Result::Unchanged;
    for (uint32_t i = 0; i < n && result == Result::Unchanged; ++i) {
      const FuturesRecord rec = recordOf(records, i);
      if (!(rec.key == m_entries[i].key) || rec.referenceValue != m_entries[i].previousClose) result = Result::Changed;
    }
  }

  // An empty variety run keeps the previous varieties and member lists.
  if (layout->pzRecords.count != 0) {
    m_pzRecords = copyRun<PzRecord>(layout->pzRecords);
    std::stable_sort(m_pzRecords.begin(), m_pzRecords.end(),
                     [](const PzRecord& a, const PzRecord& b) { return compare4(a.key, b.key) < 0; });
    // The member lists follow the new variety order at once, also for kept entries.
    if (result != Result::Rebuilt) redoAllMembership();
  }
  m_markets = copyRun<MarketDescriptor>(layout->marketDescriptors);
  m_dataTime = layout->dataTime;

  if (result == Result::Changed) {
    for (uint32_t i = 0; i < n; ++i) {
      const FuturesRecord rec = recordOf(records, i);
      // Matching records are skipped, so their quote records stay intact.
      if (rec.key == m_entries[i].key && rec.referenceValue == m_entries[i].previousClose) continue;
      FuturesRecord placed = rec;
      // applyRecord takes the table index from the record, so the record is stamped with its
      // position in the packet.
      placed.index = static_cast<uint16_t>(i);
      applyRecord(placed, codeList);
    }
  }
  // Unchanged and Changed end here. The sort arrays stay as they are, and only replaced rows
  // change in the code list.
  if (result != Result::Rebuilt) {
    maintainFutVarity();
    codeList.refresh();
    return result;
  }

  // Rebuild. The product block counts only when its two ranges make up the table.
  const bool params = layout->pzParamCount > 0 && uint32_t{layout->fixedRangeSize} + layout->extendedRangeSize == n;
  // Without a usable product block the whole table counts as the fixed range. m_pzParams is then
  // empty, so pzParamOf returns null for every entry.
  m_fixedSize = params ? layout->fixedRangeSize : n;
  m_pzParams = params ? copyRun<PzParam>(layout->pzParams) : std::vector<PzParam>{};
  // The first run is clamped to the number of parameters actually copied.
  m_firstParamRun = params ? std::min<uint32_t>(layout->firstRunSize, static_cast<uint32_t>(m_pzParams.size())) : 0;
  // Every futures row goes first. Row values are kCodeListFutures plus the table index, so this
  // span covers any 16-bit index.
  codeList.removeRows(kCodeListFutures, kCodeListFutures + 0xFFFF);
  m_entries.assign(n, CodeEntry{});
  m_exts.assign(n, CodeEntryExt{});
  m_quotes.assign(n, QhQuoteRecord{});
  m_members.assign(m_pzRecords.size(), VarietyMembers{});

  std::vector<uint16_t> listA, listB, options, others;
  for (uint32_t i = 0; i < n; ++i) {
    const FuturesRecord rec = recordOf(records, i);
    const auto idx = static_cast<uint16_t>(i);
    switch (groupOf(rec)) {
      case Group::FixedA: listA.push_back(idx); break;
      case Group::FixedB: listB.push_back(idx); break;
      // Extended records are split so that options come before the other extended instruments in
      // the extended sort array.
      case Group::Extended: ((rec.kind & KindFlags::kOption) ? options : others).push_back(idx); break;
      // A record of no group is still filled below but gets no code-list row.
      case Group::None: break;
    }
    fillEntry(idx, rec, false);
  }
  // Must run after every entry is filled, because the comparisons read the entries' keys, texts
  // and parameters.
  sortLists(listA, listB, options, others);

  codeList.reserve(codeList.size() + m_fixPzSortArray.size() + m_extPzSortArray.size());
  for (uint16_t i : m_fixPzSortArray) {
    // An index outside the table is reported and skipped. The extended loop also rejects indices
    // inside the fixed range.
    if (i >= n) {
      codeList.reportProblem(kFixSortArrayError);
      continue;
    }
    codeList.addRow(rowOf(i));
  }
  for (uint16_t i : m_extPzSortArray) {
    if (i < m_fixedSize || i >= n) {
      codeList.reportProblem(kExtSortArrayError);
      continue;
    }
    codeList.addRow(rowOf(i));
  }
  m_exists = true;
  // Reads m_listB, which sortLists has just set, so this step must follow sorting.
  findUnderlyings();
  maintainFutVarity();
  codeList.refresh();
  return Result::Rebuilt;
}

// Group A orders by full key, except that two keys whose market lies in 'P'..'S' compare by their
// first four code bytes alone. Group B orders by key, except that two entries of market '5' or
// below sharing their first four key bytes order by varietyAllowed, with a null parameter counting
// as 0. Both extended lists order by record byte 7 read as signed, then by sort text. The fixed
// array is A then B; the extended array is options then others.
void FuturesTable::sortLists(std::vector<uint16_t>& a, std::vector<uint16_t>& b, std::vector<uint16_t>& options,
                             std::vector<uint16_t>& others) {
  const auto keyCmp = [this](uint16_t x, uint16_t y) { return m_entries[x].key < m_entries[y].key; };
  std::stable_sort(a.begin(), a.end(), [&](uint16_t x, uint16_t y) {
    const CodeKey kx = m_entries[x].key, ky = m_entries[y].key;
    const bool px = kx.market >= 'P' && kx.market <= 'S', py = ky.market >= 'P' && ky.market <= 'S';
    if (px && py) return std::memcmp(kx.code, ky.code, 4) < 0;
    return kx < ky;
  });
  std::stable_sort(b.begin(), b.end(), [&](uint16_t x, uint16_t y) {
    const CodeKey kx = m_entries[x].key, ky = m_entries[y].key;
    if (kx.market <= '5' && std::memcmp(&kx, &ky, 4) == 0) {
      const PzParam* ppx = pzParamOf(x);
      const PzParam* ppy = pzParamOf(y);
      return (ppx ? ppx->varietyAllowed() : 0) < (ppy ? ppy->varietyAllowed() : 0);
    }
    return keyCmp(x, y);
  });
  const auto extCmp = [this](uint16_t x, uint16_t y) {
    const CodeEntryExt &ex = m_exts[x], &ey = m_exts[y];
    const auto bx = static_cast<int8_t>(ex.recordByte7), by = static_cast<int8_t>(ey.recordByte7);
    if (bx != by) return bx < by;
    return sortText(ex) < sortText(ey);  // bytewise; a proper prefix sorts first
  };
  std::stable_sort(options.begin(), options.end(), extCmp);
  std::stable_sort(others.begin(), others.end(), extCmp);
  // A sorted copy of group B, binary-searched by searchUnderlying on the first four key bytes.
  m_listB = b;
  m_fixPzSortArray = std::move(a);
  m_fixPzSortArray.insert(m_fixPzSortArray.end(), b.begin(), b.end());
  m_extPzSortArray = std::move(options);
  m_extPzSortArray.insert(m_extPzSortArray.end(), others.begin(), others.end());
}

// Fixed-range rows show the name and abbreviation fields. Extended rows show a kind word as the
// name, checked in the order option, combination, EFP, futures, and show the side text as the
// abbreviation.
CodeListRow FuturesTable::rowOf(uint16_t i) const {
  const CodeEntry& e = m_entries[i];
  const CodeEntryExt& x = m_exts[i];
  CodeListRow row;
  row.code = std::string(e.key.codeText());
  row.value = kCodeListFutures + i;
  if (i < m_fixedSize) {
    row.name = trimmedUtf8(e.name, sizeof e.name);
    row.abbreviation = trimmedUtf8(e.abbreviation, sizeof e.abbreviation);
  } else {
    row.name = (x.kind & KindFlags::kOption)        ? "期权"
               : (x.kind & KindFlags::kCombination) ? "组合"
               : (x.kind & KindFlags::kEfp)         ? "EFP"
                                                    : "期货";
    row.abbreviation = trimmedUtf8(x.text, sizeof x.text);
  }
  return row;
}

std::string_view FuturesTable::textOf(size_t i) const {
  if (i >= m_exts.size()) return {};
  return std::string_view(m_exts[i].text, ::strnlen(m_exts[i].text, sizeof m_exts[i].text));
}

// The leading non-digit characters form the product; one or two are accepted, and the id needs at
// least three characters. The prefix is the product padded with '0' to three characters unless
// kFixed lists one for that market and product. Example: market '1' with "y2409" gives "y00409";
// market '0' with "cu2409" gives "117409".
std::optional<CodeKey> FuturesTable::internalCodeOf(uint8_t market, std::string_view id) {
  size_t letters = 0;
  while (letters < id.size() && !isDigit(id[letters])) ++letters;
  if (letters == 0 || letters > 2 || id.size() < 3) return std::nullopt;
  const std::string_view product = id.substr(0, letters);
  struct Fixed {
    uint8_t market;
    const char* product;
    const char* prefix;
  };
  static constexpr Fixed kFixed[] = {{'0', "cu", "117"}, {'0', "ru", "217"}, {'0', "al", "317"},
                                     {'0', "fu", "517"}, {'0', "zn", "ZN0"}, {'1', "a", "322"},
                                     {'1', "m", "282"},  {'2', "CF", "771"}};
  char prefix[3] = {'0', '0', '0'};
  std::memcpy(prefix, product.data(), letters);
  for (const Fixed& f : kFixed) {
    if (f.market == market && product == f.product) std::memcpy(prefix, f.prefix, 3);
  }
  CodeKey key;
  key.market = market;
  std::memcpy(key.code, prefix, 3);
  std::memcpy(key.code + 3, id.data() + id.size() - 3, 3);
  return key;
}

// Finds the first entry of m_listB whose four key bytes match and takes it if its text begins with
// the id. Otherwise it looks up to 36 entries after that position, then up to 36 before it, for an
// exact key match.
std::optional<uint16_t> FuturesTable::searchUnderlying(uint8_t market, std::string_view id) const {
  const auto key = internalCodeOf(market, id);
  if (!key) return std::nullopt;
  const char* k = reinterpret_cast<const char*>(&*key);
  const auto it = std::lower_bound(m_listB.begin(), m_listB.end(), k, [&](uint16_t i, const char* probe) {
    return std::memcmp(&m_entries[i].key, probe, 4) < 0;
  });
  if (it == m_listB.end() || std::memcmp(&m_entries[*it].key, k, 4) != 0) return std::nullopt;
  const size_t pos = static_cast<size_t>(it - m_listB.begin());
  if (textOf(*it).starts_with(id)) return *it;
  for (size_t d = 1; d <= 36 && pos + d < m_listB.size(); ++d)
    if (m_entries[m_listB[pos + d]].key == *key) return m_listB[pos + d];
  for (size_t d = 1; d <= 36 && d <= pos; ++d)
    if (m_entries[m_listB[pos - d]].key == *key) return m_listB[pos - d];
  return std::nullopt;
}

// For each option in the extended range, the id is its text up to the first non-digit among
// characters 5..7, or up to the end of the text. Example: "m2409-C-3000" has '-' at character 5
// and gives "m2409". A previous match with the same market and a text starting with the id is
// reused instead of searching again.
void FuturesTable::findUnderlyings() {
  std::optional<uint16_t> previous;
  for (size_t i = m_fixedSize; i < m_entries.size(); ++i) {
    CodeEntryExt& x = m_exts[i];
    if (!(x.kind & KindFlags::kOption)) continue;
    // Cleared first, so an option whose underlying is not found keeps kNoIndex.
    x.varietyIndex = kNoIndex;
    const std::string_view text = textOf(i);
    size_t len = 0;
    for (size_t c = 5; c <= 7; ++c) {
      if (c >= text.size() || !isDigit(text[c])) {
        len = c;
        break;
      }
    }
    if (len == 0) continue;  // characters 5..7 are all digits: no underlying
    const std::string_view id = text.substr(0, std::min(len, text.size()));
    const uint8_t market = m_entries[i].key.market;
    std::optional<uint16_t> found;
    if (previous && m_entries[*previous].key.market == market && textOf(*previous).starts_with(id)) found = previous;
    else found = searchUnderlying(market, id);
    if (found) {
      x.varietyIndex = *found;
      previous = found;
    }
  }
}

// Only options answer. A stored index not below the table size, including kNoIndex, gives nullopt.
std::optional<uint16_t> FuturesTable::underlyingOf(size_t optionIndex) const {
  const CodeEntryExt* x = ext(optionIndex);
  if (!x || !(x->kind & KindFlags::kOption) || x->varietyIndex >= m_entries.size()) return std::nullopt;
  return x->varietyIndex;
}

std::optional<uint16_t> FuturesTable::search(const CodeKey& key) const {
  for (size_t i = 0; i < m_entries.size(); ++i)
    if (m_entries[i].key == key) return static_cast<uint16_t>(i);
  return std::nullopt;
}

// Scans in table order, so the first of several entries with equal text wins. An empty id, or one
// longer than 30 characters, gives nullopt at once.
std::optional<CodeRef> FuturesTable::findByExchangeId(std::string_view id) const {
  const bool tas = id.size() == 9 && id.ends_with("TAS");
  const std::string_view want = tas ? id.substr(0, 6) : id;
  if (want.empty() || want.size() > 30) return std::nullopt;
  for (size_t i = 0; i < m_exts.size(); ++i) {
    if (textOf(i) == want) return CodeRef::of(m_entries[i].key, static_cast<uint16_t>(i));
  }
  return std::nullopt;
}

// Replaces one entry in place. It drops the entry from its old variety's member list, clears its
// quote record, side record and name, and refills it as an update, so a record of no group takes
// the extended form. It then relinks an option's underlying and replaces the code-list row. The
// sort arrays are not reordered.
void FuturesTable::applyRecord(const FuturesRecord& rec, CodeList& codeList) {
  const uint16_t i = rec.index;
  if (i >= m_entries.size()) {
    diagLog().error("futures record update: index " + std::to_string(i) + " outside the table of " +
                    std::to_string(m_entries.size()) + " entries, record skipped");
    return;
  }
  // A contract that leaves its variety leaves its member list too.
  const CodeEntryExt& old = m_exts[i];
  if (!(old.kind & KindFlags::kOption) && old.varietyIndex < m_members.size()) {
    VarietyMembers& m = m_members[old.varietyIndex];
    const int count = std::min<int>(m.count, VarietyMembers::kCapacity);
    int kept = 0;
    for (int k = 0; k < count; ++k)
      if (m.members[k] != i) m.members[kept++] = m.members[k];
    m.count = static_cast<uint8_t>(kept);
  }
  m_quotes[i] = QhQuoteRecord{};
  m_exts[i] = CodeEntryExt{};
  std::memset(m_entries[i].name, 0, sizeof m_entries[i].name);
  fillEntry(i, rec, true);
  if (m_exts[i].kind & KindFlags::kOption) {
    // Its underlying is looked up the way the start-up data does it.
    const std::string_view text = textOf(i);
    // Uses the same id rule as findUnderlyings, without reusing a previous match.
    for (size_t c = 5; c <= 7; ++c) {
      if (c >= text.size() || !isDigit(text[c])) {
        if (auto u = searchUnderlying(m_entries[i].key.market, text.substr(0, std::min(c, text.size()))))
          m_exts[i].varietyIndex = *u;
        break;
      }
    }
  }
  codeList.replaceRow(rowOf(i));
}

bool FuturesTable::ProcQhRecordUpdate(std::string_view packet, CodeList& codeList) {
  const auto update = parseQhRecordUpdate(packet);
  if (!update) {
    diagLog().error("futures record update rejected: its count does not fit the packet");
    return false;
  }
  // Records apply in packet order, so a later record for the same index wins.
  for (uint32_t k = 0; k < update->futuresRecords.count; ++k) applyRecord(recordOf(update->futuresRecords, k), codeList);
  m_dataTime = update->dataTime;
  codeList.refresh();
  maintainFutVarity();
  return true;
}

// With no file path the change stays in memory only.
bool FuturesTable::replaceFutVarity(size_t index, const FutVarity& record) {
  if (index >= m_futVarities.size()) return false;
  const FutVarity before = m_futVarities[index];
  m_futVarities[index] = record;
  if (m_futVarityFile.empty()) return true;
  if (writeFutVarityFile()) return true;
  m_futVarities[index] = before;
  return false;
}

// Writes the whole list as raw records, the layout that setFutVarityFile reads back.
bool FuturesTable::writeFutVarityFile() const {
  const std::string_view bytes(reinterpret_cast<const char*>(m_futVarities.data()), m_futVarities.size() * sizeof(FutVarity));
  if (writeFileAtomic(m_futVarityFile, bytes)) return true;
  diagLog().error("cannot write FutVarityCli.dat");
  return false;
}

// Each variety member is linked to the first client variety whose four key bytes equal the first
// four of its key, or to kNoIndex. Entries that are not members keep their previous link, and
// positions from kNoIndex upward are never linked.
void FuturesTable::linkFutVarities() {
  for (size_t i = 0; i < m_exts.size(); ++i) {
    CodeEntryExt& x = m_exts[i];
    if (!(x.marketFlags & MarketFlags::kVarietyMember)) continue;
    x.futVarityIndex = kNoIndex;
    for (size_t v = 0; v < m_futVarities.size() && v < kNoIndex; ++v) {
      if (std::memcmp(m_futVarities[v].key, &m_entries[i].key, 4) == 0) {
        x.futVarityIndex = static_cast<uint16_t>(v);
        break;
      }
    }
  }
}

// Adds a client variety for each variety member of market '5' or below that lacks the extended
// flag, whose parameters allow varieties and whose four key bytes are not yet listed. Links are
// redone and the file is rewritten only when something was inserted; a failed write is only
// logged.
void FuturesTable::maintainFutVarity() {
  linkFutVarities();
  bool inserted = false;
  for (size_t i = 0; i < m_exts.size(); ++i) {
    const CodeEntryExt& x = m_exts[i];
    const CodeKey key = m_entries[i].key;
    if (!(x.marketFlags & MarketFlags::kVarietyMember) || (x.kind & KindFlags::kExtended) || key.market > '5') continue;
    const PzParam* param = pzParamOf(i);
    if (!param || param->varietyAllowed() == 0) continue;
    // Entries of a variety created earlier in this pass find it here.
    const bool known = std::any_of(m_futVarities.begin(), m_futVarities.end(),
                                   [&](const FutVarity& f) { return std::memcmp(f.key, &key, 4) == 0; });
    if (known) continue;
    FutVarity f;
    std::memcpy(f.key, &key, 4);
    f.letter1 = x.text[0];
    // A digit in the second text byte means a one-letter product, so letter2 is 0.
    f.letter2 = isDigit(x.text[1]) ? 0 : x.text[1];
    f.priceStep = param->priceStep();
    f.value8 = param->value8();
    f.defaultLots = 1;
    // The new record goes after the last record of the same market (key byte 0), or at the end
    // when the market has none, so records of one market stay together.
    size_t at = m_futVarities.size();
    for (size_t v = m_futVarities.size(); v-- > 0;) {
      if (static_cast<uint8_t>(m_futVarities[v].key[0]) == key.market) {
        at = v + 1;
        break;
      }
    }
    m_futVarities.insert(m_futVarities.begin() + static_cast<std::ptrdiff_t>(at), f);
    inserted = true;
  }
  if (!inserted) return;
  linkFutVarities();
  if (m_futVarityFile.empty()) return;
  writeFutVarityFile();
}

}  // namespace qz
