#pragma once
// The trading day's files in "TqTrade": each the plain array of one record type ("<yyyymmdd>Wt"
// orders, "Cj" fills, "Cc" positions), with no header of its own so that older readers still
// read them. Because there is no header, a file is checked whole on load (size a multiple of the
// record size, every record accepted by the caller's check); a file that fails is renamed
// "<name>.bad" and not loaded at all, never half. Saving writes a temporary file and renames it;
// an empty list deletes the file.
//
// DayFileWriter coalesces the saves of one file: changes mark it dirty, the manager's timer
// flushes it (at most a few times a second); a caller that must have the file on disk before it
// goes on (an order before it is sent) saves it at once.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/packed.h"

namespace qz {

// "<folder>/<yyyymmdd><suffix>"
std::filesystem::path dayFilePath(const std::filesystem::path& folder, int tradingDay, std::string_view suffix);

struct DayFileLoad {
  enum class Status { Missing, Loaded, SetAside, Unreadable };
  Status status = Status::Missing;
  std::string bytes;   // Loaded: the whole file
  std::string notice;  // SetAside / Unreadable: what to tell the user (the file and the reason)
};

// Checks one record: an empty string accepts it, else the reason.
using DayRecordCheck = std::function<std::string(std::string_view record, size_t index)>;

// Loads a day file of `recordSize`-byte records. A file that fails the checks is renamed
// "<name>.bad" (replacing an older one) and reported as SetAside.
DayFileLoad loadDayFile(const std::filesystem::path& file, size_t recordSize, const DayRecordCheck& check);

// Writes `bytes` atomically (temporary file + rename); empty bytes delete the file. False when
// the file could not be written or deleted (the old file is then untouched). `durable` forces
// the data to disk before the rename (survives a power failure, not only a crash).
bool saveDayFile(const std::filesystem::path& file, std::string_view bytes, bool durable = false);

// The records of loaded bytes (the size was checked by loadDayFile).
template <class T>
std::vector<T> dayRecordsOf(std::string_view bytes) {
  std::vector<T> out;
  out.reserve(bytes.size() / sizeof(T));
  for (size_t at = 0; at + sizeof(T) <= bytes.size(); at += sizeof(T)) out.push_back(*recordAt<T>(bytes, at));
  return out;
}
template <class T>
std::string dayBytesOf(const std::vector<T>& records) {
  std::string out(records.size() * sizeof(T), '\0');
  if (!records.empty()) std::memcpy(out.data(), records.data(), out.size());
  return out;
}

// One file's coalesced writer. markDirty() from any thread; flush() and saveNow() take a snapshot
// through the source (called without any lock of this writer held) and write it. Snapshots carry
// a version: an older snapshot never overwrites a newer one that was written first.
class DayFileWriter {
 public:
  // The bytes to write and the version of the list they were taken from.
  struct Snapshot {
    std::string bytes;
    uint64_t version = 0;
  };
  using Source = std::function<Snapshot()>;

  void setFile(std::filesystem::path file);  // empty: nothing is written
  std::filesystem::path file() const;
  void markDirty() { m_dirty = true; }
  bool dirty() const { return m_dirty.load(); }
  // Writes when dirty; true when nothing was due or the write succeeded.
  bool flush(const Source& source);
  // Writes now, dirty or not. False when the file could not be written.
  bool saveNow(const Source& source, bool durable = false);

 private:
  bool write(const Snapshot& snapshot, bool durable);

  std::atomic<bool> m_dirty{false};
  mutable std::mutex m_mutex;  // the file name and the written version; held only around the write
  std::filesystem::path m_file;
  uint64_t m_writtenVersion = 0;
  bool m_writtenAny = false;
};

}  // namespace qz
