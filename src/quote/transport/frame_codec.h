#pragma once
// The framing of the quote connection (docs/protocol.md): encoding frames, and an incremental
// decoder that checks every header before it stores a byte of the body.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qz {

enum class FrameType : uint8_t {
  Login = 0x01,
  Accept = 0x02,
  Refuse = 0x03,
  Packet = 0x10,
  KeepAlive = 0x20,
  KeepAliveAck = 0x21,
  Status = 0x30,
};

constexpr size_t kFrameHeaderSize = 8;
constexpr uint8_t kFrameMagic0 = 'Q';
constexpr uint8_t kFrameMagic1 = 'Z';
constexpr uint32_t kMaxPacketBody = 16u * 1024u * 1024u;
constexpr uint32_t kMinPacketBody = 12;  // a quote packet's header
constexpr uint32_t kMaxRefuseText = 4096;
constexpr uint32_t kMaxStatusText = 1024;
constexpr uint32_t kMaxLoginName = 64;

// The body-length range a frame type allows; nullopt for an unknown type.
struct LengthRange {
  uint32_t min;
  uint32_t max;
};
std::optional<LengthRange> frameLengthRange(uint8_t type);

std::string encodeFrame(FrameType type, std::string_view body);

struct LoginBody {
  uint32_t clientVersion = 436;
  uint16_t connectionKind = 11;
  std::string userId;    // GBK
  std::string password;  // GBK
};
// nullopt when the user id or password is longer than kMaxLoginName bytes.
std::optional<std::string> encodeLogin(const LoginBody& login);
std::optional<LoginBody> decodeLogin(std::string_view body);

struct AcceptBody {
  uint16_t updaterFlags = 0;
  uint16_t sourceId = 0;
  uint32_t minimumVersion = 436;
  uint32_t blockingVersion = 436;
};
std::string encodeAccept(const AcceptBody& accept);
std::optional<AcceptBody> decodeAccept(std::string_view body);

// Feeds bytes as they arrive and hands out whole frames. Each header is checked as soon as its
// eight bytes are in, before any byte of its body is stored, so a bad header costs at most eight
// bytes and a good one at most its capped length. After an error the decoder stores nothing more;
// next() still hands out the frames that were whole before the bad header, then reports Error,
// and the caller closes the connection.
class FrameDecoder {
 public:
  enum class State { NeedMore, Frame, Error };

  // Appends bytes. Bodies larger than the remaining input are collected across calls.
  void feed(std::string_view bytes);
  // Takes the next whole frame if one is complete.
  State next(FrameType& type, std::string& body);

  bool failed() const { return !m_error.empty(); }
  const std::string& error() const { return m_error; }
  // The frame at the head of the input while its body is still arriving: its type, total length
  // and the bytes present so far (for the progress of large packets). False/zero when the head
  // frame is whole (take it with next()) or no header is complete yet.
  bool bodyInProgress() const;
  uint8_t pendingType() const;
  uint32_t pendingTotal() const;
  uint32_t pendingPresent() const;
  // The first bytes of the body in progress (pendingPresent() of them).
  std::string_view pendingBody() const;

 private:
  struct Header {
    uint8_t type;
    uint32_t length;
  };
  // The checked header at the head of m_buffer, if all eight bytes are there.
  std::optional<Header> headHeader() const;

  std::string m_buffer;  // checked frames (headers and bodies), the unread ones from m_read on
  size_t m_read = 0;     // consumed prefix of m_buffer
  // The tail of the input: a header still being collected, or the body bytes still expected.
  unsigned char m_partialHeader[kFrameHeaderSize] = {};
  size_t m_partialHeaderSize = 0;
  uint32_t m_bodyLeft = 0;
  std::string m_error;
};

}  // namespace qz
