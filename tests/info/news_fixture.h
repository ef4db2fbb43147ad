/*
 * Builds news titles and title packets as the quote server sends them, for the news tests.
 * serverTitle pads the text with blanks and scrambles it using the title's sequence and category.
 * Its time and locator are derived from the sequence. serverTitles makes one title for each number
 * in a range. titlePacket wraps titles in a live title packet unless another packet type is given.
 */
#pragma once
// Titles as the quote server sends them (scrambled, padded with blanks) and packets of them.
#include <cstring>
#include <string>
#include <vector>

#include "platform/gbk_text.h"
#include "quote/news_cipher.h"
#include "quote/news_packets.h"
#include "quote/packets.h"

namespace qz::test {

inline NewsTitleWire serverTitle(uint32_t sequence, int16_t category = 1, const std::string& utf8 = {}) {
  NewsTitleWire t{};
  const std::string text = utf8ToGbk(utf8.empty() ? "标题" + std::to_string(sequence) : utf8);
  std::memset(t.title, ' ', sizeof t.title);
  std::memcpy(t.title, text.data(), std::min(text.size(), sizeof t.title));
  // Only the text's own bytes are scrambled; the blank padding after them stays plain.
  scrambleNewsTitle(defaultNewsCipher(), std::span<char>(t.title, std::min(text.size(), sizeof t.title)), sequence,
                    category);
  // Every field here is computed from the sequence, so a test can predict it. For title 41, the
  // locator is 100041 and locator2 is 7, which the text request test expects.
  t.time = 1765584000 + sequence * 60;
  t.sequence = sequence;
  t.flags = 0x1F;
  t.category = category;
  t.locator = sequence + 100000;
  t.locator2 = 7;
  return t;
}

inline std::vector<NewsTitleWire> serverTitles(uint32_t first, uint32_t last, int16_t category = 1) {
  std::vector<NewsTitleWire> out;
  for (uint32_t s = first; s <= last; ++s) out.push_back(serverTitle(s, category));
  return out;
}

inline std::string titlePacket(const std::vector<NewsTitleWire>& titles, uint16_t type = kPktNewsTitles) {
  return buildNewsTitlesPacket(type, titles);
}

}  // namespace qz::test
