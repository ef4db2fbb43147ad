#pragma once
// "找最快主站": the worker thread that probes every server ten times. It sends through the
// CUdpTestSpeed object, waits for replies between probes, keeps the progress, and tells the
// notify window with message 1147 when it ended (wparam 1 success, 0 failure).
//
// States: 0 idle, 1 starting, 2 running, 4 stop requested. A stopped test counts as successful;
// one whose first pass took longer than the first-pass limit (4 s) failed: probes that slow mean
// a firewall held the sends. The worker is joined by stop(), by the next start() and by the
// destructor, so it never outlives its owner.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/message_loop.h"
#include "quote/transport/server_list.h"

namespace qz {

class CUdpTestSpeed;

enum SpeedTestState : int {
  kSpeedTestIdle = 0,
  kSpeedTestStarting = 1,
  kSpeedTestRunning = 2,
  kSpeedTestStopRequested = 4,
};

class SpeedTest {
 public:
  static constexpr int kPasses = 10;
  static constexpr std::chrono::milliseconds kProbeGap{10};
  static constexpr std::chrono::milliseconds kFirstPassLimit{4000};
  static constexpr std::chrono::milliseconds kTailWait{100};
  // One pass over the list takes about this long at most: with more than 100 servers several
  // probes go out per 10-millisecond gap. Without it a list of 400 servers would always exceed
  // the first-pass limit.
  static constexpr std::chrono::milliseconds kPassSpread{1000};

  // How many probes go out before each gap for a list of `servers`: 1 up to passSpread / gap
  // servers, then enough that a pass has no more than passSpread / gap gaps.
  static int probesPerGap(int servers, std::chrono::milliseconds passSpread = kPassSpread);

  // `udp` and `loop` must outlive this object.
  SpeedTest(CUdpTestSpeed& udp, MessageLoop& loop, WindowHandle notify);
  ~SpeedTest();
  SpeedTest(const SpeedTest&) = delete;
  SpeedTest& operator=(const SpeedTest&) = delete;

  // Starts a test of `servers` (in list order, as many as the CUdpTestSpeed object has slots).
  // Refused (false) while a test runs, or with no servers: there is nothing to measure and the
  // progress step would divide by zero.
  bool start(const std::vector<ServerEntry>& servers);
  // Asks a running test to stop (state 4); it ends after the probe in hand, as successful.
  void requestStop();
  // Asks to stop and waits for the worker to end.
  void stop();

  int state() const { return m_state.load(); }
  bool running() const { return state() != kSpeedTestIdle; }
  // 0..1: grows by 0.1 / n per probe, wrapping to 0 at 1.
  double progress() const { return m_progress.load(); }

  // The first pass must end within this; tests shorten it.
  void setFirstPassLimit(std::chrono::milliseconds limit) { m_firstPassLimit = limit; }
  // The longest a pass takes by its gaps; tests shorten it.
  void setPassSpread(std::chrono::milliseconds spread) { m_passSpread = spread; }

 private:
  void run(std::vector<ServerEntry> servers);
  void join();

  CUdpTestSpeed& m_udp;
  MessageLoop& m_loop;
  const WindowHandle m_notify;
  std::chrono::milliseconds m_firstPassLimit = kFirstPassLimit;
  std::chrono::milliseconds m_passSpread = kPassSpread;
  std::atomic<int> m_state{kSpeedTestIdle};
  std::atomic<double> m_progress{0.0};
  std::thread m_worker;
};

}  // namespace qz
