#pragma once
// Price alerts: the user's list of instruments with an upper and a lower alert price
// ("上破价", "下破价"). Every push checks the list; a limit fires when the last price reaches or
// crosses it the first time and stays silent until the price has been strictly inside the band
// at one check. The list is kept in "PredictAlert.dat" as consecutive 22-byte `AlertEntry`
// records (state bits always 0 in the file).
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "market/code_records.h"
#include "platform/packed.h"

namespace qz {

class CodeTables;

struct QZ_PACKED AlertEntry {
  CodeKey key;             // 0
  uint16_t index = 0;      // 7: index in its code table (a hint; the key decides)
  uint8_t unused = 0;      // 9
  int32_t upper = 0;       // 10: in the instrument's integer price unit; 0 = none
  int32_t lower = 0;       // 14
  uint32_t state = 0;      // 18: 1 the upper alert has fired, 2 the lower one

  static AlertEntry of(const CodeRef& ref, int32_t upper = 0, int32_t lower = 0) {
    AlertEntry e;
    e.key = ref.key;
    e.index = ref.index;
    e.upper = upper;
    e.lower = lower;
    return e;
  }
  // The same instrument and limits (the state does not count).
  bool sameSetting(const AlertEntry& o) const { return key == o.key && upper == o.upper && lower == o.lower; }
};
static_assert(sizeof(AlertEntry) == 22);

namespace AlertState {
constexpr uint32_t kUpperFired = 1;
constexpr uint32_t kLowerFired = 2;
}  // namespace AlertState

inline constexpr const char* kAlertFileName = "PredictAlert.dat";

// One alert that fired: kind 1 upper, 2 lower, 3 both in the same check.
struct AlertEvent {
  size_t entry = 0;
  CodeRef instrument;
  int kind = 0;
  int32_t price = 0;
};

class AlertList {
 public:
  std::vector<AlertEntry>& entries() { return m_entries; }
  const std::vector<AlertEntry>& entries() const { return m_entries; }

  // The entries of a file's bytes: length / 22 records, a partial tail ignored, state bits 0.
  static std::vector<AlertEntry> parse(std::string_view bytes);
  // Reads the file; a missing or empty file gives an empty list.
  void load(const std::filesystem::path& file);
  // Writes every entry with its state cleared, atomically; false on failure.
  bool save(const std::filesystem::path& file) const;

  // Checks every entry against the current quote records. An entry is found by its key (the
  // index is only where it was last); one whose instrument is gone, whose record was never
  // updated, or whose last price is 0 (no trade yet) is skipped.
  std::vector<AlertEvent> Check(const CodeTables& tables);

 private:
  std::vector<AlertEntry> m_entries;
};

}  // namespace qz
