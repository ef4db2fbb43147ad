#pragma once
// The broker's append-only journal: one file, "broker.journal", in the directory the caller
// names. Each record is appended with a single write and (by default) flushed to the disk with
// fdatasync before append() returns, so a change the engine has reported is never lost.
//
// File layout (little-endian):
//   offset 0  4 bytes  "QZBJ"
//          4  u16      version, 1
//          6  u16      0
//          8  records, each: u32 payload length (1..kMaxPayload), u32 CRC-32 of the payload
//             (IEEE 802.3, as zlib computes it), the payload.
// The payload's first byte is its kind; the engine owns what follows (README.md).
//
// The file holds the accounts' passwords (inverted, as stored passwords are): it is created
// owner-only (0600), like the configuration that names them.
//
// Reading: a last record that is cut short, fails its CRC, or is followed only by zero bytes
// is the trace of a crash in the middle of a write: it is dropped (the file is cut back to the
// last whole record, so later appends follow good data) and reported as `droppedTail`. A bad
// record with good data after it is corruption: reading stops there with an error and the file
// is left as it is.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qz {

class BrokerJournal {
 public:
  static constexpr uint32_t kMaxPayload = 1u << 20;
  static constexpr std::string_view kFileName = "broker.journal";

  struct Contents {
    std::vector<std::string> records;  // payloads in file order
    std::string error;                 // empty when the whole file was read
    uint64_t droppedTail = 0;          // bytes of a torn last record cut off
  };

  // An empty directory keeps nothing (memory-only engine).
  BrokerJournal(std::filesystem::path directory, bool syncEachRecord);
  ~BrokerJournal();
  BrokerJournal(const BrokerJournal&) = delete;
  BrokerJournal& operator=(const BrokerJournal&) = delete;

  // Creates the directory and file when missing, reads every record and opens the file for
  // appending. Called once, before append().
  Contents open();
  // Appends one record; false when it could not be written (or open() failed).
  bool append(std::string_view payload);
  // Appends records that belong together (an order and its immediate fill) with one write and
  // one flush. A crash inside the write may keep only the first of them.
  bool append(const std::vector<std::string>& payloads);
  bool persistent() const { return !m_directory.empty(); }
  const std::filesystem::path& path() const { return m_path; }

  // CRC-32 (IEEE), exposed for tests that forge damaged files.
  static uint32_t crc32(std::string_view bytes);
  // A whole record as it is stored (length, CRC, payload).
  static std::string frame(std::string_view payload);

 private:
  std::filesystem::path m_directory;
  std::filesystem::path m_path;
  bool m_sync;
  int m_fd = -1;
  bool m_broken = false;
  std::string m_buffer;
};

}  // namespace qz
