#include "quote/transport/speed_test.h"

#include <algorithm>

#include "quote/transport/udp_test_speed.h"

namespace qz {

SpeedTest::SpeedTest(CUdpTestSpeed& udp, MessageLoop& loop, WindowHandle notify)
    : m_udp(udp), m_loop(loop), m_notify(notify) {}

SpeedTest::~SpeedTest() { stop(); }

bool SpeedTest::start(const std::vector<ServerEntry>& servers) {
  if (m_state.load() != kSpeedTestIdle) return false;
  const size_t count = std::min(servers.size(), static_cast<size_t>(m_udp.count()));
  if (count == 0) return false;
  // The previous worker may still wait for late replies after it set state 0.
  join();
  m_progress = 0.0;
  m_state = kSpeedTestStarting;
  m_worker = std::thread(&SpeedTest::run, this, std::vector<ServerEntry>(servers.begin(), servers.begin() + static_cast<ptrdiff_t>(count)));
  return true;
}

void SpeedTest::requestStop() {
  int current = m_state.load();
  while (current != kSpeedTestIdle && current != kSpeedTestStopRequested &&
         !m_state.compare_exchange_weak(current, kSpeedTestStopRequested)) {
  }
}

void SpeedTest::stop() {
  requestStop();
  join();
}

void SpeedTest::join() {
  if (m_worker.joinable()) m_worker.join();
}

int SpeedTest::probesPerGap(int servers, std::chrono::milliseconds passSpread) {
  if (servers <= 0) return 1;
  const int64_t gaps = std::max<int64_t>(1, passSpread / kProbeGap);
  return static_cast<int>(std::max<int64_t>(1, (servers + gaps - 1) / gaps));
}

void SpeedTest::run(std::vector<ServerEntry> servers) {
  int expected = kSpeedTestStarting;
  m_state.compare_exchange_strong(expected, kSpeedTestRunning);  // a stop asked meanwhile stays
  const auto stopRequested = [this] { return m_state.load() == kSpeedTestStopRequested; };

  m_udp.clearResults();
  const int n = static_cast<int>(servers.size());
  for (int i = 0; i < n; ++i) m_udp.setTarget(i, servers[static_cast<size_t>(i)].address, servers[static_cast<size_t>(i)].port);

  const auto started = std::chrono::steady_clock::now();
  const int64_t steps = static_cast<int64_t>(kPasses) * n;
  const int batch = probesPerGap(n, m_passSpread);
  int64_t step = 0;
  bool failed = false;
  for (int pass = 1; pass <= kPasses && !failed; ++pass) {
    if (stopRequested()) break;
    for (int i = 0; i < n; ++i) {
      // Checked per probe as well as per pass, so a stop with a long list is prompt.
      if (stopRequested()) break;
      ++step;
      m_progress = static_cast<double>(step % steps) / static_cast<double>(steps);
      m_udp.sendProbe(i, static_cast<uint16_t>(pass), CUdpTestSpeed::tickCount());
      // A long list sends its probes in small groups, so a pass stays within the pass spread and
      // only sends that a firewall holds make the first pass slow.
      if ((i + 1) % batch == 0 || i + 1 == n) m_udp.receiveFor(kProbeGap);
    }
    if (pass == 1 && !stopRequested() && std::chrono::steady_clock::now() - started > m_firstPassLimit) failed = true;
  }

  m_state = kSpeedTestIdle;
  m_loop.post(m_notify, Message(kWmSpeedTestDone, failed ? 0 : 1, 0));
  // Replies still on their way are counted for a moment longer.
  m_udp.receiveFor(kTailWait);
}

}  // namespace qz
