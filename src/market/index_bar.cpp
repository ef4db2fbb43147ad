/*
 * Keeps the index-bar slots, each holding the contract configured at start and the one currently
 * shown, and formats a slot's pane text from the code tables. load fills the slots from the
 * InitCarePz and CarePz profile sections. resolve and followReplacedRecords keep each reference's
 * table index in step with rebuilt and replaced tables. paneText joins the name, prices and either
 * a ratio and volume or bid and ask with ';'.
 */
#include "market/index_bar.h"

#include <cstdlib>
#include <sstream>

#include "market/code_tables.h"
#include "market/number_text.h"
#include "platform/gbk_text.h"
#include "platform/profile_file.h"

namespace qz {

namespace {

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

// Returns 10 to the power d. paneText passes only 0..4.
int64_t pow10(int d) {
  int64_t p = 1;
  for (int i = 0; i < d; ++i) p *= 10;
  return p;
}

}  // namespace

// Reads "market code [index]", where the market is hex 1..FF and the code is at most 6 characters.
// An index hint in 0..kNoIndex−1 is kept; a missing or out-of-range hint leaves the index that
// CodeRef::of gives. Example: "1 600000 12" gives market 1, code 600000, index 12.
std::optional<CodeRef> IndexBar::parseSlotValue(const std::string& value) {
  std::istringstream in(value);
  std::string market, code;
  if (!(in >> market >> code)) return std::nullopt;
  char* end = nullptr;
  const unsigned long m = std::strtoul(market.c_str(), &end, 16);
  if (end == market.c_str() || m == 0 || m > 0xFF || code.size() > 6) return std::nullopt;
  long hint = -1;
  in >> hint;
  CodeRef ref = CodeRef::of(CodeKey::make(static_cast<uint8_t>(m), code));
  if (hint >= 0 && hint < kNoIndex) ref.index = static_cast<uint16_t>(hint);
  return ref;
}

// Slots fill in order from valid InitCarePz values only. CarePz replaces the current contracts
// only when it has exactly as many entries as InitCarePz, matched by position against the filled
// slots; an invalid value keeps the initial contract.
void IndexBar::load(const ProfileFile& cfg) {
  m_slots = {};
  const auto initial = cfg.entries("InitCarePz");
  size_t n = 0;
  for (const auto& [key, value] : initial) {
    if (n >= kSlots) break;
    if (auto ref = parseSlotValue(value)) {
      m_slots[n].used = true;
      m_slots[n].initial = m_slots[n].current = *ref;
      ++n;
    }
  }
  const auto care = cfg.entries("CarePz");
  if (care.size() != initial.size()) return;
  size_t i = 0;
  for (const auto& [key, value] : care) {
    if (i >= n) break;
    if (auto ref = parseSlotValue(value)) m_slots[i].current = *ref;
    ++i;
  }
}

void IndexBar::setCurrent(int i, const CodeRef& ref) {
  if (i < 0 || i >= kSlots) return;
  m_slots[static_cast<size_t>(i)].current = ref;
  m_slots[static_cast<size_t>(i)].used = true;
}

// Only references of the requested kind are looked up by key. A key not found gets kNoIndex.
void IndexBar::resolve(const CodeTables& tables, bool futures) {
  for (auto& s : m_slots) {
    if (!s.used) continue;
    for (CodeRef* ref : {&s.initial, &s.current}) {
      if (ref->key.isFutures() != futures) continue;
      const auto found = tables.search(ref->key);
      ref->index = found ? *found : kNoIndex;
    }
  }
}

void IndexBar::followReplacedRecords(const CodeTables& tables) {
  for (auto& s : m_slots) {
    if (!s.used) continue;
    for (CodeRef* ref : {&s.initial, &s.current}) {
      if (!ref->key.isFutures()) continue;
      CodeRef byKey = *ref;
      if (tables.resolve(byKey)) continue;  // still in the table, wherever it is now
      CodeRef byIndex = *ref;
      // Otherwise the reference takes the result of resolving with the second argument set, when
      // that succeeds. When both attempts fail the reference stays unchanged.
      if (tables.resolve(byIndex, true)) *ref = byIndex;
    }
  }
}

bool IndexBar::differsFromInitial(int i) const {
  const IndexBarSlot& s = slot(i);
  return s.used && !(s.current.key == s.initial.key);
}

std::string IndexBar::paneText(int i, const CodeTables& tables) const {
  if (i < 0 || i >= kSlots || !m_slots[static_cast<size_t>(i)].used) return {};
  CodeRef ref = m_slots[static_cast<size_t>(i)].current;
  const CodeEntry* e = tables.resolve(ref);
  if (!e) return {};
  const bool futures = ref.key.isFutures();
  const QuoteRecordView q = tables.quoteRecordOf(ref);
  const int64_t ref0 = tables.referencePrice(futures, ref.index);
  const int64_t last = q.word(QuoteWord::kLast);
  std::string text;
  int64_t divisor = 0;
  int decimals = 0;
  uint8_t marketFlags = 0;
  if (futures) {
    const CodeEntryExt* x = tables.futures().ext(ref.index);
    // Decimals outside 1..4 count as 0. Example: decimals 2 gives divisor 100, so a last word of
    // 12345 is shown at two decimal places.
    decimals = x->decimals >= 1 && x->decimals <= 4 ? x->decimals : 0;
    divisor = pow10(decimals);
    marketFlags = x->marketFlags;
    text = trimmed(fixedFieldUtf8(e->name, sizeof e->name));
    // An empty futures name falls back to the side text.
    if (text.empty()) text = trimmed(fixedFieldUtf8(x->text, sizeof x->text));
  } else {
    divisor = tables.securities().priceDivisor(ref.key.market);
    decimals = SecuritiesTable::priceDecimals(ref.key.market);
    text = trimmed(fixedFieldUtf8(e->name, sizeof e->name));
  }
  const auto add = [&](const std::string& v) { text += ";" + v; };
  add(numberText(last, ref0, divisor, decimals));
  add(numberText(last == 0 ? 0 : last - ref0, 0, divisor, decimals));
  const auto ratio = [&] {
    const int64_t r = last == 0 ? 0 : changeRatio(last, ref0);
    const std::string t = numberText(r, 0, 100, 2);
    // A zero ratio is shown without a percent sign.
    return r == 0 ? t : t + "%";
  };
  if (!futures) {
    add(ratio());
    // A market byte whose low four bits are zero counts as an index, which shows its amount in
    // place of its volume.
    const bool index = (ref.key.market & 0x0F) == 0;
    const int64_t volume = q.word(index ? QuoteWord::kAmount : QuoteWord::kVolume);
    add(numberText(volume, volume, 1, 0));
  } else if (marketFlags & MarketFlags::kBidAsk) {
    add(numberText(q.word(QuoteWord::kBid1), ref0, divisor, decimals));
    add(numberText(q.word(QuoteWord::kAsk1), ref0, divisor, decimals));
  } else {
    add(ratio());
    const int64_t volume = q.word(QuoteWord::kVolume);
    if (!(marketFlags & MarketFlags::kPriceOnly)) add(numberText(volume, volume, 1, 0));
  }
  return text;
}

}  // namespace qz
