/*
 * Splits the pane text at ';'. Example: "上证;+12.3; 5;" gives 上证 in 17, 12.3 in 16 (marker '+') and
 * 5 in 17 (marker ' '). The empty part after the last ';' is dropped.
 */
#include "app/index_pane_text.h"

namespace qz {

namespace {
constexpr uint32_t kColourAbove = 16;
constexpr uint32_t kColourLevel = 17;
constexpr uint32_t kColourBelow = 18;
}  // namespace

std::vector<PaneSegment> indexPaneSegments(const std::string& paneText) {
  std::vector<PaneSegment> segments;
  size_t start = 0;
  bool first = true;
  // '<=' lets a text ending in ';' produce a final empty part, which is then skipped.
  while (start <= paneText.size()) {
    size_t end = paneText.find(';', start);
    if (end == std::string::npos) end = paneText.size();
    std::string part = paneText.substr(start, end - start);
    start = end + 1;
    if (first) {
      first = false;
      if (!part.empty()) segments.push_back({part, kColourLevel});
      continue;
    }
    uint32_t colour = kColourLevel;
    if (!part.empty()) {
      if (part[0] == '+') colour = kColourAbove;
      else if (part[0] == '-') colour = kColourBelow;
      if (part[0] == '+' || part[0] == '-' || part[0] == ' ') part.erase(0, 1);
    }
    if (!part.empty()) segments.push_back({part, colour});
  }
  return segments;
}

}  // namespace qz
