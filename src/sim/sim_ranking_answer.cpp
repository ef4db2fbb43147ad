/*
 * Ranks the securities of one category by values worked out from the current simulated quotes and
 * bar history, and writes the ranking answers. answerRanking reads the header and category byte,
 * then takes one of two paths. For the nine-panel type it walks the requested bits and builds one
 * packet per ranking. For a single ranking type it slices the ranks and builds one packet of
 * fixed-size records. Both paths go through rankedMembers, which filters the table by category,
 * puts traded instruments first and sorts them by value. rankCategory gives the same order without
 * the values.
 */
#include "sim/sim_ranking_answer.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "platform/byte_reader.h"
#include "platform/byte_writer.h"
#include "quote/packet_header.h"
#include "quote/packets.h"
#include "sim/push_packet_builder.h"
#include "sim/report_list_responder.h"
#include "sim/server_packets.h"

namespace qz {

namespace {

// Both request forms read five bytes after the header: the category, then either rows, a skipped
// byte and the bit mask, or the first rank and the row count.
constexpr size_t kRequestSize = 19;
constexpr size_t kSingleRecordSize = 130;
constexpr size_t kNineRecordSize = 15;
// Ranking k is reply type 0x0800 + k and nine-panel bit 1 << (k - 1).
constexpr int kRankings = 9;
// The catalogue positions the board ranks the same values by.
constexpr int kChangePosition = 43;
constexpr int kImbalancePosition = 47;
constexpr int kRangePosition = 53;
constexpr int kAmountPosition = 9;

int32_t field(const SimQuote& q, int bit) { return static_cast<int32_t>(q.field[static_cast<size_t>(bit)]); }

// Percent change from an earlier bar to the current last price, e.g. then 1000, last 1050 gives
// 5.0. It is 0 with no last price, no bars or a zero reference.
double fiveMinuteChange(const SimulatedMarket& market, const SimBarHistory& history, const InstrumentRef& ref) {
  const int32_t last = field(market.quote(ref), push::kLast);
  if (last == 0) return 0;
  const std::vector<KLineBar> bars = history.minuteBars(ref, 1);
  if (bars.empty()) return 0;
  // With more than five bars it takes the close of the bar five before the newest (8 bars: index
  // 2). Otherwise it takes the first bar's open.
  const KLineBar& before = bars.size() > 5 ? bars[bars.size() - 6] : bars.front();
  const int32_t then = bars.size() > 5 ? before.close : before.open;
  return then == 0 ? 0 : (last - then) * 100.0 / then;
}

// Volume in lots per unit of the time field (at least 1), against the base volume. Example: 60000
// shares at lot 100 is 600 lots; over 30 gives 20, and with base 10 the ratio is 2.0. It is 0 when
// the base is 0.
double volumeRatio(const SimulatedMarket& market, const InstrumentRef& ref) {
  const SecurityInfo& s = market.universe().securities()[ref.index];
  const SimQuote& q = market.quote(ref);
  const double lots = static_cast<double>(q.field[push::kVolume]) / std::max<uint16_t>(s.lotUnit, 1);
  const double minutes = std::max<uint32_t>(q.field[push::kTime], 1);
  return s.baseVolume == 0 ? 0 : lots / minutes / s.baseVolume;
}

// Rankings 1/2, 3/4 and 5/6 share one value and differ only in direction. Any k outside 1..8 falls
// to the amount.
double rankingValue(const SimulatedMarket& market, const SimBarHistory& history, const InstrumentRef& ref, int k) {
  switch (k) {
    case 1:
    case 2: return rankValue(market, ref, kChangePosition);
    case 3:
    case 4: return fiveMinuteChange(market, history, ref);
    case 5:
    case 6: return rankValue(market, ref, kImbalancePosition);
    case 7: return rankValue(market, ref, kRangePosition);
    case 8: return volumeRatio(market, ref);
    default: return rankValue(market, ref, kAmountPosition);
  }
}

// The second ranking of each of the first three pairs sorts ascending.
bool lowestFirst(int k) { return k == 2 || k == 4 || k == 6; }

WireInstrument keyOf(const SimulatedMarket& market, const InstrumentRef& ref) {
  const SecurityInfo& s = market.universe().securities()[ref.index];
  return WireInstrument::fromCodeKey(s.market, s.code);
}

// The reply type goes little-endian into the first two bytes of a zeroed header, which
// mirrorRequest then fills from the request.
std::string header(uint16_t type, std::string_view request) {
  std::string out(kPacketHeaderSize, '\0');
  out[0] = static_cast<char>(type & 0xFF);
  out[1] = static_cast<char>(type >> 8);
  mirrorRequest(out, request);
  return out;
}

}  // namespace

namespace {

// Untraded members carry value 0 and are never passed to rankingValue.
struct Ranked {
  InstrumentRef ref;
  bool traded;
  double value;
};

// The category's members with their values, in ranking k's order. The values of a ranking and its
// reverse are the same: `values` keeps them by member, so the nine rankings work each out once.
std::vector<Ranked> rankedMembers(const SimulatedMarket& market, const SimBarHistory& history, uint8_t category,
                                  int ranking, std::map<std::pair<uint32_t, int>, double>* values) {
  // A reverse ranking shares its partner's cache key, so ranking 2 reuses ranking 1's values (kind
  // 1).
  const int kind = lowestFirst(ranking) ? ranking - 1 : ranking;
  const auto valueOf = [&](const InstrumentRef& ref) {
    if (!values) return rankingValue(market, history, ref, ranking);
    const auto key = std::make_pair(ref.index, kind);
    auto it = values->find(key);
    if (it == values->end()) it = values->emplace(key, rankingValue(market, history, ref, ranking)).first;
    return it->second;
  };
  std::vector<Ranked> members;
  const auto& securities = market.universe().securities();
  for (size_t i = 0; i < securities.size(); ++i) {
    if (securities[i].market != category) continue;
    const InstrumentRef ref{false, static_cast<uint32_t>(i)};
    // A last price of 0 counts as not traded.
    const bool traded = market.quote(ref).field[push::kLast] != 0;
    members.push_back({ref, traded, traded ? valueOf(ref) : 0.0});
  }
  const bool ascending = lowestFirst(ranking);
  // Traded members go first. Untraded ones all hold 0 and keep table order, as do equal values,
  // because the sort is stable.
  std::stable_sort(members.begin(), members.end(), [ascending](const Ranked& a, const Ranked& b) {
    if (a.traded != b.traded) return a.traded;
    return ascending ? a.value < b.value : a.value > b.value;
  });
  return members;
}

}  // namespace

// This path uses no cache, so each call works out every value afresh.
std::vector<InstrumentRef> rankCategory(const SimulatedMarket& market, const SimBarHistory& history, uint8_t category,
                                        int ranking) {
  const std::vector<Ranked> members = rankedMembers(market, history, category, ranking, nullptr);
  std::vector<InstrumentRef> out;
  out.reserve(members.size());
  for (const Ranked& m : members) out.push_back(m.ref);
  return out;
}

std::optional<RankingReply> answerRanking(const SimulatedMarket& market, const SimBarHistory& history,
                                          std::string_view request, std::string& note) {
  // A request is refused when its header does not parse or it is shorter than 19 bytes.
  const auto head = readPacketHeader(request);
  if (!head || request.size() < kRequestSize) {
    note = "a ranking request has 19 bytes";
    return std::nullopt;
  }
  ByteReader r(request);
  r.seek(kPacketHeaderSize);
  const uint8_t category = r.u8();
  // Category 0 and anything from 0x30 up are refused.
  if (category == 0 || category >= 0x30) {
    note = "market byte " + std::to_string(category) + " is no securities category";
    return std::nullopt;
  }
  RankingReply reply;
  if (head->type == kPktNinePanelRanking) {
    // The row count is one byte, so a panel lists at most 255 members.
    const uint8_t rows = r.u8();
    r.skip(1);
    const uint16_t bits = r.u16();
    // This cache lives for the one request, so the nine rankings work each value out at most once
    // per direction pair.
    std::map<std::pair<uint32_t, int>, double> values;
    for (int k = 1; k <= kRankings; ++k) {
      const uint32_t bit = 1u << (k - 1);
      // Bits above the ninth are ignored. A mask of 0 returns a reply with no answers.
      if ((bits & bit) == 0) continue;
      std::vector<Ranked> ranked = rankedMembers(market, history, category, k, &values);
      // Rows 0 gives an answer with a zero count and no records.
      ranked.resize(std::min<size_t>(ranked.size(), rows));
      // The ranking bit takes the place of the count field.
      ByteWriter w(header(kPktNinePanelRanking, request).substr(0, 10));
      w.u32(bit);
      w.u16(category);
      w.u16(static_cast<uint16_t>(ranked.size()));
      for (const Ranked& r : ranked) {
        w.bytes(keyOf(market, r.ref).bytes());
        w.f32(static_cast<float>(r.value));
        w.i32(field(market.quote(r.ref), push::kLast));
        // The shown list collects members across every ranking, so one instrument can appear in it
        // more than once.
        reply.shown.push_back(r.ref);
      }
      reply.answers.push_back(w.release());
    }
    note = std::to_string(reply.answers.size()) + " rankings of category " + std::to_string(category);
    return reply;
  }
  // Only types 0x0801..0x0809 reach this point; anything else is refused.
  const int k = head->type - 0x0800;
  if (k < 1 || k > kRankings) {
    note = "no ranking of this type";
    return std::nullopt;
  }
  const uint16_t first = r.u16();
  const uint16_t rows = r.u16();
  if (!r.ok()) {
    note = "a ranking request has 19 bytes";
    return std::nullopt;
  }
  const std::vector<Ranked> ranked = rankedMembers(market, history, category, k, nullptr);
  // The slice is clipped to the category. With 50 members, first 40 and rows 20 it covers 40..50
  // (10 records); with first 60 it is empty.
  const size_t from = std::min<size_t>(first, ranked.size());
  const size_t to = std::min<size_t>(from + rows, ranked.size());
  ByteWriter w(header(head->type, request));
  // The requested first rank is echoed as sent, even when it was clipped.
  w.patchU16(10, first);
  w.u16(static_cast<uint16_t>(to - from));
  const auto& securities = market.universe().securities();
  for (size_t i = from; i < to; ++i) {
    const InstrumentRef& ref = ranked[i].ref;
    const SecurityInfo& s = securities[ref.index];
    const SimQuote& q = market.quote(ref);
    const size_t start = w.size();
    w.bytes(keyOf(market, ref).bytes());
    std::string name = s.name;
    // The name is cut or space-padded to exactly 8 bytes.
    name.resize(8, ' ');
    w.bytes(name);
    w.i32(field(q, push::kLast));
    w.i32(static_cast<int32_t>(s.previousClose));
    w.f32(static_cast<float>(ranked[i].value));
    // A lot unit of 0 is treated as 1.
    w.u32(q.field[push::kVolume] / std::max<uint16_t>(s.lotUnit, 1));
    w.f32(static_cast<float>(q.field[push::kAmount]));
    w.zeros(kSingleRecordSize - (w.size() - start));
    reply.shown.push_back(ref);
  }
  reply.answers.push_back(w.release());
  note = "ranks " + std::to_string(from) + ".." + std::to_string(to) + " of " + std::to_string(ranked.size()) +
         " in category " + std::to_string(category);
  return reply;
}

}  // namespace qz
