#pragma once
// A readable listing of a compiled formula block: header, every table, and each statement's
// tree indented in pre-order. Text is UTF-8 (names and strings converted from GBK).
#include "former/former_code.h"

#include <string>

namespace qz {

std::string dumpFormerCode(const FormerCode& code);

// One node or value as the listing shows it: "+", "CLOSE", "A.CLOSE", "12", "MA(args 0..1)".
std::string describeNode(const ExprNode& node);
std::string describeValue(const TypedValue& value);

}  // namespace qz
