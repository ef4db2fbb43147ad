#pragma once
// The value of a compound field for one instrument: the named formula's output line over the
// instrument's bars, with the field's parameter values, at the last bar. The prepared formula is
// kept per formula and parameter set, so a board of many rows prepares each field once and only
// calculates per row. A formula that is missing, cannot be loaded or has no such line, and a
// value that is not a number, give no value and a reason (the board shows " －" and the reason),
// logged once per field and reason. The relative contracts of an association are the formula's
// legs: a formula reading a leg that has no bars gives no value rather than one computed without it.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "former/compound_field_file.h"
#include "former/former_bars.h"

namespace qz {

class FormerStore;
class FormerInterpreter;

// The formula leg of each instrument slot: slot 0 is the main leg, slots 1 and 2 the arbitrage
// legs "A." and "B.", slot 3 the first auxiliary contract "D." ("C." is the spread series of the
// arbitrage legs, which an association does not give).
inline constexpr std::array<int, 4> kCompoundLegOfSlot{0, 1, 2, 4};

struct CompoundValue {
  std::optional<double> value;
  int missingLeg = 0;  // the leg (1..5) without bars that left the field without a value
  // The decimals to show: the field's own, else the formula's digit; -1 automatic, -2 as the
  // instrument's price.
  int decimals = -1;
  std::string reason;  // UTF-8; empty when there is a value
};

class CompoundFieldCalculator {
 public:
  explicit CompoundFieldCalculator(const FormerStore& store);
  ~CompoundFieldCalculator();
  CompoundFieldCalculator(const CompoundFieldCalculator&) = delete;
  CompoundFieldCalculator& operator=(const CompoundFieldCalculator&) = delete;

  // The field's value at the last bar of `input`'s main leg. Every leg the formula reads bars of
  // must be as long as the main leg (alignLegToDays).
  CompoundValue evaluate(const FmFldDefinition& field, const FormerInput& input);
  // The legs (bit value 1 << leg, legs 1..5) whose bars the field's formula reads; 0 when it reads
  // only the main leg or cannot be prepared.
  uint8_t barLegs(const FmFldDefinition& field);
  // The output lines a field can show for formula `index` of the store (GBK names, in order).
  static std::vector<std::string> outputLines(const FormerStore& store, size_t index);
  // The formulas changed (saved, deleted, imported): prepare them again.
  void forget();

 private:
  struct Prepared;
  Prepared& prepared(const FmFldDefinition& field);
  void log(const std::string& key, const std::string& reason);

  const FormerStore& m_store;
  std::map<std::string, std::unique_ptr<Prepared>> m_prepared;
  std::set<std::string> m_logged;
};

}  // namespace qz
