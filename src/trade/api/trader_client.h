#pragma once
// The trader API's implementation, `TraderClient` (in trader_client.cpp): CreateFtdcTraderApi
// returns one. Exposed here only for the waits that tests shorten.
#include <chrono>

#include "trade/api/trader_api.h"

namespace qz {

struct TraderTiming {
  // After a failed round over every front, the next round waits this long, doubling up to
  // reconnectMax; after a connection that stood, the first wait is reconnectFirst again.
  std::chrono::milliseconds reconnectFirst{1000};
  std::chrono::milliseconds reconnectMax{5000};
  // The TCP connect (name lookup and proxy handshake included), and a name server's answer.
  std::chrono::milliseconds connectTimeout{5000};
  // A Heartbeat is sent this often on a front connection; one from which nothing arrived for
  // silenceTimeout is closed (OnFrontDisconnected 0x2001).
  std::chrono::milliseconds heartbeatInterval{10000};
  std::chrono::milliseconds silenceTimeout{30000};
  // -3 within this time after a query; -2 while a query waits, for at most queryAnswerTimeout.
  std::chrono::milliseconds queryInterval{1000};
  std::chrono::milliseconds queryAnswerTimeout{120000};
  // The flow files are written this long after the first return they have not seen yet, so a
  // busy flow costs one write per interval and no write delays the return after it.
  std::chrono::milliseconds flowWriteDelay{200};
};

// CreateFtdcTraderApi with other waits.
CThostFtdcTraderApi* createTraderApi(const char* flowPath, const TraderTiming& timing);

}  // namespace qz
