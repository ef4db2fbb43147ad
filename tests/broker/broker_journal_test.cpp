// The broker's journal: a restarted engine has the same state and reports the same events in
// the same order, ids go on without repeats, a torn last record is dropped and a damaged
// middle one stops the replay.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "broker_fixture.h"
#include "platform/byte_writer.h"
#include "platform/diag_log.h"
#include "platform/file_util.h"
#include "sim/broker/broker_journal.h"

namespace qz {
namespace {

using namespace broker;

class BrokerJournalTest : public BrokerFixture {
 protected:
  void SetUp() override {
    // Each process and test gets a folder of its own, emptied first, so a journal left by an
    // earlier run is never replayed.
    journalDir = std::filesystem::temp_directory_path() /
                 ("qz_broker_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(journalDir);
    makeEngine();
    ASSERT_TRUE(engine->journalError().empty()) << engine->journalError();
  }
  void TearDown() override {
    // The engine is dropped before its folder is removed.
    engine.reset();
    std::filesystem::remove_all(journalDir);
  }
  std::filesystem::path file() const { return journalDir / BrokerJournal::kFileName; }

  // A day with every kind of change in it.
  void tradeADay() {
    // In order: 3 lots bought at the ask p + 10, a buy of 4 resting at p − 50, a close of 1
    // resting at p + 200 and then cancelled, a second cancel and a 9-lot close both refused, a
    // trade, a transfer, a status change and a password change.
    const double p = preSettlement("cu");
    setQuote("cu", p, p + 10, p, 100);
    ASSERT_FALSE(engine->login("", account, "pw"));
    ASSERT_FALSE(engine->confirmSettlement(account));
    ASSERT_EQ(insert(order("cu", kBuy, kOpen, p + 10, 3)).order.status, kAllTraded);
    ASSERT_EQ(insert(order("cu", kBuy, kOpen, p - 50, 4)).order.status, kNoTradeQueueing);
    const BrokerInsertResult cancelled = insert(order("cu", kSell, kCloseToday, p + 200, 1));
    ASSERT_EQ(cancelled.order.status, kNoTradeQueueing);
    BrokerOrderAction action;
    action.account = account;
    action.orderSysId = cancelled.order.orderSysId;
    ASSERT_FALSE(engine->cancelOrder(action));
    ASSERT_TRUE(engine->cancelOrder(action));                  // refused: already canceled
    ASSERT_TRUE(insert(order("cu", kSell, kCloseToday, p, 9)).error);  // refused: too many
    setQuote("cu", p - 70, p - 60, p - 60, 103);  // 3 lots trade through the resting buy
    step();
    BrokerTransferRequest transfer;
    transfer.account = account;
    transfer.fundsPassword = "pw";
    transfer.amount = 1234.5;
    ASSERT_FALSE(engine->transfer(transfer, true));
    ASSERT_TRUE(engine->setInstrumentStatus("DCE", kNoTrading));
    ASSERT_FALSE(engine->changeUserPassword(account, "pw", "pw2"));
  }
};

TEST_F(BrokerJournalTest, ARestartedEngineHasTheSameStateAndReplaysTheSameEvents) {
  tradeADay();
  const std::vector<std::string> live = events.lines;
  const std::string state = engine->stateJson(account);
  const std::string statuses = [&] {
    std::string s;
    for (const BrokerInstrumentStatus& st : engine->instrumentStatuses()) s += st.instrumentId + st.status;
    return s;
  }();
  // The resting buy of 4 has 3 traded, which the state must show before it is compared after the
  // restart.
  ASSERT_NE(state.find("\"volumeTraded\":3"), std::string::npos) << state;
  // It holds passwords: nobody but the owner reads it.
  const auto others = std::filesystem::perms::group_all | std::filesystem::perms::others_all;
  EXPECT_EQ(std::filesystem::status(file()).permissions() & others, std::filesystem::perms::none);

  // Killed: the engine goes without any shutdown step, and a new one reads the same directory.
  engine.reset();
  // A fresh log, so what follows is only what the new engine reports.
  events = EventLog{};
  makeEngine();
  ASSERT_TRUE(engine->journalError().empty()) << engine->journalError();
  EXPECT_EQ(events.lines, live);
  EXPECT_TRUE(events.sawReplay);
  // Every event of the new engine came from the journal; none was live.
  EXPECT_FALSE(events.sawLive);
  EXPECT_EQ(engine->stateJson(account), state);
  std::string after;
  for (const BrokerInstrumentStatus& st : engine->instrumentStatuses()) after += st.instrumentId + st.status;
  EXPECT_EQ(after, statuses);
  EXPECT_EQ(engine->login("", account, "whatever").id, 0);
  EXPECT_TRUE(engine->settlementConfirmed(account));
  EXPECT_EQ(engine->maxOrderRef(account), 4);  // the refused fourth counts too
  EXPECT_EQ(engine->changeUserPassword(account, "pw", "x").id, 14);  // the change survived

  // The resting order still rests, and only trades after the restart reach it.
  step();
  // Volume is still 103, so this step adds no trade; the two are the replayed open fill and
  // resting fill.
  EXPECT_EQ(events.only("trade").size(), 2u);
  // New ids follow the old ones.
  const std::vector<BrokerOrder> before = engine->orders(account);
  // The ask is p − 60, below this buy's limit, so it fills at once and makes the third trade of
  // the day.
  const BrokerInsertResult next = insert(order("cu", kBuy, kOpen, preSettlement("cu") + 10, 1));
  ASSERT_FALSE(next.error) << next.error.message;
  for (const BrokerOrder& o : before) {
    EXPECT_GT(std::stoll(next.order.orderSysId), std::stoll(o.orderSysId));
    EXPECT_GT(std::stoll(next.order.orderLocalId), std::stoll(o.orderLocalId));
  }
  const BrokerTrade& t = events.tradeReturns.back();
  EXPECT_EQ(std::stoll(t.tradeId), 3);
  // The new trade's sequence number follows that of the order return before last.
  EXPECT_GT(t.sequenceNo, events.orderReturns[events.orderReturns.size() - 2].sequenceNo);
}

TEST_F(BrokerJournalTest, TheRollAndTheNextDaySurviveARestart) {
  tradeADay();
  engine->rollTradingDay(20250115);
  // The new day's prices start from the settlement the roll gave the position.
  const double p = engine->positions(account, idOf("cu")).at(0).preSettlementPrice;
  setQuote("cu", p, p + 10, p, 200);
  // A close of 2 lots on the new day, after the roll.
  ASSERT_EQ(insert(order("cu", kSell, kClose, p, 2)).order.status, kAllTraded);
  const std::string state = engine->stateJson(account);
  // The statement of the day before the roll, which must come back the same after the restart.
  const std::string statement = engine->settlementText(account, 20250114);
  ASSERT_FALSE(statement.empty());
  const std::vector<std::string> live = events.lines;
  engine.reset();
  events = EventLog{};
  makeEngine();
  EXPECT_EQ(engine->tradingDay(), 20250115);
  EXPECT_EQ(events.lines, live);
  EXPECT_EQ(engine->stateJson(account), state);
  EXPECT_EQ(engine->settlementText(account, 20250114), statement);
}

TEST_F(BrokerJournalTest, ATornLastRecordIsDroppedAndAppendsGoOnAfterTheGoodOnes) {
  tradeADay();
  const std::string state = engine->stateJson(account);
  const std::vector<std::string> live = events.lines;
  engine.reset();
  const std::string whole = readWholeFile(file()).value();
  struct Case {
    const char* name;
    std::string tail;
  };
  const std::string record = BrokerJournal::frame("Tsomething that was being written");
  // Each tail follows the good records; e.g. the header cut adds 5 bytes, and the log must then
  // say "dropped 5 bytes".
  const Case cases[] = {
      {"cut in the header", record.substr(0, 5)},
      {"cut in the payload", record.substr(0, record.size() - 3)},
      {"zeros of a file grown before its data", std::string(40, '\0')},
      {"whole but its checksum wrong", record.substr(0, record.size() - 1) + "#"},
  };
  DiagLog log;
  log.keepInMemory(10);
  // While scoped is alive the engine's diagnostics go to log, which keeps them in memory.
  ScopedDiagLog scoped(log);
  for (const Case& c : cases) {
    // No engine is open here, because the previous one was reset at the end of the last pass.
    ASSERT_TRUE(writeFileAtomic(file(), whole + c.tail));
    events = EventLog{};
    log.clearMemory();
    makeEngine();
    ASSERT_EQ(log.memoryLines().size(), 1u) << c.name;
    EXPECT_NE(log.memoryLines()[0].find("dropped " + std::to_string(c.tail.size()) + " bytes"), std::string::npos)
        << log.memoryLines()[0];
    EXPECT_TRUE(engine->journalError().empty()) << c.name << ": " << engine->journalError();
    EXPECT_EQ(events.lines, live) << c.name;
    EXPECT_EQ(engine->stateJson(account), state) << c.name;
    // The file is cut back to the good records, so the next append starts right after them.
    EXPECT_EQ(std::filesystem::file_size(file()), whole.size()) << c.name;
    engine.reset();
  }
  // What is appended after the cut is read back on the next start.
  makeEngine();
  ASSERT_FALSE(insert(order("cu", kBuy, kOpen, preSettlement("cu") + 10, 1)).error);
  const std::string extended = engine->stateJson(account);
  engine.reset();
  makeEngine();
  EXPECT_EQ(engine->stateJson(account), extended);
}

TEST_F(BrokerJournalTest, AnImmediateOrderKeptWithoutItsCancelIsCanceledAtTheRestart) {
  const double p = preSettlement("cu");
  setQuote("cu", p, p + 10, p, 100);
  BrokerOrderInsert fak = order("cu", kBuy, kOpen, p, 2);
  fak.timeCondition = kImmediateOrCancel;
  // The ask p + 10 is above this limit p, so nothing fills and the immediate-or-cancel order is
  // cancelled at once.
  ASSERT_EQ(insert(fak).order.status, kCanceled);
  engine.reset();
  // The crash kept the acceptance but not the cancel written with it.
  std::vector<std::string> records;
  {
    BrokerJournal copy(journalDir, false);
    // open() yields the record payloads without their frames; the last one, starting with 'C', is
    // the cancel.
    records = copy.open().records;
  }
  ASSERT_EQ(records.back().front(), 'C');
  // The first 8 bytes are kept as the file's header, then every record but the last is framed
  // again, leaving the acceptance without its cancel.
  std::string bytes = readWholeFile(file()).value().substr(0, 8);
  for (size_t i = 0; i + 1 < records.size(); ++i) bytes += BrokerJournal::frame(records[i]);
  ASSERT_TRUE(writeFileAtomic(file(), bytes));
  events = EventLog{};
  // The new engine finds the order still open and cancels it itself, which is why a live event is
  // seen and no margin stays frozen.
  makeEngine();
  ASSERT_TRUE(engine->journalError().empty()) << engine->journalError();
  const std::vector<BrokerOrder> orders = engine->orders(account);
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(orders[0].status, kCanceled);
  EXPECT_DOUBLE_EQ(funds().frozenMargin, 0);
  EXPECT_TRUE(events.sawLive);
}

TEST_F(BrokerJournalTest, ADamagedMiddleRecordStopsTheReplayAndTheEngineRefusesChanges) {
  tradeADay();
  engine.reset();
  std::string bytes = readWholeFile(file()).value();
  // A byte inside the first record's payload (the file header and record header come first).
  bytes[17] = static_cast<char>(bytes[17] ^ 0x5A);
  ASSERT_TRUE(writeFileAtomic(file(), bytes));
  makeEngine();
  EXPECT_FALSE(engine->journalError().empty());
  // With a journal error the engine refuses the insert with error id 1.
  EXPECT_EQ(insert(order("cu", kBuy, kOpen, preSettlement("cu"), 1)).error.id, 1);
  // The damaged file is kept for whoever looks into it.
  EXPECT_EQ(readWholeFile(file()).value(), bytes);
}

TEST_F(BrokerJournalTest, ARecordThatNamesNothingKnownStopsTheReplay) {
  engine.reset();
  // A 'T' record of a time, a length-prefixed three-byte name, a double and an int, framed
  // correctly but naming nothing the market knows.
  ByteWriter w;
  w.u8('T');
  w.i64(kTuesdayMorning);
  w.u16(3);
  w.bytes("404");
  w.f64(1.0);
  w.i32(1);
  std::string bytes = readWholeFile(file()).value() + BrokerJournal::frame(w.data()) + BrokerJournal::frame("G1234");
  ASSERT_TRUE(writeFileAtomic(file(), bytes));
  makeEngine();
  EXPECT_NE(engine->journalError().find("record"), std::string::npos) << engine->journalError();
}

}  // namespace
}  // namespace qz
