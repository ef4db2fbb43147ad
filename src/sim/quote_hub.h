#pragma once
// What the quote server's sessions share: the options, the start-up tables, the fault switches
// (changed by control commands while the server runs) and the list of open sessions, so a
// control command can reach every client. It lives on the server's I/O thread, like the
// sessions, and needs no lock.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "quote/transport/frame_codec.h"
#include "sim/big_order_tape.h"
#include "sim/control_command.h"
#include "sim/sim_news.h"
#include "sim/sim_options.h"

namespace qz {

class DiagLog;
class QuoteServerSession;
class SimulatedMarket;
class StartupData;
struct MarketStep;

inline constexpr const char* kWrongLoginText = "用户名或密码错误!";

// The server's answer to a LOGIN.
struct LoginAnswer {
  bool accepted = false;
  AcceptBody accept;       // when accepted
  std::string refuseText;  // GBK, when refused
  std::string reason;      // for the log, when refused
};

class QuoteHub {
 public:
  // `options`, `market` and `log` must outlive the hub. The market's start-up tables are the ones
  // served.
  QuoteHub(const SimOptions& options, const SimulatedMarket& market, DiagLog& log);
  QuoteHub(const QuoteHub&) = delete;
  QuoteHub& operator=(const QuoteHub&) = delete;

  const SimOptions& options() const { return m_options; }
  const StartupData& startup() const;
  const SimulatedMarket& market() const { return m_market; }
  DiagLog& log() const { return m_log; }
  const QuoteSwitches& switches() const { return m_switches; }

  // Decides a login by the refusal switch, then the user list; announces the current versions.
  LoginAnswer answerLogin(const LoginBody& login) const;
  // The 0x0C00 packet sent after each login; empty when no welcome text is configured.
  const std::string& welcomePacket() const { return m_welcomePacket; }

  // Remembers a session (weakly) so control commands reach it.
  void add(const std::shared_ptr<QuoteServerSession>& session);
  size_t loggedInCount() const;

  // The bytes all sessions have waiting to be sent. A session reports what it queues and what
  // leaves its queue; past the total limit, limitQueues() drops the session with the most waiting
  // until the total fits again.
  void addQueued(size_t bytes) { m_queuedTotal += bytes; }
  void releaseQueued(size_t bytes) { m_queuedTotal -= std::min(bytes, m_queuedTotal); }
  size_t queuedTotal() const { return m_queuedTotal; }
  void limitQueues();

  // After each step of the market: the replaced futures records (0x8106) of a new trade date to
  // every logged-in client, then each client's pushes.
  void publish(const MarketStep& step);

  // The news feed, started with the simulated time the server starts at; null before.
  void startNews(int64_t start);
  const SimNews* news() const { return m_news.get(); }
  // The market's big deals, kept after every step (big-order pages).
  const BigOrderTape& bigOrders() const { return m_bigOrders; }
  // The titles that became due by `now` go to every logged-in client as 0x0A01.
  void publishNews(int64_t now);

  // Carries out any command but Quit, which belongs to the server; returns the reply line
  // without its line end. `from` names the control client in the log.
  std::string execute(const ControlCommand& command, const std::string& from);

 private:
  enum class Reach { Connected, Open, LoggedIn };
  // Calls `action` for each session within `reach` (connected includes those closing after a
  // REFUSE or a truncated frame); returns how many.
  template <class Action>
  size_t forEach(Reach reach, Action&& action);

  const SimOptions& m_options;
  const SimulatedMarket& m_market;
  DiagLog& m_log;
  QuoteSwitches m_switches;
  std::string m_welcomePacket;
  std::vector<std::weak_ptr<QuoteServerSession>> m_sessions;
  size_t m_queuedTotal = 0;
  std::unique_ptr<SimNews> m_news;
  BigOrderTape m_bigOrders;
};

}  // namespace qz
