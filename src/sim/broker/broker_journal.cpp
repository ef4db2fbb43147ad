/*
 * Keeps an append-only file of length- and CRC-framed payloads that open reads back whole and
 * append extends. The file starts with an eight-byte header of magic, version and a zero field;
 * each record is a u32 length, the u32 CRC-32 of the payload, then the payload. open returns the
 * intact records, cuts off a torn tail and leaves the descriptor at the end of the last good
 * record. A damaged record with data after it, or any failed write, sets m_broken, and later
 * appends fail. An empty directory turns journaling off.
 */
#include "sim/broker/broker_journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/byte_reader.h"
#include "platform/byte_writer.h"
#include "platform/file_util.h"

namespace qz {

namespace {

constexpr std::string_view kMagic = "QZBJ";
constexpr uint16_t kVersion = 1;
constexpr size_t kFileHeaderSize = 8;
constexpr size_t kRecordHeaderSize = 8;

std::string fileHeader() {
  ByteWriter w;
  w.bytes(kMagic);
  w.u16(kVersion);
  w.u16(0);
  return w.release();
}

// A tail of nothing but zero bytes counts as torn rather than damaged.
bool allZero(std::string_view bytes) {
  for (char c : bytes) {
    if (c != 0) return false;
  }
  return true;
}

// Loops over short writes and retries calls interrupted by a signal; any other error returns false
// with errno set.
bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

// Table-driven CRC-32 over the bytes, starting from all ones and inverted at the end; the table is
// built once, on first use.
uint32_t BrokerJournal::crc32(std::string_view bytes) {
  static const std::array<uint32_t, 256> kTable = [] {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[i] = c;
    }
    return table;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  for (char ch : bytes) crc = kTable[(crc ^ static_cast<uint8_t>(ch)) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

std::string BrokerJournal::frame(std::string_view payload) {
  ByteWriter w;
  w.u32(static_cast<uint32_t>(payload.size()));
  w.u32(crc32(payload));
  w.bytes(payload);
  return w.release();
}

BrokerJournal::BrokerJournal(std::filesystem::path directory, bool syncEachRecord)
    : m_directory(std::move(directory)), m_sync(syncEachRecord) {
  // Without a directory m_path stays empty, and open and append do nothing.
  if (!m_directory.empty()) m_path = m_directory / kFileName;
}

BrokerJournal::~BrokerJournal() {
  if (m_fd >= 0) ::close(m_fd);
}

BrokerJournal::Contents BrokerJournal::open() {
  Contents contents;
  if (m_directory.empty()) return contents;
  std::error_code ec;
  std::filesystem::create_directories(m_directory, ec);
  if (ec) {
    m_broken = true;
    contents.error = "cannot create " + m_directory.string() + ": " + ec.message();
    return contents;
  }
  std::string bytes;
  if (std::filesystem::exists(m_path, ec)) {
    auto read = readWholeFile(m_path);
    if (!read) {
      m_broken = true;
      contents.error = "cannot read " + m_path.string();
      return contents;
    }
    bytes = std::move(*read);
  }
  size_t good = 0;
  // A file shorter than the header, for example three bytes matching the start of the magic, is
  // rewritten as a bare header, and its bytes are reported as dropped.
  if (bytes.size() < kFileHeaderSize) {
    // A file cut inside its header holds no record yet: start it again.
    if (!bytes.empty() && std::string_view(bytes).substr(0, std::min(bytes.size(), kMagic.size())) !=
                              kMagic.substr(0, std::min(bytes.size(), kMagic.size()))) {
      m_broken = true;
      contents.error = m_path.string() + " is not a broker journal";
      return contents;
    }
    contents.droppedTail = bytes.size();
    bytes = fileHeader();
    if (!writeFileAtomic(m_path, bytes, /*ownerOnly=*/true)) {
      m_broken = true;
      contents.error = "cannot write " + m_path.string();
      return contents;
    }
    good = bytes.size();
  } else {
    ByteReader header(std::string_view(bytes).substr(0, kFileHeaderSize));
    if (header.bytes(4) != kMagic || header.u16() != kVersion) {
      m_broken = true;
      contents.error = m_path.string() + " is not a broker journal of version 1";
      return contents;
    }
    size_t pos = kFileHeaderSize;
    while (pos < bytes.size()) {
      const std::string_view rest = std::string_view(bytes).substr(pos);
      bool whole = rest.size() >= kRecordHeaderSize;
      uint32_t length = 0, crc = 0;
      if (whole) {
        ByteReader r(rest);
        length = r.u32();
        crc = r.u32();
        // A length of 0, a length above kMaxPayload or a length running past the end of the file
        // makes the record not whole.
        whole = length >= 1 && length <= kMaxPayload && rest.size() - kRecordHeaderSize >= length;
      }
      if (whole) {
        const std::string_view payload = rest.substr(kRecordHeaderSize, length);
        if (crc32(payload) == crc) {
          contents.records.emplace_back(payload);
          pos += kRecordHeaderSize + length;
          continue;
        }
      }
      // A bad record: torn if nothing but it (or zeros) follows, corrupt otherwise.
      const bool reachesEnd = rest.size() < kRecordHeaderSize ||
                              (length <= kMaxPayload && rest.size() - kRecordHeaderSize <= length);
      if (reachesEnd || allZero(rest)) {
        contents.droppedTail = rest.size();
        break;
      }
      contents.error = m_path.string() + ": damaged record at offset " + std::to_string(pos) + " of " +
                       std::to_string(bytes.size());
      m_broken = true;
      return contents;
    }
    good = pos;
  }
  // Truncating to the last good byte and syncing happen only when a tail was dropped; seeking to
  // good puts the next append right after the last good record.
  m_fd = ::open(m_path.c_str(), O_WRONLY | O_CLOEXEC);
  if (m_fd < 0 || (contents.droppedTail > 0 && ::ftruncate(m_fd, static_cast<off_t>(good)) != 0) ||
      ::lseek(m_fd, static_cast<off_t>(good), SEEK_SET) < 0 || (contents.droppedTail > 0 && ::fdatasync(m_fd) != 0)) {
    m_broken = true;
    contents.error = "cannot open " + m_path.string() + " for appending: " + std::strerror(errno);
  }
  return contents;
}

bool BrokerJournal::append(std::string_view payload) {
  if (m_directory.empty()) return true;
  return append(std::vector<std::string>{std::string(payload)});
}

bool BrokerJournal::append(const std::vector<std::string>& payloads) {
  if (m_directory.empty()) return true;
  if (m_broken || m_fd < 0) return false;
  m_buffer.clear();
  for (const std::string& payload : payloads) {
    // An empty or oversized payload refuses the whole batch before any byte is written.
    if (payload.empty() || payload.size() > kMaxPayload) return false;
    m_buffer += frame(payload);
  }
  // The batch goes out through one writeAll and, with syncing on, one fdatasync per call.
  if (!writeAll(m_fd, m_buffer) || (m_sync && ::fdatasync(m_fd) != 0)) {
    // A half-written record would be misread as torn; stop appending behind it.
    m_broken = true;
    return false;
  }
  return true;
}

}  // namespace qz
