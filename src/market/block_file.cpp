/*
 * Reads and writes user block files, whose entries are fixed-size `CodeRef` images. On load,
 * `parseBlockEntries` slices the bytes into entries. `resolveBlockEntries` then maps each entry
 * onto the current code tables and drops entries that are not found; for display it also expands
 * each variety entry into that variety's current contracts. On save, `blockFileBytes` drops the
 * expansion products, turns securities indices back into stable numbers and writes unstorable
 * selectors as 0. `saveBlock` then writes those bytes.
 */
#include "market/block_file.h"

#include <algorithm>
#include <cstring>

#include "market/code_tables.h"
#include "market/contract_month.h"
#include "platform/diag_log.h"
#include "platform/file_util.h"

namespace qz {

namespace {

// Equals `sizeof(CodeRef)`, so one `memcpy` of this size fills or dumps exactly one whole entry.
constexpr size_t kEntrySize = 10;
constexpr size_t kMaxVarietyContracts = 36;
constexpr int kBlockModule = 3300;

// Compares the market byte and the first three code characters only, so a contract key matches its
// variety entry whatever its month digits are.
bool samePrefix(const CodeKey& a, const CodeKey& b) { return std::memcmp(&a, &b, 4) == 0; }

// The current contracts of a variety entry's four-byte prefix, in table order, at most 36.
std::vector<uint16_t> varietyContracts(const FuturesTable& table, const CodeKey& key, int64_t now) {
  std::vector<uint16_t> found;
  // Stopping below `kNoIndex` keeps every index that is pushed distinct from the "no entry" value,
  // and the cap bounds the expansion at 36 contracts.
  for (size_t i = 0; i < table.size() && i < kNoIndex && found.size() < kMaxVarietyContracts; ++i) {
    const CodeEntry* e = table.entry(i);
    const CodeEntryExt* x = table.ext(i);
    if (!e || !x || !samePrefix(e->key, key)) continue;
    // Only plain contracts with a delivery month stand for the variety (not its series).
    if ((x->kind & (KindFlags::kOption | KindFlags::kCombination)) != 0) continue;
    // Only whether the code ends in a digit and a valid month matters here; the year passed in
    // does not affect that test.
    if (!contractMonthIndex(e->key, 2000)) continue;
    if (isCurrentContract(table, static_cast<uint16_t>(i), now)) found.push_back(static_cast<uint16_t>(i));
  }
  return found;
}

}  // namespace

// Accepts 0..24, 240 and 255; `kExpanded` (254) and everything else is rewritten to 0 on save.
bool isStorableSelector(uint8_t selector) {
  return selector <= BlockSelector::kLastSeries || selector == BlockSelector::kFurtherSeries ||
         selector == BlockSelector::kVariety;
}

std::vector<CodeRef> parseBlockEntries(std::string_view bytes) {
  // Integer division drops a partial tail: 25 bytes give 2 entries.
  std::vector<CodeRef> entries(bytes.size() / kEntrySize);
  for (size_t i = 0; i < entries.size(); ++i) std::memcpy(&entries[i], bytes.data() + i * kEntrySize, kEntrySize);
  return entries;
}

std::optional<std::filesystem::path> blockFilePath(const std::filesystem::path& home, std::string_view stem) {
  // Accepting only 1 to 9 digits means the stem can never contain a separator or "..".
  if (stem.empty() || stem.size() > 9 || !std::all_of(stem.begin(), stem.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  return home / "blk" / (std::string(stem) + ".blk");
}

std::vector<CodeRef> resolveBlockEntries(std::vector<CodeRef> entries, const CodeTables& tables, BlockUse use,
                                         int64_t now) {
  const SecuritiesTable& st = tables.securities();
  const FuturesTable& ft = tables.futures();
  const auto drop = [&entries](size_t n) { entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(n)); };
  // From the last entry to the first, so an expansion in place leaves the entries still to come
  // where they were.
  for (size_t n = entries.size(); n-- > 0;) {
    // Erasing or inserting at position `n` only shifts entries that were already handled.
    CodeRef& ref = entries[n];
    if (!ref.key.isFutures()) {
      // The stored stable number leads to the entry's index; the key decides.
      const int exchange = (ref.key.market & 0x10) != 0 ? 0 : 1;
      const uint16_t mapped = st.entryOfFinancial(exchange, ref.index);
      const bool inExchange = exchange == 0 ? mapped < st.count1x() : mapped >= st.count1x() && mapped < st.size();
      if (mapped != kNoIndex && inExchange) ref.index = mapped;
      // Securities always load as plain contracts, whatever selector byte the file held.
      setBlockSelector(ref, BlockSelector::kContract);
      if (!tables.resolve(ref)) drop(n);
      continue;
    }
    const uint8_t selector = blockSelector(ref);
    if (selector == BlockSelector::kContract) {
      if (!tables.resolve(ref)) drop(n);
      continue;
    }
    // When editing, variety entries stay unexpanded, so the user edits the variety entry itself.
    if (selector == BlockSelector::kVariety && use == BlockUse::Display) {
      const std::vector<uint16_t> contracts = varietyContracts(ft, ref.key, now);
      if (contracts.empty()) continue;  // nothing current: the entry stays as it is
      std::vector<CodeRef> expanded;
      for (size_t k = 0; k < contracts.size(); ++k) {
        CodeRef c = CodeRef::of(ft.entry(contracts[k])->key, contracts[k]);
        // The first contract keeps `kVariety`, so saving stores one entry whose four-byte prefix
        // expands again on the next load. For example, three current contracts are stored as one
        // entry, because the other two are `kExpanded` and skipped.
        setBlockSelector(c, k == 0 ? BlockSelector::kVariety : BlockSelector::kExpanded);
        expanded.push_back(c);
      }
      drop(n);
      // The contracts go in at the variety's place and keep table order.
      entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(n), expanded.begin(), expanded.end());
    }
    // Continuous series and the further kind stay as they are.
  }
  return entries;
}

std::vector<CodeRef> loadBlock(const std::filesystem::path& file, const CodeTables& tables, BlockUse use,
                               int64_t now) {
  const auto bytes = readWholeFile(file);
  if (!bytes) {
    // A failed read returns the same empty block as an empty file; only the log tells the two
    // apart.
    diagLog().diag(200, kBlockModule, 110, "Open file error!");
    return {};
  }
  return resolveBlockEntries(parseBlockEntries(*bytes), tables, use, now);
}

std::string blockFileBytes(const std::vector<CodeRef>& entries, const CodeTables& tables) {
  std::string bytes;
  for (const CodeRef& r : entries) {
    if (blockSelector(r) == BlockSelector::kExpanded) continue;
    CodeRef out = r;
    if (!out.key.isFutures()) {
      // `resolve` needs a mutable reference while `r` is const. An unresolved security is stored
      // with `kNoIndex`.
      CodeRef probe = r;
      const CodeEntry* e = tables.resolve(probe);
      out.index = e ? e->financialIndex : kNoIndex;
      setBlockSelector(out, BlockSelector::kContract);
    } else if (!isStorableSelector(blockSelector(out))) {
      setBlockSelector(out, BlockSelector::kContract);
    }
    // The packed in-memory bytes of the entry are exactly its file form.
    bytes.append(reinterpret_cast<const char*>(&out), kEntrySize);
  }
  return bytes;
}

bool saveBlock(const std::filesystem::path& file, const std::vector<CodeRef>& entries, const CodeTables& tables) {
  std::error_code ec;
  // A failure here is not checked separately; it shows up as the write failing.
  std::filesystem::create_directories(file.parent_path(), ec);
  if (!writeFileAtomic(file, blockFileBytes(entries, tables))) {
    diagLog().diag(200, kBlockModule, 100, "Open file error!");
    return false;
  }
  return true;
}

}  // namespace qz
