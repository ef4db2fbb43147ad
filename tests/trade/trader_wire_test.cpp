/*
 * Checks the trader wire format and TraderFrameDecoder. Frames built with encodeTrader or
 * encodeTraderFrame are fed to a decoder whole, one byte at a time, cut short, or after a
 * corrupted header, and drain pulls messages until the decoder reports NeedMore or Error. A bad
 * header must put the decoder in a failed state as soon as the header is complete, without keeping
 * any body bytes. Messages that arrived whole before it must still be handed out. The last test
 * checks the request-to-answer table and which requests count as queries.
 */
#include "trade/api/trader_wire.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "platform/byte_writer.h"

namespace qz {
namespace {

// Copies at most N-1 bytes and always ends with a zero; strncpy zero-fills the rest of the field.
template <size_t N>
void setText(char (&field)[N], const char* text) {
  std::strncpy(field, text, N - 1);
  field[N - 1] = '\0';
}

// Leading spaces, high bytes and a negative SessionID make the round trip prove that bytes come
// back untouched.
CThostFtdcOrderField sampleOrder() {
  CThostFtdcOrderField order{};
  setText(order.BrokerID, "9999");
  setText(order.InvestorID, "000123");
  setText(order.InstrumentID, "rb2605");
  setText(order.OrderRef, "         17");
  setText(order.OrderSysID, "  31415");
  setText(order.StatusMsg, "\xC8\xAB\xB2\xBF\xB3\xC9\xBD\xBB");  // GBK text passes untouched
  order.Direction = '1';
  order.LimitPrice = 3521.5;
  order.VolumeTotalOriginal = 3;
  order.VolumeTraded = 3;
  order.OrderStatus = '0';
  order.SequenceNo = 42;
  order.FrontID = 1;
  order.SessionID = -7;
  return order;
}

// Takes every message the decoder hands out; the state after the last one.
TraderFrameDecoder::State drain(TraderFrameDecoder& decoder, std::vector<TraderMessage>& out) {
  // Stops at the first state that is not Message, so the result is NeedMore or Error.
  for (;;) {
    TraderMessage m;
    const auto state = decoder.next(m);
    if (state != TraderFrameDecoder::State::Message) return state;
    out.push_back(std::move(m));
  }
}

TEST(TraderWire, RecordErrorAndHeadingRoundTrip) {
  const auto order = sampleOrder();
  CThostFtdcRspInfoField error{};
  error.ErrorID = 31;
  setText(error.ErrorMsg, "\xD7\xCA\xBD\xF0\xB2\xBB\xD7\xE3");
  const std::string frame = encodeTrader<TraderMsg::RtnOrder>(
      TraderHeading{.requestId = -5, .isLast = false, .topic = TraderTopic::Private, .sequence = 0x01020304}, &order,
      &error);
  // The frame is the header plus the error record plus the order record, with nothing else added.
  ASSERT_EQ(frame.size(), kTraderHeaderSize + sizeof(CThostFtdcRspInfoField) + sizeof(CThostFtdcOrderField));

  TraderFrameDecoder decoder;
  decoder.feed(frame);
  std::vector<TraderMessage> got;
  // After one whole frame the decoder waits for more; it does not report an error.
  EXPECT_EQ(drain(decoder, got), TraderFrameDecoder::State::NeedMore);
  ASSERT_EQ(got.size(), 1u);
  const TraderMessage& m = got[0];
  EXPECT_EQ(m.id, TraderMsg::RtnOrder);
  EXPECT_EQ(m.requestId, -5);
  EXPECT_FALSE(m.isLast);
  EXPECT_EQ(m.topic, TraderTopic::Private);
  EXPECT_EQ(m.sequence, 0x01020304u);
  ASSERT_TRUE(m.error.has_value());
  EXPECT_EQ(m.error->ErrorID, 31);
  EXPECT_STREQ(m.error->ErrorMsg, error.ErrorMsg);
  const auto back = m.recordAs<CThostFtdcOrderField>();
  ASSERT_TRUE(back.has_value());
  // memcmp compares every byte, padding included, so a field-by-field copy that dropped bytes
  // would fail here.
  EXPECT_EQ(std::memcmp(&*back, &order, sizeof order), 0);
  EXPECT_FALSE(m.recordAs<CThostFtdcTradeField>().has_value()) << "a record of another size is not handed out";
}

// The header is little-endian with the documented offsets, so a peer in another language can
// build it by hand.
TEST(TraderWire, HeaderHasTheDocumentedLayout) {
  CThostFtdcQryInvestorField query{};
  const std::string frame = encodeTrader<TraderMsg::ReqQryInvestor>(
      TraderHeading{.requestId = 0x11223344, .isLast = true, .topic = TraderTopic::Public, .sequence = 9}, &query);
  // Bytes in order: "QT", version 1, the flags byte, id 0x1014 low byte first, topic 2, reserved
  // 0, body length 24, requestId 0x11223344 low byte first, and sequence 9. That is 20 bytes in
  // all.
  const std::string expected("QT\x01\x05\x14\x10\x02\x00\x18\x00\x00\x00\x44\x33\x22\x11\x09\x00\x00\x00", 20);
  EXPECT_EQ(frame.substr(0, kTraderHeaderSize), expected);
}

TEST(TraderWire, EmptyAnswerAndRecordlessMessages) {
  TraderFrameDecoder decoder;
  // A null record on an answer gives an empty answer. It comes out with isLast set, an empty
  // record and no error.
  decoder.feed(encodeTrader<TraderMsg::RspQryTrade>(TraderHeading{.requestId = 3}, nullptr));
  decoder.feed(encodeTrader<TraderMsg::Heartbeat>(TraderHeading{}));
  CThostFtdcRspInfoField error{};
  error.ErrorID = 90;
  decoder.feed(encodeTrader<TraderMsg::RspError>(TraderHeading{.requestId = 4}, &error));
  std::vector<TraderMessage> got;
  drain(decoder, got);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].id, TraderMsg::RspQryTrade);
  EXPECT_TRUE(got[0].isLast);
  EXPECT_TRUE(got[0].record.empty());
  EXPECT_FALSE(got[0].error.has_value());
  EXPECT_EQ(got[1].id, TraderMsg::Heartbeat);
  EXPECT_EQ(got[2].id, TraderMsg::RspError);
  ASSERT_TRUE(got[2].error.has_value());
  EXPECT_EQ(got[2].error->ErrorID, 90);
}

TEST(TraderWire, RawEncodingRefusesARecordOfAnotherSize) {
  const std::string wrong(sizeof(CThostFtdcTradeField), 'x');
  // A record whose size differs from the id's gives an empty string, and so does any byte at all
  // on a recordless id such as Heartbeat.
  EXPECT_TRUE(encodeTraderFrame(TraderMsg::RtnOrder, TraderHeading{}, wrong, nullptr).empty());
  EXPECT_TRUE(encodeTraderFrame(TraderMsg::Heartbeat, TraderHeading{}, "x", nullptr).empty());
}

TEST(TraderWire, ByteByByteFeedGivesTheSameMessages) {
  const auto order = sampleOrder();
  std::string stream;
  for (int i = 0; i < 3; ++i) {
    stream += encodeTrader<TraderMsg::RtnOrder>(
        TraderHeading{.topic = TraderTopic::Private, .sequence = static_cast<uint32_t>(i + 1)}, &order);
  }
  TraderFrameDecoder decoder;
  std::vector<TraderMessage> got;
  // Any message completed by a byte is drained straight away. At the end, buffered() of 0 shows
  // that no partial frame is left over.
  for (char c : stream) {
    decoder.feed(std::string_view(&c, 1));
    ASSERT_NE(drain(decoder, got), TraderFrameDecoder::State::Error);
  }
  ASSERT_EQ(got.size(), 3u);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(got[i].sequence, i + 1);
  EXPECT_EQ(decoder.buffered(), 0u);
}

// A valid header as bytes, with one thing changed by each case.
std::string header(uint8_t flags, uint16_t id, uint32_t length, uint8_t topic = 0, uint8_t version = kTraderVersion,
                   uint8_t reserved = 0) {
  // The fields follow the layout shown above. The first u32 after the length lands where requestId
  // sits, and the last where sequence sits. Each bad case changes one argument from these
  // defaults.
  ByteWriter w;
  w.u8('Q');
  w.u8('T');
  w.u8(version);
  w.u8(flags);
  w.u16(id);
  w.u8(topic);
  w.u8(reserved);
  w.u32(length);
  w.u32(1);
  w.u32(0);
  return w.release();
}

struct BadHeaderCase {
  const char* name;
  std::string header;
};

class TraderBadHeader : public ::testing::TestWithParam<BadHeaderCase> {};

// Each bad header fails as soon as it is complete, before any byte of a body is kept, and the
// message that came whole before it is still handed out.
TEST_P(TraderBadHeader, FailsBeforeKeepingAnyOfItsBody) {
  TraderFrameDecoder decoder;
  // A heartbeat has no body, so the frame kept before the bad header is exactly kTraderHeaderSize
  // bytes.
  decoder.feed(encodeTrader<TraderMsg::Heartbeat>(TraderHeading{}));
  decoder.feed(GetParam().header);
  ASSERT_TRUE(decoder.failed()) << GetParam().name;
  // Once the decoder has failed, fed bytes are dropped, so the announced body cannot grow the
  // buffer.
  decoder.feed(std::string(4000, '\0'));  // the body it announced, or anything else, is not kept
  EXPECT_EQ(decoder.buffered(), kTraderHeaderSize) << "only the good heartbeat is kept";
  std::vector<TraderMessage> got;
  EXPECT_EQ(drain(decoder, got), TraderFrameDecoder::State::Error);
  EXPECT_EQ(got.size(), 1u);
}

const uint16_t kRtnOrder = static_cast<uint16_t>(TraderMsg::RtnOrder);
const uint32_t kOrderSize = sizeof(CThostFtdcOrderField);
const uint32_t kErrorSize = sizeof(CThostFtdcRspInfoField);

INSTANTIATE_TEST_SUITE_P(
    Cases, TraderBadHeader,
    ::testing::Values(
        BadHeaderCase{"quote framing", std::string("QZ\x10\x00\x0c\x00\x00\x00", 8) + std::string(12, '\0')},
        BadHeaderCase{"second magic byte", "QX" + header(kTraderFlagRecord, kRtnOrder, kOrderSize).substr(2)},
        BadHeaderCase{"version", header(kTraderFlagRecord, kRtnOrder, kOrderSize, 0, 2)},
        BadHeaderCase{"unknown flag", header(kTraderFlagRecord | 0x40, kRtnOrder, kOrderSize)},
        BadHeaderCase{"reserved byte", header(kTraderFlagRecord, kRtnOrder, kOrderSize, 0, kTraderVersion, 1)},
        BadHeaderCase{"topic", header(kTraderFlagRecord, kRtnOrder, kOrderSize, 3)},
        BadHeaderCase{"unknown id", header(0, 0x3FFF, 0)},
        BadHeaderCase{"record on a recordless id", header(kTraderFlagRecord, 0x0002, 0)},
        BadHeaderCase{"record shorter than the id's", header(kTraderFlagRecord, kRtnOrder, kOrderSize - 1)},
        BadHeaderCase{"record longer than the id's", header(kTraderFlagRecord, kRtnOrder, kOrderSize + 1)},
        BadHeaderCase{"record size of another id",
                      header(kTraderFlagRecord, kRtnOrder, static_cast<uint32_t>(sizeof(CThostFtdcTradeField)))},
        BadHeaderCase{"error flag without its bytes", header(kTraderFlagRecord | kTraderFlagError, kRtnOrder, kOrderSize)},
        BadHeaderCase{"body without a flag", header(0, kRtnOrder, kErrorSize)},
        BadHeaderCase{"oversize", header(kTraderFlagRecord, kRtnOrder, 0x7FFFFFFF)}),
    [](const auto& info) {
      // gtest parameter names may contain only letters, digits and underscores, so "unknown flag"
      // becomes "unknown_flag".
      std::string n = info.param.name;
      for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return n;
    });

// The magic is checked one byte at a time: "Q" may still begin a frame, a following "Z" fails at
// once, and a first byte "G" fails on its own.
TEST(TraderFrameDecoder, WrongMagicIsRefusedAtItsFirstByte) {
  TraderFrameDecoder decoder;
  decoder.feed("Q");
  EXPECT_FALSE(decoder.failed());
  decoder.feed("Z");
  EXPECT_TRUE(decoder.failed()) << "a quote client is refused before it has sent a whole header";
  TraderFrameDecoder other;
  other.feed("G");
  EXPECT_TRUE(other.failed());
}

TEST(TraderFrameDecoder, TruncatedMessageIsNeverHandedOut) {
  const auto order = sampleOrder();
  const std::string frame = encodeTrader<TraderMsg::RtnOrder>(TraderHeading{}, &order);
  // The cuts are one byte, one short of a header, exactly a header, and one short of the whole
  // frame. Each leaves the decoder waiting, neither failed nor handing out a message.
  for (size_t cut : {size_t{1}, kTraderHeaderSize - 1, kTraderHeaderSize, frame.size() - 1}) {
    TraderFrameDecoder decoder;
    decoder.feed(std::string_view(frame).substr(0, cut));
    TraderMessage m;
    EXPECT_EQ(decoder.next(m), TraderFrameDecoder::State::NeedMore) << cut;
    EXPECT_FALSE(decoder.failed());
  }
}

TEST(TraderWire, EveryRequestHasItsAnswerAndOnlyQueriesAreQueries) {
  EXPECT_EQ(traderAnswerOf(TraderMsg::ReqOrderInsert), TraderMsg::RspOrderInsert);
  EXPECT_EQ(traderAnswerOf(TraderMsg::ReqQueryBankAccountMoneyByFuture), TraderMsg::RspQueryBankAccountMoneyByFuture);
  EXPECT_FALSE(traderAnswerOf(TraderMsg::RtnOrder).has_value());
  // Ids with no record size are skipped. Every other id in 0x1000..0x10FF must have an answer, and
  // its name is printed when one lacks it.
  for (uint16_t id = 0x1000; id <= 0x10FF; ++id) {
    if (!traderRecordSize(id)) continue;
    const auto answer = traderAnswerOf(static_cast<TraderMsg>(id));
    ASSERT_TRUE(answer.has_value()) << traderMsgName(id);
  }
  EXPECT_TRUE(isTraderQuery(TraderMsg::ReqQryOrder));
  EXPECT_TRUE(isTraderQuery(TraderMsg::ReqQueryCFMMCTradingAccountToken));
  EXPECT_FALSE(isTraderQuery(TraderMsg::ReqOrderInsert));
  // The query flag does not follow the name: ReqQueryCFMMCTradingAccountToken is a query, while
  // ReqQueryBankAccountMoneyByFuture and the bank transfer are not.
  EXPECT_FALSE(isTraderQuery(TraderMsg::ReqQueryBankAccountMoneyByFuture));
  EXPECT_FALSE(isTraderQuery(TraderMsg::ReqFromBankToFutureByFuture));
}

}  // namespace
}  // namespace qz
