/*
 * Passes each live return through three stages before emit hands it to the sink. push holds order
 * returns that count a fill, afterFillStage withholds confirmations, and afterWithholdStage
 * applies the delay. Held items wait in m_heldForFill, m_withheld and m_delayed, and one steady
 * timer drains m_delayed as its front falls due. clear drops all three queues and stops the timer.
 * cancel also sets m_cancelled, after which push, releaseWithheld, the timer handler and the
 * duplicate write do nothing.
 */
#include "sim/broker/return_pipeline.h"

#include <algorithm>

namespace qz {

namespace {

const BrokerOrder* orderOf(const FlowEntry& entry) { return std::get_if<BrokerOrder>(entry.payload.get()); }

bool countsAFill(const FlowEntry& entry) {
  const BrokerOrder* order = orderOf(entry);
  return order != nullptr && (order->status == broker::kAllTraded || order->status == broker::kPartTradedQueueing);
}

bool isConfirmation(const FlowEntry& entry) {
  const BrokerOrder* order = orderOf(entry);
  return order != nullptr && order->volumeTraded == 0 &&
         (order->status == broker::kStatusUnknown || order->status == broker::kNoTradeQueueing);
}

}  // namespace

ReturnPipeline::ReturnPipeline(const asio::any_io_executor& executor, const BrokerSwitches& switches, Sink sink)
    : m_switches(switches), m_sink(std::move(sink)), m_timer(executor) {}

void ReturnPipeline::push(const FlowEntry& entry, FlowTopic topic) {
  if (m_cancelled) return;
  const Item item{entry, topic};
  const bool isTrade = std::holds_alternative<BrokerTrade>(*entry.payload);
  // An order return that counts a fill waits here until the next return that is not held, whatever
  // kind that return is.
  if (m_switches.fillFirst && countsAFill(entry)) {
    m_heldForFill.push_back(item);
    return;
  }
  if (isTrade) {
    // The trade overtakes the order returns that count it.
    afterFillStage(item);
  }
  // Held returns go out after a trade but before any other kind of return, in the order they
  // arrived.
  std::vector<Item> held;
  held.swap(m_heldForFill);
  for (const Item& h : held) afterFillStage(h);
  if (!isTrade) afterFillStage(item);
}

void ReturnPipeline::afterFillStage(const Item& item) {
  if (m_switches.withholdConfirmations && isConfirmation(item.entry)) {
    m_withheld.push_back(item);
    return;
  }
  afterWithholdStage(item);
}

void ReturnPipeline::releaseWithheld() {
  if (m_cancelled) return;
  std::vector<Item> held;
  held.swap(m_withheld);
  for (const Item& item : held) afterWithholdStage(item);
}

void ReturnPipeline::afterWithholdStage(const Item& item) {
  const auto now = std::chrono::steady_clock::now();
  // Even at delay 0, a return joins a non-empty delay queue rather than overtaking it.
  if (m_switches.delayMs == 0 && m_delayed.empty()) {
    emit(item);
    return;
  }
  auto due = now + std::chrono::milliseconds(m_switches.delayMs);
  // Example: delayMs is 500, then 10 ms later it is switched to 0. The new item's due is max(now,
  // earlier due), so it still waits behind the first item.
  if (!m_delayed.empty()) due = std::max(due, m_delayed.back().due);
  m_delayed.push_back({due, item});
  armTimer();
}

void ReturnPipeline::armTimer() {
  // Only one wait is outstanding at a time, and the handler rearms it for the next due item.
  if (m_timerArmed || m_delayed.empty()) return;
  m_timerArmed = true;
  m_timer.expires_at(m_delayed.front().due);
  m_timer.async_wait([this](const asio::error_code& error) {
    // A cancelled wait may run after the pipeline is gone: touch nothing then.
    if (error) return;
    m_timerArmed = false;
    if (m_cancelled) return;
    const auto now = std::chrono::steady_clock::now();
    while (!m_delayed.empty() && m_delayed.front().due <= now) {
      const Item item = m_delayed.front().item;
      m_delayed.pop_front();
      emit(item);
      // The sink may cancel the pipeline, and draining stops at once when it does.
      if (m_cancelled) return;
    }
    armTimer();
  });
}

void ReturnPipeline::emit(const Item& item) {
  m_sink(item.entry, item.topic);
  if (m_switches.duplicateReturns && !m_cancelled) m_sink(item.entry, item.topic);
}

void ReturnPipeline::clear() {
  m_heldForFill.clear();
  m_withheld.clear();
  m_delayed.clear();
  // The cancelled wait returns without touching the pipeline, so it is not armed any more.
  m_timer.cancel();
  m_timerArmed = false;
}

void ReturnPipeline::cancel() {
  m_cancelled = true;
  clear();
}

}  // namespace qz
