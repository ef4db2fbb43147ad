#pragma once
// The index bar: three instruments shown in the status-bar panes 59146..59148. Each slot has
// its initial instrument (from "InitCarePz" of qzClient.cfg, pushed by the server without being
// asked) and its current one ("CarePz" overrides when it has as many keys).
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "market/code_records.h"

namespace qz {

class CodeTables;
class ProfileFile;

struct IndexBarSlot {
  bool used = false;
  CodeRef initial;
  CodeRef current;
};

class IndexBar {
 public:
  static constexpr int kSlots = 3;

  // Reads "InitCarePz" (at most three keys, each "%x%s%d": market byte in hex, code, index hint)
  // and "CarePz".
  void load(const ProfileFile& cfg);
  // One value of those sections; nullopt when it does not parse.
  static std::optional<CodeRef> parseSlotValue(const std::string& value);

  const IndexBarSlot& slot(int i) const { return m_slots[static_cast<size_t>(i)]; }
  // A user's new instrument for a slot (the initial one stays).
  void setCurrent(int i, const CodeRef& ref);
  // After new start-up data: re-resolve the slots of that table (index hints follow the table).
  void resolve(const CodeTables& tables, bool futures);
  // After replaced futures records (0x8106): a futures slot whose instrument's key is gone follows
  // the record that replaced it at its table index, since a record is replaced in its own slot.
  void followReplacedRecords(const CodeTables& tables);
  // Whether the slot shows another instrument than the server pushes by itself.
  bool differsFromInitial(int i) const;

  // The pane text: the instrument's name, then ";" and each value (see the store's rule).
  std::string paneText(int i, const CodeTables& tables) const;

 private:
  std::array<IndexBarSlot, kSlots> m_slots;
};

}  // namespace qz
