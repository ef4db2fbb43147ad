#pragma once
// The message log as the trade window's rich-text pane shows it: one paragraph per entry, errors
// in red, exchange-status entries in blue, everything else in the pane's own colour. Entry texts
// come from brokers and exchanges: they are escaped here and never taken as markup.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qz {

// Kinds of message-log entries.
inline constexpr uint8_t kTradeLogNormal = 0;
inline constexpr uint8_t kTradeLogStatus = 1;
inline constexpr uint8_t kTradeLogError = 128;

inline constexpr const char* kTradeLogErrorColour = "#d00000";
inline constexpr const char* kTradeLogStatusColour = "#0000d0";

struct TradeLogLine {
  uint8_t kind = kTradeLogNormal;
  std::string text;  // UTF-8, with its time prefix
};

// `text` with &, <, >, " and ' replaced by entities and line breaks as <br>.
std::string tradeLogEscaped(std::string_view text);
// The pane's HTML for `lines`, oldest first.
std::string tradeLogHtml(const std::vector<TradeLogLine>& lines);

}  // namespace qz
