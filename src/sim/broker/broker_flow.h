#pragma once
// The numbered returns of one topic for the trading day: an account's private flow (its order,
// trade, refusal, exercise, self-close and transfer returns) or the public flow (instrument
// status). A session that subscribed with RESUME after sequence N is sent the entries after N
// at login, then follows live. The flows are kept in memory and rebuilt from the engine's
// journal replay at start-up, so the numbers are the same after a restart; a new trading day
// empties them and numbering starts again at 1.
#include <cstdint>
#include <memory>
#include <span>
#include <variant>
#include <vector>

#include "sim/broker/broker_types.h"

namespace qz {

// OnErrRtnOrderInsert and OnErrRtnOrderAction carry the request and the error.
struct InsertErrorReturn {
  BrokerOrderInsert insert;
  BrokerError error;
};
struct ActionErrorReturn {
  BrokerOrderAction action;
  BrokerError error;
};

using FlowPayload = std::variant<BrokerOrder, BrokerTrade, InsertErrorReturn, ActionErrorReturn,
                                 BrokerInstrumentStatus, BrokerExecOrder, BrokerSelfClose, BrokerTransfer>;

struct FlowEntry {
  int32_t sequence = 0;  // 1 for the first return of the day
  // Shared: one return goes to every session of the account, possibly twice or late.
  std::shared_ptr<const FlowPayload> payload;
};

class BrokerFlow {
 public:
  // Numbers the return and keeps it; returns the entry.
  const FlowEntry& append(FlowPayload payload);
  // The entries after `sequence` (all of them for 0 or below).
  std::span<const FlowEntry> after(int32_t sequence) const;
  int32_t lastSequence() const { return static_cast<int32_t>(m_entries.size()); }
  void clear() { m_entries.clear(); }

 private:
  std::vector<FlowEntry> m_entries;  // entry i has sequence i + 1
};

}  // namespace qz
