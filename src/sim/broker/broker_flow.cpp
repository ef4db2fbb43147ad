/*
 * Numbers returns by their vector position and serves the entries after a sequence.
 */
#include "sim/broker/broker_flow.h"

#include <algorithm>

namespace qz {

const FlowEntry& BrokerFlow::append(FlowPayload payload) {
  FlowEntry entry;
  entry.sequence = lastSequence() + 1;
  entry.payload = std::make_shared<const FlowPayload>(std::move(payload));
  m_entries.push_back(std::move(entry));
  return m_entries.back();
}

std::span<const FlowEntry> BrokerFlow::after(int32_t sequence) const {
  // Below 0 skips none; beyond the last entry gives an empty span.
  const size_t skip = static_cast<size_t>(std::clamp<int64_t>(sequence, 0, lastSequence()));
  return std::span<const FlowEntry>(m_entries).subspan(skip);
}

}  // namespace qz
