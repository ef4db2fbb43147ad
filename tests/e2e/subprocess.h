#pragma once
// Runs one of our programs for an end-to-end test: stdout and stderr captured, bounded waits,
// killed if still running when the test ends.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace qz::test {

// A program of this build, e.g. binary("qzterm").
inline std::string binary(const std::string& name) { return std::string(QZ_BIN_DIR) + "/" + name; }

class Subprocess {
 public:
  Subprocess(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStore;
    for (char** e = environ; *e; ++e) envStore.emplace_back(*e);
    for (const auto& e : env) envStore.push_back(e);
    std::vector<char*> envp;
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    m_out = out[0];
    m_err = err[0];
  }
  ~Subprocess() {
    if (m_pid > 0 && !m_exited) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
    if (m_out >= 0) ::close(m_out);
    if (m_err >= 0) ::close(m_err);
  }
  Subprocess(const Subprocess&) = delete;
  Subprocess& operator=(const Subprocess&) = delete;

  bool started() const { return m_pid > 0; }

  // Waits up to `timeout` for the exit; the exit status, or -1 on time-out or death by signal.
  int wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!m_exited) {
      drain(20);
      int status = 0;
      const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
      if (r == m_pid) {
        m_exited = true;
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        break;
      }
      if (std::chrono::steady_clock::now() >= deadline) return -1;
    }
    drain(0);
    return m_status;
  }

  // Waits until stdout holds `text`; false on time-out or exit without it.
  bool waitForOutput(const std::string& text, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (m_stdout.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      drain(20);
      int status = 0;
      if (!m_exited && ::waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_exited = true;
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        drain(0);
        return m_stdout.find(text) != std::string::npos;
      }
    }
    return true;
  }

  void terminate() {
    if (m_pid > 0 && !m_exited) ::kill(m_pid, SIGTERM);
  }
  // Ends the program at once, as a crash or a power cut would, and reaps it.
  void killHard() {
    if (m_pid > 0 && !m_exited) ::kill(m_pid, SIGKILL);
    wait(std::chrono::seconds(10));
  }

  const std::string& out() const { return m_stdout; }
  const std::string& err() const { return m_stderr; }

 private:
  void drain(int timeoutMs) {
    pollfd fds[2] = {{m_out, POLLIN, 0}, {m_err, POLLIN, 0}};
    if (::poll(fds, 2, timeoutMs) <= 0) return;
    char buf[4096];
    for (int i = 0; i < 2; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) (i == 0 ? m_stdout : m_stderr).append(buf, static_cast<size_t>(n));
    }
  }

  pid_t m_pid = -1;
  int m_out = -1;
  int m_err = -1;
  bool m_exited = false;
  int m_status = -1;
  std::string m_stdout;
  std::string m_stderr;
};

}  // namespace qz::test
