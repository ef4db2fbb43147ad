#pragma once
// The record sink of one account: its funds (`FundRecord`, or the US-dollar block), its
// positions in the position book, its margin rates, the investor name and the exchanges with a
// trading code; orders, fills, insert failures and instrument statuses go on to the shared order
// book under the account's serial. The session calls it on the library's thread; the trade
// window reads copies on the UI thread.
//
// Nothing here calls out while holding a lock: the margin-rate queue and the notice hook run
// after the records' own lock and the position lock are released.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "trade/fund_record.h"
#include "trade/position_book.h"
#include "trade/trade_record_sink.h"

namespace qz {

class OrderBook;
struct BookAccount;
struct TradeRecord;

struct AccountRecordsSetup {
  uint16_t serial = 0;
  uint16_t slot = 0;  // the account's slot in the account list (the order book's BookAccount)
  // The positions of all accounts; null: the records keep a book of their own (a lone session).
  PositionBook* positions = nullptr;
  // The shared order book the account's orders and fills go to; null: they are dropped.
  OrderBook* orders = nullptr;
  int riskFormula = kRiskMarginOverEquity;  // the "风险度算法" setting
  int tradingDay = 0;                       // yyyymmdd; answers that carry one override it
  // Queues a margin-rate query (the session's queue): called for every instrument held with no
  // known rate when the first position answer of the session has been merged. Must not block.
  std::function<void(const std::string& instrument)> queueMarginRate;
  // A notice for the message log (unknown instruments in answers). Must not block.
  std::function<void(const std::string& text)> notice;
};

class AccountRecords final : public TradeRecordSink {
 public:
  explicit AccountRecords(AccountRecordsSetup setup = {});
  ~AccountRecords() override;

  // ---- from the session (library thread) ----
  void onFunds(const CThostFtdcTradingAccountField& funds) override;
  void onPosition(const CThostFtdcInvestorPositionField* position, bool isLast) override;
  void onInvestor(const CThostFtdcInvestorField& investor) override;
  void onTradingCode(const CThostFtdcTradingCodeField& code, bool first) override;
  void onMarginRate(const CThostFtdcInstrumentMarginRateField& rate) override;
  void onOrderAnswer(const CThostFtdcOrderField* order, bool isLast) override;
  void onTradeAnswer(const CThostFtdcTradeField* trade, bool isLast) override;
  void onOrderReturn(const CThostFtdcOrderField& order) override;
  void onTradeReturn(const CThostFtdcTradeField& trade) override;
  void onInsertFailed(const CThostFtdcInputOrderField& order, const CThostFtdcRspInfoField* info) override;
  void onInstrumentStatus(const CThostFtdcInstrumentStatusField& status) override;

  // A fill of one of the account's orders, as the order book's listener hands it out (OrderRecord
  // flags): adjusts the position until the next answer. False when the instrument is unknown.
  bool applyFill(const std::string& instrument, uint8_t orderFlags, int32_t lots, double price);
  // The same for the order book's fill record (the listener's adjustPosition).
  bool applyFill(const TradeRecord& fill);

  // The "风险度算法" setting changed: the funds' risk degree is computed again.
  void setRiskFormula(int formula);
  void setTradingDay(int yyyymmdd);
  // The session's FrontID and SessionID from its login answer: an insert failure names the order
  // by its reference within this session.
  void setSession(int frontId, int sessionId);
  void setSlot(uint16_t slot);
  // A new session starts: its first position answer queues the margin rates again.
  void newSession();

  // ---- readers (any thread) ----
  uint16_t serial() const { return m_setup.serial; }
  PositionBook& positionBook() { return *m_positions; }
  const PositionBook& positionBook() const { return *m_positions; }
  std::optional<FundRecord> fundRecord() const;
  std::optional<UsdFundBlock> usdBlock() const;
  // The account's position records (copies).
  std::vector<PositionRecord> positionRecords() const;
  ClosableLots closable(const std::string& instrument, uint8_t hedge = kHedgeSpeculation) const;
  std::optional<MarginRate> marginRate(const std::string& instrument) const;
  // The latest funds answer in the account's own currency, as the broker sent it.
  std::optional<CThostFtdcTradingAccountField> funds() const;
  // The records of the last complete position answer, as the broker sent them.
  std::vector<CThostFtdcInvestorPositionField> positions() const;
  std::string investorName() const;  // the broker's whole InvestorName (UTF-8)
  // The exchanges with a trading code, one character each (exchangeCharOf), at most 5.
  std::string exchanges() const;

 private:
  AccountRecordsSetup m_setup;
  std::unique_ptr<PositionBook> m_ownPositions;
  PositionBook* m_positions = nullptr;

  BookAccount bookAccount() const;

  mutable std::mutex m_mutex;
  std::optional<CThostFtdcTradingAccountField> m_funds;
  std::optional<FundRecord> m_fundRecord;
  std::optional<UsdFundBlock> m_usd;
  std::vector<CThostFtdcInvestorPositionField> m_positionAnswer;  // the last complete answer
  std::vector<CThostFtdcInvestorPositionField> m_incoming;        // the answer being received
  bool m_firstPositionsMerged = false;
  int m_frontId = 0;
  int m_sessionId = 0;
  std::string m_investorName;
  std::string m_exchanges;
};

}  // namespace qz
