/*
 * Builds the log pane's HTML from the entries, wrapping each entry in a pre-wrap div, and
 * colouring error and exchange-status kinds with a span.
 */
#include "tradeview/trade_log_html.h"

namespace qz {

std::string tradeLogHtml(const std::vector<TradeLogLine>& lines) {
  std::string html;
  for (const TradeLogLine& line : lines) {
    const char* colour = line.kind == kMessageError    ? kTradeLogErrorColour
                         : line.kind == kMessageExchangeStatus ? kTradeLogStatusColour
                                                        : nullptr;
    html += "<div style=\"white-space:pre-wrap\">";
    if (colour) html += std::string("<span style=\"color:") + colour + "\">";
    // The text goes through the log's escaper, so broker markup stays literal.
    html += TradeMessageLog::plainTextToHtml(line.text);
    if (colour) html += "</span>";
    html += "</div>";
  }
  return html;
}

}  // namespace qz
