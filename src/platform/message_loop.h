#pragma once
// Windows, messages and timers: the terminal's stand-in for the old window system.
//
// Every window has a 32-bit handle that is never reused in a run, so a stale handle (a page that
// has closed, an answer's requester tag) can only miss, never hit another window. `post` is safe
// from any thread (the transport, trader and speed-test threads post); `send` and everything else
// run on the UI thread. A message to a handle that no longer exists is dropped.
#include <any>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>

#include "platform/clock.h"

namespace qz {

using WindowHandle = uint32_t;
constexpr WindowHandle kNoWindow = 0;

// Message numbers of the window system that the terminal keeps.
constexpr uint32_t kWmTimer = 0x0113;
constexpr uint32_t kWmCommand = 0x0111;
constexpr uint32_t kWmUser = 0x0400;
// Registered message names get numbers from this range, as they always did.
constexpr uint32_t kFirstRegisteredMessage = 0xC000;

struct Message {
  Message() = default;
  explicit Message(uint32_t messageId, uint64_t w = 0, int64_t l = 0) : id(messageId), wparam(w), lparam(l) {}

  uint32_t id = 0;
  uint64_t wparam = 0;
  int64_t lparam = 0;
  // What an lParam pointed to: any copyable value. Large data (a received packet) travels as a
  // shared_ptr inside it, so copying a message never copies the bytes.
  std::any payload;

  template <typename T>
  const T* payloadAs() const {
    return std::any_cast<T>(&payload);
  }
};

class MessageLoop;

class Window {
 public:
  explicit Window(MessageLoop& loop);
  virtual ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  WindowHandle handle() const { return m_handle; }
  MessageLoop& loop() const { return m_loop; }

  virtual int64_t onMessage(const Message& message) = 0;

 private:
  MessageLoop& m_loop;
  WindowHandle m_handle;
};

class MessageLoop {
 public:
  explicit MessageLoop(const Clock& clock);
  ~MessageLoop();
  MessageLoop(const MessageLoop&) = delete;
  MessageLoop& operator=(const MessageLoop&) = delete;

  const Clock& clock() const { return m_clock; }

  // Window registry (called by Window's constructor and destructor).
  WindowHandle registerWindow(Window* window);
  void unregisterWindow(WindowHandle handle);
  Window* find(WindowHandle handle) const;
  bool isWindow(WindowHandle handle) const { return find(handle) != nullptr; }

  // Thread-safe. Queues the message; false when the loop has been shut down.
  bool post(WindowHandle target, Message message);
  // UI thread only. Delivers at once; 0 for a dead handle or a call from another thread.
  int64_t send(WindowHandle target, const Message& message);

  // Delivers the messages posted before the call (messages they post wait for the next call, so
  // a window that keeps posting to itself cannot starve timers and input). Returns how many were
  // delivered to live windows.
  size_t processPosted();
  size_t pendingCount() const;

  // Blocks until something was posted or `timeoutMs` passed (for loops without a GUI).
  void waitForPosted(int64_t timeoutMs);

  // Called (on the posting thread) after each post, so a GUI can wake its own loop.
  void setWakeup(std::function<void()> wakeup);

  // Timers by window and id. Setting an existing timer again restarts it with the new period.
  void setTimer(WindowHandle window, uint32_t id, uint32_t periodMs);
  bool killTimer(WindowHandle window, uint32_t id);
  bool hasTimer(WindowHandle window, uint32_t id) const;
  // Delivers kWmTimer (wparam = id) to every due timer, once each however late it is, then
  // schedules it a full period after now. Returns how many fired.
  size_t runDueTimers();
  // Milliseconds until the next timer is due (0 if overdue), or nullopt without timers.
  std::optional<int64_t> msUntilNextTimer() const;

  // Registered message numbers: the same name always gives the same number.
  uint32_t registerMessage(const std::string& name);

  void shutdown();
  bool onUiThread() const { return std::this_thread::get_id() == m_uiThread; }

 private:
  struct Posted {
    WindowHandle target;
    Message message;
  };
  struct TimerKey {
    WindowHandle window;
    uint32_t id;
    bool operator<(const TimerKey& o) const { return window != o.window ? window < o.window : id < o.id; }
  };
  struct Timer {
    uint32_t periodMs;
    int64_t dueMs;
  };

  const Clock& m_clock;
  std::thread::id m_uiThread;
  std::unordered_map<WindowHandle, Window*> m_windows;
  WindowHandle m_lastHandle = 0;

  mutable std::mutex m_queueMutex;
  std::condition_variable m_queueSignal;
  std::deque<Posted> m_queue;
  std::function<void()> m_wakeup;
  bool m_shutDown = false;

  std::map<TimerKey, Timer> m_timers;
  std::unordered_map<std::string, uint32_t> m_registered;
};

}  // namespace qz
