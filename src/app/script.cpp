/*
 * Turns a script's text into a list of steps, one physical line at a time, checking each command's
 * word count and number ranges as it goes. The first bad line stops parsing: its message, prefixed
 * with the line number, goes to error, and the steps gathered so far are cleared. A caller
 * therefore receives either every step or none. trim and words cut a line into its verb and
 * arguments, and toInt and toPrice check the numbers. Each verb fills only the a, b, c, d, text,
 * secret or order fields its ScriptOp uses.
 */
#include "app/script.h"

#include <charconv>
#include <sstream>

#include "platform/virtual_keys.h"

namespace qz {

namespace {

// Carriage returns are stripped too, so files with CRLF line ends parse the same as files with LF
// ends.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Splits on runs of spaces and tabs only, so no empty word appears: "a   b" gives two words.
std::vector<std::string_view> words(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    size_t j = i;
    while (j < s.size() && s[j] != ' ' && s[j] != '\t') ++j;
    if (j > i) out.push_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

// The whole string must be a number. "0x1F" gives 31 and "12a" fails. "0x" alone is read as
// decimal, stops after the 0 and so fails.
bool toInt(std::string_view s, int64_t& out) {
  int base = 10;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    base = 16;
  }
  if (s.empty()) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out, base);
  return ec == std::errc() && p == s.data() + s.size();
}

// A price as the order window takes it: digits with at most one point, never negative.
bool toPrice(std::string_view s, double& out) {
  // Only digits and points get through the loop, so signs and exponents such as "-1" or "1e3" are
  // refused before conversion. "12.5" gives 12.5.
  if (s.empty() || s.size() > 20) return false;
  int points = 0;
  for (const char c : s) {
    if (c == '.') ++points;
    else if (c < '0' || c > '9') return false;
  }
  if (points > 1 || s == ".") return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

}  // namespace

ScriptParseResult parseScript(std::string_view source) {
  ScriptParseResult result;
  int lineNo = 0;
  size_t pos = 0;
  // The loop runs while pos equals the size, and pos is set past the end after the last line, so a
  // final line without a newline is still parsed. A trailing newline yields an empty last line,
  // which is skipped.
  while (pos <= source.size()) {
    const size_t nl = source.find('\n', pos);
    std::string_view line = source.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? source.size() + 1 : nl + 1;
    // Counted before blank and comment lines are skipped, so error numbers match the file's own
    // lines.
    ++lineNo;
    line = trim(line);
    if (line.empty() || line.front() == '#') continue;

    auto fail = [&](const std::string& why) {
      result.error = "line " + std::to_string(lineNo) + ": " + why;
      result.steps.clear();
      return result;
    };
    const auto w = words(line);
    // The trimmed line is non-empty and starts with neither a space nor a tab, so words always
    // finds at least one word.
    const std::string_view verb = w[0];
    ScriptStep step{ScriptOp::Dump, lineNo, 0, 0, {}, {}, 0, 0, {}};
    // Counts only the arguments after the verb: "click 10 20" has two.
    auto needArgs = [&](size_t min, size_t max) { return w.size() - 1 >= min && w.size() - 1 <= max; };
    auto intArg = [&](size_t i, int64_t& into, int64_t lo, int64_t hi) {
      return i < w.size() && toInt(w[i], into) && into >= lo && into <= hi;
    };

    if (verb == "sleep") {
      step.op = ScriptOp::Sleep;
      if (!needArgs(1, 1) || !intArg(1, step.a, 0, 3600000)) return fail("sleep needs milliseconds (0..3600000)");
    } else if (verb == "key") {
      step.op = ScriptOp::Key;
      if (!needArgs(1, 1)) return fail("key needs one key name");
      const auto code = keyCodeFromName(w[1]);
      if (!code) return fail("unknown key '" + std::string(w[1]) + "'");
      step.a = *code;
    } else if (verb == "type") {
      step.op = ScriptOp::Type;
      // The text is the raw rest of the line after the four letters of the verb, so inner spaces
      // survive: "type  hello  world" types "hello  world".
      step.text = std::string(trim(line.substr(4)));
      if (step.text.empty()) return fail("type needs text");
    } else if (verb == "click" || verb == "dblclick") {
      step.op = verb == "click" ? ScriptOp::Click : ScriptOp::DoubleClick;
      if (!needArgs(2, 2) || !intArg(1, step.a, 0, 100000) || !intArg(2, step.b, 0, 100000))
        return fail(std::string(verb) + " needs X Y");
    } else if (verb == "drag") {
      step.op = ScriptOp::Drag;
      if (!needArgs(4, 4) || !intArg(1, step.a, 0, 100000) || !intArg(2, step.b, 0, 100000) ||
          !intArg(3, step.c, 0, 100000) || !intArg(4, step.d, 0, 100000))
        return fail("drag needs X1 Y1 X2 Y2");
    } else if (verb == "rclick") {
      step.op = ScriptOp::RightClick;
      if (!needArgs(2, 2) || !intArg(1, step.a, 0, 100000) || !intArg(2, step.b, 0, 100000))
        return fail("rclick needs X Y");
    } else if (verb == "command") {
      step.op = ScriptOp::Command;
      if (!needArgs(1, 1) || !intArg(1, step.a, 1, 0xFFFF)) return fail("command needs a command number (1..65535)");
    } else if (verb == "screenshot") {
      step.op = ScriptOp::Screenshot;
      // The 10 here and the 9 below are the lengths of "screenshot" and "print-pdf". The trimmed
      // rest of the line is the file name, so a name may contain spaces.
      step.text = std::string(trim(line.substr(10)));
      if (step.text.empty()) return fail("screenshot needs a file name");
    } else if (verb == "dump") {
      step.op = ScriptOp::Dump;
      if (!needArgs(0, 0)) return fail("dump takes no arguments");
    } else if (verb == "quit") {
      step.op = ScriptOp::Quit;
      // w.size() == 2 means a status was given; without one, a stays 0.
      if (!needArgs(0, 1) || (w.size() == 2 && !intArg(1, step.a, 0, 255))) return fail("quit takes a status 0..255");
    } else if (verb == "wait-connected" || verb == "wait-disconnected") {
      step.op = verb == "wait-connected" ? ScriptOp::WaitConnected : ScriptOp::WaitDisconnected;
      // Set before the optional argument so it stays when no seconds are given; intArg overwrites
      // it otherwise.
      step.a = kDefaultScriptWaitSeconds;
      if (!needArgs(0, 1) || (w.size() == 2 && !intArg(1, step.a, 0, 3600)))
        return fail(std::string(verb) + " takes seconds (0..3600)");
    } else if (verb == "print-pdf") {
      step.op = ScriptOp::PrintPdf;
      step.text = std::string(trim(line.substr(9)));
      if (step.text.empty()) return fail("print-pdf needs a file name");
    } else if (verb == "save-screen" || verb == "load-screen") {
      step.op = verb == "save-screen" ? ScriptOp::SaveScreen : ScriptOp::LoadScreen;
      step.text = std::string(trim(line.substr(verb.size())));
      if (step.text.empty()) return fail(std::string(verb) + " needs a file name");
    } else if (verb == "trade-login") {
      step.op = ScriptOp::TradeLogin;
      if (!needArgs(2, 2)) return fail("trade-login needs ACCOUNT PASSWORD");
      step.text = std::string(w[1]);
      step.secret = std::string(w[2]);
    } else if (verb == "wait-trade-logged-in") {
      step.op = ScriptOp::WaitTradeLoggedIn;
      step.a = kDefaultScriptWaitSeconds;
      if (!needArgs(0, 1) || (w.size() == 2 && !intArg(1, step.a, 0, 3600)))
        return fail("wait-trade-logged-in takes seconds (0..3600)");
    } else if (verb == "trade-order") {
      step.op = ScriptOp::TradeOrder;
      static const char* usage = "trade-order needs ACCOUNT ID buy|sell open|close|closetoday LOTS PRICE [fak|fok]";
      if (!needArgs(6, 7)) return fail(usage);
      step.text = std::string(w[1]);
      ScriptOrder& o = step.order;
      o.instrument = std::string(w[2]);
      if (w[3] != "buy" && w[3] != "sell") return fail(usage);
      o.sell = w[3] == "sell";
      // The three words map to the offset characters that ScriptOrder lists, and any other word is
      // a usage error.
      if (w[4] == "open") o.offset = '0';
      else if (w[4] == "close") o.offset = '1';
      else if (w[4] == "closetoday") o.offset = '3';
      else return fail(usage);
      int64_t lots = 0;
      // lots is parsed into a 64-bit temporary and narrowed to int only after the 1..1000 check.
      if (!intArg(5, lots, 1, 1000)) return fail("trade-order: LOTS must be 1..1000");
      o.lots = static_cast<int>(lots);
      if (!toPrice(w[6], o.price)) return fail("trade-order: PRICE must be a number, 0 or above");
      // An eighth word is the optional time condition; without it, condition stays 0.
      if (w.size() == 8) {
        if (w[7] == "fak") o.condition = 'A';
        else if (w[7] == "fok") o.condition = 'O';
        else return fail(usage);
      }
    } else if (verb == "trade-cancel") {
      step.op = ScriptOp::TradeCancel;
      if (!needArgs(2, 2)) return fail("trade-cancel needs ACCOUNT LOCALNO|last");
      step.text = std::string(w[1]);
      // -1 stands for the account's last order.
      if (w[2] == "last") step.a = -1;
      else if (!intArg(2, step.a, 1, 0xFFFF)) return fail("trade-cancel: LOCALNO must be 1..65535 or last");
    } else if (verb == "wait-trade-orders") {
      step.op = ScriptOp::WaitTradeOrders;
      step.a = kDefaultScriptWaitSeconds;
      // The required COUNT goes to b, and the optional seconds go to a, which keeps its default
      // when they are left out.
      if (!needArgs(1, 2) || !intArg(1, step.b, 0, 100000) || (w.size() == 3 && !intArg(2, step.a, 0, 3600)))
        return fail("wait-trade-orders needs COUNT (0..100000) and takes seconds (0..3600)");
    } else {
      return fail("unknown command '" + std::string(verb) + "'");
    }
    result.steps.push_back(std::move(step));
  }
  // An empty source, or one holding only blanks and comments, gives no steps and no error.
  return result;
}

}  // namespace qz
