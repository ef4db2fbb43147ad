/*
 * Turns the shared parts of broker journal payloads into bytes and back: strings, order inserts
 * and actions, exec and self-close inserts, and instruments. Each put function writes its fields
 * in a fixed order, and the matching get reads them back in exactly that order. Only strings carry
 * a length, and there are no field tags, so a field added, removed or moved must change both
 * functions together, and journals written in the old order would no longer read correctly. All
 * integer and float widths come from ByteWriter and ByteReader.
 */
#include "sim/broker/broker_records.h"

#include <algorithm>

namespace qz::broker_record {

// Strings longer than 65535 bytes are cut to their first 65535 bytes, so the u16 prefix always
// matches the bytes that follow. For example, a 70000-byte string is stored as 65535 bytes.
void putStr(ByteWriter& w, std::string_view s) {
  const size_t n = std::min<size_t>(s.size(), 0xFFFF);
  w.u16(static_cast<uint16_t>(n));
  w.bytes(s.substr(0, n));
}
// Reads the u16 length and then that many bytes. What happens when fewer bytes remain is left to
// ByteReader.
std::string getStr(ByteReader& r) {
  const uint16_t n = r.u16();
  return std::string(r.bytes(n));
}

// The field order here is the on-disk order that getInsert below must mirror one for one.
void putInsert(ByteWriter& w, const BrokerOrderInsert& o) {
  putStr(w, o.account);
  putStr(w, o.instrumentId);
  putStr(w, o.exchangeId);
  putStr(w, o.orderRef);
  w.i32(o.frontId);
  w.i32(o.sessionId);
  w.i32(o.requestId);
  putChar(w, o.direction);
  putChar(w, o.offset);
  putChar(w, o.hedge);
  putChar(w, o.priceType);
  w.f64(o.limitPrice);
  w.i32(o.volume);
  putChar(w, o.timeCondition);
  putChar(w, o.volumeCondition);
  w.i32(o.minVolume);
}
BrokerOrderInsert getInsert(ByteReader& r) {
  BrokerOrderInsert o;
  o.account = getStr(r);
  o.instrumentId = getStr(r);
  o.exchangeId = getStr(r);
  o.orderRef = getStr(r);
  o.frontId = r.i32();
  o.sessionId = r.i32();
  o.requestId = r.i32();
  o.direction = getChar(r);
  o.offset = getChar(r);
  o.hedge = getChar(r);
  o.priceType = getChar(r);
  o.limitPrice = r.f64();
  o.volume = r.i32();
  o.timeCondition = getChar(r);
  o.volumeCondition = getChar(r);
  o.minVolume = r.i32();
  return o;
}

// Mirrored by getAction. Both the exchange's orderSysId and the client's orderRef are kept, so a
// replay can find the order either way.
void putAction(ByteWriter& w, const BrokerOrderAction& a) {
  putStr(w, a.account);
  putStr(w, a.instrumentId);
  putStr(w, a.exchangeId);
  putStr(w, a.orderSysId);
  putStr(w, a.orderRef);
  w.i32(a.frontId);
  w.i32(a.sessionId);
  w.i32(a.requestId);
  putStr(w, a.orderActionRef);
}
BrokerOrderAction getAction(ByteReader& r) {
  BrokerOrderAction a;
  a.account = getStr(r);
  a.instrumentId = getStr(r);
  a.exchangeId = getStr(r);
  a.orderSysId = getStr(r);
  a.orderRef = getStr(r);
  a.frontId = r.i32();
  a.sessionId = r.i32();
  a.requestId = r.i32();
  a.orderActionRef = getStr(r);
  return a;
}

// index and listed are not written, so getInstrument leaves them at 0 and false. The caller has to
// place the instrument in the market again after a replay.
void putInstrument(ByteWriter& w, const BrokerInstrument& i) {
  putStr(w, i.id);
  putStr(w, i.exchangeId);
  w.u8(i.market);
  w.u8(i.decimals);
  w.i64(i.tick);
  w.i32(i.multiplier);
  w.f64(i.preSettlement);
  w.f64(i.marginRatio);
  w.f64(i.marginLong);
  w.f64(i.marginShort);
  w.f64(i.fee.openPerLot);
  w.f64(i.fee.openByValue);
  w.f64(i.fee.closeTodayPerLot);
  w.f64(i.fee.closeTodayByValue);
  // Flags take one byte each: true is written as 1, and any nonzero byte reads back as true.
  w.u8(i.option ? 1 : 0);
  putStr(w, i.underlyingId);
  w.f64(i.strike);
  w.u8(i.call ? 1 : 0);
  w.u8(i.group);
}
BrokerInstrument getInstrument(ByteReader& r) {
  BrokerInstrument i;
  i.id = getStr(r);
  i.exchangeId = getStr(r);
  i.market = r.u8();
  i.decimals = r.u8();
  i.tick = r.i64();
  i.multiplier = r.i32();
  i.preSettlement = r.f64();
  i.marginRatio = r.f64();
  i.marginLong = r.f64();
  i.marginShort = r.f64();
  i.fee.openPerLot = r.f64();
  i.fee.openByValue = r.f64();
  i.fee.closeTodayPerLot = r.f64();
  i.fee.closeTodayByValue = r.f64();
  i.option = r.u8() != 0;
  i.underlyingId = getStr(r);
  i.strike = r.f64();
  i.call = r.u8() != 0;
  i.group = r.u8();
  // The check runs after every field is read, so the reader's position is the same either way. A
  // tick or multiplier of zero or less, or more than 6 decimals, marks the reader failed. The
  // instrument is still returned, so callers must check the reader before using it.
  if (i.tick <= 0 || i.multiplier <= 0 || i.decimals > 6) r.fail();
  return i;
}

// Mirrored by getExecInsert, six one-byte flags after the four i32 fields.
void putExecInsert(ByteWriter& w, const BrokerExecOrderInsert& x) {
  putStr(w, x.account);
  putStr(w, x.instrumentId);
  putStr(w, x.exchangeId);
  putStr(w, x.execOrderRef);
  w.i32(x.frontId);
  w.i32(x.sessionId);
  w.i32(x.requestId);
  w.i32(x.volume);
  putChar(w, x.offset);
  putChar(w, x.hedge);
  putChar(w, x.actionType);
  putChar(w, x.posiDirection);
  putChar(w, x.reservePositionFlag);
  putChar(w, x.closeFlag);
}

BrokerExecOrderInsert getExecInsert(ByteReader& r) {
  BrokerExecOrderInsert x;
  x.account = getStr(r);
  x.instrumentId = getStr(r);
  x.exchangeId = getStr(r);
  x.execOrderRef = getStr(r);
  x.frontId = r.i32();
  x.sessionId = r.i32();
  x.requestId = r.i32();
  x.volume = r.i32();
  x.offset = getChar(r);
  x.hedge = getChar(r);
  x.actionType = getChar(r);
  x.posiDirection = getChar(r);
  x.reservePositionFlag = getChar(r);
  x.closeFlag = getChar(r);
  return x;
}

// Mirrored by getSelfCloseInsert.
void putSelfCloseInsert(ByteWriter& w, const BrokerSelfCloseInsert& x) {
  putStr(w, x.account);
  putStr(w, x.instrumentId);
  putStr(w, x.exchangeId);
  putStr(w, x.optionSelfCloseRef);
  w.i32(x.frontId);
  w.i32(x.sessionId);
  w.i32(x.requestId);
  w.i32(x.volume);
  putChar(w, x.hedge);
  putChar(w, x.optSelfCloseFlag);
}

BrokerSelfCloseInsert getSelfCloseInsert(ByteReader& r) {
  BrokerSelfCloseInsert x;
  x.account = getStr(r);
  x.instrumentId = getStr(r);
  x.exchangeId = getStr(r);
  x.optionSelfCloseRef = getStr(r);
  x.frontId = r.i32();
  x.sessionId = r.i32();
  x.requestId = r.i32();
  x.volume = r.i32();
  x.hedge = getChar(r);
  x.optSelfCloseFlag = getChar(r);
  return x;
}

}  // namespace qz::broker_record
