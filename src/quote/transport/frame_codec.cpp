#include "quote/transport/frame_codec.h"

#include "platform/byte_reader.h"
#include "platform/byte_writer.h"

namespace qz {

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
  if (body.size() != 12) return std::nullopt;
  ByteReader r(body);
  AcceptBody a;
  a.updaterFlags = r.u16();
  a.sourceId = r.u16();
  a.minimumVersion = r.u32();
  a.blockingVersion = r.u32();
  return a;
}

void FrameDecoder::feed(std::string_view bytes) {
  if (failed()) return;
  // Drop what has been consumed before growing, so the buffer holds at most one frame plus input.
  if (m_read > 0 && m_read >= m_buffer.size() / 2) {
    m_buffer.erase(0, m_read);
    m_read = 0;
  }
  m_buffer.append(bytes);
}

bool FrameDecoder::parseHeader() {
  if (m_buffer.size() - m_read < kFrameHeaderSize) return false;
  ByteReader r(std::string_view(m_buffer).substr(m_read, kFrameHeaderSize));
  const uint8_t magic0 = r.u8(), magic1 = r.u8();
  m_type = r.u8();
  r.u8();  // flags: reserved
  m_length = r.u32();
  if (magic0 != kFrameMagic0 || magic1 != kFrameMagic1) {
    m_error = "bad frame magic";
    return false;
  }
  const auto range = frameLengthRange(m_type);
  if (!range) {
    m_error = "unknown frame type " + std::to_string(m_type);
    return false;
  }
  if (m_length < range->min || m_length > range->max) {
    m_error = "frame length " + std::to_string(m_length) + " out of range for type " + std::to_string(m_type);
    return false;
  }
  m_read += kFrameHeaderSize;
  m_haveHeader = true;
  return true;
}

FrameDecoder::State FrameDecoder::next(FrameType& type, std::string& body) {
  if (failed()) return State::Error;
  if (!m_haveHeader && !parseHeader()) return failed() ? State::Error : State::NeedMore;
  if (m_buffer.size() - m_read < m_length) return State::NeedMore;
  type = static_cast<FrameType>(m_type);
  body.assign(m_buffer, m_read, m_length);
  m_read += m_length;
  m_haveHeader = false;
  if (m_read == m_buffer.size()) {
    m_buffer.clear();
    m_read = 0;
  }
  return State::Frame;
}

uint32_t FrameDecoder::pendingPresent() const {
  if (!m_haveHeader) return 0;
  const size_t have = m_buffer.size() - m_read;
  return static_cast<uint32_t>(have < m_length ? have : m_length);
}

std::string_view FrameDecoder::pendingBody() const {
  if (!m_haveHeader) return {};
  return std::string_view(m_buffer).substr(m_read, pendingPresent());
}

}  // namespace qz
