/*
 * Tests the frame codec. encodeFrame writes an 8-byte header (two magic bytes, a type, a flags
 * byte and a little-endian 32-bit body length) followed by the body. FrameDecoder takes bytes in
 * any split and hands out whole frames through next(). It checks each header as soon as all 8
 * bytes are in, against limits that depend on the type, and on a bad header it fails for good
 * without buffering the body. While a body is arriving, bodyInProgress, pendingType, pendingTotal,
 * pendingPresent and pendingBody report on it.
 */
#include "quote/transport/frame_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/byte_writer.h"

namespace qz {
namespace {

// A header with any fields, for frames the encoder would never make.
std::string rawHeader(uint8_t m0, uint8_t m1, uint8_t type, uint32_t length, uint8_t flags = 0) {
  // The fields are written in wire order, so any magic, type, flags or length can be tried.
  ByteWriter w;
  w.u8(m0);
  w.u8(m1);
  w.u8(type);
  w.u8(flags);
  w.u32(length);
  return w.release();
}

std::string packetBody(size_t size, char seed = 1) {
  std::string body(size, '\0');
  // The body is deterministic, and its bytes shift with the index and again every 512 bytes.
  for (size_t i = 0; i < size; ++i) body[i] = static_cast<char>(seed + i * 7 + (i >> 9));
  return body;
}

struct Taken {
  FrameType type;
  std::string body;
};

// Takes every whole frame; `state` is what next() said last.
std::vector<Taken> takeAll(FrameDecoder& decoder, FrameDecoder::State& state) {
  // Collects frames until next() returns something other than Frame, so state ends as NeedMore or
  // Error.
  std::vector<Taken> frames;
  FrameType type{};
  std::string body;
  while ((state = decoder.next(type, body)) == FrameDecoder::State::Frame) frames.push_back({type, body});
  return frames;
}

struct BadHeader {
  const char* what;
  std::string header;
};

class MalformedHeader : public ::testing::TestWithParam<BadHeader> {};

TEST_P(MalformedHeader, FailsBeforeStoringAnyOfTheBody) {
  FrameDecoder decoder;
  // A good frame first: it is still handed out, then the decoder reports the error.
  const std::string good = encodeFrame(FrameType::Status, "ok");
  // All the bytes arrive in one feed: the good frame, the bad header and 1000 bytes that would be
  // that header's body.
  decoder.feed(good + GetParam().header + std::string(1000, 'x'));
  EXPECT_TRUE(decoder.failed()) << GetParam().what;
  EXPECT_FALSE(decoder.bodyInProgress());
  // feed itself has already caught the bad header before any call to next, and nothing after the
  // header is kept as a pending body.
  EXPECT_EQ(decoder.pendingPresent(), 0u);

  FrameDecoder::State state{};
  const auto frames = takeAll(decoder, state);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].body, "ok");
  // Frames completed before the bad header are still returned, and the call after the last of them
  // gives Error.
  EXPECT_EQ(state, FrameDecoder::State::Error);
  EXPECT_FALSE(decoder.error().empty());

  // It stays failed whatever follows.
  decoder.feed(encodeFrame(FrameType::Status, "later"));
  FrameType type{};
  std::string body;
  // Error persists, and later input is never decoded.
  EXPECT_EQ(decoder.next(type, body), FrameDecoder::State::Error);
}

// Each type code has its own limits. Packet 0x10 needs at least kMinPacketBody bytes (11 fails)
// and at most kMaxPacketBody. Login 0x01 needs 8 to 136 bytes and accept 0x02 exactly 12. Refuse
// 0x03 and status 0x30 may go up to their text limits, and keep-alive 0x20 and its ack 0x21 take
// no body. The codes 0x00, 0x11 and 0xFF are not types.
INSTANTIATE_TEST_SUITE_P(
    Table, MalformedHeader,
    ::testing::Values(BadHeader{"wrong first magic byte", rawHeader('X', 'Z', 0x10, 12)},
                      BadHeader{"wrong second magic byte", rawHeader('Q', 'q', 0x10, 12)},
                      BadHeader{"unknown type 0x00", rawHeader('Q', 'Z', 0x00, 0)},
                      BadHeader{"unknown type 0x11", rawHeader('Q', 'Z', 0x11, 12)},
                      BadHeader{"unknown type 0xFF", rawHeader('Q', 'Z', 0xFF, 0)},
                      BadHeader{"packet shorter than its header", rawHeader('Q', 'Z', 0x10, 11)},
                      BadHeader{"packet over 16 MiB", rawHeader('Q', 'Z', 0x10, kMaxPacketBody + 1)},
                      BadHeader{"packet length 0xFFFFFFFF", rawHeader('Q', 'Z', 0x10, 0xFFFFFFFFu)},
                      BadHeader{"login shorter than 8", rawHeader('Q', 'Z', 0x01, 7)},
                      BadHeader{"login over 136", rawHeader('Q', 'Z', 0x01, 137)},
                      BadHeader{"accept of 11 bytes", rawHeader('Q', 'Z', 0x02, 11)},
                      BadHeader{"accept of 13 bytes", rawHeader('Q', 'Z', 0x02, 13)},
                      BadHeader{"refuse over 4096", rawHeader('Q', 'Z', 0x03, kMaxRefuseText + 1)},
                      BadHeader{"keep-alive with a body", rawHeader('Q', 'Z', 0x20, 1)},
                      BadHeader{"keep-alive ack with a body", rawHeader('Q', 'Z', 0x21, 1)},
                      BadHeader{"status over 1024", rawHeader('Q', 'Z', 0x30, kMaxStatusText + 1)}));

TEST(FrameDecoder, LimitsAreInclusiveAndUnknownFlagsAreIgnored) {
  FrameDecoder decoder;
  const std::string refuse(kMaxRefuseText, 'r');
  const std::string status(kMaxStatusText, 's');
  // The flags byte 0xFF is ignored, and each body sits exactly at its maximum, which is accepted.
  decoder.feed(rawHeader('Q', 'Z', 0x03, kMaxRefuseText, 0xFF) + refuse);
  decoder.feed(encodeFrame(FrameType::Status, status));
  decoder.feed(encodeFrame(FrameType::KeepAliveAck, ""));
  decoder.feed(encodeFrame(FrameType::Packet, packetBody(kMinPacketBody)));
  FrameDecoder::State state{};
  const auto frames = takeAll(decoder, state);
  // After the last whole frame, the decoder asks for more rather than failing.
  EXPECT_EQ(state, FrameDecoder::State::NeedMore);
  EXPECT_FALSE(decoder.failed()) << decoder.error();
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[0].type, FrameType::Refuse);
  EXPECT_EQ(frames[0].body, refuse);
  EXPECT_EQ(frames[1].body, status);
  EXPECT_EQ(frames[2].type, FrameType::KeepAliveAck);
  EXPECT_TRUE(frames[2].body.empty());
  EXPECT_EQ(frames[3].body, packetBody(kMinPacketBody));
}

TEST(FrameDecoder, ByteByByteFeedsGiveTheSameFrames) {
  const std::string stream = encodeFrame(FrameType::Status, "一") + encodeFrame(FrameType::KeepAliveAck, "") +
                             encodeFrame(FrameType::Packet, packetBody(300)) +
                             encodeFrame(FrameType::Accept, encodeAccept({1, 2, 3, 4}));
  FrameDecoder decoder;
  std::vector<Taken> frames;
  // Each byte is fed and drained on its own, and no byte may leave the decoder in any state but
  // NeedMore.
  for (const char c : stream) {
    decoder.feed(std::string_view(&c, 1));
    FrameDecoder::State state{};
    for (auto& f : takeAll(decoder, state)) frames.push_back(std::move(f));
    ASSERT_EQ(state, FrameDecoder::State::NeedMore);
    // While a body arrives, the decoder tells how much of it is in.
    if (decoder.bodyInProgress()) {
      EXPECT_LT(decoder.pendingPresent(), decoder.pendingTotal());
    }
  }
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[0].type, FrameType::Status);
  EXPECT_EQ(frames[0].body, "一");
  EXPECT_EQ(frames[1].type, FrameType::KeepAliveAck);
  EXPECT_EQ(frames[2].type, FrameType::Packet);
  EXPECT_EQ(frames[2].body, packetBody(300));
  EXPECT_EQ(frames[3].type, FrameType::Accept);
  EXPECT_EQ(frames[3].body, encodeAccept({1, 2, 3, 4}));
  EXPECT_FALSE(decoder.bodyInProgress());
}

TEST(FrameDecoder, BadHeaderFedByteByByteIsCaughtAtItsEighthByte) {
  FrameDecoder decoder;
  const std::string header = rawHeader('Q', 'Z', 0x10, kMaxPacketBody + 1);
  // The first seven bytes leave the decoder waiting; only the eighth completes the header and
  // reveals the oversize length.
  for (size_t i = 0; i + 1 < header.size(); ++i) {
    decoder.feed(header.substr(i, 1));
    EXPECT_FALSE(decoder.failed()) << "after byte " << i;
  }
  decoder.feed(header.substr(header.size() - 1));
  EXPECT_TRUE(decoder.failed());
  FrameType type{};
  std::string body;
  EXPECT_EQ(decoder.next(type, body), FrameDecoder::State::Error);
}

TEST(FrameDecoder, LargePacketAssembledFromPiecesReportsWhatIsPresent) {
  const std::string body = packetBody(5 * 1024 * 1024 + 3, 9);
  const std::string stream = encodeFrame(FrameType::Packet, body) + encodeFrame(FrameType::Status, "next");
  FrameDecoder decoder;

  // Part of the header tells nothing; the whole of it starts a body with nothing present yet.
  decoder.feed(std::string_view(stream).substr(0, 5));
  EXPECT_FALSE(decoder.bodyInProgress());
  decoder.feed(std::string_view(stream).substr(5, 3));
  ASSERT_TRUE(decoder.bodyInProgress());
  EXPECT_EQ(decoder.pendingType(), static_cast<uint8_t>(FrameType::Packet));
  EXPECT_EQ(decoder.pendingTotal(), body.size());
  EXPECT_EQ(decoder.pendingPresent(), 0u);

  size_t fed = kFrameHeaderSize;
  size_t piece = 1;
  std::vector<Taken> frames;
  while (fed < stream.size()) {
    const size_t n = std::min(piece, stream.size() - fed);
    decoder.feed(std::string_view(stream).substr(fed, n));
    fed += n;
    // Pieces go 1, 4, 13, 40 and so on, so later feeds run across the end of the packet and into
    // the status frame.
    piece = piece * 3 + 1;  // uneven pieces, some crossing into the next frame
    FrameDecoder::State state{};
    for (auto& f : takeAll(decoder, state)) frames.push_back(std::move(f));
    // Until the packet completes, everything fed after the header is body, so the bytes present
    // equal fed - 8 and pendingBody is that prefix of the body.
    if (frames.empty()) {
      ASSERT_TRUE(decoder.bodyInProgress());
      const size_t present = fed - kFrameHeaderSize;
      EXPECT_EQ(decoder.pendingPresent(), present);
      ASSERT_EQ(decoder.pendingBody().size(), present);
      EXPECT_EQ(decoder.pendingBody(), std::string_view(body).substr(0, present));
    }
  }
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].type, FrameType::Packet);
  // Compared with == so that a failure does not print two 5 MiB strings.
  EXPECT_TRUE(frames[0].body == body);
  EXPECT_EQ(frames[1].body, "next");
  // Once both frames are out, nothing is pending.
  EXPECT_EQ(decoder.pendingPresent(), 0u);
}

TEST(FrameCodec, EncodedFrameHasTheDocumentedHeader) {
  const std::string frame = encodeFrame(FrameType::Packet, packetBody(0x0102 + 12));
  ASSERT_EQ(frame.size(), 8u + 0x0102 + 12);
  // After "QZ", type 0x10 and flags 0, the length 0x0102 + 12 = 270 = 0x010E appears as 0E 01 00
  // 00.
  EXPECT_EQ(frame.substr(0, 8), std::string("QZ\x10\x00\x0E\x01\x00\x00", 8));
}

TEST(LoginBody, RoundTripsAndHasTheDocumentedLayout) {
  const LoginBody login{436, 11, "\xD5\xC5\xC8\xFD", "pw"};  // the user id is GBK "张三"
  const auto body = encodeLogin(login);
  ASSERT_TRUE(body);
  // clientVersion takes 4 bytes little-endian (436 = 0x01B4) and connectionKind takes 2 (11). Then
  // come a length byte with the user id, and a length byte with the password: 4 + 2 + 1 + 4 + 1 +
  // 2 = 14 bytes.
  EXPECT_EQ(*body, std::string("\xB4\x01\x00\x00\x0B\x00\x04\xD5\xC5\xC8\xFD\x02pw", 14));
  const auto back = decodeLogin(*body);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->clientVersion, 436u);
  EXPECT_EQ(back->connectionKind, 11);
  EXPECT_EQ(back->userId, login.userId);
  EXPECT_EQ(back->password, login.password);

  const LoginBody longest{500, 11, std::string(kMaxLoginName, 'u'), std::string(kMaxLoginName, 'p')};
  const auto longBody = encodeLogin(longest);
  ASSERT_TRUE(longBody);
  // The fixed 8 bytes are the two numbers and the two length bytes; with both strings at
  // kMaxLoginName, this is the largest login body allowed.
  EXPECT_EQ(longBody->size(), 8u + 2 * kMaxLoginName);
  ASSERT_TRUE(decodeLogin(*longBody));
  EXPECT_EQ(decodeLogin(*longBody)->password, longest.password);

  // A string one byte over the limit, in either field, makes encoding return nothing.
  EXPECT_FALSE(encodeLogin({436, 11, std::string(kMaxLoginName + 1, 'u'), ""}));
  EXPECT_FALSE(encodeLogin({436, 11, "", std::string(kMaxLoginName + 1, 'p')}));
}

TEST(LoginBody, MalformedBodiesAreRejected) {
  const std::string good = *encodeLogin({436, 11, "abc", "de"});  // 8 + 3 + 2 bytes
  const struct {
    const char* what;
    std::string body;
  } cases[] = {
      {"empty", ""},
      {"shorter than the fixed part", good.substr(0, 7)},
      {"user id cut short", good.substr(0, 9)},
      {"password length missing", good.substr(0, 10)},
      {"password cut short", good.substr(0, good.size() - 1)},
      {"a byte too many", good + "x"},
      {"user id length over 64", std::string("\xB4\x01\x00\x00\x0B\x00", 6) + char(65) + std::string(65, 'u') + '\0'},
      {"password length over 64", std::string("\xB4\x01\x00\x00\x0B\x00\x00", 7) + char(65) + std::string(65, 'p')},
      {"user id length runs past the end", std::string("\xB4\x01\x00\x00\x0B\x00\x20\x00", 8)},
  };
  // good is 4 + 2 + 1 + 3 + 1 + 2 = 13 bytes. A cut at 9 loses part of "abc", a cut at 10 leaves
  // out the password length byte, and an extra byte after the password is also rejected.
  for (const auto& c : cases) EXPECT_FALSE(decodeLogin(c.body)) << c.what;
}

TEST(AcceptBody, RoundTripsAndRejectsOtherLengths) {
  const AcceptBody accept{0x8001, 0x1234, 500, 437};
  const std::string body = encodeAccept(accept);
  // The body is two 16-bit fields then two 32-bit fields, all little-endian: 0x8001 is 01 80 and
  // 500 is F4 01 00 00, 12 bytes in all.
  EXPECT_EQ(body, std::string("\x01\x80\x34\x12\xF4\x01\x00\x00\xB5\x01\x00\x00", 12));
  const auto back = decodeAccept(body);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->updaterFlags, 0x8001);
  EXPECT_EQ(back->sourceId, 0x1234);
  EXPECT_EQ(back->minimumVersion, 500u);
  EXPECT_EQ(back->blockingVersion, 437u);
  EXPECT_FALSE(decodeAccept(body.substr(0, 11)));
  // Only exactly 12 bytes decode.
  EXPECT_FALSE(decodeAccept(body + '\0'));
}

}  // namespace
}  // namespace qz
