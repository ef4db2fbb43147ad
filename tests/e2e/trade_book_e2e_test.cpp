// The order book end to end: the terminal trades through qzsim's broker front while the broker
// misbehaves (fill before order, every return twice, returns late, confirmations withheld), an
// order is placed elsewhere, and the terminal quits and starts again on the same trading day.
// Each time the terminal's orders, fills and positions (its `dump`) must equal what the broker
// holds (`broker-state`).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "e2e/broker_terminal.h"
#include "e2e/subprocess.h"
#include "platform/file_util.h"

namespace qz::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// ---- the broker's side: broker-state JSON, read with patterns (the format is flat) ----------

std::vector<std::string> jsonObjects(const std::string& json, const std::string& array) {
  std::vector<std::string> out;
  const size_t start = json.find("\"" + array + "\":[");
  if (start == std::string::npos) return out;
  size_t i = json.find('[', start) + 1;
  while (i < json.size() && json[i] != ']') {
    if (json[i] != '{') {
      ++i;
      continue;
    }
    const size_t end = json.find('}', i);
    if (end == std::string::npos) break;
    out.push_back(json.substr(i, end - i + 1));
    i = end + 1;
  }
  return out;
}

std::string field(const std::string& object, const std::string& name) {
  std::smatch m;
  if (std::regex_search(object, m, std::regex("\"" + name + "\":\"([^\"]*)\""))) return m[1];
  if (std::regex_search(object, m, std::regex("\"" + name + "\":(-?[0-9.eE+-]+)"))) return m[1];
  return {};
}

std::string trimmed(std::string s) {
  const size_t a = s.find_first_not_of(' ');
  return a == std::string::npos ? std::string() : s.substr(a);
}

// The terminal's state letter for a CTP OrderStatus.
char stateOf(const std::string& status) {
  switch (status.empty() ? ' ' : status[0]) {
    case '0': return 'c';
    case '1': return 'p';
    case '2': return 'b';
    case '3': return 'a';
    case '4':
    case '5': return 'd';
    default: return '?';
  }
}

// One order or fill as both sides can state it.
struct OrderFacts {
  char state;
  int filled;
  bool operator==(const OrderFacts&) const = default;
};
struct PositionFacts {
  int lots = 0;
  int today = 0;
  bool operator==(const PositionFacts&) const = default;
};

struct BookFacts {
  std::map<std::string, OrderFacts> orders;     // by OrderSysID (digits)
  std::map<std::string, int> fills;             // TradeID -> lots
  std::map<std::string, PositionFacts> positions;  // "instrument long|short" (no-lot sides left out)
};

BookFacts brokerFacts(const std::string& reply) {
  BookFacts f;
  for (const auto& o : jsonObjects(reply, "orders"))
    f.orders[trimmed(field(o, "orderSysId"))] = {stateOf(field(o, "status")), std::stoi(field(o, "volumeTraded"))};
  for (const auto& t : jsonObjects(reply, "trades")) f.fills[trimmed(field(t, "tradeId"))] += std::stoi(field(t, "volume"));
  for (const auto& p : jsonObjects(reply, "positions")) {
    const int lots = std::stoi(field(p, "position"));
    if (lots == 0) continue;
    PositionFacts& side = f.positions[field(p, "instrumentId") + (field(p, "posiDirection") == "2" ? " long" : " short")];
    side.lots += lots;
    side.today += std::stoi(field(p, "todayPosition"));
  }
  return f;
}

// The terminal's side, from the lines of one dump:
//   trade order ACCOUNT no N ref R sys S INSTRUMENT buy|sell OFFSET lots L price P state C filled F left R
//   trade fill ACCOUNT id T sys S INSTRUMENT buy|sell OFFSET lots L price P order N
//   trade position ACCOUNT INSTRUMENT long|short L today T frozen F hedge H
BookFacts terminalFacts(const Dump& dump, const std::string& account) {
  BookFacts f;
  const std::regex order("^trade order " + account + " no [0-9]+ ref \\S+ sys (\\S+) .* state (\\S) filled ([0-9]+) ");
  const std::regex fill("^trade fill " + account + " id (\\S+) .* lots ([0-9]+) ");
  const std::regex position("^trade position " + account + " (\\S+) (long|short) ([0-9]+) today ([0-9]+) ");
  for (const auto& line : dump) {
    std::smatch m;
    if (std::regex_search(line, m, order)) f.orders[m[1]] = {std::string(m[2])[0], std::stoi(m[3])};
    else if (std::regex_search(line, m, fill)) f.fills[m[1]] += std::stoi(m[2]);
    else if (std::regex_search(line, m, position) && std::stoi(m[3]) > 0)
      f.positions[std::string(m[1]) + " " + std::string(m[2])] = {std::stoi(m[3]), std::stoi(m[4])};
  }
  return f;
}

std::string describe(const BookFacts& f) {
  std::string s;
  for (const auto& [id, o] : f.orders) s += "order " + id + " " + o.state + " " + std::to_string(o.filled) + "\n";
  for (const auto& [id, lots] : f.fills) s += "fill " + id + " " + std::to_string(lots) + "\n";
  for (const auto& [key, p] : f.positions)
    s += "position " + key + " " + std::to_string(p.lots) + " today " + std::to_string(p.today) + "\n";
  return s;
}

void expectSameBook(const BookFacts& terminal, const BookFacts& broker) {
  EXPECT_EQ(describe(terminal), describe(broker));
}

class TradeBookE2E : public BrokerTerminal {
 protected:
  TradeBookE2E() : BrokerTerminal("qz_tradebook_e2e_") {}

  // An order placed elsewhere before the terminal starts gives the account a position and tells
  // which copper contract the broker trades and near which price.
  void placeElsewhereFirst() {
    ASSERT_EQ(control("broker-order 8001 cu buy open 1").rfind("ok ", 0), 0u);
    const std::string state = control("broker-state 8001");
    const auto trades = jsonObjects(state, "trades");
    ASSERT_FALSE(trades.empty()) << state;
    contract = field(trades.front(), "instrumentId");
    price = std::stod(field(trades.front(), "price"));
    ASSERT_FALSE(contract.empty());
  }
  // A limit far from the market on the price step of copper (10): it rests.
  std::string restingSellPrice() const { return std::to_string(static_cast<long>(std::round(price * 1.03 / 10) * 10)); }
  std::string restingBuyPrice() const { return std::to_string(static_cast<long>(std::round(price * 0.97 / 10) * 10)); }

  // Runs the terminal with `script`; `onDump(n)` runs when the terminal has printed its n-th
  // dump (1-based), while it goes on. The terminal's whole output.
  // The simulator's output is read all along: a full pipe would stop it.
  std::string runWith(Subprocess& sim, const std::string& script, const std::function<void(int)>& onDump = {}) {
    const fs::path file = dir / "script.txt";
    std::ofstream(file) << script;
    Subprocess term(binary("qzterm"), {"--home", home.string(), "--script", file.string()},
                    {"QT_QPA_PLATFORM=offscreen"});
    int seen = 0;
    int status = -1;
    for (const auto end = std::chrono::steady_clock::now() + 150s;
         (status = term.wait(50ms)) == -1 && std::chrono::steady_clock::now() < end;) {
      sim.wait(1ms);
      // `dump` prints and flushes its block at once; the hook acts on what follows it.
      for (const int now = static_cast<int>(dumps(term.out()).size()); seen < now;)
        if (onDump) onDump(++seen);
        else ++seen;
    }
    EXPECT_EQ(status, 0) << term.err() << term.out();
    return term.out();
  }

  std::string contract;
  double price = 0;
};

const char* kLogin = "wait-connected 30\ntrade-login 8001 pw-e2e\nwait-trade-logged-in 60\n";

TEST_F(TradeBookE2E, FillsFirstDuplicatesAndLateReturnsLeaveTheBookEqualToTheBroker) {
  auto sim = startBroker();
  placeElsewhereFirst();
  // The broker turns disorderly once the account is logged in (after the first dump).
  const std::string script = std::string(kLogin) +
                             "dump\n"
                             "sleep 1500\n"
                             "trade-order 8001 " + contract + " buy open 2 0\n"
                             "trade-order 8001 " + contract + " sell open 1 " + restingSellPrice() + "\n"
                             "wait-trade-orders 3 60\n"
                             "dump\n"
                             // the test places an order elsewhere now: it appears at its first return
                             "wait-trade-orders 4 60\n"
                             "trade-cancel 8001 last\n"
                             // a resting order counts as settled: give the delayed cancel return time
                             "sleep 2000\n"
                             "wait-trade-orders 4 60\n"
                             "dump\n"
                             "quit 0\n";
  std::string placed;
  std::vector<std::string> switched;
  const std::string out = runWith(*sim, script, [&](int n) {
    if (n == 1)
      for (const char* c : {"broker-fill-first on", "broker-duplicate on", "broker-delay 300"}) switched.push_back(control(c));
    if (n == 2) placed = control("broker-order 8001 cu sell closetoday 1");  // copper: today's lots close as close-today
  });
  EXPECT_EQ(switched, (std::vector<std::string>{"ok", "ok", "ok"}));
  EXPECT_EQ(placed.rfind("ok ", 0), 0u) << placed;
  const auto all = dumps(out);
  ASSERT_EQ(all.size(), 3u) << out;
  const BookFacts broker = brokerFacts(control("broker-state 8001"));
  const BookFacts terminal = terminalFacts(all[2], "8001");
  expectSameBook(terminal, broker);
  // Two orders from elsewhere, two of the terminal; the resting one is canceled, the rest filled.
  ASSERT_EQ(broker.orders.size(), 4u) << describe(broker);
  int canceled = 0;
  for (const auto& [id, o] : broker.orders) canceled += o.state == 'd';
  EXPECT_EQ(canceled, 1) << describe(broker);
  // Duplicated fill returns are stored once: the fills add up to the lots the broker filled.
  int lots = 0;
  for (const auto& [id, n] : terminal.fills) lots += n;
  EXPECT_EQ(lots, 1 + 2 + 1);
  sim->terminate();
}

TEST_F(TradeBookE2E, WithheldConfirmationTurnsTheOrderUnconfirmedAndItIsNeverSentAgain) {
  auto sim = startBroker();
  placeElsewhereFirst();
  // The order rests: without its 'a' and '3' returns the terminal never hears of it, and after
  // ten seconds it shows it as unconfirmed.
  const std::string script = std::string(kLogin) + "dump\nsleep 1500\n" + "trade-order 8001 " + contract +
                             " buy open 1 " + restingBuyPrice() +
                             "\n"
                             "sleep 13000\n"  // whole seconds, checked once a second: more than 10 s is at most 12 s
                             "dump\n"
                             // the test lets the confirmations go now
                             "wait-trade-orders 2 60\n"
                             "dump\n"
                             "quit 0\n";
  std::string withheld, released;
  const std::string out = runWith(*sim, script, [&](int n) {
    if (n == 1) withheld = control("broker-withhold on");
    if (n == 2) released = control("broker-withhold off");
  });
  EXPECT_EQ(withheld, "ok");
  EXPECT_EQ(released, "ok");
  const auto all = dumps(out);
  ASSERT_EQ(all.size(), 3u) << out;
  bool unconfirmed = false, reported = false;
  for (const auto& line : all[1]) {
    unconfirmed |= line.starts_with("trade order 8001 ") && line.find(" state U ") != std::string::npos;
    reported |= line.find("委托超过10秒未确认") != std::string::npos;
  }
  EXPECT_TRUE(unconfirmed) << out;
  EXPECT_TRUE(reported) << out;
  const std::string state = control("broker-state 8001");
  const BookFacts broker = brokerFacts(state);
  expectSameBook(terminalFacts(all[2], "8001"), broker);
  // One insert reached the broker for the one intent (the first order came from elsewhere).
  EXPECT_EQ(jsonObjects(state, "orders").size(), 2u) << state;
  sim->terminate();
}

TEST_F(TradeBookE2E, RestartOnTheSameDayLoadsTheDayFilesAndSendsNothingAgain) {
  auto sim = startBroker();
  placeElsewhereFirst();
  const std::string first = std::string(kLogin) +
                            "trade-order 8001 " + contract + " buy open 2 0\n"
                            "trade-order 8001 " + contract + " sell open 1 " + restingSellPrice() + "\n"
                            "wait-trade-orders 3 60\n"
                            "dump\n"
                            "quit 0\n";
  const auto before = dumps(runWith(*sim, first));
  ASSERT_EQ(before.size(), 1u);
  const std::string brokerBefore = control("broker-state 8001");
  const int day = std::stoi(field(brokerBefore, "tradingDay"));
  const fs::path folder = home / "TqTrade";
  std::map<std::string, std::string> files;
  for (const char* kind : {"Wt", "Cj"}) {
    const auto bytes = readWholeFile(folder / (std::to_string(day) + kind));
    ASSERT_TRUE(bytes.has_value()) << kind;
    files[kind] = *bytes;
  }
  EXPECT_EQ(files["Wt"].size() % 200, 0u);
  EXPECT_EQ(files["Wt"].size(), 3u * 200);
  EXPECT_EQ(files["Cj"].size() % 84, 0u);

  const std::string second = std::string(kLogin) + "wait-trade-orders 3 60\ndump\nquit 0\n";
  const auto after = dumps(runWith(*sim, second));
  ASSERT_EQ(after.size(), 1u);
  auto orderLines = [](const Dump& d) {
    std::vector<std::string> lines;
    for (const auto& line : d)
      if (line.starts_with("trade order ") || line.starts_with("trade fill ")) lines.push_back(line);
    return lines;
  };
  EXPECT_EQ(orderLines(after[0]), orderLines(before[0]));
  EXPECT_FALSE(orderLines(after[0]).empty());
  // Nothing was sent again: the broker holds the same orders as before the restart.
  const std::string brokerAfter = control("broker-state 8001");
  EXPECT_EQ(jsonObjects(brokerAfter, "orders").size(), jsonObjects(brokerBefore, "orders").size());
  expectSameBook(terminalFacts(after[0], "8001"), brokerFacts(brokerAfter));
  // What was loaded is written back as it was read.
  for (const auto& [kind, bytes] : files) EXPECT_EQ(readWholeFile(folder / (std::to_string(day) + kind)), bytes) << kind;
  sim->terminate();
}

}  // namespace
}  // namespace qz::test
