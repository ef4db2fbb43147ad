/*
 * Encodes and decodes frames of the trade wire: a 20-byte header, then an optional error record,
 * then an optional field record whose size the message table fixes per id. encodeTraderFrame
 * writes that layout in one pass. TraderFrameDecoder::feed gathers header bytes in m_partialHeader
 * and checks them with checkHeader before appending the header and its body to m_buffer, counting
 * the body down in m_bodyLeft. next() then cuts the whole frames out of m_buffer. Callers feed
 * bytes, then call next() until it stops returning Message.
 */
#include "trade/api/trader_wire.h"

#include "platform/byte_reader.h"
#include "platform/byte_writer.h"
#include "platform/packed.h"

namespace qz {

namespace {

// Maps void to 0 so that messages without a record get size 0 without ever taking sizeof(void).
template <class T>
constexpr uint32_t recordSizeOf() {
  if constexpr (std::is_void_v<T>) {
    return 0;
  } else {
    return static_cast<uint32_t>(sizeof(T));
  }
}

// No record may push a message over the cap, whatever its flags.
#define QZ_TRADER_CAP(name, id, type) \
  static_assert(recordSizeOf<type>() + sizeof(CThostFtdcRspInfoField) <= kTraderMaxBody, #name " exceeds the cap");
// Each message is checked at compile time: its record plus an error record must fit
// kTraderMaxBody, so every frame encodeTraderFrame builds stays within the length checkHeader
// allows.
QZ_TRADER_MESSAGES(QZ_TRADER_CAP)
#undef QZ_TRADER_CAP

struct Header {
  uint8_t flags;
  uint16_t id;
  uint8_t topic;
  uint32_t length;
  int32_t requestId;
  uint32_t sequence;
};

// Layout: bytes 0–1 magic, 2 version, 3 flags, 4–5 id, 6 topic, 7 reserved, 8–11 length, 12–15
// requestId, 16–19 sequence. The bytes skipped here are validated only by checkHeader.
Header readHeader(const char* bytes) {
  ByteReader r(bytes, kTraderHeaderSize);
  r.u8();
  r.u8();
  r.u8();
  Header h{};
  h.flags = r.u8();
  h.id = r.u16();
  h.topic = r.u8();
  r.u8();
  h.length = r.u32();
  h.requestId = static_cast<int32_t>(r.u32());
  h.sequence = r.u32();
  return h;
}

// The reason a header breaks the framing, or "" when it is sound.
std::string checkHeader(const unsigned char* bytes) {
  ByteReader r(reinterpret_cast<const char*>(bytes), kTraderHeaderSize);
  const uint8_t magic0 = r.u8(), magic1 = r.u8(), version = r.u8(), flags = r.u8();
  const uint16_t id = r.u16();
  const uint8_t topic = r.u8(), reserved = r.u8();
  const uint32_t length = r.u32();
  if (magic0 != kTraderMagic0 || magic1 != kTraderMagic1) return "bad frame magic";
  if (version != kTraderVersion) return "unsupported version " + std::to_string(version);
  if ((flags & ~kTraderKnownFlags) != 0 || reserved != 0) return "unknown header bits";
  if (topic > static_cast<uint8_t>(TraderTopic::Public)) return "unknown topic " + std::to_string(topic);
  const auto recordSize = traderRecordSize(id);
  if (!recordSize) return "unknown message id " + std::to_string(id);
  // Without this test, a record flag on a void message would still match an expected length of 0.
  if ((flags & kTraderFlagRecord) && *recordSize == 0) {
    return std::string(traderMsgName(id)) + " carries no record";
  }
  // Example: flags 0x06 on an id with record size R expect sizeof(CThostFtdcRspInfoField) + R.
  // Flags 0x01 alone expect 0.
  const uint32_t expected = ((flags & kTraderFlagError) ? sizeof(CThostFtdcRspInfoField) : 0) +
                            ((flags & kTraderFlagRecord) ? *recordSize : 0);
  if (length > kTraderMaxBody) return "frame length " + std::to_string(length) + " over the cap";
  if (length != expected) {
    return "frame length " + std::to_string(length) + " does not fit " + traderMsgName(id) + " (" +
           std::to_string(expected) + ")";
  }
  return {};
}

}  // namespace

// Every id in the table returns its size, 0 included. An id outside the table falls through to
// nullopt, which callers read as unknown.
std::optional<uint32_t> traderRecordSize(uint16_t id) {
  switch (static_cast<TraderMsg>(id)) {
#define QZ_TRADER_SIZE(name, id, type) \
  case TraderMsg::name: return recordSizeOf<type>();
    QZ_TRADER_MESSAGES(QZ_TRADER_SIZE)
#undef QZ_TRADER_SIZE
  }
  return std::nullopt;
}

const char* traderMsgName(uint16_t id) {
  switch (static_cast<TraderMsg>(id)) {
#define QZ_TRADER_NAME(name, id, type) \
  case TraderMsg::name: return #name;
    QZ_TRADER_MESSAGES(QZ_TRADER_NAME)
#undef QZ_TRADER_NAME
  }
  return "?";
}

// Relies on the query requests occupying the contiguous ids 0x1010 to 0x101E.
bool isTraderQuery(TraderMsg id) {
  const auto raw = static_cast<uint16_t>(id);
  return raw >= static_cast<uint16_t>(TraderMsg::ReqQryOrder) &&
         raw <= static_cast<uint16_t>(TraderMsg::ReqQueryCFMMCTradingAccountToken);
}

// Example: ReqOrderInsert 0x1007 gives 0x2007 (RspOrderInsert). RtnOrder 0x3001 gives nullopt, and
// so does a 0x10xx id with no 0x20xx entry.
std::optional<TraderMsg> traderAnswerOf(TraderMsg request) {
  const auto raw = static_cast<uint16_t>(request);
  if ((raw & 0xFF00) != 0x1000) return std::nullopt;
  const auto answer = static_cast<uint16_t>(0x2000 | (raw & 0x00FF));
  if (!traderRecordSize(answer)) return std::nullopt;
  return static_cast<TraderMsg>(answer);
}

std::string encodeTraderFrame(TraderMsg id, const TraderHeading& heading, std::string_view record,
                              const CThostFtdcRspInfoField* error) {
  const auto recordSize = traderRecordSize(static_cast<uint16_t>(id));
  // An empty record is accepted for any known id and simply leaves the record flag off. A failure
  // returns an empty string.
  if (!recordSize || (!record.empty() && record.size() != *recordSize)) return {};
  uint8_t flags = 0;
  if (heading.isLast) flags |= kTraderFlagLast;
  if (error) flags |= kTraderFlagError;
  if (!record.empty()) flags |= kTraderFlagRecord;
  ByteWriter w;
  w.u8(kTraderMagic0);
  w.u8(kTraderMagic1);
  w.u8(kTraderVersion);
  w.u8(flags);
  w.u16(static_cast<uint16_t>(id));
  w.u8(static_cast<uint8_t>(heading.topic));
  w.u8(0);
  // Length is the error size plus the record size, the same sum checkHeader expects.
  w.u32(static_cast<uint32_t>((error ? sizeof(CThostFtdcRspInfoField) : 0) + record.size()));
  w.u32(static_cast<uint32_t>(heading.requestId));
  w.u32(heading.sequence);
  if (error) writeRecord(w, *error);
  w.bytes(record);
  return w.release();
}

void TraderFrameDecoder::feed(std::string_view bytes) {
  if (failed()) return;
  // The read prefix is dropped only once it is at least half the buffer, so the copying cost stays
  // proportional to the data.
  if (m_read > 0 && m_read >= m_buffer.size() / 2) {
    m_buffer.erase(0, m_read);
    m_read = 0;
  }
  while (!bytes.empty()) {
    // Body phase: copy at most what remains of the current body. Any later bytes start the next
    // header.
    if (m_bodyLeft > 0) {
      const size_t n = bytes.size() < m_bodyLeft ? bytes.size() : m_bodyLeft;
      m_buffer.append(bytes.substr(0, n));
      bytes.remove_prefix(n);
      m_bodyLeft -= static_cast<uint32_t>(n);
      continue;
    }
    const size_t want = kTraderHeaderSize - m_partialHeaderSize;
    const size_t n = bytes.size() < want ? bytes.size() : want;
    for (size_t i = 0; i < n; ++i) {
      const auto byte = static_cast<unsigned char>(bytes[i]);
      // A peer speaking another protocol (the quote framing starts "QZ") is refused at its second
      // byte, without waiting for a whole header that may never come.
      const size_t at = m_partialHeaderSize;
      if ((at == 0 && byte != kTraderMagic0) || (at == 1 && byte != kTraderMagic1)) {
        m_partialHeaderSize = 0;
        m_error = "bad frame magic";
        return;
      }
      m_partialHeader[m_partialHeaderSize++] = byte;
    }
    bytes.remove_prefix(n);
    // The partial header survives until a later feed completes it.
    if (m_partialHeaderSize < kTraderHeaderSize) break;
    m_partialHeaderSize = 0;
    m_error = checkHeader(m_partialHeader);
    if (failed()) return;  // nothing of it is kept
    m_buffer.append(reinterpret_cast<const char*>(m_partialHeader), kTraderHeaderSize);
    // A body length of 0 sends the next loop pass straight to the following header.
    m_bodyLeft = readHeader(reinterpret_cast<const char*>(m_partialHeader)).length;
  }
}

TraderFrameDecoder::State TraderFrameDecoder::next(TraderMessage& out) {
  const size_t available = m_buffer.size() - m_read;
  // After a failure, every whole frame is handed out first. Error is reported only once fewer than
  // a header's bytes remain.
  if (available < kTraderHeaderSize) return failed() ? State::Error : State::NeedMore;
  const Header h = readHeader(m_buffer.data() + m_read);
  if (available - kTraderHeaderSize < h.length) return State::NeedMore;
  // The header was checked in feed(), so the body splits exactly as the flags say.
  const char* body = m_buffer.data() + m_read + kTraderHeaderSize;
  out.id = static_cast<TraderMsg>(h.id);
  out.isLast = (h.flags & kTraderFlagLast) != 0;
  out.topic = static_cast<TraderTopic>(h.topic);
  out.requestId = h.requestId;
  out.sequence = h.sequence;
  out.error.reset();
  size_t errorSize = 0;
  if (h.flags & kTraderFlagError) {
    out.error = recordAt<CThostFtdcRspInfoField>(std::string_view(body, h.length), 0);
    errorSize = sizeof(CThostFtdcRspInfoField);
  }
  // The record is whatever follows the error record, and is empty when the record flag was clear.
  out.record.assign(body + errorSize, h.length - errorSize);
  m_read += kTraderHeaderSize + h.length;
  // Resetting once everything has been read keeps the buffer from growing across messages.
  if (m_read == m_buffer.size()) {
    m_read = 0;
    m_buffer.clear();
  }
  return State::Message;
}

}  // namespace qz
