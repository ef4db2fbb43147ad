/*
 * Builds the trading-day file paths, loads a day file only after checking all of it, saves it
 * atomically, and runs DayFileWriter's coalesced writes. loadDayFile reads the whole file, checks
 * that its length is a whole number of records, then runs the caller's check on each record; the
 * first failure goes through setAside. DayFileWriter keeps a dirty flag outside its lock, takes
 * snapshots through the source without holding its lock, and writes under the lock only when the
 * snapshot's version is not older than the last one written.
 */
#include "trade/day_file.h"

#include <system_error>

#include "platform/diag_log.h"
#include "platform/file_util.h"

namespace qz {

std::filesystem::path dayFilePath(const std::filesystem::path& folder, int tradingDay, std::string_view suffix) {
  return folder / (std::to_string(tradingDay) + std::string(suffix));
}

namespace {

// A failed rename does not change the result: the file is still reported as SetAside and is not
// loaded, and only the notice says the rename failed.
DayFileLoad setAside(const std::filesystem::path& file, const std::string& reason) {
  DayFileLoad out;
  std::filesystem::path bad = file;
  bad += ".bad";
  std::error_code ec;
  std::filesystem::rename(file, bad, ec);
  out.status = DayFileLoad::Status::SetAside;
  out.notice = file.filename().string() + ": " + reason +
               (ec ? std::string(", 无法改名为 .bad") : ", 已改名为 " + bad.filename().string());
  diagLog().error("day file " + file.string() + " set aside: " + reason);
  return out;
}

}  // namespace

DayFileLoad loadDayFile(const std::filesystem::path& file, size_t recordSize, const DayRecordCheck& check) {
  DayFileLoad out;
  std::error_code ec;
  // An error while checking for the file also leaves the result as Missing.
  if (!std::filesystem::exists(file, ec)) return out;
  std::optional<std::string> bytes = readWholeFile(file);
  if (!bytes) {
    out.status = DayFileLoad::Status::Unreadable;
    out.notice = file.filename().string() + ": 无法读取";
    return out;
  }
  // Testing for zero first avoids a modulo by zero. For example, 250 bytes of 100-byte records
  // leaves 50, so the file is set aside. An empty file passes and loads as zero records.
  if (recordSize == 0 || bytes->size() % recordSize != 0) {
    return setAside(file, "长度 " + std::to_string(bytes->size()) + " 不是记录长度 " + std::to_string(recordSize) +
                              " 的整数倍");
  }
  if (check) {
    // Stops at the first record the check rejects and reports it counting from 1.
    for (size_t i = 0; i * recordSize < bytes->size(); ++i) {
      const std::string reason = check(std::string_view(*bytes).substr(i * recordSize, recordSize), i);
      if (!reason.empty()) return setAside(file, "第 " + std::to_string(i + 1) + " 条记录" + reason);
    }
  }
  out.status = DayFileLoad::Status::Loaded;
  out.bytes = std::move(*bytes);
  return out;
}

bool saveDayFile(const std::filesystem::path& file, std::string_view bytes, bool durable) {
  if (bytes.empty()) {
    std::error_code ec;
    std::filesystem::remove(file, ec);
    return !ec;
  }
  // The coalesced writes are not forced to disk (the book changes many times a second at the
  // open); the rename still leaves either the old or the new file, never a mix.
  return writeFileAtomic(file, bytes, false, durable);
}

void DayFileWriter::setFile(std::filesystem::path file) {
  std::lock_guard lock(m_mutex);
  m_file = std::move(file);
  // Resetting the version means the first snapshot written to the new file is never skipped as
  // older.
  m_writtenVersion = 0;
  m_writtenAny = false;
}

std::filesystem::path DayFileWriter::file() const {
  std::lock_guard lock(m_mutex);
  return m_file;
}

bool DayFileWriter::flush(const Source& source) {
  // Clearing the flag before saving, not after, keeps a markDirty that arrives during the save, so
  // the next flush still writes.
  if (!m_dirty.exchange(false)) return true;
  if (!saveNow(source)) {
    m_dirty = true;  // tried again at the next tick
    return false;
  }
  return true;
}

bool DayFileWriter::saveNow(const Source& source, bool durable) {
  // The lock is checked again in write, because setFile may run between this check and the write.
  if (file().empty()) return true;
  return write(source(), durable);
}

bool DayFileWriter::write(const Snapshot& snapshot, bool durable) {
  std::lock_guard lock(m_mutex);
  if (m_file.empty()) return true;
  // A newer list reached the file first: this one is already covered.
  if (m_writtenAny && snapshot.version < m_writtenVersion) return true;
  if (!saveDayFile(m_file, snapshot.bytes, durable)) return false;
  m_writtenVersion = snapshot.version;
  m_writtenAny = true;
  return true;
}

}  // namespace qz
