/*
 * Decides how formula source bytes are encoded and turns them into the GBK text the compiler
 * reads. The two validators each walk the bytes once. decodeFormulaSource tries GBK first, so
 * bytes valid in both encodings stay unchanged: UTF-8 "中" (E4 B8 AD) ends on a lone GBK lead byte
 * and is converted, while UTF-8 "中文" (E4 B8 AD E6 96 87) pairs up as three GBK characters and is
 * kept as is.
 */
#include "former/formula_source.h"

#include "platform/gbk_text.h"

#include <cstdint>

namespace qz {

bool isValidGbk(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) continue;
    // A byte of 0x80 or above must be a lead byte with one more byte after it; a lead byte in the
    // last position fails.
    if (c == 0x80 || c == 0xFF || i + 1 >= bytes.size()) return false;
    const auto t = static_cast<unsigned char>(bytes[++i]);
    if (t < 0x40 || t == 0x7F || t == 0xFF) return false;
  }
  return true;
}

bool isValidUtf8(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    size_t extra = 0;
    uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // Fails when the sequence would run past the end, e.g. a final E4 B8 with only one
    // continuation byte.
    if (i + extra >= bytes.size()) return false;
    for (size_t k = 1; k <= extra; ++k) {
      const auto t = static_cast<unsigned char>(bytes[i + k]);
      if ((t & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (t & 0x3F);
    }
    // Rejects overlong forms (E0 80 80 decodes to 0, below 0x800), code points above 0x10FFFF (F4
    // 90 80 80) and surrogates; C0 and C1 leads are already refused above.
    if ((extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += extra + 1;
  }
  return true;
}

FormulaSource decodeFormulaSource(std::string_view bytes) {
  if (!isValidGbk(bytes) && isValidUtf8(bytes)) return FormulaSource{utf8ToGbk(bytes), SourceEncoding::Utf8};
  return FormulaSource{std::string(bytes), SourceEncoding::Gbk};
}

}  // namespace qz
