/*
 * Builds the start-up packets by appending fields to a ByteWriter in wire order. Each packet
 * starts with its type, eight zero bytes that the session fills from the request, and the data
 * time. The securities packet then carries the market blocks (exchange 0x20 first), one record per
 * security and two runs of financial rows. The futures packet carries the records, the market
 * descriptors, the varieties sorted by key and one 46-byte PzParam per record. The record update
 * writes its count before the records and corrects it afterwards, so skipped indices are not
 * counted.
 */
#include "sim/startup_packets.h"

#include <algorithm>

#include "platform/byte_writer.h"
#include "platform/gbk_text.h"

namespace qz {

namespace {

constexpr uint16_t kSecuritiesStartupType = 0x0102;
constexpr uint16_t kFuturesStartupType = 0x8101;
constexpr uint16_t kRecordUpdateType = 0x8106;

// Every securities category trades 09:30-11:30 and 13:00-15:00.
constexpr uint16_t kMorningOpen = 9 * 60 + 30;
constexpr uint16_t kMorningClose = 11 * 60 + 30;
constexpr uint16_t kAfternoonOpen = 13 * 60;
constexpr uint16_t kAfternoonClose = 15 * 60;
// 120 morning minutes plus 120 afternoon minutes, 240 in all, the same figure tradingMinute()
// gives after the close.
constexpr uint16_t kTradingMinutes = (kMorningClose - kMorningOpen) + (kAfternoonClose - kAfternoonOpen);

void header(ByteWriter& w, uint16_t type) {
  w.u16(type);
  w.zeros(8);  // view id, requester tag, serial: mirrored from the request
}

// Writes the trade date, then six category rows of ten 16-bit words each. A category's first index
// is made relative to its exchange: with 1500 entries in 0x1X, a 0x2X category whose first entry
// is 1600 is written as 100.
void writeMarketBlock(ByteWriter& w, const MarketUniverse& universe, uint8_t exchange) {
  w.i32(universe.tradeDate());
  // Exchange 0x2X counts its first indices from its own first entry; the terminal adds 0x1X's count.
  const size_t base = exchange == 0x10 ? 0 : universe.securitiesCount1x();
  for (int category = 0; category < 6; ++category) {
    const auto [first, count] = universe.category(exchange, category);
    w.u16(0);
    w.u16(static_cast<uint16_t>(count));
    w.u16(static_cast<uint16_t>(first - base));
    w.u16(static_cast<uint16_t>(category == 3 || (exchange == 0x10 && category == 2) ? 1000 : 100));
    w.u16(kTradingMinutes);
    w.u16(0);
    w.u16(kMorningOpen);
    w.u16(kMorningClose);
    w.u16(kAfternoonOpen);
    w.u16(kAfternoonClose);
  }
}

// Maps the night session's end minute to its code: 0 gives 0, 1380 (23:00) gives 1, 60 (01:00)
// gives 2. Any other end, not only 02:30, gives 3.
uint8_t nightCode(const VarietyDef& def) {
  switch (def.nightEnd) {
    case 0:
      return 0;
    case 23 * 60:
      return 1;
    case 60:
      return 2;
    default:
      return 3;
  }
}

// Both layouts come to 49 bytes. The fixed range uses 1+6+1+14+2+8 bytes and the extended range
// uses 1+6+1+24 bytes, so both reach the flags at byte 32. After that, 4+4 or 4+2+2 bytes follow.
// A long combination name instead puts 8 bytes of name where the open interest and abbreviation
// would be.
void writeFuturesRecord(ByteWriter& w, const FuturesInfo& f, size_t index, bool fixedRange) {
  w.u8(f.market);
  w.fixedString(f.code, 6, false);
  w.u8(f.descriptor);
  if (fixedRange) {
    w.fixedString(f.id, 14);
    w.u16(f.pzParam);
    w.fixedString(f.shortName, 8, false);
  } else {
    w.fixedString(f.id, 24, false);
  }
  w.u8(f.marketFlags);
  w.u16(static_cast<uint16_t>(index));
  w.u8(f.kindFlags);
  w.u8(f.decimals);
  w.i32(f.previousSettlement);
  if (!fixedRange && (f.kindFlags & kKindCombination) && f.id.size() > 24) {
    // A long combination name continues here, zero-terminated.
    w.fixedString(f.id.substr(24, 6), 8);
  } else {
    w.u32(f.openInterest);
    if (fixedRange) {
      w.fixedString(f.abbreviation, 4, false);
    } else {
      w.fixedString(f.abbreviation, 2, false);
      w.u16(f.pzParam);
    }
  }
}

// The fields add up to 41 bytes, and the final zeros pad the entry to 46. The scale is 10 to the
// power of the decimals, so 2 decimals give 100.
void writePzParam(ByteWriter& w, const MarketUniverse& universe, const FuturesInfo& f) {
  const VarietyDef& def = *universe.varieties()[f.variety].def;
  uint32_t scale = 1;
  for (int i = 0; i < f.decimals; ++i) scale *= 10;
  uint8_t kind = 0;
  switch (f.role) {
    case FuturesRole::Contract:
      kind = 0x01;
      break;
    case FuturesRole::MainSeries:
    case FuturesRole::IndexSeries:
      kind = 0x02;
      break;
    case FuturesRole::Option:
      kind = f.call ? 0x20 : 0x40;
      break;
    case FuturesRole::Combination:
      kind = 0x04;
      break;
  }
  const size_t start = w.size();
  w.u32(f.tick);
  w.u32(f.strike);
  w.u32(f.multiplier);
  w.u8(kind);
  w.u8(f.decimals);
  w.i32(f.expiry);
  w.u16(f.marginPermille);
  w.u16(f.limitPermille);
  w.u16(f.role == FuturesRole::Option ? 200 : 500);
  w.u16(1);
  w.u32(scale);
  w.u8(f.deliveryOrder);
  w.u8(nightCode(def));
  w.u32(static_cast<uint32_t>(f.year * 100 + f.month));
  w.u16(f.underlying < 0 ? 0xFFFF : static_cast<uint16_t>(f.underlying));
  w.u16(f.secondLeg < 0 ? 0xFFFF : static_cast<uint16_t>(f.secondLeg));
  w.u8(f.market);
  w.zeros(46 - (w.size() - start));
}

}  // namespace

// The two financial passes walk the owners in the same order (0x10, then 0x20), so the n-th share
// row and the n-th figures row describe the same security. Each security record is 31 bytes.
std::string buildSecuritiesStartup(const MarketUniverse& universe, uint32_t dataTime) {
  const auto& securities = universe.securities();
  const auto& financial1x = universe.financialOwners(0x10);
  const auto& financial2x = universe.financialOwners(0x20);
  ByteWriter w;
  header(w, kSecuritiesStartupType);
  w.u32(dataTime);
  writeMarketBlock(w, universe, 0x20);
  writeMarketBlock(w, universe, 0x10);
  w.u16(static_cast<uint16_t>(financial1x.size()));
  w.u16(static_cast<uint16_t>(financial2x.size()));
  w.u32(0);  // two values for the company information pages: none here
  w.u32(0);
  for (const SecurityInfo& s : securities) {
    w.u8(s.market);
    w.fixedString(s.code, 6, false);
    w.fixedString(s.name, 8, false);
    w.u16(s.lotUnit);
    w.u32(s.previousClose);
    w.u16(static_cast<uint16_t>(s.financialIndex));
    w.fixedString(s.abbreviation, 4, false);
    w.u32(s.baseVolume * s.lotUnit);  // shares, like the quote records' volumes
  }
  for (const auto* owners : {&financial1x, &financial2x}) {
    for (size_t i : *owners) {
      const SecurityInfo& s = securities[i];
      w.u32(static_cast<uint32_t>(std::stoul(s.code)));
      // Tradable shares are taken as 70% of all shares, in ten thousands: 100,000,000 shares give
      // 7000.
      w.u32(static_cast<uint32_t>(s.shares / 1e4 * 0.7));  // tradable shares, ten thousands
      w.u32(0);
    }
  }
  for (const auto* owners : {&financial1x, &financial2x}) {
    for (size_t i : *owners) {
      const SecurityInfo& s = securities[i];
      w.u32(20241231);  // date of the report the figures come from
      w.u32(0);
      w.f64(s.shares);
      w.f32(s.earningsPerShare);
      w.f32(s.assetsPerShare);
      w.f32(s.returnOnEquity);
      w.f32(s.revenuePerShare);
      w.u8(s.quarters);
    }
  }
  return w.release();
}

// The varieties are sorted through pointers, so their table order depends only on the keys and no
// VarietyInfo is copied.
std::string buildFuturesStartup(const MarketUniverse& universe, uint32_t dataTime) {
  const auto& futures = universe.futures();
  const auto& markets = MarketUniverse::futuresMarkets();
  std::vector<const VarietyInfo*> varieties;
  for (const VarietyInfo& v : universe.varieties()) varieties.push_back(&v);
  std::sort(varieties.begin(), varieties.end(),
            [](const VarietyInfo* a, const VarietyInfo* b) { return a->key < b->key; });

  ByteWriter w;
  header(w, kFuturesStartupType);
  w.u32(dataTime);
  w.u16(static_cast<uint16_t>(futures.size()));
  w.u16(static_cast<uint16_t>(markets.size()));
  w.u16(static_cast<uint16_t>(varieties.size()));
  w.u16(0);
  for (size_t i = 0; i < futures.size(); ++i) writeFuturesRecord(w, futures[i], i, i < universe.fixedRangeSize());
  for (const FuturesMarket& m : markets) {
    // A descriptor's count is the number of records carrying its market byte. Each descriptor
    // takes 1+8+4+2+3 = 18 bytes.
    const auto count = std::count_if(futures.begin(), futures.end(), [&](const FuturesInfo& f) { return f.market == m.market; });
    w.u8(m.market);
    w.fixedString(utf8ToGbk(m.name), 8, false);
    // Day offset: four hours move an evening session (from 20:00) onto the next calendar day,
    // the trading day it belongs to, and keep the afternoon on its own day.
    w.u32(kFuturesDayOffset);
    w.u16(static_cast<uint16_t>(count));
    w.zeros(3);
  }
  for (const VarietyInfo* v : varieties) {
    w.fixedString(v->key, 4, false);
    w.u16(static_cast<uint16_t>(v->contracts.size()));
    w.u16(static_cast<uint16_t>(v->mainSeries));
    w.u16(static_cast<uint16_t>(v->indexSeries));
  }
  const size_t fixedRange = universe.fixedRangeSize();
  // These four counts come before the PzParam entries, which are written in record order so that
  // entry i belongs to record i.
  w.u16(static_cast<uint16_t>(futures.size()));            // p0: one PzParam per record
  w.u16(static_cast<uint16_t>(fixedRange));                // p1: the first run
  w.u16(static_cast<uint16_t>(fixedRange));                // p2: the fixed range
  w.u16(static_cast<uint16_t>(futures.size() - fixedRange));  // p3: the extended range
  for (const FuturesInfo& f : futures) writePzParam(w, universe, f);
  return w.release();
}

std::string buildFuturesRecordUpdate(const MarketUniverse& universe, const std::vector<size_t>& indices,
                                     uint32_t dataTime) {
  ByteWriter w;
  header(w, kRecordUpdateType);
  w.u32(dataTime);
  // This count is only provisional. The patch at offset 14 (type 2 + zeros 8 + data time 4) later
  // replaces it with the number of records actually written.
  w.u16(static_cast<uint16_t>(std::min<size_t>(indices.size(), 0xFFFF)));
  w.zeros(6);
  size_t written = 0;
  for (size_t i : indices) {
    // Out-of-range indices are skipped and writing stops after 65535 records. With 500 futures,
    // the indices {3, 999999} give a provisional count of 2, which is patched to 1.
    if (i >= universe.futures().size() || written == 0xFFFF) continue;
    writeFuturesRecord(w, universe.futures()[i], i, i < universe.fixedRangeSize());
    ++written;
  }
  w.patchU16(14, static_cast<uint16_t>(written));
  return w.release();
}

}  // namespace qz
