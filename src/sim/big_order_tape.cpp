/*
 * Keeps a bounded tape of large simulated trades. record() scans quotes whose last volume changed
 * and turns each into a deal with price, lots, amount and stock number. It keeps those meeting
 * either the lowest amount or the lot threshold. add() stamps a rising sequence and drops the
 * oldest beyond kKept. since() filters newest first by a type's threshold, and packet() serializes
 * the chosen deals after a header mirrored from the request.
 */
#include "sim/big_order_tape.h"

#include <algorithm>

#include "platform/byte_writer.h"
#include "quote/packet_header.h"
#include "sim/push_packet_builder.h"
#include "sim/server_packets.h"

namespace qz {

namespace {
// Types 0 to 4 index these amount thresholds, type 5 uses kBigLots, and any other type falls back
// to type 0's 500000.
constexpr double kAmounts[] = {500000, 1000000, 2000000, 3000000, 5000000};
constexpr float kBigLots = 500;
constexpr int kLotsType = 5;
constexpr uint16_t kSecondExchange = 10000;
}  // namespace

bool BigOrderTape::isBig(const BigOrderDeal& deal, int type) {
  if (type == kLotsType) return deal.lots >= kBigLots;
  const int t = type >= 0 && type < kLotsType ? type : 0;
  return deal.amount >= kAmounts[t];
}

void BigOrderTape::add(BigOrderDeal deal) {
  deal.sequence = m_next++;
  m_deals.push_back(deal);
  while (m_deals.size() > kKept) m_deals.pop_front();
}

void BigOrderTape::record(const SimulatedMarket& market) {
  const auto& securities = market.universe().securities();
  for (size_t i = 0; i < securities.size(); ++i) {
    const SecurityInfo& s = securities[i];
    if (s.financialIndex < 0 || s.divisor == 0) continue;
    const SimQuote& q = market.quote(InstrumentRef{false, static_cast<uint32_t>(i)});
    if ((q.changed & (1u << push::kLastVolume)) == 0) continue;
    BigOrderDeal d;
    d.price = static_cast<int32_t>(q.field[push::kLast]);
    const double shares = q.field[push::kLastVolume];
    d.lots = static_cast<float>(shares / std::max<uint16_t>(s.lotUnit, 1));
    // Amount is shares times price over divisor: 10000 shares at price 1234 with divisor 100 gives
    // 123400.
    d.amount = shares * d.price / s.divisor;
    // Keeping anything that passes either lowest threshold lets since() apply any type's stricter
    // threshold later.
    if (d.amount < kAmounts[0] && d.lots < kBigLots) continue;
    // Securities whose market has high nibble 2 are offset by 10000, so financialIndex 12 becomes
    // 10012.
    d.stockNumber = static_cast<uint16_t>(((s.market >> 4) == 2 ? kSecondExchange : 0) + s.financialIndex);
    d.minute = static_cast<uint16_t>(q.field[push::kTime]);
    d.flags = q.side;
    add(d);
  }
}

std::vector<BigOrderDeal> BigOrderTape::since(uint64_t from, int type, size_t limit) const {
  std::vector<BigOrderDeal> out;
  // Walks newest first and stops at the first deal older than from. The result is in descending
  // sequence with at most limit deals.
  for (auto it = m_deals.rbegin(); it != m_deals.rend() && out.size() < limit; ++it) {
    if (it->sequence < from) break;
    if (isBig(*it, type)) out.push_back(*it);
  }
  return out;
}

std::string BigOrderTape::packet(uint16_t type, std::string_view request, const std::vector<BigOrderDeal>& deals) {
  std::string head(kPacketHeaderSize, '\0');
  mirrorRequest(head, request);
  ByteWriter w(std::move(head));
  w.patchU16(0, type);
  // Offset 10 of the header holds the deal count. Each deal then takes 13 bytes: 2 + 2 + 4 + 4 +
  // 1.
  w.patchU16(10, static_cast<uint16_t>(deals.size()));
  for (const BigOrderDeal& d : deals) {
    w.u16(d.stockNumber);
    w.u16(d.minute);
    w.i32(d.price);
    w.f32(d.lots);
    w.u8(d.flags);
  }
  return w.release();
}

}  // namespace qz
