#pragma once
// The trade window's message log: a ring of the last 100 entries (order events, exchange status,
// errors), kept under its own lock so the library's thread can add while the window reads, and
// stored in "TradeMsg.Log" as 206-byte records when the window closes.
//
// Texts are plain text: the broker's texts go into the window's rich-text pane escaped
// (plainTextToHtml), never as markup.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace qz {

// TradeMessage::kind
inline constexpr uint8_t kMessageNormal = 0;
inline constexpr uint8_t kMessageExchangeStatus = 1;  // shown in blue
inline constexpr uint8_t kMessageError = 128;         // shown in red

struct TradeMessage {
  uint8_t kind = kMessageNormal;
  bool beep = false;
  uint32_t time = 0;   // unix seconds
  std::string text;    // UTF-8, starting with " %H:%M:%S " (China time of `time`)
  uint64_t sequence = 0;  // in memory only: order of arrival in this run
};

class TradeMessageLog {
 public:
  static constexpr size_t kCapacity = 100;
  static constexpr int64_t kShowSeconds = 5;  // entries older than this when the pane gets to them are not shown
  static constexpr size_t kRecordSize = 206;  // kind, beep, 32-bit time, 200 bytes of GBK text
  static constexpr size_t kTextBytes = 200;
  static constexpr const char* kFileName = "TradeMsg.Log";

  // Adds an entry at unix seconds `now`, prefixing the time; the oldest entry drops out when the
  // ring is full. Returns the stored entry.
  TradeMessage add(uint8_t kind, bool beep, std::string_view text, int64_t now);

  std::vector<TradeMessage> entries() const;  // oldest first
  // The entries added since the previous call that are at most 5 s old at `now` (for the pane:
  // what arrived while the window was busy for longer is skipped).
  std::vector<TradeMessage> takeUnshown(int64_t now);

  // The ring as records (oldest first) and back (at most the last 100 records of `bytes`; a
  // trailing part record is ignored). Texts are GBK in the file, cut at a character boundary.
  std::string encode() const;
  void decode(std::string_view bytes);
  // Written atomically; false when it could not be.
  bool save(const std::filesystem::path& file) const;
  // A missing file leaves the ring empty; false only when an existing file cannot be read.
  bool load(const std::filesystem::path& file);

  // The text escaped for a rich-text pane, so that a broker's "<" or "&" shows as written.
  static std::string plainTextToHtml(std::string_view text);

 private:
  mutable std::mutex m_mutex;
  std::deque<TradeMessage> m_ring;
  uint64_t m_nextSequence = 1;
  uint64_t m_shownUpTo = 0;  // sequence of the last entry takeUnshown handed out or skipped
};

}  // namespace qz
