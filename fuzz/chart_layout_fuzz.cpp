// Fuzz target for "ChartLayout.dat", the chart layouts remembered per chart kind and per
// instrument: the bytes are the file in a scratch home, read as the chart pages read it, every
// stored layout looked up, then one more layout stored (the file is rewritten) and the file read
// again.
//
// Checks: a layout the store hands out is a fixed point of writing and reading its record, and
// the rewritten file reads back with the same slots and the same layouts.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "chartview/chart_layout.h"
#include "chartview/chart_layout_store.h"
#include "fuzz/fuzz_support.h"
#include "platform/diag_log.h"
#include "platform/file_util.h"

using qz::fuzz::require;

namespace {

// The slot layout of the file (see chart_layout_store.h): "QZLAYOUT", then per slot a kind byte,
// the 7-byte key, market flags, period, an 8-byte stamp and the record.
constexpr size_t kMagicSize = 8;
constexpr size_t kSlotHead = 18;
constexpr size_t kSlotSize = kSlotHead + sizeof(qz::ChartLayoutRecord);

// Writing a layout's record and reading it again gives the same record.
void requireFixedPoint(const qz::ChartLayout& layout) {
  const std::string once = layout.bytes();
  const auto again = qz::ChartLayout::parse(once);
  require(again && again->bytes() == once);
}

std::optional<qz::ChartLayout> lookUp(const qz::ChartLayoutStore& store, std::string_view slot) {
  const uint8_t kind = static_cast<uint8_t>(slot[0]);
  if (kind != 0) return store.defaultOf(kind - 1);
  return store.forInstrument(qz::CodeKey::fromBytes(slot.data() + 1), static_cast<uint8_t>(slot[8]),
                             static_cast<uint8_t>(slot[9]));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static qz::DiagLog quiet;
  static qz::ScopedDiagLog scoped(quiet);
  static qz::fuzz::ScratchDir scratch("layout");
  const std::string_view file = qz::fuzz::bytesOf(data, size);
  const auto path = scratch.reset() / qz::ChartLayoutStore::kFileName;
  require(qz::writeFileAtomic(path, file));

  qz::ChartLayoutStore store(path);
  if (!store.load()) return 0;
  std::vector<std::string_view> slots;
  for (size_t at = kMagicSize; at + kSlotSize <= file.size(); at += kSlotSize) slots.push_back(file.substr(at, kSlotSize));
  for (std::string_view slot : slots) {
    if (const auto record = qz::ChartLayout::parse(slot.substr(kSlotHead))) requireFixedPoint(*record);
    if (const auto layout = lookUp(store, slot)) requireFixedPoint(*layout);
  }

  // One more instrument: the whole file is rewritten.
  qz::ChartLayout extra;
  extra.heights = qz::ChartLayout::defaultHeights(3);
  extra.indicators.push_back({"MA", 0, true, false, {5, 10, 20}, {}});
  const qz::CodeKey key = qz::CodeKey::make(0x21, "000001");
  store.storeInstrument(key, 0, 12, extra, 1800000000);

  qz::ChartLayoutStore reread(path);
  require(reread.load());
  require(reread.instrumentSlots() == store.instrumentSlots());
  const auto stored = reread.forInstrument(key, 0, 12);
  require(stored && stored->bytes() == extra.bytes());
  for (std::string_view slot : slots) {
    const auto before = lookUp(store, slot);
    const auto after = lookUp(reread, slot);
    require(before.has_value() == after.has_value());
    if (before) require(before->bytes() == after->bytes());
  }
  return 0;
}
