#pragma once
// The title store of the financial news: at most 5000 titles of every category in one block,
// in ascending sequence order, kept across runs in news.dat. Titles arrive in packets pushed live
// (0x0A01) or answering a request (0x0A02) and are merged in; the oldest go when it is full.
//
// The block is the process's own memory: one terminal runs per home, so no other process needs
// to see it (a named shared section could be opened, or taken first, by another user).
//
// news.dat is a plain array of 103-byte records. Only its last 3000 records are loaded; on exit
// the titles held are written back from where the loaded ones began (the write offset), so the
// file's older records stay, or the whole file is written anew after titles were evicted. Either
// way the file is rewritten through a temporary file and ends with the last record written.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "platform/packed.h"
#include "quote/news_cipher.h"
#include "quote/news_packets.h"

namespace qz {

// A title as held and stored: the wire record and, locally, the source identifier the server
// announced when the connection that brought it was made.
struct QZ_PACKED NewsTitleRecord {
  NewsTitleWire wire;
  uint16_t sourceId;
};
static_assert(sizeof(NewsTitleRecord) == 103);

constexpr const char* kNewsFileName = "news.dat";

class NewsTitleStore {
 public:
  static constexpr size_t kCapacity = 5000;
  static constexpr size_t kLoadedRecords = 3000;

  enum class MergeResult {
    Merged,    // the titles were taken (some may have been too old to keep)
    Dropped,   // all titles were older than those held and would not fit in front of them
    Rejected,  // more titles than the store can hold at all
  };

  NewsTitleStore();

  // Called before `count` oldest titles leave the store, with the sequence number of the oldest
  // title that stays (0 when none does).
  void setEvictionListener(std::function<void(uint32_t oldestKept)> listener) { m_onEvict = std::move(listener); }

  // Reads news.dat as described above; false when the file cannot be opened (the store is then
  // empty). Records out of order or with sequence number 0 are dropped.
  bool load(const std::filesystem::path& file);
  // Writes the titles back (see above); false when the file cannot be written.
  bool save(const std::filesystem::path& file) const;

  // Merges the titles of a title packet. Each is converted to the stored form first: trailing
  // blanks of the title become NULs, the title is unscrambled with `cipher`, cut at a character
  // boundary so that it ends with a NUL, and stamped with `sourceId`. Titles with sequence number
  // 0 are left out; a packet not in ascending order is put in order first.
  MergeResult merge(const NewsTitleRun& run, uint16_t sourceId, const NewsCipher& cipher);
  // Merges titles already in stored form (ascending, no zero sequence numbers).
  MergeResult mergeRecords(std::vector<NewsTitleRecord> incoming);

  size_t count() const { return m_titles.size(); }
  bool empty() const { return m_titles.empty(); }
  const NewsTitleRecord& at(size_t i) const { return m_titles[i]; }
  uint32_t sequenceAt(size_t i) const { return m_titles[i].wire.sequence; }
  uint32_t newestSequence() const { return m_titles.empty() ? 0 : m_titles.back().wire.sequence; }
  uint32_t oldestSequence() const { return m_titles.empty() ? 0 : m_titles.front().wire.sequence; }
  // Where the titles held begin in news.dat.
  uint64_t writeOffset() const { return m_writeOffset; }

  // The index of the title with this sequence number: an interpolation search (the numbers are
  // nearly dense), then a scan from the newest; nullopt when no title has it.
  std::optional<size_t> find(uint32_t sequence) const;
  const NewsTitleRecord* title(uint32_t sequence) const;

  // The stored form of a wire title (see merge).
  static NewsTitleRecord toStored(const NewsTitleWire& wire, uint16_t sourceId, const NewsCipher& cipher);
  // The title text of a record as UTF-8.
  static std::string titleText(const NewsTitleRecord& record);

 private:
  void evict(size_t k);
  void insertAt(size_t position, const NewsTitleRecord& record);

  std::vector<NewsTitleRecord> m_titles;
  uint64_t m_writeOffset = 0;
  std::function<void(uint32_t)> m_onEvict;
};

}  // namespace qz
