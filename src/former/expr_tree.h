#pragma once
// The compiler's in-memory expression trees, before they are written into a block in pre-order.
#include "former/former_records.h"

#include <cstdint>

namespace qz {

struct ExprTree {
  ExprNode node = ExprNode::op(0);  // kind and payload; an operator's child fields are filled on writing
  const ExprTree* left = nullptr;   // operators only; a unary operator has only `left`
  const ExprTree* right = nullptr;
  uint32_t size = 1;                // nodes in this subtree
};

// One statement entry as the compiler collects it.
struct CompiledStatement {
  const ExprTree* root = nullptr;
  uint8_t kind = kLineVariable;
  int16_t nameOffset = -1;
  int16_t firstAttr = -1;
  int16_t lastAttr = -1;
};

// An attribute range (first, last) into the attribute table; (-1, -1) when empty.
struct AttrRange {
  int16_t first;
  int16_t last;
};

}  // namespace qz
