/*
 * Holds the window registry, a queue of posted messages that any thread may fill, per-window
 * timers and the table of registered message numbers. Windows enter the registry from their
 * constructor and leave it from their destructor, which also drops their timers. Other threads
 * only touch the mutex-guarded queue; processPosted on the UI thread drains it and looks each
 * target up at delivery. runDueTimers fires timers, msUntilNextTimer tells an idle loop how long
 * it may sleep, and shutdown empties the queue so that later posts fail.
 */
#include "platform/message_loop.h"

#include <vector>

namespace qz {

Window::Window(MessageLoop& loop) : m_loop(loop), m_handle(loop.registerWindow(this)) {}

// Leaving the registry also removes every timer of this handle, so neither posted messages nor
// timers reach a destroyed window.
Window::~Window() { m_loop.unregisterWindow(m_handle); }

MessageLoop::MessageLoop(const Clock& clock) : m_clock(clock), m_uiThread(std::this_thread::get_id()) {}

MessageLoop::~MessageLoop() { shutdown(); }

WindowHandle MessageLoop::registerWindow(Window* window) {
  // Handles count up from 1 and are never handed out twice; 2^32 windows in one run is not a
  // case that arises, so running out is treated as a fatal logic error.
  if (m_lastHandle == UINT32_MAX) std::abort();
  const WindowHandle handle = ++m_lastHandle;
  m_windows.emplace(handle, window);
  return handle;
}

void MessageLoop::unregisterWindow(WindowHandle handle) {
  m_windows.erase(handle);
  for (auto it = m_timers.begin(); it != m_timers.end();) {
    if (it->first.window == handle)
      it = m_timers.erase(it);
    else
      ++it;
  }
}

Window* MessageLoop::find(WindowHandle handle) const {
  auto it = m_windows.find(handle);
  return it == m_windows.end() ? nullptr : it->second;
}

bool MessageLoop::post(WindowHandle target, Message message) {
  std::function<void()> wakeup;
  {
    std::lock_guard lock(m_queueMutex);
    if (m_shutDown) return false;
    m_queue.push_back(Posted{target, std::move(message)});
    // The wakeup is copied under the lock but called after it is released, so a wakeup that posts
    // again or calls setWakeup does not block on the non-recursive mutex.
    wakeup = m_wakeup;
  }
  m_queueSignal.notify_all();
  if (wakeup) wakeup();
  return true;
}

int64_t MessageLoop::send(WindowHandle target, const Message& message) {
  if (!onUiThread()) return 0;
  Window* window = find(target);
  return window ? window->onMessage(message) : 0;
}

size_t MessageLoop::processPosted() {
  std::deque<Posted> batch;
  {
    std::lock_guard lock(m_queueMutex);
    // Swapping takes the whole queue at once; handlers then run without the lock, and anything
    // they post lands in the emptied queue for the next call.
    batch.swap(m_queue);
  }
  size_t delivered = 0;
  for (auto& posted : batch) {
    // Looked up at delivery time: a window destroyed by an earlier message of this batch is gone.
    if (Window* window = find(posted.target)) {
      window->onMessage(posted.message);
      ++delivered;
    }
  }
  return delivered;
}

size_t MessageLoop::pendingCount() const {
  std::lock_guard lock(m_queueMutex);
  return m_queue.size();
}

void MessageLoop::waitForPosted(int64_t timeoutMs) {
  std::unique_lock lock(m_queueMutex);
  m_queueSignal.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                         [this] { return !m_queue.empty() || m_shutDown; });
}

void MessageLoop::setWakeup(std::function<void()> wakeup) {
  std::lock_guard lock(m_queueMutex);
  m_wakeup = std::move(wakeup);
}

void MessageLoop::setTimer(WindowHandle window, uint32_t id, uint32_t periodMs) {
  if (!isWindow(window)) return;
  // A zero period would leave the timer due at every call; one millisecond caps it at one firing
  // per millisecond.
  if (periodMs == 0) periodMs = 1;
  m_timers[TimerKey{window, id}] = Timer{periodMs, m_clock.monotonicMs() + periodMs};
}

bool MessageLoop::killTimer(WindowHandle window, uint32_t id) { return m_timers.erase(TimerKey{window, id}) > 0; }

bool MessageLoop::hasTimer(WindowHandle window, uint32_t id) const {
  return m_timers.count(TimerKey{window, id}) > 0;
}

size_t MessageLoop::runDueTimers() {
  const int64_t now = m_clock.monotonicMs();
  std::vector<TimerKey> due;
  for (auto& [key, timer] : m_timers) {
    if (timer.dueMs <= now) {
      due.push_back(key);
      // Rescheduled from now, not from the old due time: a 100 ms timer found 250 ms late fires
      // once and is next due 100 ms from now.
      timer.dueMs = now + timer.periodMs;
    }
  }
  size_t fired = 0;
  for (const auto& key : due) {
    // A handler may kill other timers or destroy windows: check again before each delivery.
    if (!m_timers.count(key)) continue;
    if (Window* window = find(key.window)) {
      Message m;
      m.id = kWmTimer;
      m.wparam = key.id;
      window->onMessage(m);
      ++fired;
    }
  }
  return fired;
}

std::optional<int64_t> MessageLoop::msUntilNextTimer() const {
  if (m_timers.empty()) return std::nullopt;
  const int64_t now = m_clock.monotonicMs();
  int64_t best = INT64_MAX;
  for (const auto& [key, timer] : m_timers) best = std::min(best, timer.dueMs - now);
  // A timer due 40 ms ago gives -40, which is answered as 0.
  return best < 0 ? 0 : best;
}

uint32_t MessageLoop::registerMessage(const std::string& name) {
  auto [it, inserted] = m_registered.emplace(name, 0);
  // The size already counts the new name, so the first name gets 0xC000 and the second 0xC001;
  // names are never removed, so numbers stay distinct.
  if (inserted) it->second = kFirstRegisteredMessage + static_cast<uint32_t>(m_registered.size() - 1);
  return it->second;
}

void MessageLoop::shutdown() {
  {
    std::lock_guard lock(m_queueMutex);
    m_shutDown = true;
    // Windows and timers stay registered; only the queue is cleared, and later posts return false.
    m_queue.clear();
    m_wakeup = nullptr;
  }
  m_queueSignal.notify_all();
}

}  // namespace qz
