#pragma once
// A security's history-information file ("<code>.HID" under the information root "ZqzxDir"):
// a 49-byte header and 80-byte records, each starting with a 32-bit date and a 32-bit second
// key. The chart asks the quote server for what is newer than the newest record (0x0B20) and
// merges the answer back into the file. What the records say beyond their date and key belongs
// to the information pages.
#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "market/code_records.h"

namespace qz {

class ProfileFile;
struct HistoryInfoAnswer;

class HistoryInfoFile {
 public:
  static constexpr size_t kHeaderSize = 49;
  static constexpr size_t kRecordSize = 80;

  // A record's ordering fields.
  struct Stamp {
    int32_t date = 0;
    int32_t secondKey = 0;
    friend auto operator<=>(const Stamp&, const Stamp&) = default;
  };

  // The information root: "ZqzxDir" of section "System".
  static std::filesystem::path infoRoot(const ProfileFile& profile, const std::filesystem::path& programDir);
  // <infoRoot>/shase|sznse/info1/<code>.HID; nullopt for futures, a market of neither exchange,
  // no root, or a code that would leave its folder.
  static std::optional<std::filesystem::path> pathFor(const std::filesystem::path& infoRoot, const CodeKey& key);

  // Reads the file; a missing or short file leaves no records (and header zero). A partial
  // record at the end is ignored.
  void load(const std::filesystem::path& path);
  const std::filesystem::path& path() const { return m_path; }

  size_t count() const { return m_records.size() / kRecordSize; }
  Stamp stamp(size_t i) const;
  std::string_view record(size_t i) const { return std::string_view(m_records).substr(i * kRecordSize, kRecordSize); }
  std::string_view header() const { return m_header; }
  // The largest date, and among equal dates the largest second key; zeros without records.
  Stamp newest() const;
  // The 0x0B20 request for what is newer than the newest record.
  std::string request(const CodeKey& key) const;

  // Merges an answer: a complete set replaces the records; otherwise the records not older than
  // the answer's first one are dropped and the answer's appended. The header takes the answer's
  // material behind the application's own 16-bit value.
  void apply(const HistoryInfoAnswer& answer);
  // Writes header and records through a temporary file. The information root must exist; the
  // market and "info1" folders below it are made when missing.
  bool save() const;

 private:
  std::filesystem::path m_path;
  std::string m_header = std::string(kHeaderSize, '\0');
  std::string m_records;
};

}  // namespace qz
