#pragma once
// qzsim's broker front: the trade port's listener, the broker engine that matches orders against
// the simulated market, the day's private flow of each account and the public flow, the trader
// sessions, the fault switches and the control commands that act on them. It lives on the
// server's I/O thread like everything networked, and needs no locks.
//
// The engine tells the front of every change (BrokerEngineListener); the front numbers each
// return into its flow and hands it to every logged-in session of the account (every session for
// the public flow). While a session's request is inside the engine, the returns it causes wait
// until the session has written its own answer, so OnRspOrderInsert comes before the
// OnErrRtnOrderInsert of the same refusal, as brokers send them.
#ifndef ASIO_STANDALONE
#define ASIO_STANDALONE
#endif
#include <asio.hpp>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/broker/broker_engine.h"
#include "sim/broker/broker_flow.h"
#include "sim/broker/broker_switches.h"
#include "sim/broker/journal_lock.h"
#include "sim/broker/return_pipeline.h"
#include "sim/control_command.h"
#include "sim/quote_listener.h"
#include "sim/sim_options.h"

namespace qz {

class BrokerSession;
class Clock;
class DiagLog;
class SimulatedMarket;
struct MarketStep;

class BrokerFront final : public BrokerEngineListener {
 public:
  // All references must outlive the front. `clock` is the simulated clock.
  BrokerFront(asio::io_context& io, const SimOptions& options, const SimulatedMarket& market, const Clock& clock,
              DiagLog& log);
  ~BrokerFront() override;
  BrokerFront(const BrokerFront&) = delete;
  BrokerFront& operator=(const BrokerFront&) = delete;

  // Before the I/O thread runs: locks the journal directory, makes the engine (its journal
  // replayed into the flows) and binds `endpoint`. False with a one-line `error` otherwise.
  bool open(const asio::ip::tcp::endpoint& endpoint, std::string& error);
  asio::ip::tcp::endpoint localEndpoint() const { return m_listener.localEndpoint(); }
  void start();
  // Stops accepting and closes every session; on the I/O thread.
  void close();

  // After each market step: the engine matches and rolls the day.
  void onMarketStep(const MarketStep& step);
  // The broker-* control commands; the reply line.
  std::string execute(const ControlCommand& command, const std::string& from);

  // ---- for the sessions ---------------------------------------------------------------------
  BrokerEngine& engine() { return *m_engine; }
  const SimOptions& options() const { return m_options; }
  const BrokerSwitches& switches() const { return m_switches; }
  DiagLog& log() const { return m_log; }
  const Clock& clock() const { return m_clock; }
  int32_t frontId() const { return m_options.frontId; }
  // A new SessionID, never one this trading day has seen (also across restarts).
  int32_t nextSessionId() { return m_nextSessionId++; }
  // The configured entry of an account; null without [TradeUsers] or for an unknown account.
  const TradeAccountEntry* accountEntry(const std::string& account) const;
  // The broker id the account's records carry.
  std::string brokerIdOf(const std::string& account) const;
  // The refuse-inserts switch: true (and one fewer to refuse) while it counts.
  bool takeInsertRefusal();

  const BrokerFlow& privateFlow(const std::string& account) const;
  const BrokerFlow& publicFlow() const { return m_publicFlow; }

  void add(const std::shared_ptr<BrokerSession>& session);

  // Holds the live returns that engine calls make until the scope ends (see above).
  class RequestScope {
   public:
    explicit RequestScope(BrokerFront& front) : m_front(front) { ++m_front.m_requestDepth; }
    ~RequestScope() { m_front.endRequest(); }
    RequestScope(const RequestScope&) = delete;
    RequestScope& operator=(const RequestScope&) = delete;

   private:
    BrokerFront& m_front;
  };

  // ---- BrokerEngineListener -----------------------------------------------------------------
  void onOrder(const BrokerOrder& order, bool replay) override;
  void onTrade(const BrokerTrade& trade, bool replay) override;
  void onOrderInsertError(const BrokerOrderInsert& insert, const BrokerError& error, bool replay) override;
  void onOrderActionError(const BrokerOrderAction& action, const BrokerError& error, bool replay) override;
  void onInstrumentStatus(const BrokerInstrumentStatus& status, bool replay) override;
  void onExecOrder(const BrokerExecOrder& order, bool replay) override;
  void onSelfClose(const BrokerSelfClose& selfClose, bool replay) override;
  void onTransfer(const BrokerTransfer& transfer, bool replay) override;
  void onTradingDay(int32_t tradingDay, bool replay) override;

 private:
  struct Pending {
    std::string account;  // empty: the public flow
    FlowEntry entry;
  };
  void record(const std::string& account, FlowPayload payload, bool replay);
  void deliver(const Pending& pending);
  void endRequest();
  template <class Action>
  size_t forEachSession(Action&& action);
  std::string sessionsJson();
  std::string setSwitch(const ControlCommand& command, const std::string& prefix);

  asio::io_context& m_io;
  const SimOptions& m_options;
  const SimulatedMarket& m_market;
  const Clock& m_clock;
  DiagLog& m_log;
  BrokerSwitches m_switches;
  JournalLock m_lock;
  std::unique_ptr<BrokerEngine> m_engine;
  // The control port's "broker-order": front 0 and a session number of this run (the start time),
  // so a restarted simulator never repeats a reference of the same day.
  static constexpr int32_t kControlFrontId = 0;
  // The instrument a control order names: an exchange instrument id, or a product's letters.
  std::string contractOfControl(const std::string& id) const;
  int32_t m_controlSessionId = static_cast<int32_t>(std::time(nullptr) % 1000000000);
  uint32_t m_controlOrderRef = 0;
  QuoteListener m_listener;
  std::map<std::string, BrokerFlow> m_privateFlows;  // by account
  BrokerFlow m_publicFlow;
  std::vector<std::weak_ptr<BrokerSession>> m_sessions;
  int32_t m_nextSessionId = 1;
  int m_requestDepth = 0;
  std::vector<Pending> m_deferred;
};

}  // namespace qz
