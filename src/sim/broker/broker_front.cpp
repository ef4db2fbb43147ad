/*
 * Turns the engine's listener calls into numbered flow entries, fans them out to live trader
 * sessions, and answers the broker control commands. open takes the journal lock, then builds the
 * engine, whose journal replay arrives here with replay set so the flows refill without sending
 * anything, and only then binds the port. Each return goes to the account's private flow, or to
 * the public flow when the account is empty. While m_requestDepth is above zero a return is parked
 * in m_deferred and sent when the outermost RequestScope ends. Sessions are held weakly and pruned
 * on add.
 */
#include "sim/broker/broker_front.h"

#include <algorithm>
#include <cstdio>

#include "platform/china_time.h"
#include "platform/diag_log.h"
#include "sim/broker/broker_session.h"
#include "sim/simulated_market.h"

namespace qz {

namespace {

// A JSON string literal of UTF-8 text.
std::string jsonText(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// The weekday after YYYYMMDD.
int32_t nextWeekday(int32_t day) {
  // Counting days since the epoch lets one step cross month and year ends without any carry logic;
  // civilFromDays turns the count back into a date.
  int64_t index = daysFromCivil(day / 10000, day / 100 % 100, day % 100);
  // With the epoch weekday added, 0 is Sunday and 6 is Saturday, so from a Friday the loop steps
  // three times to Monday, and from a Saturday twice.
  do {
    ++index;
  } while ((index + 4) % 7 == 0 || (index + 4) % 7 == 6);  // 1970-01-01 was a Thursday (4)
  int year = 0, month = 0, date = 0;
  civilFromDays(index, year, month, date);
  return year * 10000 + month * 100 + date;
}

}  // namespace

// Each accepted connection becomes a BrokerSession that refers back to this front; the switches
// are copied so control commands and the refusal counter can change them without touching the
// options.
BrokerFront::BrokerFront(asio::io_context& io, const SimOptions& options, const SimulatedMarket& market,
                         const Clock& clock, DiagLog& log)
    : m_io(io),
      m_options(options),
      m_market(market),
      m_clock(clock),
      m_log(log),
      m_switches(options.brokerSwitches),
      m_listener(
          io, log,
          [this](asio::ip::tcp::socket socket, const std::string& peer) {
            return std::make_shared<BrokerSession>(std::move(socket), peer, *this);
          },
          "trade") {}

BrokerFront::~BrokerFront() = default;

bool BrokerFront::open(const asio::ip::tcp::endpoint& endpoint, std::string& error) {
  // An empty configured journal path falls back to the default location.
  const std::filesystem::path journal = m_options.tradeJournal.empty() ? defaultTradeJournal() : m_options.tradeJournal;
  // The lock is taken before the engine reads the journal, and every later failure path releases
  // it again.
  if (!m_lock.acquire(journal, error)) return false;

  BrokerEngineOptions engineOptions;
  engineOptions.journalDir = journal;
  engineOptions.alwaysOpen = m_options.clock.mode == SimClockMode::AlwaysOpen;
  // With [TradeUsers] present the engine is told the list is exhaustive, and each configured
  // account is passed with its password, funds and auth data.
  if (m_options.tradeUsers) {
    engineOptions.accountsListed = true;
    for (const auto& [key, entry] : m_options.tradeUsers->entries()) {
      BrokerAccountConfig config;
      config.account = entry.account;
      config.password = entry.password;
      config.brokerId = entry.brokerId;
      config.initialFunds = entry.initialFunds;
      config.authCode = entry.authCode;
      config.passwordState = entry.passwordState;
      engineOptions.accounts.push_back(std::move(config));
    }
  }
  // The replay of the journal comes through the listener: the flows are rebuilt here.
  m_engine = std::make_unique<BrokerEngine>(m_market, m_clock, std::move(engineOptions), this);
  // On a journal the engine could not read, the engine is discarded and the lock released, leaving
  // the front as it was before open.
  if (!m_engine->journalError().empty()) {
    error = "cannot read the broker journal " + journal.string() + ": " + m_engine->journalError();
    m_engine.reset();
    m_lock.release();
    return false;
  }
  // Binding only after the replay means no session can log in before the flows hold the day's
  // returns.
  if (!m_listener.open(endpoint, error)) {
    m_engine.reset();
    m_lock.release();
    return false;
  }
  // after(0) yields a whole flow, so this sums every replayed entry, public and private.
  size_t returns = m_publicFlow.after(0).size();
  for (const auto& [account, flow] : m_privateFlows) returns += flow.after(0).size();
  m_log.write("broker front on " + endpointText(m_listener.localEndpoint()) + ", journal " + journal.string() +
              ", trading day " + std::to_string(m_engine->tradingDay()) + ", " + std::to_string(returns) +
              " returns of the day replayed, FrontID " + std::to_string(frontId()));
  if (m_options.tradeUsers) {
    m_log.write(std::to_string(m_options.tradeUsers->size()) + " accounts in [TradeUsers]; other logins are refused");
  } else {
    m_log.write("no [TradeUsers] section: every account logs in with 1000000 yuan");
  }
  // Switches already on in the configuration are logged once here; delayMs and refuseInserts count
  // as on only when non-zero.
  const BrokerSwitches& s = m_switches;
  if (s.fillFirst) m_log.write("broker fault switch: trade returns before their order returns");
  if (s.duplicateReturns) m_log.write("broker fault switch: every return sent twice");
  if (s.delayMs) m_log.write("broker fault switch: returns delayed " + std::to_string(s.delayMs) + " ms");
  if (s.refuseInserts) m_log.write("broker fault switch: the next " + std::to_string(s.refuseInserts) + " inserts refused");
  if (s.withholdConfirmations) m_log.write("broker fault switch: order confirmations withheld");
  if (s.refuseQueries) m_log.write("broker fault switch: queries answered as not ready");
  return true;
}

void BrokerFront::start() { m_listener.start(); }

void BrokerFront::close() { m_listener.close(); }

void BrokerFront::onMarketStep(const MarketStep& step) {
  if (m_engine) m_engine->onMarketStep(step);
}

const TradeAccountEntry* BrokerFront::accountEntry(const std::string& account) const {
  // Null whenever [TradeUsers] is absent, whatever the account.
  return m_options.tradeUsers ? m_options.tradeUsers->find(account) : nullptr;
}

std::string BrokerFront::brokerIdOf(const std::string& account) const {
  if (const TradeAccountEntry* entry = accountEntry(account)) return entry->brokerId;
  // Accounts outside the configuration get the engine options' default broker id.
  return BrokerEngineOptions{}.defaultBrokerId;
}

bool BrokerFront::takeInsertRefusal() {
  // A count of 0 means the switch is off; with a count of 2, the next two calls return true and
  // the third returns false.
  if (m_switches.refuseInserts == 0) return false;
  --m_switches.refuseInserts;
  return true;
}

const BrokerFlow& BrokerFront::privateFlow(const std::string& account) const {
  // A function-local empty flow lets this const lookup answer for an account with no returns yet
  // without inserting it into the map.
  static const BrokerFlow kEmpty;
  const auto it = m_privateFlows.find(account);
  return it == m_privateFlows.end() ? kEmpty : it->second;
}

void BrokerFront::add(const std::shared_ptr<BrokerSession>& session) {
  // Expired or closed sessions are pruned on each add, so the list holds only live sessions plus
  // those that ended since the last connection.
  std::erase_if(m_sessions, [](const std::weak_ptr<BrokerSession>& s) {
    const auto alive = s.lock();
    return !alive || alive->isClosed();
  });
  m_sessions.push_back(session);
}

template <class Action>
size_t BrokerFront::forEachSession(Action&& action) {
  // A copy: an action may close a session.
  const auto sessions = m_sessions;
  // Only sessions for which the action returned true are counted; execute reports this count for
  // drops.
  size_t count = 0;
  for (const auto& weak : sessions) {
    const auto session = weak.lock();
    if (!session || session->isClosed()) continue;
    if (action(*session)) ++count;
  }
  return count;
}

// ---- returns ------------------------------------------------------------------------------

void BrokerFront::record(const std::string& account, FlowPayload payload, bool replay) {
  // operator[] creates an account's private flow on its first return.
  BrokerFlow& flow = account.empty() ? m_publicFlow : m_privateFlows[account];
  // The entry is numbered and stored even on replay, so sequences after a restart match the ones
  // sessions saw before; Pending keeps its own copy of the entry and shares the payload.
  Pending pending{account, flow.append(std::move(payload))};
  if (replay) return;
  // A non-zero depth means a RequestScope is alive; endRequest later sends these in arrival order.
  if (m_requestDepth > 0) {
    m_deferred.push_back(std::move(pending));
    return;
  }
  deliver(pending);
}

void BrokerFront::deliver(const Pending& pending) {
  // Private entries go only to logged-in sessions of that account, public entries to every
  // logged-in session.
  const FlowTopic topic = pending.account.empty() ? FlowTopic::Public : FlowTopic::Private;
  forEachSession([&](BrokerSession& session) {
    if (!session.loggedIn()) return false;
    if (topic == FlowTopic::Private && session.account() != pending.account) return false;
    session.deliver(pending.entry, topic);
    return true;
  });
}

void BrokerFront::endRequest() {
  // Only the outermost scope flushes: with nested scopes at depth 2, the inner scope's end leaves
  // everything queued.
  if (--m_requestDepth > 0) return;
  std::vector<Pending> deferred;
  // Swapping moves the queue out, so m_deferred is empty before the first delivery starts.
  deferred.swap(m_deferred);
  for (const Pending& pending : deferred) deliver(pending);
}

void BrokerFront::onOrder(const BrokerOrder& order, bool replay) {
  // SessionIDs of the day's orders stay taken after a restart.
  m_nextSessionId = std::max(m_nextSessionId, order.insert.sessionId + 1);
  record(order.insert.account, order, replay);
}

void BrokerFront::onTrade(const BrokerTrade& trade, bool replay) { record(trade.account, trade, replay); }

void BrokerFront::onOrderInsertError(const BrokerOrderInsert& insert, const BrokerError& error, bool replay) {
  // Refused inserts also consume their SessionID, so a restart moves m_nextSessionId past them as
  // well.
  m_nextSessionId = std::max(m_nextSessionId, insert.sessionId + 1);
  record(insert.account, InsertErrorReturn{insert, error}, replay);
}

void BrokerFront::onOrderActionError(const BrokerOrderAction& action, const BrokerError& error, bool replay) {
  record(action.account, ActionErrorReturn{action, error}, replay);
}

void BrokerFront::onInstrumentStatus(const BrokerInstrumentStatus& status, bool replay) {
  // An empty account routes the status to the public flow.
  record({}, status, replay);
}

void BrokerFront::onExecOrder(const BrokerExecOrder& order, bool replay) {
  record(order.insert.account, order, replay);
}

void BrokerFront::onSelfClose(const BrokerSelfClose& selfClose, bool replay) {
  record(selfClose.insert.account, selfClose, replay);
}

void BrokerFront::onTransfer(const BrokerTransfer& transfer, bool replay) {
  record(transfer.account, transfer, replay);
}

void BrokerFront::onTradingDay(int32_t tradingDay, bool replay) {
  // The flows belong to a trading day: the new one numbers its returns from 1 again.
  m_privateFlows.clear();
  m_publicFlow.clear();
  // Replay passes earlier day changes through here too; only a live change is logged.
  if (!replay) m_log.write("broker: trading day " + std::to_string(tradingDay) + " begins");
}

// ---- control ------------------------------------------------------------------------------

std::string BrokerFront::sessionsJson() {
  std::string json = "[";
  forEachSession([&](BrokerSession& session) {
    // The opening bracket gives a size of 1, so any larger size means an object is already written
    // and needs a comma before the next.
    if (json.size() > 1) json += ',';
    json += "{\"session\":" + std::to_string(session.sessionId()) + ",\"account\":" + jsonText(session.account()) +
            ",\"peer\":" + jsonText(session.peer()) + ",\"loggedIn\":" + (session.loggedIn() ? "true" : "false") + "}";
    return true;
  });
  return json + "]";
}

std::string BrokerFront::setSwitch(const ControlCommand& c, const std::string& prefix) {
  BrokerSwitches& s = m_switches;
  std::string what;
  // Each case sets one switch and its log phrase; for the counted switches a number of 0 turns
  // them off.
  switch (c.verb) {
    case ControlVerb::BrokerFillFirst:
      s.fillFirst = c.on;
      what = c.on ? "trade returns go before their order returns" : "trade returns in order again";
      break;
    case ControlVerb::BrokerDuplicate:
      s.duplicateReturns = c.on;
      what = c.on ? "every return sent twice" : "returns sent once again";
      break;
    case ControlVerb::BrokerDelay:
      s.delayMs = c.number;
      what = "returns delayed " + std::to_string(c.number) + " ms";
      break;
    case ControlVerb::BrokerRefuseInserts:
      s.refuseInserts = c.number;
      what = "the next " + std::to_string(c.number) + " inserts refused";
      break;
    case ControlVerb::BrokerWithhold:
      s.withholdConfirmations = c.on;
      what = c.on ? "order confirmations withheld" : "order confirmations sent again";
      break;
    case ControlVerb::BrokerRefuseQueries:
      s.refuseQueries = c.on;
      what = c.on ? "queries answered as not ready" : "queries answered again";
      break;
    default:
      // Other verbs return here before anything is changed or logged.
      return "error: not a broker switch";
  }
  m_log.write(prefix + what);
  // Turning withholding off makes every session release the confirmations it held back.
  if (c.verb == ControlVerb::BrokerWithhold && !c.on) {
    forEachSession([](BrokerSession& session) {
      session.releaseWithheld();
      return true;
    });
  }
  return "ok";
}

std::string BrokerFront::contractOfControl(const std::string& id) const {
  const MarketUniverse& universe = m_market.universe();
  // An exact futures id is used unchanged.
  if (universe.findFutures(id)) return id;
  // A product's letters stand for its second-nearest contract (the nearest may expire soon), so a
  // demo script need not know the month.
  for (const VarietyInfo& v : universe.varieties()) {
    // v.contracts holds indexes into universe.futures(); a product with contracts at indexes [7,
    // 9, 12] yields the contract at 9, and with a single contract, that one.
    if (v.contracts.empty() || id != v.def->product) continue;
    return universe.futures()[v.contracts.at(v.contracts.size() > 1 ? 1 : 0)].id;
  }
  // Anything else passes through unchanged, leaving the engine to judge it.
  return id;
}

std::string BrokerFront::execute(const ControlCommand& command, const std::string& from) {
  const std::string prefix = "control " + from + ": broker: ";
  switch (command.verb) {
    case ControlVerb::BrokerDrop: {
      const size_t count = forEachSession([&](BrokerSession& session) {
        // An empty name drops every session, logged in or not; a name drops only the logged-in
        // sessions of that account.
        if (!command.name.empty() && !(session.loggedIn() && session.account() == command.name)) return false;
        session.drop("dropped by control");
        return true;
      });
      m_log.write(prefix + "drop" + (command.name.empty() ? std::string() : " of " + command.name) + ", " +
                  std::to_string(count) + (count == 1 ? " session" : " sessions"));
      return "ok " + std::to_string(count);
    }
    case ControlVerb::BrokerStatus: {
      // The engine checks the exchange and the status character; a refusal logs nothing.
      if (!m_engine->setInstrumentStatus(command.name, command.status)) return "error: unknown exchange or status";
      m_log.write(prefix + command.name + " instrument status " + std::string(1, command.status));
      return "ok";
    }
    case ControlVerb::BrokerNextDay: {
      // Saturdays and Sundays are skipped; the log and the reply read the engine's day after the
      // roll.
      const int32_t day = nextWeekday(m_engine->tradingDay());
      m_engine->rollTradingDay(day);
      m_log.write(prefix + "trading day advanced to " + std::to_string(m_engine->tradingDay()));
      return "ok " + std::to_string(m_engine->tradingDay());
    }
    case ControlVerb::BrokerState:
      return "ok " + m_engine->stateJson(command.name);
    case ControlVerb::BrokerSessions:
      return "ok " + sessionsJson();
    case ControlVerb::BrokerOrder: {
      // An order placed elsewhere (another terminal of the account): its own front and session
      // numbers, so its references never meet a terminal's.
      BrokerOrderInsert insert;
      insert.account = command.name;
      insert.instrumentId = contractOfControl(command.text);
      insert.frontId = kControlFrontId;
      // Every control order of this run shares one session number and a rising order reference
      // that starts at 1, so each reference is unique within the run.
      insert.sessionId = m_controlSessionId;
      insert.orderRef = std::to_string(++m_controlOrderRef);
      insert.direction = command.direction;
      insert.offset = command.offset;
      // Control orders are always at any price, with the lot count taken from the command's
      // number.
      insert.priceType = broker::kAnyPrice;
      insert.volume = static_cast<int32_t>(command.number);
      const BrokerInsertResult r = m_engine->insertOrder(insert);
      // A non-zero error id means the engine refused the order, and nothing is logged.
      if (r.error.id != 0) return "error: " + std::to_string(r.error.id) + " " + r.error.message;
      m_log.write(prefix + "order " + insert.orderRef + " of " + command.name + ": " + insert.instrumentId + " " +
                  std::to_string(command.number) + " lots, status " + std::string(1, r.order.status));
      // The reply strips the OrderSysID's leading spaces; an empty or all-space id gives just "ok
      // ".
      const size_t digits = r.order.orderSysId.find_first_not_of(' ');
      return "ok " + (digits == std::string::npos ? std::string() : r.order.orderSysId.substr(digits));
    }
    default:
      // Every other verb is treated as a switch; setSwitch refuses any that is not one.
      return setSwitch(command, prefix);
  }
}

}  // namespace qz
