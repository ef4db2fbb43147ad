// The deal-table pages against the simulated market's answers: one request for the day, rows
// from the answer, a copy kept, price levels adding up answers, paging.
#include <gtest/gtest.h>

#include "app/sys_control.h"
#include "market/code_tables.h"
#include "platform/china_time.h"
#include "platform/clock.h"
#include "platform/diag_log.h"
#include "platform/message_loop.h"
#include "platform/virtual_keys.h"
#include "quote/deal_packets.h"
#include "sim/sim_bar_history.h"
#include "sim/sim_deal_answer.h"
#include "views/deal_table_page_view.h"

namespace qz {
namespace {

class DealTablePages : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 240; ++i) market.advance(start + i * 15, false);
    ASSERT_NE(tables.ProcZqInitData(market.securitiesPacket()), SecuritiesTable::Result::Rejected);
    sys.loadInitColours(std::filesystem::path(QZ_SOURCE_DIR) / "data/InitColor.cfg");
    env.sysControl = &sys;
    services.tables = &tables;
    services.sendRequest = [this](std::string packet, WindowHandle) {
      sent.push_back(std::move(packet));
      return true;
    };
    services.nextSerial = [this] { return ++serial; };
  }
  std::unique_ptr<CDealTablePageView> open(uint16_t type) {
    const SecurityInfo& stock = market.universe().securities()[8];
    PageRequest r = PageRequest::ofType(type);
    const CodeKey key = CodeKey::make(stock.market, stock.code);
    std::memcpy(r.target, &key, sizeof r.target);
    auto page = std::make_unique<CDealTablePageView>(loop, r, env, services);
    page->setClientRect(Rect{0, 0, 900, 400});
    return page;
  }
  bool answer(CDealTablePageView& page) {
    if (sent.empty()) return false;
    const SimBarHistory history(market, 7);
    std::string note;
    const auto a = dealTableAnswer(history, market, sent.back(), note);
    sent.clear();
    return a && page.OnQuoteEvent(*a);
  }

  const int64_t start = fromChinaTime(2025, 3, 5, 9, 30);
  SimulatedMarket market{7, fromChinaTime(2025, 3, 5, 9, 30)};
  CodeTables tables;
  CSysControl sys;
  PageEnvironment env;
  DealTableServices services;
  ManualClock clock;
  MessageLoop loop{clock};
  std::vector<std::string> sent;
  uint16_t serial = 10;
  DiagLog quiet;
  ScopedDiagLog scoped{quiet};
};

TEST_F(DealTablePages, DealListAsksOnceAndPagesThroughTheDay) {
  auto page = open(97);
  EXPECT_NE(page->title().find(" 成交明细"), std::string::npos);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(readPacketType(sent.back()), kPktDealList);
  ASSERT_TRUE(answer(*page));
  const auto rows = page->rows();
  ASSERT_GT(rows.size(), 30u);
  EXPECT_EQ(rows.front()[0].text, "09:30");
  // Another serial is not the page's.
  std::string stale = buildDealListAnswer(buildSingleInstrumentRequest(kPktDealList, 3, WireInstrument::fromCodeKey(0x11, "600000")), {});
  EXPECT_FALSE(page->OnQuoteEvent(stale));
  const int per = page->rowsPerPage();
  page->onKeyDown(vk::kNext, 0);
  EXPECT_EQ(page->firstRow(), per);
  page->onKeyDown(vk::kEnd, 0);
  EXPECT_EQ(page->firstRow(), static_cast<int>(rows.size()) - per);
  page->onKeyDown(vk::kNext, 0);
  EXPECT_EQ(page->firstRow(), 0) << "past the end back to the first page";
  page->setClientRect(Rect{0, 0, 900, 600});
  EXPECT_TRUE(sent.empty()) << "laid out again from the kept answer";
}

TEST_F(DealTablePages, PriceLevelsAddUpAndMinuteTablesThinOut) {
  auto levels = open(98);
  const std::string request = sent.back();
  ASSERT_TRUE(answer(*levels));
  const auto first = levels->rows();
  ASSERT_FALSE(first.empty());
  // A second answer to the same request adds up.
  sent.push_back(request);
  ASSERT_TRUE(answer(*levels));
  const auto twice = levels->rows();
  ASSERT_EQ(twice.size(), first.size()) << "the same prices";
  EXPECT_EQ(std::stoll(twice[0][1].text), 2 * std::stoll(first[0][1].text));
  // Asking again (after a reconnect) starts the day afresh.
  levels->RequestData();
  ASSERT_TRUE(answer(*levels));
  EXPECT_EQ(levels->rows()[0][1].text, first[0][1].text);

  auto minutes = open(48);
  EXPECT_NE(minutes->title().find("每1分钟成交明细"), std::string::npos);
  EXPECT_EQ(readPacketType(sent.back()), kPktMinuteTable);
  ASSERT_TRUE(answer(*minutes));
  auto fives = open(49);
  ASSERT_TRUE(answer(*fives));
  const size_t n = minutes->rows().size();
  ASSERT_GT(n, 1u);
  EXPECT_EQ(fives->rows().size(), (n - 2) / 5 + 2);
}

}  // namespace
}  // namespace qz
