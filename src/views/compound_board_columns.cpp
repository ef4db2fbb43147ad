/*
 * Keeps a board's compound-field columns in step with the association file and works out their
 * cells. setRows maps each row's instrument key to an association, lays out one column per field
 * number of the associations in use, and drops instrument and leg state that no longer applies.
 * requestBars asks day bars for the shown rows and, once each, for their relative contracts;
 * onAnswer hands a bar answer to the first series that claims it. value recomputes a row's cells
 * only when a quote generation, bar version or file revision differs from what they were computed
 * from, and reason reads the explanation stored beside each " －" cell.
 */
#include "views/compound_board_columns.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include "chart/continuous_series.h"
#include "chart/kline_history.h"
#include "chart/period_aggregation.h"
#include "former/compound_field_calculator.h"
#include "former/former_leg_alignment.h"
#include "market/code_tables.h"
#include "platform/gbk_text.h"

namespace qz {

namespace {

// Lies outside the 16-bit range, so the first real generation compared against it always differs
// and marks the cells dirty; a missing quote record also reports kNever, which then counts as
// unchanged.
constexpr uint32_t kNever = 0x10000;  // no 16-bit generation
// Used when the calculator gives a negative decimals value other than -2.
constexpr int kAutomaticDecimals = 2;
// Minimum width; a longer header widens it to its GBK byte count plus 2 (a 12-byte name gives 14,
// a 6-byte one 10).
constexpr int kColumnWidth = 10;

// The key's object bytes (sizeof CodeKey) become the map key, so two keys match only when every
// byte matches.
std::string keyOf(const CodeKey& key) { return std::string(reinterpret_cast<const char*>(&key), sizeof key); }

CodeKey slotKey(const FmFldSlot& slot) {
  CodeKey key{};
  std::memcpy(&key, slot.key, sizeof key);
  return key;
}

// A relative contract is one series: "全部合约" means nothing there and gives the contract itself.
int legSelector(const FmFldSlot& slot) {
  const uint8_t s = slot.shownSelector();
  return s == kCompoundAllContracts ? 0 : s;
}

// The divisor is clamped into 1..65535: an unknown instrument's divisor 0 becomes 1 and 100000
// becomes 65535. A null history gives bars carrying only the divisor.
FormerBars formerBarsOf(const KLineHistory* history, const PriceScale& scale) {
  FormerBars bars;
  bars.priceDivisor = static_cast<uint16_t>(std::clamp<int64_t>(scale.divisor, 1, 0xFFFF));
  if (history)
    for (const KLineBar& b : history->bars()) bars.push(b.time, b.open, b.high, b.low, b.close, b.volume, b.extra);
  return bars;
}

}  // namespace

// Per-instrument state for one associated row key; the fields from `computed` on are stamps
// compared in value() to decide whether cells are stale.
struct CompoundBoardColumns::Instrument {
  size_t association = 0;
  std::unique_ptr<KLineHistory> history;
  bool asked = false;
  // Raised on each accepted bar answer and each quote that moves the last bar.
  uint32_t barsVersion = 0;
  // What the cells were computed from.
  bool computed = false;
  uint32_t quoteGeneration = kNever;
  // Indexed by slot - 1 for the relative contract slots 1..3.
  std::array<uint32_t, 3> legGenerations{kNever, kNever, kNever};
  std::array<uint32_t, 3> legBars{kNever, kNever, kNever};
  uint32_t computedBars = 0;
  uint32_t computedRevision = 0;
  // Both vectors are sized to m_columns by recompute, one entry per column.
  std::vector<CellValue> cells;
  std::vector<std::string> reasons;
};

// One series of a relative contract, shared by every row whose association names the same key and
// selector.
struct CompoundBoardColumns::Leg {
  std::unique_ptr<KLineHistory> history;  // none before it is asked for, or for an unknown contract
  bool asked = false;
  uint32_t barsVersion = 0;
  uint32_t quoteGeneration = kNever;
  std::string name;  // its code (and series), UTF-8
};

CompoundBoardColumns::CompoundBoardColumns(CompoundFieldFile& file, CompoundFieldCalculator& calculator,
                                           CodeTables& tables)
    : m_file(file), m_calculator(calculator), m_tables(tables) {}

CompoundBoardColumns::~CompoundBoardColumns() = default;

// The first row with a given key wins and later duplicates are skipped, as are rows without an
// association; `used` keeps each association index once, in first-seen order, and decides the
// columns.
void CompoundBoardColumns::setRows(const std::vector<CodeRef>& rows) {
  // Stamped first so stale() stays false until the file's revision moves again.
  m_revision = m_file.revision();
  m_rowAssociation.clear();
  std::vector<size_t> used;
  for (const CodeRef& r : rows) {
    const std::string key = keyOf(r.key);
    if (m_rowAssociation.count(key)) continue;
    const auto a = m_file.find(key);
    if (!a) continue;
    m_rowAssociation[key] = *a;
    if (std::find(used.begin(), used.end(), *a) == used.end()) used.push_back(*a);
  }
  m_columns.clear();
  m_fieldNumbers.clear();
  for (const CompoundColumn& c : m_file.columnsOf(used)) {
    ColumnDef d;
    d.header = gbkToUtf8(c.fieldName);
    // Positions continue from kCompoundColumnBase, so value() can map a position back to its
    // column index.
    d.position = kCompoundColumnBase + static_cast<int>(m_columns.size());
    d.width = std::max(kColumnWidth, static_cast<int>(c.fieldName.size()) + 2);
    d.alignFlags = static_cast<uint16_t>(ColumnAlign::Right);
    m_columns.push_back(d);
    m_fieldNumbers.push_back(c.fieldNumber);
  }
  // Instruments that left the board or changed association start over.
  for (auto it = m_instruments.begin(); it != m_instruments.end();) {
    const auto a = m_rowAssociation.find(it->first);
    if (a == m_rowAssociation.end()) {
      it = m_instruments.erase(it);
      continue;
    }
    // The association may differ from before; clearing `computed` makes the next value() recompute
    // even if every stamp still matches.
    it->second->association = a->second;
    it->second->computed = false;
    ++it;
  }
  // Relative contracts no association of the board names any more.
  std::set<std::string> legs;
  for (size_t a : used) {
    const FmFldRecord& r = m_file.records()[a];
    // Slot 0 is the row's own instrument; only slots from 1 are relative contracts.
    for (size_t s = 1; s < r.slotCount(); ++s) legs.insert(legKey(r.instruments[s]));
  }
  std::erase_if(m_legs, [&legs](const auto& l) { return !legs.count(l.first); });
}

std::string CompoundBoardColumns::legKey(const FmFldSlot& slot) {
  // One selector byte follows the key bytes, so the same contract asked as two series gets two
  // separate legs.
  return keyOf(slotKey(slot)) + static_cast<char>(legSelector(slot));
}

CompoundBoardColumns::Leg& CompoundBoardColumns::legOf(const FmFldSlot& slot) {
  auto& l = m_legs[legKey(slot)];
  if (!l) {
    l = std::make_unique<Leg>();
    const CodeKey key = slotKey(slot);
    // The name joins the code text with the series name and is used in the missing-bars reason.
    l->name = gbkToUtf8(std::string(key.codeText())) + seriesName(legSelector(slot));
  }
  return *l;
}

// Null for a key setRows did not associate; otherwise the state is created on first use with that
// association.
CompoundBoardColumns::Instrument* CompoundBoardColumns::instrumentOf(CodeRef& ref) {
  const std::string key = keyOf(ref.key);
  const auto a = m_rowAssociation.find(key);
  if (a == m_rowAssociation.end()) return nullptr;
  auto& slot = m_instruments[key];
  if (!slot) {
    slot = std::make_unique<Instrument>();
    slot->association = a->second;
  }
  return slot.get();
}

void CompoundBoardColumns::requestBars(const std::vector<CodeRef>& rows, size_t first, size_t end,
                                       const std::function<uint16_t()>& serial,
                                       const std::function<bool(std::string)>& send, int64_t now) {
  // `end` is clamped to the rows, so any range past the end is safe to pass.
  end = std::min(end, rows.size());
  // Day bars of `key` as series `selector`, asked from the server; null for an unknown instrument.
  const auto ask = [&](const CodeKey& key, int selector) -> std::unique_ptr<KLineHistory> {
    const auto resolved = KLineInstrument::resolve(m_tables, key);
    if (!resolved) return nullptr;
    // Server bars only: the board keeps no day files of its own.
    auto history = std::make_unique<KLineHistory>(DataRoots{});
    history->setInstrument(*resolved, selector);
    history->setPeriod(KLinePeriod::Day);
    // Each series' answer is known by its serial: one counter of the board's own keeps them
    // apart (serials taken one by one from the session would round to the same even value).
    if (m_serial == 0 && serial) m_serial = serial();
    for (std::string& p : history->nextRequest(m_serial, kCompoundBars, now))
      if (send) send(std::move(p));
    return history;
  };
  for (size_t i = first; i < end; ++i) {
    CodeRef ref = rows[i];
    Instrument* inst = instrumentOf(ref);
    if (!inst) continue;
    const FmFldRecord& record = m_file.records()[inst->association];
    // `asked` is set only when the instrument resolved, so an unknown one is tried again on every
    // call; a leg below is marked asked even when it resolves to nothing, so it is tried once.
    if (!inst->asked) {
      const uint8_t selector = record.instruments[0].shownSelector();
      inst->history = ask(ref.key, selector == kCompoundAllContracts ? 0 : selector);
      inst->asked = inst->history != nullptr;
    }
    for (size_t s = 1; s < record.slotCount(); ++s) {
      Leg& leg = legOf(record.instruments[s]);
      if (leg.asked) continue;
      leg.asked = true;
      leg.history = ask(slotKey(record.instruments[s]), legSelector(record.instruments[s]));
    }
  }
}

bool CompoundBoardColumns::onAnswer(const std::string& packet, int64_t now) {
  // Instruments are tried before legs and the first series that accepts the packet takes it; the
  // raised version makes value() recompute.
  for (auto& [key, inst] : m_instruments)
    if (inst->history && inst->history->onAnswer(packet, now)) {
      ++inst->barsVersion;
      return true;
    }
  for (auto& [key, leg] : m_legs)
    if (leg->history && leg->history->onAnswer(packet, now)) {
      ++leg->barsVersion;
      return true;
    }
  return false;
}

// Cells start empty, so a column whose field number the association lacks keeps empty text.
void CompoundBoardColumns::recompute(Instrument& inst, CodeRef& ref) {
  const FmFldRecord& record = m_file.records()[inst.association];
  inst.cells.assign(m_columns.size(), CellValue{});
  inst.reasons.assign(m_columns.size(), std::string());
  const PriceScale scale = priceScaleOf(m_tables, ref);
  const FormerBars bars = formerBarsOf(inst.history.get(), scale);
  FormerInput input;
  input.legs[0] = &bars;
  // The relative contracts on the row's days. Fields reading them are calculated from the first
  // day every leg with bars covers (before it a leg has no price to give).
  std::array<FormerAlignedLeg, 4> aligned;
  std::array<std::string, 4> names;
  std::array<bool, 4> covered{};
  // The latest first covered day over the covered legs: legs first covering days 3 and 10 give 10,
  // and the main bars and both legs are then cut from day 10.
  size_t start = 0;
  for (size_t s = 1; s < record.slotCount(); ++s) {
    const FmFldSlot& slot = record.instruments[s];
    const Leg& leg = legOf(slot);
    names[s] = leg.name;
    if (!leg.history || leg.history->bars().empty()) continue;
    const PriceScale legScale = priceScaleOf(m_tables, CodeRef::of(slotKey(slot), slot.tableIndex));
    const FormerBars own = formerBarsOf(leg.history.get(), legScale);
    aligned[s] = alignLegToDays(bars.time, own);
    // A leg whose first covered day lies past the last main day is left out of the formula's legs.
    covered[s] = aligned[s].firstCovered < bars.size();
    if (covered[s]) start = std::max(start, aligned[s].firstCovered);
  }
  FormerBars mainFrom;
  std::array<FormerBars, 4> legsFrom;
  FormerInput legInput;
  legInput.legs[0] = &bars;
  if (start > 0) {
    mainFrom = formerBarsFrom(bars, start);
    legInput.legs[0] = &mainFrom;
  }
  for (size_t s = 1; s < covered.size(); ++s) {
    if (!covered[s]) continue;
    if (start > 0) legsFrom[s] = formerBarsFrom(aligned[s].bars, start);
    // kCompoundLegOfSlot maps an association slot to the formula's leg index.
    legInput.legs[static_cast<size_t>(kCompoundLegOfSlot[s])] = start > 0 ? &legsFrom[s] : &aligned[s].bars;
  }
  for (size_t c = 0; c < m_columns.size(); ++c) {
    const FmFldDefinition* field = nullptr;
    // When a field number repeats in the record, the last match is used.
    for (size_t f = 0; f < record.fieldCount(); ++f)
      if (record.fields[f].fieldNumber == m_fieldNumbers[c]) field = &record.fields[f];
    if (!field) continue;
    // Fields reading no leg get the untrimmed main bars.
    const bool readsLegs = m_calculator.barLegs(*field) != 0;
    const CompoundValue v = m_calculator.evaluate(*field, readsLegs ? legInput : input);
    if (!v.value) {
      inst.cells[c].text = kCompoundNoValue;
      inst.cells[c].sortValue = kNoRatioSortValue;
      inst.reasons[c] = v.reason;
      // A missing leg reported by the calculator replaces the calculator's reason with one naming
      // the relative contract.
      for (size_t s = 1; s < record.slotCount(); ++s)
        if (v.missingLeg != 0 && kCompoundLegOfSlot[s] == v.missingLeg)
          inst.reasons[c] = "相对合约" + names[s] + "没有K线";
      continue;
    }
    // -2 takes the instrument's price decimals; any other negative value takes 2.
    const int decimals = v.decimals >= 0 ? v.decimals : v.decimals == -2 ? scale.decimals : kAutomaticDecimals;
    const double x = *v.value;
    char buf[64];
    // The sign doubles as the marker: 1.5 with 2 decimals gives "+1.50", -0.3 gives "--0.30",
    // which shown() draws as "-0.30".
    std::snprintf(buf, sizeof buf, "%c%.*f", x > 0 ? '+' : x < 0 ? '-' : ' ', decimals, x);
    inst.cells[c].text = buf;
    inst.cells[c].sortValue = x;
  }
}

CellValue CompoundBoardColumns::value(const ColumnDef& column, CodeRef& ref) {
  const size_t c = static_cast<size_t>(column.position - kCompoundColumnBase);
  // Positions below the base or past the current columns give an empty cell.
  if (column.position < kCompoundColumnBase || c >= m_columns.size()) return {};
  Instrument* inst = instrumentOf(ref);
  if (!inst) return {};
  // Dirty when never computed, when bars arrived since, or when the association file changed.
  bool dirty = !inst->computed || inst->computedBars != inst->barsVersion || inst->computedRevision != m_file.revision();
  const QuoteRecordView record = m_tables.quoteRecordOf(ref);
  const uint32_t generation = record ? record.generation() : kNever;
  if (generation != inst->quoteGeneration) {
    // The pushed quote moves the last day bar before the fields are computed again.
    if (record && inst->history && !inst->history->bars().empty())
      if (inst->history->onQuote(BarQuote::from(record)) >= 0) ++inst->barsVersion;
    inst->quoteGeneration = generation;
    dirty = true;
  }
  // The relative contracts: a missing quote disables the association for the row; a changed one
  // computes the fields again.
  const FmFldRecord& assoc = m_file.records()[inst->association];
  for (size_t s = 1; s < assoc.slotCount(); ++s) {
    CodeRef legRef = CodeRef::of(slotKey(assoc.instruments[s]), assoc.instruments[s].tableIndex);
    const QuoteRecordView legRecord = m_tables.quoteRecordOf(legRef);
    if (!legRecord) return {};
    // The leg's pushed quote moves its last day bar, once for all the rows that use it.
    Leg& leg = legOf(assoc.instruments[s]);
    // The leg's generation is shared, so the first row to see a new quote moves the leg's bar and
    // later rows skip it; without bars the quote is not recorded and is checked again.
    if (legRecord.generation() != leg.quoteGeneration && leg.history && !leg.history->bars().empty()) {
      if (leg.history->onQuote(BarQuote::from(legRecord)) >= 0) ++leg.barsVersion;
      leg.quoteGeneration = legRecord.generation();
    }
    // The row's own record of each leg's generation; it is also written to the file's stamp for
    // slot s.
    if (legRecord.generation() != inst->legGenerations[s - 1]) {
      inst->legGenerations[s - 1] = legRecord.generation();
      m_file.setStamp(inst->association, s, legRecord.generation());
      dirty = true;
    }
    if (leg.barsVersion != inst->legBars[s - 1]) {
      inst->legBars[s - 1] = leg.barsVersion;
      dirty = true;
    }
  }
  // The stamps are taken after recompute, so a bar version raised above by a quote is included.
  if (dirty) {
    recompute(*inst, ref);
    inst->computed = true;
    inst->computedBars = inst->barsVersion;
    inst->computedRevision = m_file.revision();
  }
  return c < inst->cells.size() ? inst->cells[c] : CellValue{};
}

std::string CompoundBoardColumns::reason(const ColumnDef& column, CodeRef& ref) {
  // Called first so the reasons match the current inputs before they are read.
  value(column, ref);
  const size_t c = static_cast<size_t>(column.position - kCompoundColumnBase);
  Instrument* inst = instrumentOf(ref);
  return inst && c < inst->reasons.size() ? inst->reasons[c] : std::string();
}

}  // namespace qz
