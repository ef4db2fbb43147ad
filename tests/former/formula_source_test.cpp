/*
 * Checks decodeFormulaSource: bytes that are valid GBK, or valid as neither encoding, are kept as
 * GBK unchanged, and bytes that are valid UTF-8 but not GBK are converted to GBK. It also checks
 * the two byte-level validators.
 */
#include "former/formula_source.h"

#include <gtest/gtest.h>

namespace qz {
namespace {

// Plain ASCII is valid GBK, so it is never reported as UTF-8.
TEST(FormulaSource, Utf8IsTakenOnlyWhenTheBytesAreNotGbk) {
  const struct {
    const char* name;
    std::string bytes;
    SourceEncoding encoding;
    std::string gbk;
  } cases[] = {
      {"ascii", "X:C;", SourceEncoding::Gbk, "X:C;"},
      {"gbk", "DRAWTEXT(1,C,'\xC2\xF2');", SourceEncoding::Gbk, "DRAWTEXT(1,C,'\xC2\xF2');"},
      {"utf-8 that is not gbk", "DRAWTEXT(1,C,'\xE4\xB9\xB0');", SourceEncoding::Utf8, "DRAWTEXT(1,C,'\xC2\xF2');"},
      {"neither", "X:C;\xFF\xFF", SourceEncoding::Gbk, "X:C;\xFF\xFF"},
  };
  for (const auto& c : cases) {
    const FormulaSource s = decodeFormulaSource(c.bytes);
    EXPECT_EQ(s.encoding, c.encoding) << c.name;
    EXPECT_EQ(s.gbk, c.gbk) << c.name;
  }
}

TEST(FormulaSource, ValidityChecks) {
  // Lead 0x81 with trail 0x40, and 0xFE with 0xFE, are accepted. A trail of 0x7F, a lead with no
  // trail, and the lead 0x80 are rejected.
  EXPECT_TRUE(isValidGbk("\x81\x40\xFE\xFE"));
  EXPECT_FALSE(isValidGbk("\x81\x7F"));
  EXPECT_FALSE(isValidGbk("\x81"));
  EXPECT_FALSE(isValidGbk("\x80\x40"));
  // A three-byte and a four-byte sequence pass, while the overlong, surrogate, truncated and
  // out-of-range sequences below fail.
  EXPECT_TRUE(isValidUtf8("\xE4\xB9\xB0\xF0\x9F\x98\x80"));
  EXPECT_FALSE(isValidUtf8("\xC0\x80"));          // overlong
  EXPECT_FALSE(isValidUtf8("\xED\xA0\x80"));      // surrogate
  EXPECT_FALSE(isValidUtf8("\xE4\xB9"));          // cut short
  EXPECT_FALSE(isValidUtf8("\xF4\x90\x80\x80"));  // beyond U+10FFFF
}

}  // namespace
}  // namespace qz
