#pragma once
// The simulated broker's model: accounts, orders matched against the simulated market, fills,
// positions, funds, the trade-date roll, bank transfers, exercise and self-close requests,
// quote requests and the instrument status of each exchange group. The broker front
// (sessions, wire, flows) sits on top; it calls the engine and is told of every change
// through a BrokerEngineListener, in the order a real broker sends its returns.
//
// Everything the engine holds is journalled (BrokerJournal): each change is appended and
// flushed to disk before the listener hears of it. An engine made on an existing journal
// replays it and reports the same events again, in the same order, flagged as replay, so the
// front rebuilds the day's private and public flows with the same sequence numbers.
//
// Threads: the simulator's one I/O thread calls everything (market steps included); no locks.
// See README.md in this folder for the rules, the error texts and the journal layout.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "sim/broker/broker_types.h"

namespace qz {

class SimulatedMarket;
struct MarketStep;

// What the engine tells the front, in order. `replay` is true while the journal is read at
// start-up: the front numbers these into its flows but sends them to nobody live.
class BrokerEngineListener {
 public:
  virtual ~BrokerEngineListener() = default;
  // OnRtnOrder: every change of an order ('a' accepted with SequenceNo 0, '3' with its
  // OrderSysID and OrderLocalID, '1'/'0' after fills, '5'/'2' canceled).
  virtual void onOrder(const BrokerOrder& /*order*/, bool /*replay*/) {}
  // OnRtnTrade: each fill, right after the order return that counts it.
  virtual void onTrade(const BrokerTrade& /*trade*/, bool /*replay*/) {}
  // OnErrRtnOrderInsert: an insert the broker refused (the insert call returned the same error).
  virtual void onOrderInsertError(const BrokerOrderInsert& /*insert*/, const BrokerError& /*error*/,
                                  bool /*replay*/) {}
  // OnErrRtnOrderAction: a cancel the broker refused.
  virtual void onOrderActionError(const BrokerOrderAction& /*action*/, const BrokerError& /*error*/,
                                  bool /*replay*/) {}
  // OnRtnInstrumentStatus (public flow).
  virtual void onInstrumentStatus(const BrokerInstrumentStatus& /*status*/, bool /*replay*/) {}
  // OnRtnExecOrder.
  virtual void onExecOrder(const BrokerExecOrder& /*order*/, bool /*replay*/) {}
  // OnRtnOptionSelfClose.
  virtual void onSelfClose(const BrokerSelfClose& /*selfClose*/, bool /*replay*/) {}
  // OnRtnFromBankToFutureByFuture / OnRtnFromFutureToBankByFuture (by tradeCode).
  virtual void onTransfer(const BrokerTransfer& /*transfer*/, bool /*replay*/) {}
  // The account's funds changed (fills, cancels, transfers, the roll).
  virtual void onFundsChanged(const std::string& /*account*/, bool /*replay*/) {}
  // A new trading day began: resting orders have expired (their returns came first), today's
  // positions are yesterday's, the previous day's statement is made.
  virtual void onTradingDay(int32_t /*tradingDay*/, bool /*replay*/) {}
};

struct BrokerEngineOptions {
  // The "[TradeUsers]" accounts. With `accountsListed` false (no section) any account exists on
  // first use with kDefaultFunds.
  std::vector<BrokerAccountConfig> accounts;
  bool accountsListed = false;
  std::string defaultBrokerId = "9999";
  // The directory of the journal; empty: kept in memory only (nothing survives the engine).
  std::filesystem::path journalDir;
  // With the always-open clock every instrument trades at any hour and every group is '2'.
  bool alwaysOpen = false;
  // fsync after each record (off only for benchmarks of the matching itself).
  bool syncEachRecord = true;
};

class BrokerEngine {
 public:
  static constexpr double kDefaultFunds = 1000000.0;

  // `market` and `clock` must outlive the engine. With a journal directory, the journal there
  // is replayed now (events to `listener`, flagged replay); journalError() says if that failed.
  BrokerEngine(const SimulatedMarket& market, const Clock& clock, BrokerEngineOptions options,
               BrokerEngineListener* listener = nullptr);
  ~BrokerEngine();
  BrokerEngine(const BrokerEngine&) = delete;
  BrokerEngine& operator=(const BrokerEngine&) = delete;

  void setListener(BrokerEngineListener* listener);
  // Empty when the journal was read (a torn last record is dropped and logged, not an error);
  // otherwise why the replay stopped. The engine then refuses every change (ErrorID 1).
  const std::string& journalError() const;
  // The broker's trading day, YYYYMMDD.
  int32_t tradingDay() const;

  // ---- accounts and login -----------------------------------------------------------------
  bool hasAccount(const std::string& account) const;
  // ReqAuthenticate: the account's auth code, if it has one, must match.
  BrokerError authenticate(const std::string& brokerId, const std::string& account,
                           const std::string& authCode);
  // ReqUserLogin: password and password state (131/140/141 until changed).
  BrokerError login(const std::string& brokerId, const std::string& account, const std::string& password);
  // The highest numeric OrderRef the account used today (for MaxOrderRef at login).
  int64_t maxOrderRef(const std::string& account) const;
  BrokerError changeUserPassword(const std::string& account, const std::string& oldPassword,
                                 const std::string& newPassword);
  BrokerError changeFundsPassword(const std::string& account, const std::string& oldPassword,
                                  const std::string& newPassword);
  // ReqSettlementInfoConfirm; `confirmDate`/`confirmTime` receive the stamp.
  BrokerError confirmSettlement(const std::string& account, std::string* confirmDate = nullptr,
                                std::string* confirmTime = nullptr);
  bool settlementConfirmed(const std::string& account) const;
  // ReqQrySettlementInfo: the statement of `tradingDay` (0: the last one made, the previous
  // day's). Empty when there is none. UTF-8, lines ending "\r\n".
  std::string settlementText(const std::string& account, int32_t tradingDay = 0) const;

  // ---- orders -----------------------------------------------------------------------------
  BrokerInsertResult insertOrder(const BrokerOrderInsert& insert);
  BrokerError cancelOrder(const BrokerOrderAction& action);

  BrokerError insertExecOrder(const BrokerExecOrderInsert& insert, BrokerExecOrder* result = nullptr);
  BrokerError cancelExecOrder(const BrokerRequestAction& action);
  BrokerError insertSelfClose(const BrokerSelfCloseInsert& insert, BrokerSelfClose* result = nullptr);
  BrokerError cancelSelfClose(const BrokerRequestAction& action);
  // ReqForQuoteInsert: accepted for a known option or futures contract.
  BrokerError insertForQuote(const BrokerForQuoteInsert& insert);

  // ---- money ------------------------------------------------------------------------------
  // Transfers reach the listener as onTransfer (also when the bank refuses); the error is also
  // returned for the OnRsp answer.
  BrokerError transfer(const BrokerTransferRequest& request, bool bankToFutures);
  BrokerError bankBalance(const BrokerTransferRequest& request, BrokerBankBalance* balance);

  // ---- market and time --------------------------------------------------------------------
  // After each step of the market: a new trade date rolls the day first, then resting orders
  // are matched and the groups' statuses follow the clock.
  void onMarketStep(const MarketStep& step);
  // Rolls to `tradingDay` now (the control port's "advance the trade date"); ignored unless
  // later than the current one.
  void rollTradingDay(int32_t tradingDay);
  // Sets a group's status by hand ("SHFE", "DCE", "CZCE", "INE", "CFFEX" or a group's
  // instrument id such as "IF" / "T"); it stands until the group's next scheduled change.
  // False for an unknown group or status.
  bool setInstrumentStatus(const std::string& group, char status);

  // ---- queries ----------------------------------------------------------------------------
  std::vector<BrokerOrder> orders(const std::string& account) const;
  std::vector<BrokerTrade> trades(const std::string& account) const;
  // Positions, optionally of one instrument (empty: all), in the CTP record split.
  std::vector<BrokerPosition> positions(const std::string& account, const std::string& instrumentId = {}) const;
  std::optional<BrokerFunds> funds(const std::string& account) const;
  std::optional<BrokerMarginRate> marginRate(const std::string& account, const std::string& instrumentId) const;
  std::vector<BrokerTradingCode> tradingCodes(const std::string& account) const;
  std::optional<BrokerInvestor> investor(const std::string& account) const;
  std::vector<BrokerNotice> notices() const;
  std::vector<BrokerNotice> tradingNotices(const std::string& account) const;
  std::vector<BrokerBank> contractBanks() const;
  std::vector<BrokerBankAccount> bankAccounts(const std::string& account) const;
  std::vector<BrokerTransfer> transfers(const std::string& account) const;
  std::vector<BrokerExecOrder> execOrders(const std::string& account) const;
  std::vector<BrokerSelfClose> selfCloses(const std::string& account) const;
  // The current status of every group, in group order.
  std::vector<BrokerInstrumentStatus> instrumentStatuses() const;
  // The account's orders, fills, positions and funds as one line of JSON (broker-state).
  std::string stateJson(const std::string& account) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace qz
