/*
 * Keeps chart layout records as slots keyed by kind, instrument key, market flags and period, and
 * mirrors them in one file. load() fills the slots from the file and drops any whose record does
 * not parse. Every put rewrites the whole file through save(). Instrument slots are capped and
 * evicted oldest stamp first; default slots are neither counted nor evicted.
 */
#include "chartview/chart_layout_store.h"

#include <algorithm>
#include <cstring>

#include "platform/diag_log.h"
#include "platform/file_util.h"

namespace qz {

namespace {
constexpr std::string_view kMagic = "QZLAYOUT";
// The slot head is kind 1, key 7, market flags 1, period 1 and stamp 8, which makes 18 bytes, so a
// slot is 18 + 1261 = 1279 bytes.
constexpr size_t kSlotHead = 1 + 7 + 1 + 1 + 8;
constexpr size_t kSlotSize = kSlotHead + sizeof(ChartLayoutRecord);
}  // namespace

ChartLayoutStore::ChartLayoutStore(std::filesystem::path file) : m_file(std::move(file)) {}

bool ChartLayoutStore::load() {
  // The slots are cleared first, so a missing or damaged file leaves an empty store rather than
  // stale entries.
  m_slots.clear();
  if (m_file.empty()) return true;
  const auto bytes = readWholeFile(m_file);
  if (!bytes) return true;
  // Example: the magic plus two slots make 8 + 2 × 1279 = 2566 bytes. Any leftover bytes mark the
  // whole file as damaged.
  if (bytes->size() < kMagic.size() || bytes->compare(0, kMagic.size(), kMagic) != 0 ||
      (bytes->size() - kMagic.size()) % kSlotSize != 0) {
    diagLog().write("Qz Error: " + m_file.filename().string() + " is not a layout file; ignored");
    return false;
  }
  for (size_t at = kMagic.size(); at + kSlotSize <= bytes->size(); at += kSlotSize) {
    const char* p = bytes->data() + at;
    Slot s;
    s.kind = static_cast<uint8_t>(p[0]);
    s.key = CodeKey::fromBytes(p + 1);
    s.marketFlags = static_cast<uint8_t>(p[8]);
    s.period = static_cast<uint8_t>(p[9]);
    std::memcpy(&s.stamp, p + 10, 8);
    s.record.assign(p + kSlotHead, sizeof(ChartLayoutRecord));
    // A slot whose record fails to parse is dropped on its own; the rest still load.
    if (!ChartLayout::parse(s.record)) continue;
    m_slots.push_back(std::move(s));
  }
  return true;
}

bool ChartLayoutStore::save() const {
  if (m_file.empty()) return true;
  std::string out(kMagic);
  out.reserve(kMagic.size() + m_slots.size() * kSlotSize);
  for (const Slot& s : m_slots) {
    char head[kSlotHead];
    head[0] = static_cast<char>(s.kind);
    std::memcpy(head + 1, &s.key, 7);
    head[8] = static_cast<char>(s.marketFlags);
    head[9] = static_cast<char>(s.period);
    std::memcpy(head + 10, &s.stamp, 8);
    out.append(head, kSlotHead);
    out.append(s.record);
  }
  return writeFileAtomic(m_file, out);
}

const ChartLayoutStore::Slot* ChartLayoutStore::find(uint8_t kind, const CodeKey& key, uint8_t marketFlags,
                                                     uint8_t period) const {
  for (const Slot& s : m_slots)
    if (s.kind == kind && s.key == key && s.marketFlags == marketFlags && s.period == period) return &s;
  return nullptr;
}

void ChartLayoutStore::put(Slot slot) {
  for (Slot& s : m_slots) {
    // A matching slot is replaced where it stands, so each key appears at most once and the first
    // match in find is the only one.
    if (s.kind == slot.kind && s.key == slot.key && s.marketFlags == slot.marketFlags && s.period == slot.period) {
      s = std::move(slot);
      save();
      return;
    }
  }
  // Only instrument slots (kind 0) count toward the cap of 256 and can be evicted. The one with
  // the smallest stamp goes, and defaults are always kept.
  if (slot.kind == 0 && instrumentSlots() >= kMaxInstrumentSlots) {
    auto oldest = m_slots.end();
    for (auto it = m_slots.begin(); it != m_slots.end(); ++it)
      if (it->kind == 0 && (oldest == m_slots.end() || it->stamp < oldest->stamp)) oldest = it;
    if (oldest != m_slots.end()) m_slots.erase(oldest);
  }
  m_slots.push_back(std::move(slot));
  save();
}

std::optional<ChartLayout> ChartLayoutStore::forInstrument(const CodeKey& key, uint8_t marketFlags,
                                                           uint8_t period) const {
  const Slot* s = find(0, key, marketFlags, period);
  return s ? ChartLayout::parse(s->record) : std::nullopt;
}

void ChartLayoutStore::storeInstrument(const CodeKey& key, uint8_t marketFlags, uint8_t period,
                                       const ChartLayout& layout, int64_t now) {
  put(Slot{0, key, marketFlags, period, now, layout.bytes()});
}

std::optional<ChartLayout> ChartLayoutStore::defaultOf(int chartKind) const {
  // Defaults use kind 1 + chart kind with a default key and zero flags and period. Even the tick
  // chart (kind 0) gets slot kind 1, so defaults never collide with instrument slots.
  const Slot* s = find(static_cast<uint8_t>(1 + chartKind), CodeKey{}, 0, 0);
  return s ? ChartLayout::parse(s->record) : std::nullopt;
}

void ChartLayoutStore::storeDefault(int chartKind, const ChartLayout& layout, int64_t now) {
  put(Slot{static_cast<uint8_t>(1 + chartKind), CodeKey{}, 0, 0, now, layout.bytes()});
}

size_t ChartLayoutStore::instrumentSlots() const {
  return static_cast<size_t>(std::count_if(m_slots.begin(), m_slots.end(), [](const Slot& s) { return s.kind == 0; }));
}

}  // namespace qz
