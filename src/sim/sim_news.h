#pragma once
// The simulator's financial news: titles in five categories, numbered from 1, published on the
// simulated clock, and their texts of a few paragraphs. Everything is a function of the seed: title
// n has the same category, text and time offset in every run with the same seed and start.
//
// When the server starts, 600 titles already exist, one every ten minutes before the start; after
// it a new title appears every 3 to 7 seconds of simulated time. Titles and texts go out scrambled
// with the terminal's news cipher (quote/news_cipher.h).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quote/news_packets.h"

namespace qz {

class SimNews {
 public:
  static constexpr uint32_t kEarlierTitles = 600;
  static constexpr int64_t kEarlierSpacingSeconds = 600;
  static constexpr int kCategoryCount = 5;
  // What one answer to a catch-up or supplement request carries at most.
  static constexpr size_t kMaxAnswerTitles = 1000;
  // Titles per packet.
  static constexpr size_t kTitlesPerPacket = 100;

  // `start`: the simulated time the server starts at (seconds since 1970).
  SimNews(uint64_t seed, int64_t start);

  // The titles that became due by `now`, in sequence order (none when the clock has not moved on).
  std::vector<NewsTitleWire> advance(int64_t now);
  uint32_t newestSequence() const { return static_cast<uint32_t>(m_times.size()); }

  // The titles after `highestSeen` and before `firstLive` (0: no bound), the newest
  // kMaxAnswerTitles of them.
  std::vector<NewsTitleWire> catchUp(uint32_t highestSeen, uint32_t firstLive) const;
  // The titles of `category` published between two YYMMDDHH hours (both included), the newest
  // kMaxAnswerTitles of them; none for a time that is no calendar hour.
  std::vector<NewsTitleWire> supplement(int16_t category, uint32_t start, uint32_t end) const;
  // The scrambled text of a title, found by its content locator or by sequence number and category.
  std::optional<std::string> textByLocator(uint32_t locator, uint16_t locator2) const;
  std::optional<std::string> textBySequence(uint32_t sequence, int16_t category) const;

  // The plain parts of title `sequence` (GBK), for tests and the log.
  int16_t categoryOf(uint32_t sequence) const;
  std::string plainTitle(uint32_t sequence) const;
  std::string plainText(uint32_t sequence) const;
  static const char* categoryName(int16_t category);  // UTF-8

 private:
  NewsTitleWire title(uint32_t sequence) const;

  uint64_t m_seed;
  std::vector<int64_t> m_times;  // publication time of title n at index n - 1
  int64_t m_nextTime = 0;        // when the next title is due
};

}  // namespace qz
