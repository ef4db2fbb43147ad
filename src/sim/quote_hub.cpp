/*
 * Holds what every quote session shares and fans work out to them. Sessions register through
 * add(), and forEach() walks the weak references, filtered by how far each session has got:
 * connected, open or logged in. Each market step arrives through publish(), which sends a new
 * trade date's record update before the step's pushes. Control commands either flip the fault
 * switches, which start as a copy of the options, or act on the matching sessions. The running
 * total of queued bytes lets limitQueues() drop the session with the most waiting.
 */
#include "sim/quote_hub.h"

#include <algorithm>

#include "platform/diag_log.h"
#include "platform/gbk_text.h"
#include "quote/news_packets.h"
#include "quote/packets.h"
#include "sim/quote_server_session.h"
#include "sim/server_packets.h"
#include "sim/simulated_market.h"

namespace qz {

QuoteHub::QuoteHub(const SimOptions& options, const SimulatedMarket& market, DiagLog& log)
    : m_options(options), m_market(market), m_log(log), m_switches(options.switches) {
  // Built once here and shared by every login, rather than converted again for each session.
  if (!options.welcome.empty()) m_welcomePacket = serverMessagePacket(utf8ToGbk(options.welcome));
}

// The market is handed out as its StartupData, so sessions see whatever tables it holds at the
// moment they ask.
const StartupData& QuoteHub::startup() const { return m_market; }


LoginAnswer QuoteHub::answerLogin(const LoginBody& login) const {
  LoginAnswer answer;
  // The refusal switch is checked before the credentials, so while it is on even a valid user is
  // refused, with the switch's text.
  if (m_switches.refuseLogins) {
    answer.refuseText = utf8ToGbk(m_switches.refuseText);
    answer.reason = "logins are refused (fault switch)";
    return answer;
  }
  // With no user list configured, any user id and password are accepted.
  if (m_options.users && !m_options.users->accepts(login.userId, login.password)) {
    answer.refuseText = utf8ToGbk(kWrongLoginText);
    answer.reason = "wrong user id or password";
    return answer;
  }
  answer.accepted = true;
  answer.accept.updaterFlags = 0;
  answer.accept.sourceId = m_options.sourceId;
  // The versions come from the switches rather than the options, so a Version command changes what
  // every later login is told.
  answer.accept.minimumVersion = m_switches.minimumVersion;
  answer.accept.blockingVersion = m_switches.blockingVersion;
  return answer;
}

void QuoteHub::add(const std::shared_ptr<QuoteServerSession>& session) {
  // Dead or closed sessions are pruned on each add, so the list holds only sessions that may still
  // be reached.
  std::erase_if(m_sessions, [](const std::weak_ptr<QuoteServerSession>& s) {
    const auto alive = s.lock();
    return !alive || alive->isClosed();
  });
  m_sessions.push_back(session);
}

template <class Action>
size_t QuoteHub::forEach(Reach reach, Action&& action) {
  // A copy: an action may close a session, and a closing one must not disturb the walk.
  const auto sessions = m_sessions;
  size_t count = 0;
  for (const auto& weak : sessions) {
    const auto session = weak.lock();
    if (!session || session->isClosed()) continue;
    if (reach == Reach::Open && !session->isOpen()) continue;
    if (reach == Reach::LoggedIn && !session->loggedIn()) continue;
    action(*session);
    ++count;
  }
  return count;
}

size_t QuoteHub::loggedInCount() const {
  // Counts the weak references that still lock and report loggedIn(); this is the number the
  // Clients command replies with.
  return static_cast<size_t>(std::count_if(m_sessions.begin(), m_sessions.end(), [](const auto& weak) {
    const auto session = weak.lock();
    return session && session->loggedIn();
  }));
}

// Replaces any earlier feed. Until this runs, publishNews() does nothing and sessions log news
// requests as not served.
void QuoteHub::startNews(int64_t start) { m_news = std::make_unique<SimNews>(m_options.seed, start); }

void QuoteHub::publishNews(int64_t now) {
  if (!m_news) return;
  const std::vector<NewsTitleWire> titles = m_news->advance(now);
  // Steps where no title became due send nothing.
  if (titles.empty()) return;
  const std::string packet = buildNewsTitlesPacket(kPktNewsTitles, titles);
  forEach(Reach::LoggedIn, [&packet](QuoteServerSession& s) {
    // Only sessions that have made a news catch-up request (wantsNews) get the live titles.
    if (s.wantsNews()) s.sendPacket(packet);
  });
}

std::string QuoteHub::execute(const ControlCommand& command, const std::string& from) {
  const std::string prefix = "control " + from + ": ";
  // Logs the action with how many sessions it reached and returns the reply. For example, two
  // sessions give a log line ending ", 2 clients" and the reply "ok 2".
  auto done = [&](const std::string& what, size_t count) {
    m_log.write(prefix + what + ", " + std::to_string(count) + (count == 1 ? " client" : " clients"));
    return "ok " + std::to_string(count);
  };
  switch (command.verb) {
    case ControlVerb::Drop:
      // Drop reaches every connected session, including those already closing; the two frame
      // faults reach only open ones.
      return done("drop", forEach(Reach::Connected, [](QuoteServerSession& s) { s.drop(); }));
    case ControlVerb::Malformed:
      return done("malformed frame",
                  forEach(Reach::Open, [](QuoteServerSession& s) { s.sendBytes(malformedFrame()); }));
    case ControlVerb::Truncated:
      return done("truncated frame",
                  forEach(Reach::Open, [](QuoteServerSession& s) { s.sendBytesThenClose(truncatedFrame()); }));
    case ControlVerb::Message: {
      // Converted to GBK first, so the logged size is the size of the text as sent.
      const std::string gbk = utf8ToGbk(command.text);
      const std::string packet = serverMessagePacket(gbk);
      return done("message of " + std::to_string(gbk.size()) + " bytes",
                  forEach(Reach::LoggedIn, [&packet](QuoteServerSession& s) { s.sendPacket(packet); }));
    }
    case ControlVerb::Clients:
      return "ok " + std::to_string(loggedInCount());
    case ControlVerb::Refuse: {
      // An empty text falls back to the default. Only the text for switching on is checked;
      // switching off keeps the last text for the next time.
      const std::string text = command.text.empty() ? std::string(kSimDefaultRefuseText) : command.text;
      if (command.on && !validRefuseText(text)) return "error: the text is longer than 4096 bytes in GBK";
      m_switches.refuseLogins = command.on;
      if (command.on) m_switches.refuseText = text;
      m_log.write(prefix + (command.on ? "logins refused with \"" + text + "\"" : std::string("logins accepted")));
      return "ok";
    }
    case ControlVerb::Withhold:
      m_switches.withholdStartup = command.on;
      m_log.write(prefix + (command.on ? "start-up requests withheld" : "start-up requests answered again"));
      return "ok";
    case ControlVerb::Version:
      m_switches.minimumVersion = command.minimumVersion;
      m_switches.blockingVersion = command.blockingVersion;
      m_log.write(prefix + "new logins are announced versions " + std::to_string(command.minimumVersion) + "/" +
                  std::to_string(command.blockingVersion));
      return "ok";
    // These leave the switch and get the final error reply.
    case ControlVerb::Quit:
    case ControlVerb::Price:
      break;
    // The server hands these to its broker front when it has one.
    case ControlVerb::BrokerDrop:
    case ControlVerb::BrokerFillFirst:
    case ControlVerb::BrokerDuplicate:
    case ControlVerb::BrokerDelay:
    case ControlVerb::BrokerRefuseInserts:
    case ControlVerb::BrokerWithhold:
    case ControlVerb::BrokerRefuseQueries:
    case ControlVerb::BrokerStatus:
    case ControlVerb::BrokerNextDay:
    case ControlVerb::BrokerState:
    case ControlVerb::BrokerSessions:
    case ControlVerb::BrokerOrder:
      return "error: there is no broker front (start qzsim with --trade-port)";
  }
  return "error: quit and price are not handled here";
}

void QuoteHub::limitQueues() {
  const size_t limit = m_options.queueLimitTotal;
  // Each pass drops one session, and that session's finish() takes its bytes off m_queuedTotal.
  // The loop therefore ends once the total fits, or when no session has anything waiting.
  while (m_queuedTotal > limit) {
    QuoteServerSession* slowest = nullptr;
    forEach(Reach::Connected, [&slowest](QuoteServerSession& s) {
      if (!slowest || s.queuedBytes() > slowest->queuedBytes()) slowest = &s;
    });
    if (!slowest || slowest->queuedBytes() == 0) return;
    const size_t mib = 1024 * 1024;
    // Sizes are whole MiB rounded down. For example, a 64 MiB limit gives "passed 64 MiB", and a
    // slowest session holding 30.5 MiB is reported as "30 MiB".
    slowest->dropSlowest("the clients' send queues passed " + std::to_string(limit / mib) +
                         " MiB together; this one had the most waiting, " +
                         std::to_string(slowest->queuedBytes() / mib) + " MiB");
  }
}

void QuoteHub::publish(const MarketStep& step) {
  if (step.newDay) {
    m_log.write("new trade date " + std::to_string(m_market.tradeDate()) + ": start-up tables rebuilt, " +
                std::to_string(step.replacedFutures.size()) + " futures records replaced");
    // Built once and shared; an empty string tells each session there is no record update, and it
    // only marks its snapshots for resending.
    const std::string update =
        step.replacedFutures.empty() ? std::string() : m_market.recordUpdatePacket(step.replacedFutures);
    forEach(Reach::LoggedIn, [&update](QuoteServerSession& s) { s.startNewDay(update); });
  }
  // The tape is updated before the pushes, so the big-order pages in pushStep() see this step's
  // deals.
  m_bigOrders.record(m_market);
  forEach(Reach::LoggedIn, [](QuoteServerSession& s) { s.pushStep(); });
}

}  // namespace qz
