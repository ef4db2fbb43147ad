/*
 * Builds the raw bytes of three server packet kinds: securities start-up data, futures start-up
 * data with its record updates, and the combined push. Plain spec structs go in and exact bytes
 * come out, with fields written by ByteWriter in little-endian order. The start-up and update
 * builders share a 14-byte header whose data time sits at offset 10, followed by counted sections
 * in wire order. Header counts are taken from the spec vectors, so the sections that follow always
 * agree with them. smallSecurities and smallFutures return ready-made specs.
 */
#pragma once
// Hand-built server packets for the market tests, written byte by byte from the documented
// offsets (never with the records of the code under test).
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/byte_writer.h"
#include "platform/gbk_text.h"

namespace qz::test {

// ---- Securities start-up data 0x0102 ----------------------------------------------------------

struct ZqEntry {
  // The low nibble picks one of the six category slots counted in writeMarketBlock. An entry whose
  // low nibble is 6 or more is counted in none of them.
  uint8_t market = 0x10;
  std::string code;
  std::string name;  // UTF-8, written as GBK
  uint16_t unit = 100;
  int32_t previousClose = 0;
  uint16_t financial = 0;
  std::string abbreviation;
  uint32_t ratioBase = 0;
};

struct ZqPacketSpec {
  uint32_t dataTime = 1765584000;
  int32_t tradeDate = 20251213;
  uint16_t viewId = 0;
  std::vector<ZqEntry> entries1x;  // sorted by key; categories follow from the market bytes
  std::vector<ZqEntry> entries2x;
  uint16_t financial1x = 0;
  uint16_t financial2x = 0;
};

// Writes one 31-byte entry (1 + 6 + 8 + 2 + 4 + 2 + 4 + 4). Code, name and abbreviation are
// NUL-padded to their widths and cut when longer.
inline void writeZqEntry(ByteWriter& w, const ZqEntry& e) {
  w.u8(e.market);
  w.fixedString(e.code, 6, false);
  w.fixedString(utf8ToGbk(e.name), 8, false);
  w.u16(e.unit);
  w.i32(e.previousClose);
  w.u16(e.financial);
  w.fixedString(e.abbreviation, 4, false);
  w.u32(e.ratioBase);
}

// One exchange's 124-byte block; first indices relative to the exchange's own first entry.
inline void writeMarketBlock(ByteWriter& w, int32_t tradeDate, const std::vector<ZqEntry>& entries) {
  w.i32(tradeDate);
  uint16_t first = 0;
  // Six category records of ten u16 each follow the 4-byte date, giving 4 + 6 × 20 = 124 bytes.
  for (int c = 0; c < 6; ++c) {
    uint16_t count = 0;
    for (const auto& e : entries)
      if ((e.market & 0x0F) == c) ++count;
    w.u16(0);
    w.u16(count);
    w.u16(first);
    w.u16(c == 3 ? 1000 : 100);  // price divisor
    w.u16(240);                  // trading minutes
    w.u16(0);
    w.u16(570);  // 9:30
    w.u16(690);  // 11:30
    w.u16(780);  // 13:00
    w.u16(900);  // 15:00
    // first is a running sum, so it only matches the entries if they are grouped by category. For
    // entries1x of smallSecurities, the counts 2, 2, 0, 1, 0, 0 give first indices 0, 2, 4, 4, 5,
    // 5.
    first = static_cast<uint16_t>(first + count);
  }
}

// The header is packet id, view id, six zero bytes and the data time: 2 + 2 + 4 + 2 + 4 = 14 bytes
// before the first block.
inline std::string zqPacket(const ZqPacketSpec& s) {
  ByteWriter w;
  w.u16(0x0102);
  w.u16(s.viewId);
  w.u32(0);
  w.u16(0);
  w.u32(s.dataTime);  // 10
  writeMarketBlock(w, s.tradeDate, s.entries2x);  // 14: exchange 0x2X
  writeMarketBlock(w, s.tradeDate, s.entries1x);  // 138: exchange 0x1X
  w.u16(s.financial1x);  // 262
  w.u16(s.financial2x);  // 264
  w.u32(0x11111111);     // 266
  w.u32(0x22222222);     // 270
  // Entries follow in the opposite exchange order to the blocks: 0x1X first, then 0x2X. A 0x2X
  // entry's overall position is therefore its own position plus the size of entries1x, e.g. 5 + 2
  // = 7 for the third 0x2X entry of smallSecurities.
  for (const auto& e : s.entries1x) writeZqEntry(w, e);
  for (const auto& e : s.entries2x) writeZqEntry(w, e);
  // Both financial sections are sized by the sum of the two counts. With smallSecurities (3 + 2)
  // they are 5 × 12 zero bytes, then 5 × 33 bytes, each starting with its running index.
  for (int i = 0; i < s.financial1x + s.financial2x; ++i) w.zeros(12);
  for (int i = 0; i < s.financial1x + s.financial2x; ++i) {
    w.u8(static_cast<uint8_t>(i));
    w.zeros(32);
  }
  return w.release();
}

// A small securities universe: indices, stocks and one fund of each exchange.
inline ZqPacketSpec smallSecurities() {
  ZqPacketSpec s;
  s.entries1x = {
      {0x10, "000001", "上证指数", 1, 300000, 0, "SZZS", 0},
      {0x10, "000016", "上证50  ", 1, 280000, 0, "SZ50", 0},  // names are space-padded
      {0x11, "600000", "浦发银行", 100, 1050, 0, "PFYH", 5000},
      {0x11, "600036", "招商银行", 100, 3500, 1, "ZSYH", 8000},
      {0x13, "510050", "50ETF", 100, 2900, 2, "50ET", 0},
  };
  s.entries2x = {
      {0x20, "399001", "深证成指", 1, 1000000, 0, "SZCZ", 0},
      {0x21, "000001", "平安银行", 100, 1200, 0, "PAYH", 6000},
      {0x21, "000002", "万科A", 100, 800, 1, "WKA", 7000},
  };
  // These counts size only the trailing financial sections. The financial field inside each entry
  // is written independently of them.
  s.financial1x = 3;
  s.financial2x = 2;
  return s;
}

// ---- Futures start-up data 0x8101 and updates 0x8106 ------------------------------------------

struct QhRecord {
  uint8_t market = '0';
  std::string code;
  uint8_t byte7 = 0;
  std::string text;        // bytes 8..31 (24 bytes, NUL-padded); for fixed groups 16 + 8 name
  uint8_t marketFlags = 0;
  uint16_t index = 0;
  uint8_t kind = 0x01;
  uint8_t decimals = 0;
  int32_t reference = 0;
  std::string value41 = std::string(4, '\0');
  std::string value45 = std::string(4, '\0');
};

// A fixed-range record: 16 bytes of instrument id, 8 bytes of short name.
inline std::string fixedText(const std::string& id, const std::string& nameUtf8) {
  // The id fills bytes 0..15 and the GBK name bytes 16..23. Longer values are cut at those widths,
  // and shorter ones keep the NULs of the initial 24-byte string.
  std::string t(24, '\0');
  t.replace(0, std::min<size_t>(id.size(), 16), id.substr(0, 16));
  const std::string name = utf8ToGbk(nameUtf8);
  t.replace(16, std::min<size_t>(name.size(), 8), name.substr(0, 8));
  return t;
}

// Gives the 4 little-endian bytes of v, e.g. 1005 becomes ED 03 00 00.
inline std::string u32Bytes(uint32_t v) {
  ByteWriter w;
  w.u32(v);
  return w.release();
}

// Writes one 49-byte record. Its offsets are: market 0, code 1..6, byte7 at 7, text 8..31, flags
// 32, index 33..34, kind 35, decimals 36, reference 37..40, value41 at 41 and value45 at 45. The
// text and both values are resized, so short ones are NUL-padded and long ones cut.
inline void writeQhRecord(ByteWriter& w, const QhRecord& r) {
  w.u8(r.market);
  w.fixedString(r.code, 6, false);
  w.u8(r.byte7);
  std::string text = r.text;
  text.resize(24, '\0');
  w.bytes(text);
  w.u8(r.marketFlags);
  w.u16(r.index);
  w.u8(r.kind);
  w.u8(r.decimals);
  w.i32(r.reference);
  std::string v41 = r.value41, v45 = r.value45;
  v41.resize(4, '\0');
  v45.resize(4, '\0');
  w.bytes(v41);
  w.bytes(v45);
}

struct QhPacketSpec {
  uint32_t dataTime = 1765584000;
  uint16_t viewId = 0;
  std::vector<QhRecord> records;
  std::vector<std::pair<uint8_t, std::string>> markets;  // market byte, name
  std::vector<std::string> pzKeys;                         // 4-byte variety keys
  uint16_t p1 = 0, p2 = 0, p3 = 0;
  std::vector<std::string> pzParams;  // 46 bytes each
};

// A 46-byte PzParam: step numerator at 0, value at 8, denominator at 26, byte 30.
inline std::string pzParam(int32_t numerator, int32_t value8, int32_t denominator, uint8_t byte30) {
  ByteWriter w;
  w.i32(numerator);
  w.zeros(4);
  w.i32(value8);
  w.zeros(14);
  w.i32(denominator);  // 26
  w.u8(byte30);        // 30
  w.zeros(15);
  return w.release();
}

// After the records (starting at 22) come 18-byte market entries, 10-byte variety keys, a u16
// parameter count with p1..p3, and the 46-byte parameters themselves.
inline std::string qhPacket(const QhPacketSpec& s) {
  ByteWriter w;
  w.u16(0x8101);
  w.u16(s.viewId);
  w.u32(0);
  w.u16(0);
  w.u32(s.dataTime);  // 10
  w.u16(static_cast<uint16_t>(s.records.size()));  // 14
  w.u16(static_cast<uint16_t>(s.markets.size()));  // 16
  w.u16(static_cast<uint16_t>(s.pzKeys.size()));   // 18
  w.u16(0);
  for (const auto& r : s.records) writeQhRecord(w, r);  // 22
  for (const auto& [m, name] : s.markets) {
    w.u8(m);
    w.fixedString(utf8ToGbk(name), 8, false);
    w.zeros(9);
  }
  for (const auto& k : s.pzKeys) {
    w.fixedString(k, 4, false);
    w.zeros(6);
  }
  w.u16(static_cast<uint16_t>(s.pzParams.size()));
  w.u16(s.p1);
  w.u16(s.p2);
  w.u16(s.p3);
  for (const auto& p : s.pzParams) w.bytes(p);
  return w.release();
}

// Uses the same record offset of 22 as qhPacket, but carries only the records: there are no
// markets, keys or parameters behind them.
inline std::string qhUpdatePacket(uint32_t dataTime, const std::vector<QhRecord>& records) {
  ByteWriter w;
  w.u16(0x8106);
  w.u16(0);
  w.u32(0);
  w.u16(0);
  w.u32(dataTime);  // 10
  w.u16(static_cast<uint16_t>(records.size()));  // 14
  w.zeros(6);
  for (const auto& r : records) writeQhRecord(w, r);  // 22
  return w.release();
}

// A small futures universe. Fixed range: rb2501, rb2505 (variety "0rb0"), cu2502 ("0117"),
// m2501 ("1282"), an index on market 'P'; extended range: two options on m2501 and one whose
// id has digits in positions 5..7, and a combination.
inline QhPacketSpec smallFutures() {
  QhPacketSpec s;
  const auto contract = [](uint8_t m, const std::string& code, const std::string& id, const std::string& name,
                           uint16_t i, int32_t ref, uint16_t param, uint8_t flags = 0x02) {
    QhRecord r;
    r.market = m;
    r.code = code;
    r.text = fixedText(id, name);
    // The index is stored low byte first. The ids used here are short enough that their bytes
    // 14..15 would otherwise be NUL.
    r.text[14] = static_cast<char>(param & 0xFF);  // record bytes 22..23: the PzParam index
    r.text[15] = static_cast<char>(param >> 8);
    r.marketFlags = flags;
    r.index = i;
    r.kind = 0x01;
    r.decimals = 0;
    r.reference = ref;
    r.value41 = u32Bytes(1000 + i);
    r.value45 = "RB" + std::string(2, '\0');
    return r;
  };
  // Each record's index field equals its push position, 0 through 8. Because rb2505 is pushed
  // before rb2501, the table order is not sorted by id.
  s.records.push_back(contract('0', "rb0505", "rb2505", "螺纹2505", 0, 3500, 0));
  s.records.push_back(contract('0', "rb0501", "rb2501", "螺纹2501", 1, 3400, 0));
  s.records.push_back(contract('0', "117502", "cu2502", "沪铜2502", 2, 75000, 1));
  s.records.push_back(contract('1', "282501", "m2501", "豆粕2501", 3, 2800, 2));
  QhRecord index;
  index.market = 'P';
  index.code = "HSI001";
  index.text = fixedText("HSI", "恒生指数");
  index.index = 4;
  index.kind = 0;
  index.decimals = 2;
  index.reference = 2000000;
  s.records.push_back(index);
  // These records carry the id alone, without a short name. They also set kind 0x40 plus the given
  // kind, one decimal, reference 100, and leave marketFlags at 0.
  const auto extended = [](uint8_t m, const std::string& code, const std::string& id, uint16_t i, uint8_t kind) {
    QhRecord r;
    r.market = m;
    r.code = code;
    r.text = id;
    r.index = i;
    r.kind = static_cast<uint8_t>(0x40 | kind);
    r.decimals = 1;
    r.reference = 100;
    r.value41 = u32Bytes(50);
    return r;
  };
  s.records.push_back(extended('1', "M00002", "m2501-P-2800", 5, 0x02));
  s.records.push_back(extended('1', "M00001", "m2501-C-2800", 6, 0x02));
  s.records.push_back(extended('0', "C00001", "cu2502123", 7, 0x02));
  QhRecord combo = extended('1', "SP0001", "SP m2501&m2505", 8, 0x04);
  combo.text.resize(24, '\0');
  combo.text[23] = 1;  // record byte 31: the leg text follows at 41
  combo.value41 = std::string("m25", 3) + '\0';
  s.records.push_back(combo);
  s.markets = {{'0', "上期所"}, {'1', "大商所"}, {'P', "港股"}};
  s.pzKeys = {"1282", "0rb0", "0117"};  // unsorted on purpose
  // The contracts point at entries 0, 1 and 2 of this list through text bytes 14..15.
  s.pzParams = {pzParam(10, 8, 10, 1), pzParam(100, 5, 10, 1), pzParam(1, 7, 1, 0), pzParam(5, 0, 10, 0)};
  s.p1 = 3;
  s.p2 = 5;
  s.p3 = 4;
  return s;
}

// ---- Push 0x0500 ------------------------------------------------------------------------------

struct PushItem {
  PushItem(uint8_t f, uint8_t m, uint16_t i, std::map<int, int32_t> v, std::string t = {})
      : flags(f), market(m), index(i), values(std::move(v)), trailing(std::move(t)) {}
  uint8_t flags = 0;
  uint8_t market = 0x11;
  uint16_t index = 0;
  std::map<int, int32_t> values;  // mask bit -> value
  std::string trailing;           // big-order blocks
};

// After a 6-byte header (id plus two item counts), each item is written as flags, market, u16
// index, u32 mask, one i32 per set bit, then the trailing bytes.
inline std::string pushPacket(const std::vector<PushItem>& securities, const std::vector<PushItem>& futures) {
  ByteWriter w;
  w.u16(0x0500);
  w.u16(static_cast<uint16_t>(securities.size()));  // 2
  w.u16(static_cast<uint16_t>(futures.size()));     // 4
  for (const auto* list : {&securities, &futures}) {
    for (const auto& item : *list) {
      w.u8(item.flags);
      w.u8(item.market);
      w.u16(item.index);
      uint32_t mask = 0;
      // Bits must lie in 0..31 for the shift. For example, values {4: 1060, 5: 500, 31: 93} give
      // mask 0x80000030 and three i32 values in bit order.
      for (const auto& [bit, value] : item.values) mask |= 1u << bit;
      w.u32(mask);
      for (const auto& [bit, value] : item.values) w.i32(value);  // std::map: increasing bits
      // Appended as given, with no length prefix.
      w.bytes(item.trailing);
    }
  }
  return w.release();
}

// A 10-byte big-order block.
inline std::string bigOrderBlock(uint16_t count, float amount, float volume) {
  // 2 + 4 + 4 bytes, with the floats written as their little-endian IEEE bit patterns.
  ByteWriter w;
  w.u16(count);
  w.f32(amount);
  w.f32(volume);
  return w.release();
}

}  // namespace qz::test
