/*
 * Reads files whole, and writes them by writing a temporary sibling and renaming it over the
 * target, so readers see either the old contents or the complete new ones. safeJoin turns an
 * outside name into a path under a folder, refusing absolute, drive-lettered and parent-climbing
 * names.
 */
#include "platform/file_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <random>

namespace qz {

std::optional<std::string> readWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Reaching end of file is expected after reading everything; only bad() marks a read error.
  if (in.bad()) return std::nullopt;
  return bytes;
}

namespace {

bool writeAll(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool writeFileAtomic(const std::filesystem::path& path, std::string_view bytes, bool ownerOnly, bool durable) {
  std::error_code ec;
  const auto dir = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  std::filesystem::create_directories(dir, ec);
  // A unique temporary name in the same folder so the rename stays on one file system.
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  auto tmp = path;
  tmp += ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(rng() % 1000000007ULL);
  const mode_t mode = ownerOnly ? 0600 : 0644;
  // O_EXCL refuses an existing name, so two writers never share a temporary file.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return false;
  bool ok = writeAll(fd, bytes) && (!durable || ::fsync(fd) == 0);
  // fchmod sets 0600 exactly, whatever the umask did to the mode given to open.
  if (ownerOnly) ok = ok && ::fchmod(fd, 0600) == 0;
  ok = (::close(fd) == 0) && ok;
  if (ok) ok = ::rename(tmp.c_str(), path.c_str()) == 0;
  // Any failure, including a close error, removes the temporary file and leaves the target
  // untouched.
  if (!ok) ::unlink(tmp.c_str());
  return ok;
}

std::optional<std::filesystem::path> safeJoin(const std::filesystem::path& folder, std::string_view name) {
  if (name.empty()) return std::nullopt;
  std::string cleaned(name);
  for (char& c : cleaned)
    if (c == '\\') c = '/';
  if (cleaned.front() == '/') return std::nullopt;
  if (cleaned.find('\0') != std::string::npos) return std::nullopt;
  // A drive letter ("C:") is as absolute as a leading slash.
  if (cleaned.size() >= 2 && cleaned[1] == ':') return std::nullopt;
  std::filesystem::path rel(cleaned);
  for (const auto& part : rel) {
    const auto s = part.string();
    // Any ".." part is refused outright, even one that normalising would cancel, such as "a/../b".
    if (s == ".." ) return std::nullopt;
  }
  rel = rel.lexically_normal();
  if (rel.empty() || rel == ".") return std::nullopt;
  return folder / rel;
}

}  // namespace qz
