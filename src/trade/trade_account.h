#pragma once
// One logged-in account of the trade manager (a slot of its account list). The manager owns the
// slots and uses them on the UI thread only; the session behind a CTP account is owned here too,
// so it lives exactly as long as the slot (events name the slot by serial and generation).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "trade/ctp_trader.h"

namespace qz {

// TradeAccount::loginState
inline constexpr int kAccountConnecting = 0;
inline constexpr int kAccountLoggedIn = 4;
inline constexpr int kAccountLoginFailed = 16;

// TradeAccount::stateFlags
inline constexpr uint32_t kAccountLoggedInOnce = 1u << 0;
inline constexpr uint32_t kAccountFailedOrClosed = 1u << 1;
// The front connection broke and the library is reconnecting. A bit of its own, so that a
// disconnected account is not taken for a failed one when its reconnection login succeeds.
inline constexpr uint32_t kAccountDisconnected = 1u << 2;

inline constexpr size_t kInvestorNameBytes = 8;
inline constexpr size_t kTradingExchangesMax = 5;

struct TradeAccount {
  int brokerIndex = 0;
  int group = 0;  // 0 none, 1..99
  uint32_t serial = 0;
  std::string account;          // UserID, also the InvestorID of every request
  std::string tradingPassword;  // in memory only: never logged, never saved, never shown
  std::string investorName;     // UTF-8 of the first kInvestorNameBytes GBK bytes of the broker's name
  uint8_t brokerType = 0;       // bit 7: the CTP route
  int64_t loginTime = 0;        // unix seconds of the login answer
  std::string exchanges;        // exchangeCharOf of each exchange with a trading code, at most 5
  int tradingDay = 0;           // yyyymmdd, set at login
  int loginState = kAccountConnecting;
  uint32_t stateFlags = 0;
  uint32_t generation = 0;      // bumped for every new session of this slot
  bool loggingOut = false;
  std::unique_ptr<CtpTrader> trader;  // the CTP route's session

  bool isCtp() const { return (brokerType & 0x80) != 0; }
};

// The exchange character of the trading-code set: the exchange's futures market byte of the code
// table ('0' Shanghai futures, '1' Dalian, '2' Zhengzhou, '3' Shanghai energy, '5' financial
// futures); '\0' for an exchange the terminal does not trade.
inline char exchangeCharOf(std::string_view exchangeId) {
  if (exchangeId == "SHFE") return '0';
  if (exchangeId == "DCE") return '1';
  if (exchangeId == "CZCE") return '2';
  if (exchangeId == "INE") return '3';
  if (exchangeId == "CFFEX") return '5';
  return '\0';
}

}  // namespace qz
