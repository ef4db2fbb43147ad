/*
 * Builds each log line and stamps it with China local time. Under one mutex it then hands the line
 * to the file, the stderr echo, the in-memory ring and the listener, in that order. The diag,
 * error, qzError and write entry points only format text, and all of them funnel into writeLine.
 * diagLog() returns a never-freed process log unless ScopedDiagLog has pointed the global redirect
 * at another instance.
 */
#include "platform/diag_log.h"

#include "platform/china_time.h"
#include "platform/gbk_text.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <utility>

namespace qz {

namespace {

int64_t systemSeconds() {
  using namespace std::chrono;
  return floor<seconds>(system_clock::now()).time_since_epoch().count();
}

void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // A full disk or a closed descriptor loses the line; the log must never take the program down.
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

// Null means diagLog() hands out the process log.
std::atomic<DiagLog*> g_redirect{nullptr};

}  // namespace

std::string chinaTimeStamp(int64_t utcSeconds) {
  const ChinaDateTime t = toChinaTime(utcSeconds);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  return buf;
}

DiagLog::DiagLog() = default;

DiagLog::~DiagLog() { closeFile(); }

bool DiagLog::openFile(const std::filesystem::path& path) {
  // Opened before taking the lock. A failed open still closes the previous file and leaves m_fd at
  // -1.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  std::lock_guard lock(m_mutex);
  if (m_fd >= 0) ::close(m_fd);
  m_fd = fd;
  return fd >= 0;
}

void DiagLog::closeFile() {
  std::lock_guard lock(m_mutex);
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

bool DiagLog::hasFile() const {
  std::lock_guard lock(m_mutex);
  return m_fd >= 0;
}

void DiagLog::setEchoStderr(bool on) {
  std::lock_guard lock(m_mutex);
  m_echo = on;
}

void DiagLog::keepInMemory(size_t maxLines) {
  std::lock_guard lock(m_mutex);
  // Lowering the limit drops the oldest lines at once.
  m_memoryMax = maxLines;
  while (m_memory.size() > m_memoryMax) m_memory.pop_front();
}

std::vector<std::string> DiagLog::memoryLines() const {
  std::lock_guard lock(m_mutex);
  return {m_memory.begin(), m_memory.end()};
}

void DiagLog::clearMemory() {
  std::lock_guard lock(m_mutex);
  m_memory.clear();
}

void DiagLog::setListener(Listener listener) {
  std::lock_guard lock(m_mutex);
  m_listener = std::move(listener);
}

void DiagLog::setClock(SecondsSource clock) {
  std::lock_guard lock(m_mutex);
  m_clock = std::move(clock);
}

void DiagLog::diag(int severity, int module, int code, std::string_view text) {
  std::string line = "程度:" + std::to_string(severity) + ", 位置:" + std::to_string(module) + "/" +
                     std::to_string(code);
  if (!text.empty()) {
    line += ", ";
    line += text;
  }
  writeLine(std::move(line));
}

void DiagLog::error(std::string_view text) { writeLine("Error: " + std::string(text)); }

void DiagLog::qzError(std::string_view text) { writeLine("Qz Error : " + std::string(text)); }

void DiagLog::write(std::string_view text) { writeLine(std::string(text)); }

void DiagLog::writeLine(std::string text) {
  // A line logged from inside the listener would lock the mutex this thread already holds.
  if (m_listenerThread.load() == std::this_thread::get_id()) return;
  // Line breaks are replaced before the lock, so one call stays one line in every sink.
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';

  std::lock_guard lock(m_mutex);
  const int64_t now = m_clock ? m_clock() : systemSeconds();
  const std::string line = chinaTimeStamp(now) + " " + text;
  // Only the file gets GBK; the echo, the ring and the listener keep UTF-8.
  if (m_fd >= 0) writeAll(m_fd, utf8ToGbk(line) + "\n");
  if (m_echo) {
    const std::string echoed = line + "\n";
    std::fwrite(echoed.data(), 1, echoed.size(), stderr);
  }
  if (m_memoryMax > 0) {
    // A full ring drops its oldest line: with a limit of 3 and three lines kept, a fourth line
    // pushes out the first.
    if (m_memory.size() >= m_memoryMax) m_memory.pop_front();
    m_memory.push_back(line);
  }
  if (m_listener) {
    // Marks this thread as inside the listener. The destructor clears the mark even if the
    // listener throws, so later lines from this thread are not dropped.
    struct InListener {
      std::atomic<std::thread::id>& who;
      explicit InListener(std::atomic<std::thread::id>& w) : who(w) { who.store(std::this_thread::get_id()); }
      ~InListener() { who.store(std::thread::id{}); }
    } inListener(m_listenerThread);
    m_listener(line);
  }
}

DiagLog& diagLog() {
  // Checked on every call, so a redirect takes effect for every line logged after it.
  if (DiagLog* redirected = g_redirect.load()) return *redirected;
  // Never destroyed: threads still running at exit may log, and each line is already written.
  static DiagLog* const processLog = [] {
    auto* log = new DiagLog;
    log->setEchoStderr(true);
    return log;
  }();
  return *processLog;
}

// exchange keeps the instance it replaces, so nested scopes unwind back to each other in reverse
// order.
ScopedDiagLog::ScopedDiagLog(DiagLog& log) : m_previous(g_redirect.exchange(&log)) {}

ScopedDiagLog::~ScopedDiagLog() { g_redirect.store(m_previous); }

}  // namespace qz
