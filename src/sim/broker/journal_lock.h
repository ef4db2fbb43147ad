#pragma once
// Keeps one simulator at a time on a broker journal: an exclusive lock on the file "LOCK" in the
// journal directory, held for the lock's life. A second qzsim (or a second server in the same
// process) on the same directory fails to start instead of interleaving its appends with ours.
// The kernel drops the lock when the process dies, so a killed simulator never blocks a restart.
#include <filesystem>
#include <string>

namespace qz {

class JournalLock {
 public:
  JournalLock() = default;
  ~JournalLock();
  JournalLock(const JournalLock&) = delete;
  JournalLock& operator=(const JournalLock&) = delete;

  // Creates the directory when missing and takes the lock without waiting. On failure returns
  // false with a one-line `error` ("... is in use by another qzsim" when someone holds it).
  bool acquire(const std::filesystem::path& directory, std::string& error);
  void release();
  bool held() const { return m_fd >= 0; }

 private:
  int m_fd = -1;
};

}  // namespace qz
