#pragma once
// The scrambling of news titles and texts. The quote server scrambles both with a stream cipher
// of the RC4 family; the terminal and the simulator share this code, so they always agree.
//
// Keys are built per title and per 200-byte chunk of a text from the 8-digit decimal text of a
// number: for a title its sequence number plus 17 times its category code, for a text the title's
// sequence number plus 13 times the chunk number (chunks counted from 1). The key is the 8 bytes of
// that text from its second character on, the terminating zero included.
//
// Bytes that the unscrambling leaves as they are: a blank, a byte equal to its keystream byte, and
// a byte whose result would be 2, 3, 6 or 28..32. So scrambling is the same step as unscrambling
// for any text without those control bytes and without NUL: blanks survive scrambling (the title's
// trailing blanks can be cut before unscrambling) and no scrambled byte is ever NUL.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qz {

// The keystream the scrambling XORs with, keyed by the bytes of `key`.
class NewsCipher {
 public:
  virtual ~NewsCipher() = default;
  // Unscrambles `bytes` in place with the keystream of `key` (a non-empty key); scrambling text
  // is the same call.
  virtual void apply(std::span<char> bytes, std::string_view key) const = 0;
};

// The default: RC4's key schedule and keystream over a 256-entry state, with the byte rules above.
class Rc4NewsCipher final : public NewsCipher {
 public:
  void apply(std::span<char> bytes, std::string_view key) const override;

  // The bare RC4 keystream of `key` (test vectors of the cipher family check it).
  static std::string keystream(std::string_view key, size_t length);
};

// The cipher the terminal and the simulator use unless told otherwise.
const NewsCipher& defaultNewsCipher();

inline constexpr uint32_t kNewsTitleKeyFactor = 17;
inline constexpr uint32_t kNewsTextKeyFactor = 13;
inline constexpr size_t kNewsTextChunk = 200;

// The 8 key bytes of `number` (its zero-padded 8-digit text from the second character on).
std::string newsKey(uint32_t number);

// A title's text (the bytes before its first NUL) scrambled or unscrambled in place.
void scrambleNewsTitle(const NewsCipher& cipher, std::span<char> title, uint32_t sequence, int16_t category);
// A text, chunk by chunk.
void scrambleNewsText(const NewsCipher& cipher, std::span<char> text, uint32_t sequence);

}  // namespace qz
