#pragma once
// The speed test's datagram side: one UDP socket (one per address family in use), the probes the
// program sends through it, and the replies, which fill the owner's result array and are
// announced to the notify window with message 1151.
//
// Threads: the speed-test worker calls everything but results(); it also waits for replies
// through receiveFor(), so no thread of its own is needed. The UI thread reads the array only
// through results(), under the same lock the replies are written with.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/message_loop.h"
#include "platform/packed.h"

namespace qz {

// Posted to the notify window: 1151 whenever the results changed (wparam: the server's index);
// 1147 when a test ended (wparam 1 success, 0 failure).
inline constexpr uint32_t kWmSpeedTestDone = 1147;
inline constexpr uint32_t kWmSpeedResults = 1151;

// What a server's slot says about probing it.
enum SpeedProbeStatus : uint8_t {
  kProbeNotYet = 0,     // no probe sent since the results were zeroed
  kProbeSent = 1,       // probes go to its address at port + 1
  kProbeImpossible = 2  // not probed: no port + 1 (port 65535 or out of range) or no address
};

// One server's results. Offsets 4, 8, 12 and 16 are the fields the login dialog reads.
struct QZ_PACKED ST_TestSpeedResult {
  uint32_t totalMs;    // 0: sum of the round-trip times of the replies, milliseconds
  uint16_t replies;    // 4: replies received
  uint16_t passMask;   // 6: bit p-1 set once pass p was answered, so a duplicate counts once
  uint32_t capacity;   // 8: users the server takes (0 = unlimited), from its latest reply
  uint32_t load;       // 12: users it has now, from its latest reply
  double averageMs;    // 16: average round-trip time, milliseconds
  uint8_t probeStatus; // 24: SpeedProbeStatus
};
static_assert(sizeof(ST_TestSpeedResult) == 25);

class CUdpTestSpeed {
 public:
  // Replies older than this are taken for garbage rather than a slow server.
  static constexpr uint32_t kMaxRoundTripMs = 60'000;

  // `results` is the address of the owner's array pointer, read at every update; the owner keeps
  // `count` records there and never reallocates them while a worker uses this object. `loop`
  // carries the 1151 messages and must outlive this object.
  CUdpTestSpeed(ST_TestSpeedResult** results, int count, WindowHandle notify, MessageLoop& loop);
  virtual ~CUdpTestSpeed();
  CUdpTestSpeed(const CUdpTestSpeed&) = delete;
  CUdpTestSpeed& operator=(const CUdpTestSpeed&) = delete;

  int count() const { return m_count; }

  // Zeroes every record, forgets the targets and drops replies still queued from an earlier test.
  void clearResults();
  // Where server `index` is probed: `address` at `port` + 1. False (and the slot marked
  // kProbeImpossible) when there is no port + 1 or the address cannot be resolved.
  bool setTarget(int index, const std::string& address, int port);
  // Sends one probe to server `index`; false when it has no target or sending failed.
  bool sendProbe(int index, uint16_t pass, uint32_t tick);
  // Waits up to `wait` for replies, handling each as it comes.
  void receiveFor(std::chrono::milliseconds wait);

  // A copy of the records, taken under the lock.
  std::vector<ST_TestSpeedResult> results() const;

  // The millisecond tick probes carry: a steady count that wraps at 2^32.
  static uint32_t tickCount();

 private:
  struct Target;
  class Socket;

  Socket* socketFor(int family);
  void handleDatagram(const std::string& bytes, const void* from, unsigned fromLength);

  ST_TestSpeedResult** m_results;
  const int m_count;
  const WindowHandle m_notify;
  MessageLoop& m_loop;
  mutable std::mutex m_mutex;  // guards the records behind m_results
  std::vector<Target> m_targets;
  std::unique_ptr<Socket> m_v4;
  std::unique_ptr<Socket> m_v6;
};

}  // namespace qz
