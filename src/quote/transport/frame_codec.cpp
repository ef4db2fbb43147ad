/*
 * Encodes frames as an eight-byte header (two magic bytes, the type, a flags byte and a 32-bit
 * body length) followed by the body, and decodes them incrementally. FrameDecoder::feed splits its
 * input into header bytes and body bytes. Header bytes are collected in m_partialHeader and
 * checked by checkHeader against frameLengthRange; body bytes are counted down in m_bodyLeft. Only
 * checked headers and their bodies reach m_buffer. next() reads the head header back from
 * m_buffer, hands out the frame once its whole body is there, and empties or releases the buffer
 * when all of it is consumed.
 */
#include "quote/transport/frame_codec.h"

#include "platform/byte_reader.h"
#include "platform/byte_writer.h"

namespace qz {

// The cast accepts any byte, and a value that matches no enumerator falls past the switch to
// nullopt. Login's 8 is the version (4), the connection kind (2) and two length bytes, and each
// name adds up to kMaxLoginName. Accept's 12 is two u16 and two u32 fields.
std::optional<LengthRange> frameLengthRange(uint8_t type) {
  switch (static_cast<FrameType>(type)) {
    case FrameType::Login: return LengthRange{8, 8 + 2 * kMaxLoginName};
    case FrameType::Accept: return LengthRange{12, 12};
    case FrameType::Refuse: return LengthRange{0, kMaxRefuseText};
    case FrameType::Packet: return LengthRange{kMinPacketBody, kMaxPacketBody};
    case FrameType::KeepAlive:
    case FrameType::KeepAliveAck: return LengthRange{0, 0};
    case FrameType::Status: return LengthRange{0, kMaxStatusText};
  }
  return std::nullopt;
}

std::string encodeFrame(FrameType type, std::string_view body) {
  ByteWriter w;
  w.u8(kFrameMagic0);
  w.u8(kFrameMagic1);
  w.u8(static_cast<uint8_t>(type));
  w.u8(0);
  w.u32(static_cast<uint32_t>(body.size()));
  w.bytes(body);
  return w.release();
}

std::optional<std::string> encodeLogin(const LoginBody& login) {
  // Each name's length is written as a single byte, so names are capped at kMaxLoginName before
  // the cast.
  if (login.userId.size() > kMaxLoginName || login.password.size() > kMaxLoginName) return std::nullopt;
  ByteWriter w;
  w.u32(login.clientVersion);
  w.u16(login.connectionKind);
  w.u8(static_cast<uint8_t>(login.userId.size()));
  w.bytes(login.userId);
  w.u8(static_cast<uint8_t>(login.password.size()));
  w.bytes(login.password);
  return w.release();
}

std::optional<LoginBody> decodeLogin(std::string_view body) {
  ByteReader r(body);
  LoginBody login;
  login.clientVersion = r.u32();
  login.connectionKind = r.u16();
  const uint8_t userLength = r.u8();
  // A length byte above kMaxLoginName is refused at once. The check at the end also refuses a body
  // that ran short or has bytes left over.
  if (userLength > kMaxLoginName) return std::nullopt;
  login.userId = std::string(r.bytes(userLength));
  const uint8_t passwordLength = r.u8();
  if (passwordLength > kMaxLoginName) return std::nullopt;
  login.password = std::string(r.bytes(passwordLength));
  if (!r.ok() || r.remaining() != 0) return std::nullopt;
  return login;
}

std::string encodeAccept(const AcceptBody& accept) {
  ByteWriter w;
  w.u16(accept.updaterFlags);
  w.u16(accept.sourceId);
  w.u32(accept.minimumVersion);
  w.u32(accept.blockingVersion);
  return w.release();
}

std::optional<AcceptBody> decodeAccept(std::string_view body) {
  // An exact size check, so the four reads below stay within the body.
  if (body.size() != 12) return std::nullopt;
  ByteReader r(body);
  AcceptBody a;
  a.updaterFlags = r.u16();
  a.sourceId = r.u16();
  a.minimumVersion = r.u32();
  a.blockingVersion = r.u32();
  return a;
}

namespace {

// Reads a header; sets `error` when it breaks the framing rules.
std::optional<LengthRange> checkHeader(const unsigned char* h, uint32_t& length, std::string& error) {
  // All four fields are read first. The magic is checked, then the type, then the length against
  // that type's range. Example: a Packet header with length 11 is below kMinPacketBody and fails.
  ByteReader r(reinterpret_cast<const char*>(h), kFrameHeaderSize);
  const uint8_t magic0 = r.u8(), magic1 = r.u8();
  const uint8_t type = r.u8();
  r.u8();  // flags: unknown bits are ignored
  length = r.u32();
  if (magic0 != kFrameMagic0 || magic1 != kFrameMagic1) {
    error = "bad frame magic";
    return std::nullopt;
  }
  const auto range = frameLengthRange(type);
  if (!range) {
    error = "unknown frame type " + std::to_string(type);
    return std::nullopt;
  }
  if (length < range->min || length > range->max) {
    error = "frame length " + std::to_string(length) + " out of range for type " + std::to_string(type);
    return std::nullopt;
  }
  return range;
}

// A buffer that once held a large packet gives its memory back when it empties.
constexpr size_t kKeptBufferCapacity = 256 * 1024;

}  // namespace

void FrameDecoder::feed(std::string_view bytes) {
  // After an error all input is dropped, so no frame can follow the bad header.
  if (failed()) return;
  // Drop what has been consumed before growing, so the buffer holds little more than the frames
  // not yet taken.
  if (m_read > 0 && m_read >= m_buffer.size() / 2) {
    // Example: with 100 bytes buffered and 60 read, the 60 are erased and m_read restarts at 0.
    // With 30 read, the erase waits.
    m_buffer.erase(0, m_read);
    m_read = 0;
  }
  while (!bytes.empty()) {
    if (m_bodyLeft > 0) {
      // Body bytes go straight into m_buffer, at most m_bodyLeft of them, so a header that follows
      // in the same input goes through the header branch.
      const size_t n = bytes.size() < m_bodyLeft ? bytes.size() : m_bodyLeft;
      m_buffer.append(bytes.substr(0, n));
      bytes.remove_prefix(n);
      m_bodyLeft -= static_cast<uint32_t>(n);
      continue;
    }
    // Takes only as many bytes as the header still lacks, so a header split across feed() calls
    // resumes where it stopped.
    const size_t want = kFrameHeaderSize - m_partialHeaderSize;
    const size_t n = bytes.size() < want ? bytes.size() : want;
    for (size_t i = 0; i < n; ++i) m_partialHeader[m_partialHeaderSize++] = static_cast<unsigned char>(bytes[i]);
    bytes.remove_prefix(n);
    // The input ran out mid-header, and the partial bytes wait in m_partialHeader for the next
    // call.
    if (m_partialHeaderSize < kFrameHeaderSize) break;
    m_partialHeaderSize = 0;
    uint32_t length = 0;
    // checkHeader has set m_error, so failed() is now true.
    if (!checkHeader(m_partialHeader, length, m_error)) return;  // nothing of it is stored
    m_buffer.append(reinterpret_cast<const char*>(m_partialHeader), kFrameHeaderSize);
    // A zero-length body leaves m_bodyLeft at 0, so the next turn of the loop reads the following
    // header.
    m_bodyLeft = length;
  }
}

std::optional<FrameDecoder::Header> FrameDecoder::headHeader() const {
  // m_read + 2 skips the magic bytes; the six bytes read are the type, the flags and the length.
  if (m_buffer.size() - m_read < kFrameHeaderSize) return std::nullopt;
  // Already checked by feed(); only the type and length are needed here.
  ByteReader r(std::string_view(m_buffer).substr(m_read + 2, 6));
  const uint8_t type = r.u8();
  r.u8();
  return Header{type, r.u32()};
}

FrameDecoder::State FrameDecoder::next(FrameType& type, std::string& body) {
  const auto header = headHeader();
  // The subtraction cannot wrap, because a header exists only when at least kFrameHeaderSize
  // unread bytes are present. The same test returns NeedMore while a body is incomplete.
  if (!header || m_buffer.size() - m_read - kFrameHeaderSize < header->length) {
    // Only whole frames precede a bad header, so an error is reported once they are taken.
    return failed() && !header ? State::Error : State::NeedMore;
  }
  type = static_cast<FrameType>(header->type);
  body.assign(m_buffer, m_read + kFrameHeaderSize, header->length);
  m_read += kFrameHeaderSize + header->length;
  if (m_read == m_buffer.size()) {
    m_read = 0;
    // Example: after a 1 MiB packet the capacity exceeds 256 KiB, and the swap with an empty
    // string frees that memory. A smaller buffer keeps its capacity for reuse.
    if (m_buffer.capacity() > kKeptBufferCapacity) {
      std::string().swap(m_buffer);
    } else {
      m_buffer.clear();
    }
  }
  return State::Frame;
}

bool FrameDecoder::bodyInProgress() const {
  const auto header = headHeader();
  // True when the head header is complete but fewer than its length of body bytes follow it.
  return header && m_buffer.size() - m_read - kFrameHeaderSize < header->length;
}

uint8_t FrameDecoder::pendingType() const { return bodyInProgress() ? headHeader()->type : 0; }

uint32_t FrameDecoder::pendingTotal() const { return bodyInProgress() ? headHeader()->length : 0; }

uint32_t FrameDecoder::pendingPresent() const {
  // Each pending accessor recomputes bodyInProgress(), so all of them describe the same head
  // frame.
  return bodyInProgress() ? static_cast<uint32_t>(m_buffer.size() - m_read - kFrameHeaderSize) : 0;
}

std::string_view FrameDecoder::pendingBody() const {
  if (!bodyInProgress()) return {};
  // The rest of the buffer is exactly the partial body, because feed() stores nothing beyond an
  // unfinished body.
  return std::string_view(m_buffer).substr(m_read + kFrameHeaderSize);
}

}  // namespace qz
