// The CTP session against the fake trader API and the manual clock: the login sequence, the
// settlement step, the initial queries, reconnection, passwords and the investor-service token.
#include "trade/ctp_trader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/gbk_text.h"
#include "platform/message_loop.h"
#include "trade/account_records.h"
#include "trade/fake_trader_api.h"
#include "trade/trade_event.h"
#include "trader_test_support.h"

namespace qz::test {
namespace {

// Stands in for the trade manager: keeps every trade event it is sent.
class EventWindow final : public Window {
 public:
  using Window::Window;
  int64_t onMessage(const Message& message) override {
    if (message.id != kTradeEventMessage) return 0;
    const TradeEvent* event = message.payloadAs<TradeEvent>();
    if (event != nullptr) {
      EXPECT_EQ(message.wparam, event->code);
      EXPECT_EQ(message.lparam, static_cast<int64_t>(event->serial));
      events.push_back(*event);
    }
    return 0;
  }
  std::vector<TradeEvent> events;
};

[[maybe_unused]] CThostFtdcRspInfoField rspInfo(int errorId, std::string_view utf8Message) {
  CThostFtdcRspInfoField info{};
  info.ErrorID = errorId;
  setText(info.ErrorMsg, utf8ToGbk(utf8Message));
  return info;
}

class CtpTraderTest : public ::testing::Test {
 protected:
  CtpTraderSetup baseSetup() {
    CtpTraderSetup setup;
    setup.loop = &m_loop;
    setup.manager = m_window.handle();
    setup.serial = 7;
    setup.generation = 3;
    setup.brokerId = "9999";
    setup.userId = "100001";
    setup.password = "secret1";
    setup.fronts = {"tcp://127.0.0.1:41205"};
    setup.flowDir = m_dir.path / "7";
    setup.appId = "client_qz_3.80";
    setup.userProductInfo = "QZTERM";
    setup.clock = &m_clock;
    setup.sink = &m_records;
    setup.apiFactory = m_apis.factory();
    return setup;
  }
  CtpTrader& start(CtpTraderSetup setup) {
    m_trader = std::make_unique<CtpTrader>(std::move(setup));
    std::string error;
    EXPECT_TRUE(m_trader->start(error)) << error;
    return *m_trader;
  }
  FakeTraderApi& api() { return *m_apis.last(); }

  // Delivered events, in order.
  std::vector<TradeEvent> events() {
    m_loop.processPosted();
    return m_window.events;
  }
  std::vector<uint32_t> codes() {
    std::vector<uint32_t> out;
    for (const TradeEvent& event : events()) out.push_back(event.code);
    return out;
  }
  bool hasCode(uint32_t code) {
    for (uint32_t c : codes()) {
      if (c == code) return true;
    }
    return false;
  }

  ManualClock m_clock;
  MessageLoop m_loop{m_clock};
  EventWindow m_window{m_loop};
  TempDir m_dir;
  FakeTraderApiFactory m_apis;
  AccountRecords m_records;
  std::unique_ptr<CtpTrader> m_trader;
};

TEST_F(CtpTraderTest, AuthenticatesOnlyWithAnAuthenticationCode) {
  struct Case {
    std::string authCode;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"", {"ReqUserLogin"}},
      {"AUTH0000CODE", {"ReqAuthenticate"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.authCode);
    CtpTraderSetup setup = baseSetup();
    setup.authCode = c.authCode;
    start(std::move(setup));
    const size_t before = api().callCount();
    ASSERT_TRUE(api().callback([](CThostFtdcTraderSpi& spi) { spi.OnFrontConnected(); }));
    EXPECT_EQ(api().namesFrom(before), c.expected);
    m_trader.reset();
  }
}

}  // namespace
}  // namespace qz::test
