/*
 * Holds a non-blocking exclusive flock on the file LOCK inside a journal directory, and the open
 * descriptor is the lock itself. acquire gives up any lock this object already has before it tries
 * again. release and the destructor close the descriptor, and closing it ends the lock.
 */
#include "sim/broker/journal_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace qz {

JournalLock::~JournalLock() { release(); }

bool JournalLock::acquire(const std::filesystem::path& directory, std::string& error) {
  // Dropping the earlier lock first means a repeated acquire never leaves two descriptors open.
  release();
  std::error_code ec;
  std::filesystem::create_directories(directory, ec);
  if (ec) {
    error = "cannot create the broker journal " + directory.string() + ": " + ec.message();
    return false;
  }
  const std::filesystem::path path = directory / "LOCK";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = "cannot open " + path.string() + ": " + std::strerror(errno);
    return false;
  }
  // flock locks belong to the open file, so a second open in this same process conflicts too.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // errno is copied before close, because close may change it.
    const int code = errno;
    ::close(fd);
    error = code == EWOULDBLOCK ? "the broker journal " + directory.string() + " is in use by another qzsim"
                                : "cannot lock " + path.string() + ": " + std::strerror(code);
    return false;
  }
  m_fd = fd;
  return true;
}

void JournalLock::release() {
  if (m_fd < 0) return;
  ::close(m_fd);  // closing drops the lock
  m_fd = -1;
}

}  // namespace qz
