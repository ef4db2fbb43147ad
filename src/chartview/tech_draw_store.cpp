/*
 * Keeps the drawn figures of each chart pane in two files: an index of slots, each pairing a pane
 * key with a byte range, and a data file holding the encoded figure lists at those ranges. load
 * reads the index into m_slots along with the ring's next slot and write position. loadPane
 * decodes the range of a pane's newest slot, and savePane picks a place that overlaps no other
 * slot's list, rewrites the data file, then the index. A savePane that fails puts the slots,
 * m_next and m_writePosition back as they were.
 */
#include "chartview/tech_draw_store.h"

#include <algorithm>
#include <cstring>

#include "platform/byte_reader.h"
#include "platform/byte_writer.h"
#include "platform/diag_log.h"
#include "platform/file_util.h"

namespace qz {

namespace {
constexpr int kDiagModule = 470;  // the drawing tools' place in the diagnostic log

void report(int code, const std::string& text) { diagLog().diag(kDiagWarning, kDiagModule, code, text); }
}  // namespace

DrawPaneKey DrawPaneKey::make(const CodeKey& instrument, int series, int pane, int leg, int period, uint32_t firstIndicator) {
  DrawPaneKey k;
  // The instrument's bytes open the key; series, pane, leg and period keep only their low 8 bits
  // each (pane 256 and pane 0 give the same key), and firstIndicator follows low byte first in
  // bytes 19 to 22.
  std::memcpy(k.bytes.data(), &instrument, sizeof instrument);
  k.bytes[14] = static_cast<uint8_t>(series);
  k.bytes[16] = static_cast<uint8_t>(pane);
  k.bytes[17] = static_cast<uint8_t>(leg);
  k.bytes[18] = static_cast<uint8_t>(period);
  for (int i = 0; i < 4; ++i) k.bytes[static_cast<size_t>(19 + i)] = static_cast<uint8_t>(firstIndicator >> (8 * i));
  return k;
}

bool DrawPaneKey::empty() const {
  return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

TechDrawStore::TechDrawStore(std::filesystem::path folder) : m_folder(std::move(folder)) {
  m_slots.resize(kDefaultSlots);
}

bool TechDrawStore::load() {
  // State is reset first, so a missing or unreadable index leaves the default empty slots and
  // still counts as loaded.
  m_slots.assign(kDefaultSlots, Slot{});
  m_next = 0;
  m_writePosition = 0;
  const auto bytes = readWholeFile(m_folder / kIndexName);
  if (!bytes) return true;
  ByteReader r(*bytes);
  const int32_t marker = r.i32();
  const int32_t count = r.i32();
  const int32_t next = r.i32();
  const int32_t position = r.i32();
  if (!r.ok() || marker != kMarker) return true;
  bool good = true;
  bool corrected = false;
  if (count < 1 || count > kMaxSlots) {
    // The slots after a header this wrong cannot be trusted either: the panes start empty.
    report(1, std::string(kBadIndexText) + " slots " + std::to_string(count));
    writeIndex();
    return false;
  }
  m_slots.assign(static_cast<size_t>(count), Slot{});
  m_writePosition = position;
  // Out-of-range header values are set to 0 and the index is rewritten after the slots are read,
  // while the slots themselves are kept.
  if (position < 0 || position > kWrapPosition) {
    m_writePosition = 0;
    corrected = true;
  }
  m_next = next;
  if (next < 0 || next >= count) {
    m_next = 0;
    corrected = true;
  }
  // Every slot the file holds: once the ring has wrapped, those after the next index are panes too.
  for (int i = 0; i < count && r.remaining() >= kSlotSize; ++i) {
    Slot s;
    const std::string_view key = r.bytes(DrawPaneKey::kSize);
    std::memcpy(s.key.bytes.data(), key.data(), DrawPaneKey::kSize);
    s.position = r.u32();
    s.length = r.u16();
    if (s.free()) s = Slot{};
    m_slots[static_cast<size_t>(i)] = s;
  }
  // Slots the file is too short for stay empty; only a leftover shorter than one slot is reported.
  if (r.remaining() != 0 && r.remaining() < kSlotSize) good = false;
  if (!good) report(2, "TechDraw.idx ends inside a slot");
  if (corrected) writeIndex();
  return true;
}

int TechDrawStore::find(const DrawPaneKey& key) const {
  if (key.empty()) return -1;
  // The newest first: backwards from the slot before the next one, around the whole ring.
  const int n = slotCount();
  for (int k = 1; k <= n; ++k) {
    // Example: with 8 slots and m_next 0, k = 1 gives slot 7, then 6, down to 0; when a pane has
    // duplicates, the one taken last is found.
    const int i = ((m_next - k) % n + n) % n;
    const Slot& s = m_slots[static_cast<size_t>(i)];
    if (!s.free() && s.key == key) return i;
  }
  return -1;
}

std::vector<DrawFigure> TechDrawStore::loadPane(const DrawPaneKey& key) const {
  const int i = find(key);
  if (i < 0) return {};
  const Slot& s = m_slots[static_cast<size_t>(i)];
  const auto data = readWholeFile(m_folder / kDataName);
  if (!data) {
    report(3, "TechDraw.dat cannot be read");
    return {};
  }
  // Summed in 64 bits so a position near the top of 32 bits cannot wrap past the check.
  if (static_cast<uint64_t>(s.position) + s.length > data->size()) {
    report(4, "TechDraw.dat is shorter than slot " + std::to_string(i) + " says");
    return {};
  }
  DecodedFigures decoded = decodeFigures(std::string_view(*data).substr(s.position, s.length));
  if (decoded.damaged) report(5, "TechDraw.dat: damaged figure in slot " + std::to_string(i));
  return std::move(decoded.figures);
}

uint32_t TechDrawStore::placeFor(size_t length, int own) const {
  // The pane's own range is reused when the new list fits in it, so the list is overwritten in
  // place.
  if (own >= 0 && m_slots[static_cast<size_t>(own)].length >= length) return m_slots[static_cast<size_t>(own)].position;
  std::vector<std::pair<uint64_t, uint64_t>> taken;
  for (int i = 0; i < slotCount(); ++i) {
    const Slot& s = m_slots[static_cast<size_t>(i)];
    if (i != own && !s.free()) taken.emplace_back(s.position, static_cast<uint64_t>(s.position) + s.length);
  }
  std::sort(taken.begin(), taken.end());
  const auto fits = [&](uint64_t at) {
    return std::none_of(taken.begin(), taken.end(), [&](const auto& t) { return at < t.second && t.first < at + length; });
  };
  // The ring's write position as the file has it; where it would run over figures still named by
  // a slot, the first gap that holds the list, else behind the last list.
  if (fits(static_cast<uint64_t>(m_writePosition))) return static_cast<uint32_t>(m_writePosition);
  // Example: with [0, 100) and [150, 300) taken, 40 bytes and write position 280, both 280 and 0
  // overlap, and 100 fits.
  if (fits(0)) return 0;
  for (const auto& t : taken)
    if (fits(t.second)) return static_cast<uint32_t>(t.second);
  return 0;  // not reached: behind the last list nothing overlaps
}

int TechDrawStore::takeSlot() {
  const int n = slotCount();
  for (int k = 0; k < n; ++k) {
    const int i = (m_next + k) % n;
    if (m_slots[static_cast<size_t>(i)].free()) return i;
  }
  if (n >= kMaxSlots) return -1;
  m_slots.push_back(Slot{});
  return n;
}

bool TechDrawStore::savePane(const DrawPaneKey& key, const std::vector<DrawFigure>& figures) {
  if (key.empty()) return false;
  // Whole records only, as many as a slot's 16-bit length holds.
  std::string bytes;
  for (const DrawFigure& f : figures) {
    // Each figure is encoded alone so the list can be cut between records, never inside one.
    std::string record = encodeFigures({f});
    if (bytes.size() + record.size() > kMaxListSize) {
      report(6, "a pane has more figures than one slot holds; the last ones are not stored");
      break;
    }
    bytes += record;
  }
  const std::vector<Slot> before = m_slots;
  const int nextBefore = m_next;
  const int32_t positionBefore = m_writePosition;
  const auto restore = [&] {
    m_slots = before;
    m_next = nextBefore;
    m_writePosition = positionBefore;
  };
  int own = find(key);
  // Older slots of the same pane (from files that had duplicates) are let go.
  for (int i = 0; i < slotCount(); ++i)
    if (i != own && !m_slots[static_cast<size_t>(i)].free() && m_slots[static_cast<size_t>(i)].key == key)
      m_slots[static_cast<size_t>(i)] = Slot{};
  // An empty list, including one whose first record alone passes kMaxListSize, frees the pane's
  // slot; with nothing to free and no duplicate dropped, no file is written.
  if (bytes.empty()) {
    if (own < 0 && m_slots == before) return true;
    if (own >= 0) m_slots[static_cast<size_t>(own)] = Slot{};
    if (!writeIndex()) {
      restore();
      return false;
    }
    return true;
  }
  // Placed before a new slot is taken; a new pane passes own = -1, so every stored list is
  // avoided.
  const uint32_t position = placeFor(bytes.size(), own);
  if (own < 0) {
    own = takeSlot();
    if (own < 0) {
      report(7, "all TechDraw.idx slots hold figures; the pane's figures are not stored");
      restore();
      return false;
    }
    m_next = (own + 1) % slotCount();
  }
  const bool inPlace = m_slots[static_cast<size_t>(own)].length >= bytes.size() &&
                       m_slots[static_cast<size_t>(own)].position == position && !m_slots[static_cast<size_t>(own)].free();
  // Only a list written somewhere new moves the write position to its end (200 bytes at 1000 give
  // 1200), which returns to 0 past kWrapPosition.
  if (!inPlace) {
    m_writePosition = static_cast<int32_t>(std::min<uint64_t>(static_cast<uint64_t>(position) + bytes.size(), INT32_MAX));
    if (m_writePosition > kWrapPosition) m_writePosition = 0;
  }
  std::string data = readWholeFile(m_folder / kDataName).value_or(std::string());
  // Any gap up to the position is filled with zero bytes; the index is written only after the
  // bytes it names are in the data file.
  if (data.size() < position + bytes.size()) data.resize(position + bytes.size(), '\0');
  data.replace(position, bytes.size(), bytes);
  if (!writeFileAtomic(m_folder / kDataName, data)) {
    report(8, "TechDraw.dat cannot be written");
    restore();
    return false;
  }
  Slot& s = m_slots[static_cast<size_t>(own)];
  s.key = key;
  s.position = position;
  s.length = static_cast<uint16_t>(bytes.size());
  if (!writeIndex()) {
    restore();
    return false;
  }
  return true;
}

// Writes the layout load reads: marker, slot count, next slot, write position, then each key with
// its 32-bit position and 16-bit length.
bool TechDrawStore::writeIndex() const {
  ByteWriter w;
  w.i32(kMarker);
  w.i32(slotCount());
  w.i32(m_next);
  w.i32(m_writePosition);
  for (const Slot& s : m_slots) {
    w.bytes(std::string_view(reinterpret_cast<const char*>(s.key.bytes.data()), s.key.bytes.size()));
    w.u32(s.position);
    w.u16(s.length);
  }
  if (writeFileAtomic(m_folder / kIndexName, w.data())) return true;
  report(9, "TechDraw.idx cannot be written");
  return false;
}

}  // namespace qz
