#pragma once
// Where chart layouts are remembered: one file in the terminal home, "ChartLayout.dat", holding
// the default layout of each chart kind and one slot per instrument, market flags and period,
// time-stamped when stored. When all kMaxInstrumentSlots slots are taken, the oldest stamp is
// replaced, so the charts used least recently are forgotten first. The file is rewritten whole
// (temporary file and rename) on every store.
//
// File: "QZLAYOUT" and then records of kSlotSize bytes: kind (0 for an instrument slot, else
// 1 + the chart kind of a default), the instrument key (7 bytes), market flags, period, the
// stamp (int64, seconds), the 1261-byte layout record.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "chartview/chart_layout.h"
#include "market/code_records.h"

namespace qz {

class ChartLayoutStore {
 public:
  static constexpr size_t kMaxInstrumentSlots = 256;
  static constexpr const char* kFileName = "ChartLayout.dat";

  // An empty path keeps the layouts in memory only.
  explicit ChartLayoutStore(std::filesystem::path file = {});

  // Reads the file; a missing file is an empty store, a damaged one is ignored (false).
  bool load();
  std::optional<ChartLayout> forInstrument(const CodeKey& key, uint8_t marketFlags, uint8_t period) const;
  void storeInstrument(const CodeKey& key, uint8_t marketFlags, uint8_t period, const ChartLayout& layout, int64_t now);
  std::optional<ChartLayout> defaultOf(int chartKind) const;
  void storeDefault(int chartKind, const ChartLayout& layout, int64_t now);
  size_t instrumentSlots() const;

 private:
  struct Slot {
    uint8_t kind = 0;
    CodeKey key;
    uint8_t marketFlags = 0;
    uint8_t period = 0;
    int64_t stamp = 0;
    std::string record;
  };
  bool save() const;
  const Slot* find(uint8_t kind, const CodeKey& key, uint8_t marketFlags, uint8_t period) const;
  void put(Slot slot);

  std::filesystem::path m_file;
  std::vector<Slot> m_slots;
};

}  // namespace qz
