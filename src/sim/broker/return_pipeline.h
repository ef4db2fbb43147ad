#pragma once
// The way one session's live returns go out, through the broker's fault switches:
//   fill first  an order return that counts a fill ('0', '1') waits for the trade return that
//               follows it, which then goes out first;
//   withhold    order returns without a fill ('a', '3') wait until the switch is turned off;
//   delay       every return leaves N ms after it was made, in order (a later, shorter delay
//               never overtakes);
//   duplicate   every return is written twice.
// Replays at login do not come through here: they are the flow as it stands. On the server's
// I/O thread.
#ifndef ASIO_STANDALONE
#define ASIO_STANDALONE
#endif
#include <asio.hpp>

#include <chrono>
#include <deque>
#include <functional>
#include <vector>

#include "sim/broker/broker_flow.h"
#include "sim/broker/broker_switches.h"

namespace qz {

enum class FlowTopic { Private, Public };

class ReturnPipeline {
 public:
  using Sink = std::function<void(const FlowEntry& entry, FlowTopic topic)>;

  // `switches` is the front's, read at each return; it must outlive the pipeline.
  ReturnPipeline(const asio::any_io_executor& executor, const BrokerSwitches& switches, Sink sink);
  ReturnPipeline(const ReturnPipeline&) = delete;
  ReturnPipeline& operator=(const ReturnPipeline&) = delete;

  void push(const FlowEntry& entry, FlowTopic topic);
  // The withhold switch went off: what it held goes out now, in order.
  void releaseWithheld();
  // The session logged out: what is held is dropped; later returns go out as before.
  void clear();
  // The session closes: nothing more goes out.
  void cancel();
  size_t waiting() const { return m_heldForFill.size() + m_withheld.size() + m_delayed.size(); }

 private:
  struct Item {
    FlowEntry entry;
    FlowTopic topic;
  };
  struct Timed {
    std::chrono::steady_clock::time_point due;
    Item item;
  };
  void afterFillStage(const Item& item);
  void afterWithholdStage(const Item& item);
  void emit(const Item& item);
  void armTimer();

  const BrokerSwitches& m_switches;
  Sink m_sink;
  asio::steady_timer m_timer;
  std::vector<Item> m_heldForFill;
  std::vector<Item> m_withheld;
  std::deque<Timed> m_delayed;
  bool m_timerArmed = false;
  bool m_cancelled = false;
};

}  // namespace qz
