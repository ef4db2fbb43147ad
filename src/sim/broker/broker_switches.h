#pragma once
// The broker front's fault switches: set at start from the command line, changed while it runs
// through the control port (same names, see src/sim/README.md). Each one reproduces a disorder
// real brokers show, so the terminal's handling of it can be tested.
#include <cstdint>

namespace qz {

struct BrokerSwitches {
  bool fillFirst = false;        // a trade return goes out before the order return it belongs to
  bool duplicateReturns = false; // every private return is sent twice
  uint32_t delayMs = 0;          // private returns are held back this long (0: sent at once)
  uint32_t refuseInserts = 0;    // the next N order inserts are refused
  bool withholdConfirmations = false;  // no 'a'/'3' order returns until turned off, then sent
  bool refuseQueries = false;    // queries are answered with the not-ready error
};

// The not-ready answer to queries while refuseQueries is on, as a broker under load gives it.
inline constexpr int kQueryNotReadyErrorId = 90;
inline constexpr const char* kQueryNotReadyText = "查询未就绪，请稍后重试";

}  // namespace qz
