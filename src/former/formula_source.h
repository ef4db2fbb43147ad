#pragma once
// Formula source files are GBK. A file whose bytes are valid UTF-8 but not valid GBK was written
// by a UTF-8 editor and is converted; anything else is taken as GBK bytes unchanged.
#include <string>
#include <string_view>

namespace qz {

enum class SourceEncoding { Gbk, Utf8 };

struct FormulaSource {
  std::string gbk;  // what the compiler reads
  SourceEncoding encoding = SourceEncoding::Gbk;
};

// Double-byte GBK: ASCII, or a lead byte 0x81-0xFE and a trail byte 0x40-0xFE other than 0x7F.
bool isValidGbk(std::string_view bytes);
// Well-formed UTF-8 (shortest forms, no surrogates, at most U+10FFFF).
bool isValidUtf8(std::string_view bytes);

FormulaSource decodeFormulaSource(std::string_view bytes);

}  // namespace qz
