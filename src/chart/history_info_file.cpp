/*
 * Finds, reads, merges and writes a security's history-information file. load keeps the header and
 * the whole records as raw bytes, and stamp and newest read their ordering fields. request builds
 * the query from the newest stamp, apply folds the server's answer into the bytes, and save writes
 * them back to the path given to load.
 */
#include "chart/history_info_file.h"

#include <algorithm>
#include <cstring>

#include "chart/day_file.h"
#include "platform/file_util.h"
#include "quote/kline_packets.h"

namespace qz {

namespace fs = std::filesystem;

fs::path HistoryInfoFile::infoRoot(const ProfileFile& profile, const fs::path& programDir) {
  return dataRootOf(profile, "ZqzxDir", programDir);
}

std::optional<fs::path> HistoryInfoFile::pathFor(const fs::path& infoRoot, const CodeKey& key) {
  if (infoRoot.empty() || key.isFutures()) return std::nullopt;
  const int exchange = key.market >> 4;
  if (exchange != 1 && exchange != 2) return std::nullopt;
  const std::string code(key.codeText());
  // The code came from the server: it must name one file inside the folder.
  if (code.empty() || code.find_first_of("/\\") != std::string::npos || code == "." || code == "..") {
    return std::nullopt;
  }
  return safeJoin(infoRoot / (exchange == 1 ? "shase" : "sznse") / "info1", code + ".HID");
}

void HistoryInfoFile::load(const fs::path& path) {
  m_path = path;
  // The state is reset before reading, so a failed read leaves an empty file image instead of the
  // previous one.
  m_header.assign(kHeaderSize, '\0');
  m_records.clear();
  const auto bytes = readWholeFile(path);
  if (!bytes || bytes->size() < kHeaderSize) return;
  m_header = bytes->substr(0, kHeaderSize);
  const size_t whole = (bytes->size() - kHeaderSize) / kRecordSize;
  m_records = bytes->substr(kHeaderSize, whole * kRecordSize);
}

HistoryInfoFile::Stamp HistoryInfoFile::stamp(size_t i) const {
  Stamp s;
  std::memcpy(&s.date, m_records.data() + i * kRecordSize, 4);
  std::memcpy(&s.secondKey, m_records.data() + i * kRecordSize + 4, 4);
  return s;
}

HistoryInfoFile::Stamp HistoryInfoFile::newest() const {
  Stamp best;
  // Stamps compare by date and then by second key; the zero start stands for an empty file.
  for (size_t i = 0; i < count(); ++i) best = std::max(best, stamp(i));
  return best;
}

std::string HistoryInfoFile::request(const CodeKey& key) const {
  const Stamp s = newest();
  // The request carries the second key in hundreds: 123456 goes out as 1234.
  return buildHistoryInfoRequest(key.bytes(), s.date, static_cast<uint16_t>(s.secondKey / 100));
}

void HistoryInfoFile::apply(const HistoryInfoAnswer& answer) {
  // The application's value stays in front of what the server sent.
  m_header.resize(2);
  m_header += answer.header;
  // Padding or cutting to 49 bytes keeps the header size fixed, whatever the length of the
  // answer's header.
  m_header.resize(kHeaderSize, '\0');
  if (answer.complete) {
    m_records = std::string(answer.records);
    return;
  }
  if (answer.count() == 0) return;
  Stamp first;
  std::memcpy(&first.date, answer.records.data(), 4);
  std::memcpy(&first.secondKey, answer.records.data() + 4, 4);
  std::string kept;
  kept.reserve(m_records.size() + answer.records.size());
  for (size_t i = 0; i < count(); ++i) {
    // Existing records with stamps 1, 2 and 3 and an answer starting at 2 leave record 1 followed
    // by the answer's records.
    if (stamp(i) < first) kept += record(i);
  }
  kept += answer.records;
  m_records = std::move(kept);
}

bool HistoryInfoFile::save() const {
  if (m_path.empty()) return false;
  std::error_code ec;
  // The folders below the information root are ours to make; the root itself is the user's.
  const fs::path folder = m_path.parent_path();
  // The file lies in root/market/info1, so the root is two levels above its folder.
  const fs::path root = folder.parent_path().parent_path();
  if (!fs::is_directory(root, ec)) return false;
  fs::create_directories(folder, ec);
  if (ec) return false;
  return writeFileAtomic(m_path, m_header + m_records);
}

}  // namespace qz
