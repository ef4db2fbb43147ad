// The account's record sink: whole position answers only, the latest funds, the investor name
// and the set of exchanges with a trading code; positions into the shared position book with the
// margin-rate queue and notices; orders and fills on to the shared order book, whose fills come
// back to the positions.
#include "trade/account_records.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/gbk_text.h"
#include "trade/order_book.h"
#include "trade/order_record.h"
#include "trader_test_support.h"

namespace qz::test {
namespace {

CThostFtdcInvestorPositionField position(const std::string& instrument, int32_t lots) {
  CThostFtdcInvestorPositionField p{};
  setText(p.InstrumentID, instrument);
  p.Position = lots;
  return p;
}

std::vector<std::string> instruments(const AccountRecords& records) {
  std::vector<std::string> out;
  for (const auto& p : records.positions()) out.emplace_back(p.InstrumentID);
  return out;
}

TEST(AccountRecordsTest, APositionAnswerReplacesTheListOnlyWhenItIsComplete) {
  AccountRecords records;
  const auto cu = position("cu2601", 2);
  const auto rb = position("rb2605", 1);
  records.onPosition(&cu, false);
  EXPECT_TRUE(records.positions().empty());  // half an answer is not shown
  records.onPosition(&rb, true);
  EXPECT_EQ(instruments(records), (std::vector<std::string>{"cu2601", "rb2605"}));

  // A new answer in progress leaves the last complete one in place.
  const auto ag = position("ag2606", 5);
  records.onPosition(&ag, false);
  EXPECT_EQ(instruments(records), (std::vector<std::string>{"cu2601", "rb2605"}));
  records.onPosition(nullptr, true);
  EXPECT_EQ(instruments(records), (std::vector<std::string>{"ag2606"}));

  // An empty answer empties the list.
  records.onPosition(nullptr, true);
  EXPECT_TRUE(records.positions().empty());
}

TEST(AccountRecordsTest, KeepsTheLatestFundsTheInvestorAndTheTradingExchanges) {
  AccountRecords records;
  EXPECT_FALSE(records.funds().has_value());
  CThostFtdcTradingAccountField funds{};
  funds.Balance = 10;
  records.onFunds(funds);
  funds.Balance = 20;
  records.onFunds(funds);
  EXPECT_EQ(records.funds()->Balance, 20);

  CThostFtdcInvestorField investor{};
  setText(investor.InvestorName, utf8ToGbk("模拟客户"));
  records.onInvestor(investor);
  EXPECT_EQ(records.investorName(), "模拟客户");

  CThostFtdcTradingCodeField code{};
  bool first = true;
  for (const char* exchange : {"SHFE", "SHFE", "NOPE", "DCE", "CZCE", "INE", "CFFEX"}) {
    setText(code.ExchangeID, exchange);
    records.onTradingCode(code, first);
    first = false;
  }
  EXPECT_EQ(records.exchanges(), "01235");
  // A new answer starts the set again.
  setText(code.ExchangeID, "DCE");
  records.onTradingCode(code, true);
  EXPECT_EQ(records.exchanges(), "1");
}

PositionInstrument knownInstrument(std::string_view id) {
  PositionInstrument ins;
  if (id != "rb2605" && id != "cu2601") return ins;
  ins.status = PositionInstrument::Status::Found;
  ins.exchange = '0';
  ins.code = CodeRef::of(CodeKey::make('0', id), 3);
  ins.multiplier = 10;
  return ins;
}

CThostFtdcInvestorPositionField longPosition(const std::string& instrument, int32_t lots) {
  CThostFtdcInvestorPositionField p = position(instrument, lots);
  p.PosiDirection = '2';
  p.HedgeFlag = '1';
  p.PositionDate = '1';
  p.TodayPosition = lots;
  p.PositionCost = p.OpenCost = lots * 4000.0 * 10;
  return p;
}

// True when `read` gets through on another thread: the caller holds no lock `read` needs.
template <class F>
bool readsThrough(F read) {
  auto reader = std::async(std::launch::async, read);
  return reader.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
}

TEST(AccountRecordsTest, PositionsGoToTheSharedBookAndTheFirstAnswerQueuesMissingMarginRates) {
  PositionBook book(knownInstrument);
  std::vector<std::string> queued, notices;
  AccountRecords* self = nullptr;
  AccountRecordsSetup setup;
  setup.serial = 7;
  setup.positions = &book;
  setup.tradingDay = 20251215;
  // The hooks are called with the records' lock and the position lock free.
  setup.queueMarginRate = [&](const std::string& instrument) {
    EXPECT_TRUE(readsThrough([&] { return self->positionRecords().size() + self->exchanges().size(); }));
    queued.push_back(instrument);
  };
  setup.notice = [&](const std::string& text) {
    EXPECT_TRUE(readsThrough([&] { return book.all().size() + self->investorName().size(); }));
    notices.push_back(text);
  };
  AccountRecords records(setup);
  self = &records;
  AccountRecordsSetup otherSetup;
  otherSetup.serial = 8;
  otherSetup.positions = &book;
  AccountRecords other(otherSetup);

  const auto p8 = longPosition("cu2601", 1);
  other.onPosition(&p8, true);
  CThostFtdcInstrumentMarginRateField rate{};
  setText(rate.InstrumentID, "cu2601");
  rate.LongMarginRatioByMoney = 0.08;
  records.onMarginRate(rate);

  const auto rb = longPosition("rb2605", 3);
  const auto cu = longPosition("cu2601", 2);
  const auto unknown = longPosition("xx0001", 1);
  records.onPosition(&rb, false);
  records.onPosition(&unknown, false);
  EXPECT_TRUE(records.positionRecords().empty());  // half an answer is not merged
  records.onPosition(&cu, true);
  ASSERT_EQ(records.positionRecords().size(), 2u);
  EXPECT_EQ(queued, std::vector<std::string>{"rb2605"});  // cu2601 has its rate
  EXPECT_EQ(notices, std::vector<std::string>{noSystemCodeNotice("xx0001")});
  EXPECT_EQ(records.closable("rb2605").longLots, 3);
  EXPECT_DOUBLE_EQ(records.marginRate("cu2601")->longByMoney, 0.08);
  EXPECT_EQ(other.positionRecords().size(), 1u);  // the other account's positions stay
  EXPECT_EQ(+records.positionRecords()[0].tradingDay, 20251215);

  // Later answers of the session queue nothing again; a new session does.
  records.onPosition(&rb, true);
  EXPECT_EQ(queued.size(), 1u);
  records.newSession();
  records.onPosition(&rb, true);
  EXPECT_EQ(queued, (std::vector<std::string>{"rb2605", "rb2605"}));
}

class RecordingListener final : public OrderBookListener {
 public:
  void ordersChanged() override {}
  void fillsChanged() override {}
  void adjustPosition(const TradeRecord& fill) override {
    if (records != nullptr) records->applyFill(fill);
  }
  void queryPositions(uint32_t serial) override { queries.push_back(serial); }
  void logMessage(uint8_t, bool, const std::string& text) override { log.push_back(text); }

  AccountRecords* records = nullptr;
  std::vector<uint32_t> queries;
  std::vector<std::string> log;
};

class FakeRoute final : public OrderRoute {
 public:
  std::string routeBrokerId() const override { return "9999"; }
  std::string routeUserId() const override { return "100001"; }
  int routeFrontId() const override { return 3; }
  int routeSessionId() const override { return 77; }
  uint32_t takeOrderRef() override { return ++ref; }
  int insertOrder(CThostFtdcInputOrderField& field) override {
    inserted.push_back(field);
    return 0;
  }
  int cancelOrder(CThostFtdcInputOrderActionField&) override { return 0; }

  uint32_t ref = 100;
  std::vector<CThostFtdcInputOrderField> inserted;
};

TEST(AccountRecordsTest, OrdersAndFillsGoToTheSharedBookAndFillsComeBackToThePositions) {
  ManualClock clock;
  RecordingListener listener;
  FakeRoute route;
  OrderBook::Setup bookSetup;
  bookSetup.clock = &clock;
  bookSetup.routes = [&](uint32_t serial) -> OrderRoute* { return serial == 7 ? &route : nullptr; };
  bookSetup.instruments = [](char, std::string_view id) -> std::optional<BookInstrument> {
    if (id != "rb2605") return std::nullopt;
    BookInstrument b;
    std::memcpy(b.code, "rb2605", 6);
    b.codeIndex = 3;
    return b;
  };
  bookSetup.listener = &listener;
  OrderBook orders(bookSetup);
  PositionBook positions(knownInstrument);
  AccountRecordsSetup setup;
  setup.serial = 7;
  setup.slot = 2;
  setup.positions = &positions;
  setup.orders = &orders;
  setup.tradingDay = 20251215;
  AccountRecords records(setup);
  listener.records = &records;

  // An order placed elsewhere appears under the account.
  CThostFtdcOrderField order{};
  setText(order.InstrumentID, "rb2605");
  setText(order.ExchangeID, "SHFE");
  setText(order.OrderRef, "5");
  setText(order.OrderLocalID, "12");
  setText(order.OrderSysID, "880001");
  order.FrontID = 9;
  order.SessionID = 10;
  order.Direction = '0';
  order.CombOffsetFlag[0] = '0';
  order.CombHedgeFlag[0] = '1';
  order.OrderStatus = '3';
  order.VolumeTotalOriginal = 3;
  order.VolumeTotal = 3;
  order.LimitPrice = 4000;
  order.SequenceNo = 1;
  records.onOrderReturn(order);
  ASSERT_EQ(orders.orderCount(), 1u);
  EXPECT_EQ(+orders.orders()[0].record.serial, 7);
  EXPECT_EQ(+orders.orders()[0].record.accountSlot, 2);

  // A live fill of 2 of its 3 lots opens the position.
  CThostFtdcTradeField trade{};
  setText(trade.InstrumentID, "rb2605");
  setText(trade.ExchangeID, "SHFE");
  setText(trade.OrderRef, "5");
  setText(trade.OrderLocalID, "12");
  setText(trade.OrderSysID, "880001");
  setText(trade.TradeID, "T1");
  trade.Direction = '0';
  trade.OffsetFlag = '0';
  trade.HedgeFlag = '1';
  trade.Price = 4010;
  trade.Volume = 2;
  trade.SequenceNo = 2;
  records.onTradeReturn(trade);
  EXPECT_EQ(orders.fillCount(), 1u);
  ASSERT_EQ(records.positionRecords().size(), 1u);
  EXPECT_EQ(records.closable("rb2605").longLots, 2);
  EXPECT_EQ(records.closable("rb2605").longToday, 2);
  // The same fill from the fill query is stored once and moves nothing.
  records.onTradeAnswer(&trade, true);
  EXPECT_EQ(orders.fillCount(), 1u);
  EXPECT_EQ(records.closable("rb2605").longLots, 2);

  // An insert refused after the fact names the order by reference within this session.
  OrderRecord mine{};
  mine.exchange = mine.exchange2 = '0';
  std::memcpy(mine.code, "rb2605", 6);
  mine.serial = 7;
  std::memcpy(mine.instrumentId, "rb2605", 6);
  mine.price = 4000;
  mine.lots = 1;
  const OrderId id = orders.add(mine);
  ASSERT_NE(id, 0u);
  ASSERT_EQ(route.inserted.size(), 1u);
  records.setSession(3, 78);
  records.onInsertFailed(route.inserted[0], nullptr);
  EXPECT_TRUE(orders.order(id).has_value()) << "another session's reference removed the order";
  records.setSession(3, 77);
  records.onInsertFailed(route.inserted[0], nullptr);
  EXPECT_FALSE(orders.order(id).has_value()) << "the refused order is still in the book";
}

}  // namespace
}  // namespace qz::test
