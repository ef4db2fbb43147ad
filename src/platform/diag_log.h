#pragma once
// The diagnostic log: internal inconsistencies and "Error" lines, one line each.
//
// Line forms (the text after the time stamp), with `text` in UTF-8:
//   diag(200, 3, 17, "text")   ->  "程度:200, 位置:3/17, text"
//   diag(100, 300, 113)        ->  "程度:100, 位置:300/113"        (no text: no trailing ", ")
//   error("text")              ->  "Error: text"
//   qzError("text")            ->  "Qz Error : text"
//   write("Error:nLocaSpace is too small!")  ->  the text exactly as given; use it for the
//                                   system's fixed texts that already carry their own "Error".
// Each line is prefixed with the China local time (UTC+8, no daylight saving, whatever the
// machine's zone) and one blank: "2026-12-13 14:05:03 程度:200, 位置:3/17, text". Carriage
// returns and line feeds inside a text become blanks so one call is always one whole line.
//
// Sinks: a file (appended in GBK, one write per line, created if missing), an in-memory ring of
// the latest lines, a listener callback, and an echo to stderr (UTF-8). All are optional; a
// file that cannot be opened leaves the other sinks working. The log is thread-safe: the
// transport and trader threads log too, and lines are never interleaved.
//
// Passwords, tokens and keys must never be passed to the log, not even in part.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace qz {

inline constexpr int kDiagWarning = 100;  // severity of warning-like inconsistencies
inline constexpr int kDiagError = 200;    // severity of errors

// "YYYY-MM-DD HH:MM:SS" in China local time for a count of seconds since 1970-01-01 UTC.
std::string chinaTimeStamp(int64_t utcSeconds);

class DiagLog {
public:
  using SecondsSource = std::function<int64_t()>;            // seconds since 1970-01-01 UTC
  using Listener = std::function<void(const std::string&)>;  // the whole line, UTF-8

  // No sinks, no echo, the system clock.
  DiagLog();
  ~DiagLog();
  DiagLog(const DiagLog&) = delete;
  DiagLog& operator=(const DiagLog&) = delete;

  // Appends to `path` from now on (closing any file before). False when it cannot be opened;
  // the log then has no file but keeps its other sinks.
  bool openFile(const std::filesystem::path& path);
  void closeFile();
  bool hasFile() const;

  void setEchoStderr(bool on);
  // Keeps the latest `maxLines` lines in memory (0 turns it off and drops them).
  void keepInMemory(size_t maxLines);
  std::vector<std::string> memoryLines() const;
  void clearMemory();
  // Called with each line under the log's lock, so lines arrive in file order. The listener must
  // return quickly (post, do not paint) and must not call this log's other functions; a line it
  // logs itself is dropped rather than deadlock.
  void setListener(Listener listener);
  // Replaces the time source (tests use a fixed second); an empty clock restores the system's.
  void setClock(SecondsSource clock);

  void diag(int severity, int module, int code, std::string_view text = {});
  void error(std::string_view text);
  void qzError(std::string_view text);
  void write(std::string_view text);

private:
  void writeLine(std::string text);

  mutable std::mutex m_mutex;
  int m_fd = -1;  // opened O_APPEND, so each line is one write at the end of the file
  bool m_echo = false;
  size_t m_memoryMax = 0;
  std::deque<std::string> m_memory;
  Listener m_listener;
  SecondsSource m_clock;
  // The thread now inside the listener, to drop a line it logs instead of locking twice.
  std::atomic<std::thread::id> m_listenerThread{};
};

// The process-wide log. Until the program opens its file it echoes to stderr, so nothing logged
// during start-up is lost.
DiagLog& diagLog();

// Points diagLog() at another instance for its lifetime (tests); restores the previous one.
class ScopedDiagLog {
public:
  explicit ScopedDiagLog(DiagLog& log);
  ~ScopedDiagLog();
  ScopedDiagLog(const ScopedDiagLog&) = delete;
  ScopedDiagLog& operator=(const ScopedDiagLog&) = delete;

private:
  DiagLog* m_previous;
};

}  // namespace qz
