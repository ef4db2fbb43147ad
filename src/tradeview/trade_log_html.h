#pragma once
// The message log as the trade window's rich-text pane shows it: one paragraph per entry, errors
// in red, exchange-status entries in blue, everything else in the pane's own colour. Entry texts
// come from brokers and exchanges: they are escaped here and never taken as markup.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "trade/trade_message_log.h"

namespace qz {

inline constexpr const char* kTradeLogErrorColour = "#d00000";
inline constexpr const char* kTradeLogStatusColour = "#0000d0";

struct TradeLogLine {
  uint8_t kind = kMessageNormal;  // kMessage* of the message log
  std::string text;  // UTF-8, with its time prefix
};

// The pane's HTML for `lines`, oldest first.
std::string tradeLogHtml(const std::vector<TradeLogLine>& lines);

}  // namespace qz
