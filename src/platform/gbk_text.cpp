#include "platform/gbk_text.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

namespace qz {

namespace {

// One iconv descriptor per conversion per thread: iconv_t is not safe to share between threads.
class Converter {
 public:
  Converter(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
  ~Converter() {
    if (m_cd != reinterpret_cast<iconv_t>(-1)) iconv_close(m_cd);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts as much as possible; on an invalid sequence calls `onBad` with the remaining input and
  // the output so far, which must consume at least one input byte.
  template <typename OnBad>
  std::string run(std::string_view in, OnBad onBad) {
    std::string out;
    if (m_cd == reinterpret_cast<iconv_t>(-1)) return std::string(in);
    iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char buf[4096];
    while (srcLeft > 0) {
      char* dst = buf;
      size_t dstLeft = sizeof buf;
      size_t r = iconv(m_cd, &src, &srcLeft, &dst, &dstLeft);
      out.append(buf, static_cast<size_t>(dst - buf));
      if (r == static_cast<size_t>(-1)) {
        if (errno == E2BIG) continue;
        // EILSEQ or EINVAL (truncated at the end): skip the offending input.
        size_t skip = onBad(std::string_view(src, srcLeft), out);
        if (skip == 0) skip = 1;
        if (skip > srcLeft) skip = srcLeft;
        src += skip;
        srcLeft -= skip;
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
      }
    }
    return out;
  }

 private:
  iconv_t m_cd;
};

size_t utf8SequenceLength(unsigned char c) {
  if (c < 0x80) return 1;
  if ((c & 0xE0) == 0xC0) return 2;
  if ((c & 0xF0) == 0xE0) return 3;
  if ((c & 0xF8) == 0xF0) return 4;
  return 1;
}

}  // namespace

std::string gbkToUtf8(std::string_view gbk) {
  thread_local Converter conv("UTF-8", "GB18030");
  return conv.run(gbk, [](std::string_view rest, std::string& out) -> size_t {
    out += "\xEF\xBF\xBD";
    // A lead byte with a bad trail: drop only the lead so the trail byte (often ASCII) survives.
    (void)rest;
    return 1;
  });
}

std::string utf8ToGbk(std::string_view utf8) {
  thread_local Converter conv("GB18030", "UTF-8");
  return conv.run(utf8, [](std::string_view rest, std::string& out) -> size_t {
    out += '?';
    size_t n = utf8SequenceLength(static_cast<unsigned char>(rest.front()));
    // Skip a whole malformed sequence only if its continuation bytes are really there.
    for (size_t i = 1; i < n; ++i)
      if (i >= rest.size() || (static_cast<unsigned char>(rest[i]) & 0xC0) != 0x80) return i;
    return n;
  });
}

size_t gbkSafePrefixLength(std::string_view gbk, size_t maxBytes) {
  size_t i = 0;
  const size_t n = gbk.size() < maxBytes ? gbk.size() : maxBytes;
  while (i < n) {
    const auto c = static_cast<unsigned char>(gbk[i]);
    size_t len = 1;
    if (c >= 0x81 && c <= 0xFE && i + 1 < gbk.size()) {
      const auto c2 = static_cast<unsigned char>(gbk[i + 1]);
      // GB18030 four-byte form: lead, digit, lead, digit.
      len = (c2 >= 0x30 && c2 <= 0x39) ? 4 : 2;
    }
    if (i + len > n) break;
    i += len;
  }
  return i;
}

std::string_view fixedField(const char* field, size_t width) {
  const void* nul = std::memchr(field, 0, width);
  return std::string_view(field, nul ? static_cast<size_t>(static_cast<const char*>(nul) - field) : width);
}

void setFixedField(char* field, size_t width, std::string_view gbk, bool terminated) {
  if (width == 0) return;
  std::memset(field, 0, width);
  const size_t n = gbkSafePrefixLength(gbk, terminated ? width - 1 : width);
  std::memcpy(field, gbk.data(), n);
}

}  // namespace qz
