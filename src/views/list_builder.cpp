/*
 * Turns a board request into rows. A category filters the securities table by exchange and
 * category nibbles. A single instrument becomes one row. A menu item's kind letter goes to
 * ApplySelector, which filters the securities or futures tables, reads a block file, or expands
 * composed profile sections recursively through ApplySelector again. Every path appends to one
 * BoardList, so nested selectors concatenate in the order met. m_open holds the chain of composed
 * sections being expanded, to stop self-reference, and m_problems collects the messages; BuildRows
 * clears both first.
 */
#include "views/list_builder.h"

#include <algorithm>
#include <cstring>

#include "app/page_types.h"
#include "app/quote_menus.h"
#include "market/block_file.h"
#include "market/code_tables.h"
#include "market/contract_month.h"
#include "platform/diag_log.h"
#include "platform/gbk_text.h"
#include "platform/profile_file.h"

namespace qz {

namespace {

// Markets 'P' to 'S' form one group: fixedRun treats any of them as the same market.
bool isForeignGroup(uint8_t m) { return m >= 'P' && m <= 'S'; }

// The words of a parameter text, separated by blanks.
std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  size_t i = 0;
  // Only spaces and tabs separate words, and runs of them give no empty words: " 1A\t x" gives
  // "1A" and "x".
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    size_t j = i;
    while (j < text.size() && text[j] != ' ' && text[j] != '\t') ++j;
    if (j > i) out.emplace_back(text.substr(i, j - i));
    i = j;
  }
  return out;
}

// "%x": a hexadecimal market byte; nullopt when the word does not start with a hex digit.
std::optional<uint8_t> hexByte(const std::string& word) {
  unsigned value = 0;
  size_t n = 0;
  for (char c : word) {
    // Reads hex digits up to the first other character. "1a" gives 0x1A, "31x" gives 0x31, and
    // "100" gives nullopt because it passes one byte.
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) break;
    value = (value << 4) | static_cast<unsigned>(d);
    if (value > 0xFF) return std::nullopt;
    ++n;
  }
  if (n == 0) return std::nullopt;
  return static_cast<uint8_t>(value);
}

// "%d" and the leading digits of a code read as a number.
long long leadingNumber(std::string_view text, bool* any = nullptr) {
  long long n = 0;
  size_t i = 0;
  // A leading minus negates, and digits stop at the first non-digit. "123X" gives 123, "-45" gives
  // -45, and "AB" gives 0 with *any false.
  bool negative = !text.empty() && text[0] == '-';
  if (negative) ++i;
  size_t digits = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) n = n * 10 + (text[i] - '0');
  if (any) *any = digits > 0;
  return negative ? -n : n;
}

// Expects ft.entry(index) to be non-null; it is dereferenced directly.
CodeRef futuresRef(const FuturesTable& ft, uint16_t index) { return CodeRef::of(ft.entry(index)->key, index); }

}  // namespace

bool codeMatchesPattern(std::string_view code, std::string_view pattern) {
  // Only the pattern's length is compared, so "AB?" matches "ABC12", and an empty pattern matches
  // every code.
  if (pattern.size() > code.size()) return false;
  for (size_t i = 0; i < pattern.size(); ++i)
    if (pattern[i] != '?' && pattern[i] != code[i]) return false;
  return true;
}

BoardList BoardListBuilder::BuildRows(const PageRequest& request) {
  BoardList list;
  m_problems.clear();
  m_open.clear();
  // Without code tables every request gives an empty list, with problems already cleared.
  if (!m_sources.tables) return list;
  // The list kind sits in bits 8 to 11 of the parameter and is compared with the same bits of each
  // list constant.
  const uint32_t kind = request.parameter & 0x0F00;
  if (kind == (kListCategory & 0x0F00)) {
    category(request.target[0], list);
    list.selectors.push_back(WireInstrument::fromCodeKey(request.target[0], ""));
    return list;
  }
  if (kind == (kListSingleInstrument & 0x0F00)) {
    // The target bytes are read as a code key, and the request's code index is used as given.
    CodeRef ref = CodeRef::of(CodeKey::fromBytes(reinterpret_cast<const char*>(request.target)),
                              static_cast<uint16_t>(request.codeIndex));
    list.rows.push_back(ref);
    return list;
  }
  if (kind != (kListMenu & 0x0F00)) return list;
  uint32_t number = 0;
  // The block number comes from target bytes 1 to 4, byte 4 most significant: bytes 01 02 00 00
  // give 0x0201.
  for (int i = 4; i >= 1; --i) number = (number << 8) | request.target[i];
  const MenuItem* item = m_sources.itemOfBlock ? m_sources.itemOfBlock(number) : nullptr;
  if (!item) return list;
  list.block = static_cast<int>(item->block);
  // The title is the item text before its first tab, or the whole text when there is none.
  list.title = item->text.substr(0, item->text.find('\t'));
  switch (item->kind) {
    case 'Z':
    case 'X':
      // Block items add rows only, with no list-description item, and keep their stem so the board
      // can edit the block.
      block(item->parameter, list);
      list.editable = true;
      list.blockStem = item->parameter;
      break;
    default: ApplySelector(item->kind, item->parameter, true, list); break;
  }
  // Any item whose parameter begins with a hex digit sets list.market, block stems included: "1A
  // x" gives 0x1A.
  if (const auto w = words(item->parameter); !w.empty())
    if (const auto m = hexByte(w[0])) list.market = *m;
  return list;
}

void BoardListBuilder::composed(char kind, std::string_view section, BoardList& list) {
  // 'F' reads the block attributes, 'G' the menu config, and every other kind the block ids.
  const ProfileFile* file = kind == 'F' ? m_sources.blockAttributes : kind == 'G' ? m_sources.menuConfig : m_sources.blockIds;
  if (!file) return;
  // The kind prefix keeps the same section name in two files apart.
  const std::string name = std::string(1, kind) + ":" + std::string(section);
  if (std::find(m_open.begin(), m_open.end(), name) != m_open.end()) {
    // A list that contains itself would never end: stop here and say so.
    const std::string text = kListCycleError + std::string(section);
    diagLog().write(text);
    // A cycle met repeatedly is reported once.
    if (std::find(m_problems.begin(), m_problems.end(), text) == m_problems.end()) m_problems.push_back(text);
    return;
  }
  // Pushed before expanding and popped after, so only the current chain counts. A section listed
  // twice side by side expands twice; only one nested inside itself is stopped.
  m_open.push_back(name);
  for (const auto& [key, value] : file->entries(section)) {
    if (kind == 'H') {
      block(value, list);
      continue;
    }
    if (value.empty()) continue;
    // A value's first character is the selector letter and its parameter starts at the third
    // character: "d 60" gives 'd' and "60". Values of two characters or fewer give an empty
    // parameter.
    const std::string parameter = value.size() > 2 ? value.substr(2) : std::string();
    ApplySelector(value[0], parameter, true, list);
  }
  m_open.pop_back();
}

void BoardListBuilder::category(uint8_t c, BoardList& list) const {
  // The exchange is the market byte's high nibble. A category of 6 or more takes every entry of
  // that exchange.
  const auto takeCategory = [&](uint8_t exchange, uint8_t cat) {
    securities(list, [&](const CodeEntry& e) {
      if ((e.key.market >> 4) != exchange) return false;
      return cat >= 6 || (e.key.market & 0x0F) == cat;
    });
  };
  // A byte of 0x10 or more names its exchange: 0x12 is exchange 1, category 2. A smaller byte
  // takes that category from exchange 2, then exchange 1, so exchange 2's rows come first.
  if (c >= 0x10) {
    takeCategory(static_cast<uint8_t>(c >> 4), static_cast<uint8_t>(c & 0x0F));
  } else {
    takeCategory(2, c);
    takeCategory(1, c);
  }
}

void BoardListBuilder::securities(BoardList& list, const std::function<bool(const CodeEntry&)>& take) const {
  const SecuritiesTable& st = m_sources.tables->securities();
  // The table index must fit the 16-bit row index below kNoIndex.
  for (size_t i = 0; i < st.size() && i < kNoIndex; ++i) {
    const CodeEntry* e = st.entry(i);
    if (e && take(*e)) list.rows.push_back(CodeRef::of(e->key, static_cast<uint16_t>(i)));
  }
}

void BoardListBuilder::fixedRun(uint8_t market, bool foreignRun, const std::function<bool(uint16_t)>& take,
                                BoardList& list) const {
  const FuturesTable& ft = m_sources.tables->futures();
  for (uint16_t i : ft.fixPzSortArray()) {
    const CodeEntry* e = ft.entry(i);
    if (!e) continue;
    const uint8_t m = e->key.market;
    // A run holds either markets above '5' or those at or below it; entries of the other side are
    // skipped whatever the market.
    if ((m > '5') != foreignRun) continue;
    const bool same = m == market || (isForeignGroup(m) && isForeignGroup(market));
    if (same && take(i)) list.rows.push_back(futuresRef(ft, i));
  }
}

void BoardListBuilder::extendedOthers(uint8_t market, const std::function<bool(uint16_t)>& take, BoardList& list) const {
  const FuturesTable& ft = m_sources.tables->futures();
  for (uint16_t i : ft.extPzSortArray()) {
    const CodeEntry* e = ft.entry(i);
    const CodeEntryExt* x = ft.ext(i);
    // Option entries are left to the 'L' selector.
    if (!e || !x || (x->kind & KindFlags::kOption) != 0 || e->key.market != market) continue;
    if (take(i)) list.rows.push_back(futuresRef(ft, i));
  }
}

void BoardListBuilder::ApplySelector(char kind, std::string_view parameter, bool withSpec, BoardList& list) {
  if (!m_sources.tables) return;
  const FuturesTable& ft = m_sources.tables->futures();
  const std::vector<std::string> w = words(parameter);
  const std::string first = w.empty() ? std::string() : w[0];
  const std::string second = w.size() > 1 ? w[1] : std::string();
  const auto spec = [&](uint8_t byte, std::string_view text) {
    if (withSpec) list.selectors.push_back(WireInstrument::fromCodeKey(byte, text));
  };
  const int64_t now = m_sources.now;
  switch (kind) {
    case 'b': {
      const auto m = hexByte(first);
      if (!m) return;
      securities(list, [&](const CodeEntry& e) { return e.key.market == *m; });
      spec(*m, "");
      return;
    }
    case 'c': {
      // Both ends are included. Codes without leading digits never match, and a missing second
      // word makes the upper end 0.
      const long long from = leadingNumber(first), to = leadingNumber(second);
      securities(list, [&](const CodeEntry& e) {
        bool any = false;
        const long long n = leadingNumber(e.key.codeText(), &any);
        return any && n >= from && n <= to;
      });
      return;
    }
    case 'd':
      // An empty prefix matches every code.
      securities(list, [&](const CodeEntry& e) { return e.key.codeText().substr(0, first.size()) == first; });
      spec(0, first);
      return;
    case 'e': {
      const std::string gbk = utf8ToGbk(first);
      securities(list, [&](const CodeEntry& e) {
        // The name is compared as GBK bytes from its start; a prefix longer than the name field
        // matches nothing.
        return gbk.size() <= sizeof e.name && std::memcmp(e.name, gbk.data(), gbk.size()) == 0;
      });
      return;
    }
    case 'f': {
      // "60 1 1000" takes codes starting with "60" whose previous close is at least 1000; a second
      // word of 0 takes closes below the limit.
      const bool atLeast = leadingNumber(second) != 0;
      const long long limit = w.size() > 2 ? leadingNumber(w[2]) : 0;
      securities(list, [&](const CodeEntry& e) {
        if (e.key.codeText().substr(0, first.size()) != first) return false;
        const int32_t close = e.previousClose;
        return atLeast ? close >= limit : close < limit;
      });
      return;
    }
    case 'B':
    case 'P': {
      const auto m = hexByte(first);
      if (!m) return;
      const std::string pattern = second;
      const auto take = [&](uint16_t i) {
        const CodeEntry* e = ft.entry(i);
        if (!codeMatchesPattern(e->key.codeText(), pattern)) return false;
        // 'B' takes current contracts only. 'P' also takes every foreign contract matching the
        // pattern, current or not.
        return (kind == 'P' && e->key.market > '5') || isCurrentContract(ft, i, now);
      };
      fixedRun(*m, *m > '5', take, list);
      spec(*m, pattern);
      return;
    }
    case 'J': {
      const auto m = hexByte(first);
      if (!m) return;
      if (isForeignGroup(*m)) {
        // The run lets any P to S market through, so this narrows it to the exact market.
        fixedRun(*m, true, [&](uint16_t i) { return ft.entry(i)->key.market == *m; }, list);
      } else {
        fixedRun(*m, *m > '5', [&](uint16_t i) {
          // Domestic: current contracts, plus entries not flagged as variety members.
          return isCurrentContract(ft, i, now) || (ft.ext(i)->marketFlags & MarketFlags::kVarietyMember) == 0;
        }, list);
      }
      spec(*m, "");
      return;
    }
    case 'K': {
      const auto m = hexByte(first);
      if (m) extendedOthers(*m, [](uint16_t) { return true; }, list);
      return;
    }
    case 'M': {
      const auto m = hexByte(first);
      if (!m) return;
      // An empty text matches every non-option extended entry.
      extendedOthers(*m, [&](uint16_t i) { return ft.textOf(i).find(second) != std::string_view::npos; }, list);
      return;
    }
    case 'L': {
      const auto m = hexByte(first);
      if (m) options(*m, second, list);
      return;
    }
    case 'A':
    case 'D': mainContracts(first, kind == 'D', list); return;
    case 'Z':
    case 'X': block(parameter, list); return;
    case 'F':
    case 'G':
    case 'H': composed(kind, parameter, list); return;
    case 'N': nightVarieties(list); return;
    default: return;  // an unknown letter selects nothing
  }
}

void BoardListBuilder::mainContracts(std::string_view parameter, bool second, BoardList& list) const {
  const FuturesTable& ft = m_sources.tables->futures();
  const auto& pz = ft.pzRecords();
  // "?" takes every variety whose key starts below 0x40. Otherwise the first key byte must equal
  // the hex market.
  const bool all = parameter == "?";
  const auto m = all ? std::optional<uint8_t>() : hexByte(std::string(parameter));
  if (!all && !m) return;
  struct Best {
    int main = -1, second = -1;
    int32_t mainInterest = 0, secondInterest = 0;
  };
  std::vector<Best> best(pz.size());
  std::vector<bool> selected(pz.size());
  for (size_t v = 0; v < pz.size(); ++v) {
    const auto pm = static_cast<uint8_t>(pz[v].key[0]);
    selected[v] = all ? pm < 0x40 : pm == *m;
  }
  // Only the fixed range is scanned, and each index is kept below kNoIndex.
  for (uint32_t i = 0; i < ft.fixedRangeSize() && i < ft.size() && i < kNoIndex; ++i) {
    const CodeEntry* e = ft.entry(i);
    const CodeEntryExt* x = ft.ext(i);
    const QhQuoteRecord* q = ft.quote(i);
    const PzParam* p = ft.pzParamOf(i);
    if (!e || !x || !q || !p) continue;
    // Foreign markets, extended entries and varieties not allowed are never main contracts.
    if (e->key.market >= 0x40 || (x->kind & KindFlags::kExtended) != 0 || p->varietyAllowed() == 0) continue;
    const int32_t oi = q->w[QuoteWord::kOpenInterest];
    if (oi == 0) continue;
    // The contract's variety is the record whose four-byte key equals the first four bytes of the
    // code key.
    const auto it = std::find_if(pz.begin(), pz.end(), [&](const PzRecord& r) { return std::memcmp(r.key, &e->key, 4) == 0; });
    if (it == pz.end()) continue;
    const auto v = static_cast<size_t>(it - pz.begin());
    if (!selected[v]) continue;
    Best& b = best[v];
    // Interests 100, 300, 200 in turn give main 100; then main 300 with second 100; then second
    // 200. An interest equal to the main only competes for second.
    if (b.main < 0 || oi > b.mainInterest) {
      // A new largest: the previous largest becomes the second.
      b.second = b.main;
      b.secondInterest = b.mainInterest;
      b.main = static_cast<int>(i);
      b.mainInterest = oi;
    } else if (b.second < 0 || oi > b.secondInterest) {
      b.second = static_cast<int>(i);
      b.secondInterest = oi;
    }
  }
  // Rows follow the variety records' order, not the contracts' order.
  for (size_t v = 0; v < pz.size(); ++v) {
    if (!selected[v] || best[v].main < 0) continue;
    list.rows.push_back(futuresRef(ft, static_cast<uint16_t>(best[v].main)));
    // A variety with one contract of open interest shows it alone.
    if (second && best[v].second >= 0) list.rows.push_back(futuresRef(ft, static_cast<uint16_t>(best[v].second)));
  }
}

void BoardListBuilder::options(uint8_t market, std::string_view text, BoardList& list) const {
  const FuturesTable& ft = m_sources.tables->futures();
  const auto& run = ft.extPzSortArray();
  std::vector<uint16_t> found;
  std::vector<size_t> positions;
  for (size_t pos = 0; pos < run.size(); ++pos) {
    const uint16_t i = run[pos];
    const CodeEntry* e = ft.entry(i);
    const CodeEntryExt* x = ft.ext(i);
    if (!e || !x || (x->kind & KindFlags::kOption) == 0 || e->key.market != market) continue;
    if (ft.textOf(i).substr(0, text.size()) != text) continue;
    found.push_back(i);
    positions.push_back(pos);
  }
  if (found.empty()) return;
  // The underlying, when known, comes first.
  if (const auto underlying = ft.underlyingOf(found.front())) list.rows.push_back(futuresRef(ft, *underlying));
  const size_t n = found.size();
  // True when the matching options form one unbroken run in the extended sort order.
  const bool contiguous = positions.back() - positions.front() + 1 == n;
  const auto strike = [&](uint16_t i) {
    const PzParam* p = ft.pzParamOf(i);
    return p ? p->i32At(4) : 0;
  };
  // For example, six options with strikes 1, 2, 3, 1, 2, 3 meet the check, since found[3] has
  // found[0]'s strike, and show as 1 1 2 2 3 3. Otherwise all are listed in sort order.
  const bool pairs = m_sources.optionT && !text.empty() && text.back() >= '0' && text.back() <= '9' && contiguous &&
                     n % 2 == 0 && strike(found[n / 2]) == strike(found[0]);
  if (pairs) {
    // Calls beside puts: option i of the first half, then option i of the second.
    for (size_t k = 0; k < n / 2; ++k) {
      list.rows.push_back(futuresRef(ft, found[k]));
      list.rows.push_back(futuresRef(ft, found[n / 2 + k]));
    }
    list.optionPairs = true;
  } else {
    for (uint16_t i : found) list.rows.push_back(futuresRef(ft, i));
  }
}

void BoardListBuilder::block(std::string_view stem, BoardList& list) const {
  // An unknown stem adds nothing.
  const auto path = blockFilePath(m_sources.home, stem);
  if (!path) return;
  const auto entries = loadBlock(*path, *m_sources.tables, BlockUse::Display, m_sources.now);
  list.rows.insert(list.rows.end(), entries.begin(), entries.end());
}

void BoardListBuilder::nightVarieties(BoardList& list) const {
  const FuturesTable& ft = m_sources.tables->futures();
  for (const CodeKey& variety : m_sources.nightVarieties) {
    // The variety shows as its busiest current contract, marked as the further series kind.
    int best = -1;
    int32_t bestInterest = -1;
    for (size_t i = 0; i < ft.fixedRangeSize() && i < ft.size() && i < kNoIndex; ++i) {
      const CodeEntry* e = ft.entry(i);
      if (!e || std::memcmp(&e->key, &variety, 4) != 0) continue;
      // Only contracts with a contract month that are current compete.
      if (!contractMonthIndex(e->key, 2000) || !isCurrentContract(ft, static_cast<uint16_t>(i), m_sources.now)) continue;
      // A missing quote counts as 0. Since bestInterest starts at -1, a current contract with no
      // open interest can still be chosen.
      const int32_t oi = ft.quote(i) ? ft.quote(i)->w[QuoteWord::kOpenInterest] : 0;
      if (oi > bestInterest) {
        best = static_cast<int>(i);
        bestInterest = oi;
      }
    }
    if (best < 0) continue;
    CodeRef ref = futuresRef(ft, static_cast<uint16_t>(best));
    setBlockSelector(ref, BlockSelector::kFurtherSeries);
    list.rows.push_back(ref);
  }
}

}  // namespace qz
