/*
 * Hashes a name to one of 211 buckets and keeps each bucket as a singly linked list whose links
 * point into a deque, so entries never move.
 */
#include "former/formula_symbol_table.h"

#include <cstdlib>

namespace qz {

FormulaSymbolTable::FormulaSymbolTable() = default;

int FormulaSymbolTable::bucketOf(std::string_view name) {
  uint32_t h = 0;
  // Bytes are sign-extended, so a GBK byte such as 0xB0 adds high bits and can make h negative;
  // std::abs keeps the result in 0..210. "AB" gives (65<<1)^66 = 192.
  for (const char c : name) h = (h << 1) ^ static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
  return std::abs(static_cast<int32_t>(h) % kBuckets);
}

const FormulaSymbol* FormulaSymbolTable::find(std::string_view name) const {
  for (const FormulaSymbol* s = m_heads[static_cast<size_t>(bucketOf(name))]; s != nullptr; s = s->next)
    if (s->name == name) return s;
  return nullptr;
}

FormulaSymbol& FormulaSymbolTable::lookup(std::string_view name) {
  FormulaSymbol*& head = m_heads[static_cast<size_t>(bucketOf(name))];
  for (FormulaSymbol* s = head; s != nullptr; s = s->next)
    if (s->name == name) return *s;
  FormulaSymbol& added = m_entries.emplace_back();
  added.name = std::string(name);
  added.next = head;
  head = &added;
  return added;
}

}  // namespace qz
