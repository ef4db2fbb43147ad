#pragma once
// Where the figures of chart panes are kept: TechDraw.idx (a ring of slots naming a pane and
// where its figures lie) and TechDraw.dat (the figure lists back to back). See
// docs/drawing-files.md for the bytes.
//
// What this store does beyond the plain ring: a slot whose pane still has figures is never
// taken for another pane (the ring skips it, and grows up to 200 slots when none is free); new
// figure lists never overlap one a slot still names; every slot of the index is read back, not
// only those before the next index; the counts and lengths in the files are checked; both files
// are rewritten whole through a temporary file and a rename, the data first, then the index.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "chartview/draw_figure.h"
#include "market/code_records.h"

namespace qz {

// The 23 bytes that name a pane: bytes 0..6 the instrument key, 14 the continuous series, 16 the
// pane number, 17 the leg of a multi-contract formula pane, 18 the period, 19..22 the number of
// the pane's first indicator when the pane shows no bars; all others zero.
struct DrawPaneKey {
  static constexpr size_t kSize = 23;
  std::array<uint8_t, kSize> bytes{};

  static DrawPaneKey make(const CodeKey& instrument, int series, int pane, int leg, int period, uint32_t firstIndicator);
  bool empty() const;
  friend bool operator==(const DrawPaneKey&, const DrawPaneKey&) = default;
};

class TechDrawStore {
 public:
  static constexpr const char* kIndexName = "TechDraw.idx";
  static constexpr const char* kDataName = "TechDraw.dat";
  static constexpr int32_t kMarker = 436;
  static constexpr int kDefaultSlots = 20;
  static constexpr int kMaxSlots = 200;
  static constexpr int32_t kWrapPosition = 10000;  // a write position beyond this starts again at 0
  static constexpr size_t kHeaderSize = 16;
  static constexpr size_t kSlotSize = 29;
  static constexpr size_t kMaxListSize = 0xFFFF;   // a slot's length is 16 bits

  struct Slot {
    DrawPaneKey key;
    uint32_t position = 0;
    uint16_t length = 0;
    // A slot without figures may be taken for any pane.
    bool free() const { return length == 0 || key.empty(); }
    friend bool operator==(const Slot&, const Slot&) = default;
  };

  // `folder` holds the two files (the terminal home).
  explicit TechDrawStore(std::filesystem::path folder);

  // Reads the index at start. False when its slot count was out of range ("画线数据文件有误！":
  // the defaults are used and written back).
  bool load();
  // The figures of a pane (none when it has no slot or the data cannot be read).
  std::vector<DrawFigure> loadPane(const DrawPaneKey& key) const;
  // Stores a pane's figures (an empty list frees its slot). False when nothing could be written
  // (every one of the 200 slots holds another pane's figures, or a file write failed); the files
  // are then as before.
  bool savePane(const DrawPaneKey& key, const std::vector<DrawFigure>& figures);
  bool writeIndex() const;

  int slotCount() const { return static_cast<int>(m_slots.size()); }
  int nextIndex() const { return m_next; }
  int32_t writePosition() const { return m_writePosition; }
  const Slot& slot(int i) const { return m_slots[static_cast<size_t>(i)]; }
  // The slot of a pane, -1 when it has none.
  int find(const DrawPaneKey& key) const;

  static constexpr const char* kBadIndexText = "画线数据文件有误！";

 private:
  // Where a list of `length` bytes goes, given the slot it may replace in place (-1: none).
  uint32_t placeFor(size_t length, int own) const;
  int takeSlot();

  std::filesystem::path m_folder;
  std::vector<Slot> m_slots;
  int m_next = 0;
  int32_t m_writePosition = 0;
};

}  // namespace qz
