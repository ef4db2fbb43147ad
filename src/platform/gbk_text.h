#pragma once
// GBK/GB18030 <-> UTF-8. Files and wire records hold GBK bytes; the program's API speaks UTF-8.
#include <cstddef>
#include <string>
#include <string_view>

namespace qz {

// GB18030 (a superset of GBK) to UTF-8. Bytes that do not decode become U+FFFD; never fails.
std::string gbkToUtf8(std::string_view gbk);

// UTF-8 to GBK. Characters GBK cannot hold are written as GB18030 four-byte sequences, so a
// round trip never loses text; invalid UTF-8 bytes become '?'.
std::string utf8ToGbk(std::string_view utf8);

// Length of the longest prefix of `gbk` of at most `maxBytes` bytes that does not cut a
// double-byte (or four-byte GB18030) character in half.
size_t gbkSafePrefixLength(std::string_view gbk, size_t maxBytes);

// Reads a fixed-width GBK field from a record: the bytes up to the first NUL (or the whole width).
std::string_view fixedField(const char* field, size_t width);

// Writes `gbk` into a fixed-width field, NUL-padded. The text is cut at a character boundary; with
// `terminated` it always leaves room for one NUL (name fields), without it the text may fill the
// whole width (code fields such as the six characters of an instrument code).
void setFixedField(char* field, size_t width, std::string_view gbk, bool terminated = true);

// Convenience for display: a fixed-width GBK field as UTF-8.
inline std::string fixedFieldUtf8(const char* field, size_t width) {
  return gbkToUtf8(fixedField(field, width));
}

}  // namespace qz
