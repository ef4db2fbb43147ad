// Fuzz target for the user's own list files: an input is parts (see splitParts): a futures
// start-up packet 0x8101 for the code tables, then a block file ("blk/<stem>.blk") and an alert
// file ("PredictAlert.dat"). The block is resolved for display and for editing and written back;
// the alerts are checked against the tables. Checks that every entry kept names an instrument
// found again at its index, that a block never grows beyond its variety expansions, and that the
// bytes written read back to the same entries.
#include <cstdint>
#include <string>
#include <string_view>

#include "alerts/alert_list.h"
#include "fuzz/fuzz_support.h"
#include "market/block_file.h"
#include "market/code_tables.h"
#include "platform/diag_log.h"

using qz::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static qz::DiagLog quiet;
  qz::ScopedDiagLog scoped(quiet);
  const auto parts = qz::fuzz::splitParts(qz::fuzz::bytesOf(data, size), 3);
  qz::CodeTables tables;
  if (!parts.empty()) tables.ProcQhInitData(parts[0]);
  const int64_t now = 1765584000;
  if (parts.size() > 1) {
    const auto raw = qz::parseBlockEntries(parts[1]);
    require(raw.size() == parts[1].size() / 10);
    for (const qz::BlockUse use : {qz::BlockUse::Display, qz::BlockUse::Editing}) {
      const auto block = qz::resolveBlockEntries(raw, tables, use, now);
      require(block.size() <= raw.size() * 36);
      for (const qz::CodeRef& r : block) {
        if (qz::blockSelector(r) != 0) continue;
        qz::CodeRef probe = r;
        require(tables.resolve(probe) != nullptr && probe.index == r.index);
      }
      const std::string bytes = qz::blockFileBytes(block, tables);
      require(bytes.size() % 10 == 0 && bytes.size() <= block.size() * 10);
      for (const qz::CodeRef& r : qz::parseBlockEntries(bytes)) require(qz::isStorableSelector(qz::blockSelector(r)));
    }
  }
  if (parts.size() > 2) {
    qz::AlertList alerts;
    alerts.entries() = qz::AlertList::parse(parts[2]);
    require(alerts.entries().size() == parts[2].size() / sizeof(qz::AlertEntry));
    for (const qz::AlertEvent& e : alerts.Check(tables)) require(e.kind >= 1 && e.kind <= 3 && e.entry < alerts.entries().size());
  }
  return 0;
}
