/*
 * Scrambles news titles and texts with an RC4-family cipher. Rc4State runs the key schedule and
 * yields keystream bytes, and apply XORs them into the bytes unless one of the skip rules holds.
 * The title and text helpers derive one key per title, or one per 200-byte chunk, through newsKey.
 */
#include "quote/news_cipher.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <utility>

namespace qz {

namespace {

// RC4's state after its key schedule.
struct Rc4State {
  std::array<uint8_t, 256> s{};
  uint8_t i = 0;
  uint8_t j = 0;

  explicit Rc4State(std::string_view key) {
    std::iota(s.begin(), s.end(), 0);
    uint8_t k = 0;
    for (size_t n = 0; n < 256; ++n) {
      // The key repeats cyclically, so an 8-byte key is read at positions 0..7, then 0..7 again,
      // over the 256 steps.
      k = static_cast<uint8_t>(k + s[n] + static_cast<uint8_t>(key[n % key.size()]));
      std::swap(s[n], s[k]);
    }
  }

  uint8_t next() {
    i = static_cast<uint8_t>(i + 1);
    j = static_cast<uint8_t>(j + s[i]);
    std::swap(s[i], s[j]);
    return s[static_cast<uint8_t>(s[i] + s[j])];
  }
};

bool keptAsIs(uint8_t result) { return result == 2 || result == 3 || result == 6 || (result >= 28 && result <= 32); }

}  // namespace

void Rc4NewsCipher::apply(std::span<char> bytes, std::string_view key) const {
  if (key.empty()) return;
  Rc4State state(key);
  for (char& c : bytes) {
    const uint8_t in = static_cast<uint8_t>(c);
    const uint8_t k = state.next();
    // Skipped bytes still consume a keystream byte, so later bytes stay aligned with the stream.
    if (in == ' ' || in == k) continue;
    const uint8_t out = static_cast<uint8_t>(in ^ k);
    if (keptAsIs(out)) continue;
    c = static_cast<char>(out);
  }
}

std::string Rc4NewsCipher::keystream(std::string_view key, size_t length) {
  std::string out(length, '\0');
  // An empty key gives a string of zero bytes.
  if (key.empty()) return out;
  Rc4State state(key);
  for (char& c : out) c = static_cast<char>(state.next());
  return out;
}

const NewsCipher& defaultNewsCipher() {
  static const Rc4NewsCipher cipher;
  return cipher;
}

std::string newsKey(uint32_t number) {
  char text[16] = {};
  std::snprintf(text, sizeof text, "%08u", static_cast<unsigned>(number));
  // For 1085 the text is "00001085"; from its second character the 8 bytes are "0001085" and the
  // terminating zero.
  return std::string(text + 1, 8);
}

void scrambleNewsTitle(const NewsCipher& cipher, std::span<char> title, uint32_t sequence, int16_t category) {
  const size_t length = strnlen(title.data(), title.size());
  // The category is widened with its sign, so a negative category wraps modulo 2^32; sequence 1000
  // with category 5 gives 1085.
  const uint32_t number = sequence + kNewsTitleKeyFactor * static_cast<uint32_t>(static_cast<int32_t>(category));
  cipher.apply(title.first(length), newsKey(number));
}

void scrambleNewsText(const NewsCipher& cipher, std::span<char> text, uint32_t sequence) {
  uint32_t chunk = 1;
  // Chunk keys for sequence 1000 are 1013, 1026 and so on; a 450-byte text is handled as chunks of
  // 200, 200 and 50 bytes.
  for (size_t at = 0; at < text.size(); at += kNewsTextChunk, ++chunk) {
    const size_t n = std::min(kNewsTextChunk, text.size() - at);
    cipher.apply(text.subspan(at, n), newsKey(sequence + kNewsTextKeyFactor * chunk));
  }
}

}  // namespace qz
