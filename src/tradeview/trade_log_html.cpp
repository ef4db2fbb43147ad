#include "tradeview/trade_log_html.h"

namespace qz {

std::string tradeLogEscaped(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      case '\r':
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        out += "<br>";
        break;
      case '\n': out += "<br>"; break;
      default:
        // Other control bytes have no place in a pane (and some end a rich-text parser's input).
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t') out += ' ';
        else out += c;
    }
  }
  return out;
}

std::string tradeLogHtml(const std::vector<TradeLogLine>& lines) {
  std::string html;
  for (const TradeLogLine& line : lines) {
    const char* colour = line.kind == kTradeLogError    ? kTradeLogErrorColour
                         : line.kind == kTradeLogStatus ? kTradeLogStatusColour
                                                        : nullptr;
    html += "<div style=\"white-space:pre-wrap\">";
    if (colour) html += std::string("<span style=\"color:") + colour + "\">";
    html += tradeLogEscaped(line.text);
    if (colour) html += "</span>";
    html += "</div>";
  }
  return html;
}

}  // namespace qz
