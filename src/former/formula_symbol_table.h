#pragma once
// The intermediate variables of one compilation: 211 chained buckets, names compared byte for
// byte. An entry's statement index is -1 until the variable is assigned.
#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace qz {

struct FormulaSymbol {
  std::string name;  // GBK bytes, owned
  FormulaSymbol* next = nullptr;
  int16_t index = -1;
};

class FormulaSymbolTable {
public:
  static constexpr int kBuckets = 211;

  FormulaSymbolTable();
  FormulaSymbolTable(const FormulaSymbolTable&) = delete;
  FormulaSymbolTable& operator=(const FormulaSymbolTable&) = delete;

  // The entry named `name`; a new one (index -1) at the head of its bucket when there is none.
  FormulaSymbol& lookup(std::string_view name);
  // The entry named `name` or nullptr, without inserting.
  const FormulaSymbol* find(std::string_view name) const;
  size_t size() const { return m_entries.size(); }

  // h = (h * 2) XOR c over the bytes taken as signed chars, bucket = |h mod 211|. The sum is kept
  // in unsigned 32 bits and read back as two's complement, so long names wrap instead of
  // overflowing a signed int.
  static int bucketOf(std::string_view name);

private:
  std::array<FormulaSymbol*, kBuckets> m_heads{};
  std::deque<FormulaSymbol> m_entries;  // stable addresses; freed with the table
};

}  // namespace qz
