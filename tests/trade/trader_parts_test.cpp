// The trader API's parts that need no connection: front addresses, the flow directory, the
// query rules.
#include <gtest/gtest.h>

#include "platform/file_util.h"
#include "trade/api/flow_store.h"
#include "trade/api/front_address.h"
#include "trade/api/query_gate.h"
#include "trade/trader_test_support.h"

namespace qz::test {
namespace {

struct AddressCase {
  const char* text;
  bool valid;
  const char* host = "";
  uint16_t port = 0;
  ProxyKind proxy = ProxyKind::None;
  const char* proxyHost = "";
  int proxyPort = 0;
  const char* user = "";
  const char* password = "";
};

TEST(FrontAddress, ParsesFrontsAndTheirProxies) {
  const AddressCase cases[] = {
      {"tcp://127.0.0.1:7710", true, "127.0.0.1", 7710},
      {"  tcp://front.example:41205\t", true, "front.example", 41205},
      {"tcp://[::1]:7710", true, "::1", 7710},
      {"tcp://127.0.0.1:7710 sock5://u:p@10.0.0.1:1080", true, "127.0.0.1", 7710, ProxyKind::Socks5, "10.0.0.1", 1080,
       "u", "p"},
      {"tcp://127.0.0.1:7710  sock4://10.0.0.1:1080", true, "127.0.0.1", 7710, ProxyKind::Socks4, "10.0.0.1", 1080},
      {"tcp://h:1 sock5://user@p:2", true, "h", 1, ProxyKind::Socks5, "p", 2, "user", ""},
      {"tcp://h:1 sock5://a:b:c@d@p:2", true, "h", 1, ProxyKind::Socks5, "p", 2, "a", "b:c@d"},
      {"127.0.0.1:7710", false},
      {"tcp://127.0.0.1", false},
      {"tcp://127.0.0.1:0", false},
      {"tcp://127.0.0.1:70000", false},
      {"tcp://127.0.0.1:77x", false},
      {"tcp://:7710", false},
      {"tcp://::1:7710", false},
      {"tcp://127.0.0.1:7710 http://p:8080", false},
      {"tcp://127.0.0.1:7710 sock5://p", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto a = parseFrontAddress(c.text);
    ASSERT_EQ(a.has_value(), c.valid);
    if (!a) continue;
    EXPECT_EQ(a->host, c.host);
    EXPECT_EQ(a->port, c.port);
    EXPECT_EQ(a->proxy.kind, c.proxy);
    EXPECT_EQ(a->proxy.address, c.proxyHost);
    EXPECT_EQ(a->proxy.port, c.proxyPort);
    EXPECT_EQ(a->proxy.userId, c.user);
    EXPECT_EQ(a->proxy.password, c.password);
  }
}

TEST(FrontAddress, TextForTheLogLeavesOutTheCredentials) {
  const auto a = parseFrontAddress("tcp://127.0.0.1:7710 sock5://trader:secret@10.0.0.1:1080");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->text(), "127.0.0.1:7710 through the SOCKS5 proxy 10.0.0.1:1080");
}

TEST(FlowStore, ReadsWhatWasStoredAndTrustsNoSequenceWithoutItsDay) {
  TempDir dir;
  const auto flowDir = dir.path / "TqTrade2" / "3";
  {
    FlowStore fresh(flowDir);
    EXPECT_TRUE(std::filesystem::is_directory(flowDir)) << "a missing flow directory is created";
    EXPECT_EQ(fresh.tradingDay(), "");
    EXPECT_EQ(fresh.sequence(TraderTopic::Private), 0u);
  }
  ASSERT_TRUE(writeFileAtomic(flowDir / kFlowPrivateFile, "12\n"));
  ASSERT_TRUE(writeFileAtomic(flowDir / kFlowPublicFile, "5\n"));
  EXPECT_EQ(FlowStore(flowDir).sequence(TraderTopic::Private), 0u) << "no trading day: the sequences count for nothing";
  ASSERT_TRUE(writeFileAtomic(flowDir / kFlowTradingDayFile, "2026121\n"));
  EXPECT_EQ(FlowStore(flowDir).sequence(TraderTopic::Private), 0u) << "a broken trading day is no day";
  ASSERT_TRUE(writeFileAtomic(flowDir / kFlowTradingDayFile, "20261214\n"));
  FlowStore stored(flowDir);
  EXPECT_EQ(stored.tradingDay(), "20261214");
  EXPECT_EQ(stored.sequence(TraderTopic::Private), 12u);
  EXPECT_EQ(stored.sequence(TraderTopic::Public), 5u);
  ASSERT_TRUE(writeFileAtomic(flowDir / kFlowPrivateFile, "12abc\n"));
  EXPECT_EQ(FlowStore(flowDir).sequence(TraderTopic::Private), 0u) << "an unreadable sequence replays the whole day";
}

TEST(FlowStore, KeepsTheHighestSequenceAndStartsANewDayFromZero) {
  TempDir dir;
  ASSERT_TRUE(writeFileAtomic(dir.path / kFlowTradingDayFile, "20261214\n"));
  ASSERT_TRUE(writeFileAtomic(dir.path / kFlowPrivateFile, "12\n"));
  FlowStore store(dir.path);
  store.setTradingDay("20261214");
  EXPECT_EQ(store.sequence(TraderTopic::Private), 12u) << "the same day keeps its sequences";

  store.noteReturn(TraderTopic::Private, 14);
  store.noteReturn(TraderTopic::Private, 13);  // a duplicate replayed late does not go back
  store.noteReturn(TraderTopic::Dialog, 99);
  store.noteAnswer(true, 41);
  EXPECT_EQ(readWholeFile(dir.path / kFlowPrivateFile), "12\n") << "nothing is written before the flush";
  ASSERT_TRUE(store.flush());
  EXPECT_EQ(readWholeFile(dir.path / kFlowPrivateFile), "14\n");
  EXPECT_EQ(readWholeFile(dir.path / kFlowQueryFile), "41\n");
  EXPECT_FALSE(std::filesystem::exists(dir.path / kFlowPublicFile)) << "an unchanged file is not written";

  store.setTradingDay("garbage");
  EXPECT_EQ(store.tradingDay(), "20261214");
  store.setTradingDay("20261215");
  EXPECT_EQ(store.sequence(TraderTopic::Private), 0u);
  EXPECT_EQ(readWholeFile(dir.path / kFlowTradingDayFile), "20261215\n");
  EXPECT_EQ(readWholeFile(dir.path / kFlowPrivateFile), "0\n");
  EXPECT_EQ(readWholeFile(dir.path / kFlowPublicFile), "0\n");
}

TEST(QueryGate, OneQueryWaitingAndOneASecond) {
  using namespace std::chrono_literals;
  QueryGate gate(1s, 120s);
  const QueryGate::Clock::time_point t0{};
  struct Step {
    std::chrono::milliseconds at;
    enum { Try, Finish, Reset } action;
    int expected;
  };
  const Step steps[] = {
      {1000ms, Step::Try, 0},       {1100ms, Step::Try, -2},   {1200ms, Step::Finish, 0},
      {1300ms, Step::Try, -3},      {1999ms, Step::Try, -3},   {2000ms, Step::Try, 0},
      {2100ms, Step::Reset, 0},     {2200ms, Step::Try, -3},   {3000ms, Step::Try, 0},
      {122999ms, Step::Try, -2},    {123000ms, Step::Try, 0},  // an answer that never came is forgotten
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.at.count());
    switch (s.action) {
      case Step::Try: EXPECT_EQ(gate.tryStart(t0 + s.at), s.expected); break;
      case Step::Finish: gate.finish(); break;
      case Step::Reset: gate.reset(); break;
    }
  }
}

}  // namespace
}  // namespace qz::test
