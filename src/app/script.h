#pragma once
// The script mode's command list (qzterm --script FILE). One command a line; blank lines and
// lines starting with '#' are skipped. The whole file is checked before anything runs, so a typo
// on line 40 does not leave a half-run demo behind.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qz {

enum class ScriptOp {
  Sleep,             // sleep MS
  Key,               // key NAME            (Esc, Enter, F1..F12, PgUp, PgDn, Home, End, arrows, letters, digits)
  Type,              // type TEXT           (the rest of the line, UTF-8)
  Click,             // click X Y           (page-area coordinates)
  DoubleClick,       // dblclick X Y
  Command,           // command ID          (a menu command number, decimal or 0x hex)
  Screenshot,        // screenshot FILE.png
  Dump,              // dump                (the texts the active page drew, and the frame's state)
  Quit,              // quit [STATUS]
  WaitConnected,     // wait-connected [SECONDS]
  WaitDisconnected,  // wait-disconnected [SECONDS]
  PrintPdf,          // print-pdf FILE.pdf  (the active page printed to a PDF, no dialogs)
  TradeLogin,        // trade-login ACCOUNT PASSWORD
  WaitTradeLoggedIn, // wait-trade-logged-in [SECONDS]
  SaveScreen,        // save-screen FILE.scr (the panes to a screen file, no dialog)
  LoadScreen,        // load-screen FILE.scr
  Drag,              // drag X1 Y1 X2 Y2    (left button pressed at X1 Y1, moved and released at X2 Y2)
  RightClick,        // rclick X Y
  TradeOrder,        // trade-order ACCOUNT ID buy|sell open|close|closetoday LOTS PRICE [fak|fok]
  TradeCancel,       // trade-cancel ACCOUNT LOCALNO|last
  WaitTradeOrders,   // wait-trade-orders COUNT [SECONDS]
};

// What trade-order asks for; PRICE 0 is an any-price order.
struct ScriptOrder {
  std::string instrument;  // the broker's instrument id, e.g. cu2612
  bool sell = false;
  char offset = '0';       // '0' open, '1' close, '3' close today
  int lots = 0;
  double price = 0;
  char condition = 0;      // 0 good for the day, 'A' fill and kill (FAK), 'O' fill or kill (FOK)
};

struct ScriptStep {
  ScriptOp op;
  int line = 0;
  int64_t a = 0;      // ms, x, id, status, seconds, key code
  int64_t b = 0;      // y, order count
  std::string text;   // text to type, file name, trade account
  std::string secret; // the trade password of trade-login; never printed
  int64_t c = 0;      // drag: x2
  int64_t d = 0;      // drag: y2
  ScriptOrder order;  // trade-order
};

struct ScriptParseResult {
  std::vector<ScriptStep> steps;
  std::string error;  // "line N: ..." when the script is rejected
};

ScriptParseResult parseScript(std::string_view source);

// Default wait for wait-connected/wait-disconnected when no seconds are given.
constexpr int kDefaultScriptWaitSeconds = 30;

}  // namespace qz
