// The news packets byte for byte, the title and text parsers against counts that do not fit, and
// the news scrambling: its RC4 keystream against the cipher family's published vectors, its key
// text and the bytes it leaves alone.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/byte_writer.h"
#include "platform/gbk_text.h"
#include "quote/news_cipher.h"
#include "quote/news_packets.h"
#include "quote/packets.h"

namespace qz {
namespace {

std::string hex(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

TEST(NewsRequests, BytesOnTheWire) {
  struct Case {
    const char* name;
    std::string packet;
    const char* bytes;
  };
  const Case cases[] = {
      // type, view id, tag, serial, 1 at 10, byte 12, locator at 13, its second part at 17
      {"0x0A04", buildNewsTextRequest(0x1234, 0xA1B2C3D4, 0x0506),
       "040a" "0000" "00000000" "3412" "0100" "00" "d4c3b2a1" "0605"},
      {"0x6A08", buildNewsTextBySequenceRequest(7, 100000, -2),
       "086a" "0000" "00000000" "0700" "0100" "00" "a0860100" "feff"},
      // 2 at 10, highest seen at 13, three empty bytes, first live at 20, two empty bytes
      {"0x6A10", buildNewsCatchUpRequest(9, 0x01020304, 0x0A0B0C0D),
       "106a" "0000" "00000000" "0900" "0200" "00" "04030201" "000000" "0d0c0b0a" "0000"},
      // serial 0, 2 at 10, category at 13, start at 15, bytes 19..21 empty, end at 22
      {"0x6A02", buildNewsSupplementRequest(35, 26123100, 27010123),
       "026a" "0000" "00000000" "0000" "0200" "00" "2300" "5c9b8e01" "000000" "4b249c01"},
  };
  for (const Case& c : cases) EXPECT_EQ(hex(c.packet), c.bytes) << c.name;
  EXPECT_EQ(cases[0].packet.size(), kNewsTextRequestSize);
  EXPECT_EQ(cases[3].packet.size(), kNewsLongRequestSize);
}

TEST(NewsRequests, ServerReadsWhatTheTerminalWrites) {
  const auto text = parseNewsTextRequest(buildNewsTextRequest(3, 77, 5));
  ASSERT_TRUE(text);
  EXPECT_EQ(text->type, kPktNewsText);
  EXPECT_EQ(text->value, 77u);
  EXPECT_EQ(text->value2, 5u);
  const auto catchUp = parseNewsCatchUpRequest(buildNewsCatchUpRequest(3, 1000, 1200));
  ASSERT_TRUE(catchUp);
  EXPECT_EQ(catchUp->highestSeen, 1000u);
  EXPECT_EQ(catchUp->firstLive, 1200u);
  const auto supplement = parseNewsSupplementRequest(buildNewsSupplementRequest(4, 26121400, 26121423));
  ASSERT_TRUE(supplement);
  EXPECT_EQ(supplement->category, 4);
  EXPECT_EQ(supplement->start, 26121400u);
  EXPECT_EQ(supplement->end, 26121423u);
  // One byte short is no request.
  std::string cut = buildNewsCatchUpRequest(3, 1, 2);
  cut.pop_back();
  EXPECT_FALSE(parseNewsCatchUpRequest(cut));
  cut = buildNewsTextRequest(3, 1, 2);
  cut.pop_back();
  EXPECT_FALSE(parseNewsTextRequest(cut));
}

NewsTitleWire wireTitle(uint32_t sequence) {
  NewsTitleWire t{};
  std::memset(t.title, ' ', sizeof t.title);
  std::memcpy(t.title, "abc", 3);
  t.sequence = sequence;
  t.category = 3;
  return t;
}

TEST(NewsTitlePackets, CountsThatDoNotFitAreRejected) {
  const NewsTitleWire titles[] = {wireTitle(5), wireTitle(6)};
  std::string packet = buildNewsTitlesPacket(kPktNewsTitles, titles);
  ASSERT_EQ(packet.size(), 14u + 2 * 101);
  const auto run = parseNewsTitles(packet);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->count, 2u);
  EXPECT_EQ(run->at(1).sequence, 6u);

  struct Case {
    const char* name;
    uint32_t count;
    size_t dropBytes;
  };
  const Case hostile[] = {{"one more than present", 3, 0},
                          {"a count whose bytes overflow", 0xFFFFFFFFu, 0},
                          {"the last record cut short", 2, 1}};
  for (const Case& c : hostile) {
    std::string bad = packet.substr(0, packet.size() - c.dropBytes);
    std::memcpy(bad.data() + 10, &c.count, 4);
    EXPECT_FALSE(parseNewsTitles(bad)) << c.name;
  }
  EXPECT_FALSE(parseNewsTitles(packet.substr(0, 13))) << "no room for the count";
  std::string other = packet;
  other[0] = 0x04;  // 0x0A04 is not a title packet
  EXPECT_FALSE(parseNewsTitles(other));
}

TEST(NewsTextPackets, LengthPastTheEndIsRejected) {
  const std::string request = buildNewsTextBySequenceRequest(0x0102, 9, 1);
  const std::string answer = buildNewsTextAnswer(request, "hello");
  const auto text = parseNewsText(answer);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->type, kPktNewsTextExt);
  EXPECT_EQ(text->serial, 0x0102);
  EXPECT_EQ(text->text, "hello");
  EXPECT_FALSE(parseNewsText(answer.substr(0, answer.size() - 1)));
}

// RC4's published test vectors: the keystream for the 40-bit and 64-bit keys 01 02 03 ... and the
// classic plaintext/ciphertext pairs.
TEST(NewsCipher, Rc4KeystreamMatchesPublishedVectors) {
  EXPECT_EQ(hex(Rc4NewsCipher::keystream(std::string("\x01\x02\x03\x04\x05", 5), 32)),
            "b2396305f03dc027ccc3524a0a1118a86982944f18fc82d589c403a47a0d0919");
  EXPECT_EQ(hex(Rc4NewsCipher::keystream(std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8), 16)),
            "97ab8a1bf0afb96132f2f67258da15a8");
  struct Pair {
    const char* key;
    const char* plain;
    const char* cipher;
  };
  const Pair pairs[] = {{"Key", "Plaintext", "bbf316e8d940af0ad3"},
                        {"Wiki", "pedia", "1021bf0420"},
                        {"Secret", "Attack at dawn", "45a01f645fc35b383552544b9bf5"}};
  for (const Pair& p : pairs) {
    const std::string stream = Rc4NewsCipher::keystream(p.key, std::strlen(p.plain));
    std::string out(p.plain);
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>(out[i] ^ stream[i]);
    EXPECT_EQ(hex(out), p.cipher) << p.key;
  }
}

TEST(NewsCipher, KeyTextStartsAtTheSecondDigitAndKeepsTheTerminator) {
  EXPECT_EQ(newsKey(1234), std::string("0001234\0", 8));
  EXPECT_EQ(newsKey(3000000000u), "00000000");  // "3000000000": characters 2..9
}

TEST(NewsCipher, LeavesBlanksAndGuardedResultsAlone) {
  const Rc4NewsCipher cipher;
  const std::string key = newsKey(42);
  const std::string stream = Rc4NewsCipher::keystream(key, 256);
  // Each position gets the byte whose result would be 2, 3, 6, 28..32, the keystream byte itself,
  // a blank, and an ordinary byte.
  for (size_t i = 0; i < 64; ++i) {
    const uint8_t k = static_cast<uint8_t>(stream[i]);
    struct Probe {
      uint8_t in;
      bool kept;
    };
    std::vector<Probe> probes = {{static_cast<uint8_t>(' '), true}, {k, true}};
    for (uint8_t result : {2, 3, 6, 28, 29, 30, 31, 32}) probes.push_back({static_cast<uint8_t>(k ^ result), true});
    probes.push_back({static_cast<uint8_t>(k ^ 'A'), static_cast<uint8_t>(k ^ 'A') == ' '});
    for (const Probe& p : probes) {
      std::string bytes = stream.substr(0, i);  // any bytes before: only the position matters
      bytes.push_back(static_cast<char>(p.in));
      cipher.apply(std::span<char>(bytes.data(), bytes.size()), key);
      const uint8_t out = static_cast<uint8_t>(bytes.back());
      if (p.kept)
        EXPECT_EQ(out, p.in) << "position " << i << " byte " << int(p.in);
      else
        EXPECT_EQ(out, static_cast<uint8_t>('A')) << "position " << i;
    }
  }
}

TEST(NewsCipher, TitlesAndTextsComeBackAfterScrambling) {
  const NewsCipher& cipher = defaultNewsCipher();
  const std::string plain = utf8ToGbk("央行开展逆回购操作 市场利率平稳 ABC 123");
  char title[82] = {};
  std::memcpy(title, plain.data(), plain.size());
  scrambleNewsTitle(cipher, title, 5001, 3);
  EXPECT_NE(std::string(title, plain.size()), plain);
  EXPECT_EQ(std::strlen(title), plain.size()) << "no scrambled byte is NUL";
  scrambleNewsTitle(cipher, title, 5001, 3);
  EXPECT_EQ(std::string(title), plain);
  // The category is part of a title's key.
  scrambleNewsTitle(cipher, title, 5001, 3);
  scrambleNewsTitle(cipher, title, 5001, 4);
  EXPECT_NE(std::string(title), plain);

  std::string text;
  for (int i = 0; i < 30; ++i) text += utf8ToGbk("第" + std::to_string(i) + "段：期货市场今日震荡。\r\n");
  ASSERT_GT(text.size(), 3 * kNewsTextChunk);
  std::string scrambled = text;
  scrambleNewsText(cipher, scrambled, 5001);
  EXPECT_NE(scrambled, text);
  // Each chunk has its own key: the same 200 bytes scramble differently in another chunk.
  std::string twice = text.substr(0, kNewsTextChunk) + text.substr(0, kNewsTextChunk);
  scrambleNewsText(cipher, twice, 5001);
  EXPECT_NE(twice.substr(0, kNewsTextChunk), twice.substr(kNewsTextChunk));
  scrambleNewsText(cipher, scrambled, 5001);
  EXPECT_EQ(scrambled, text);
}

}  // namespace
}  // namespace qz
