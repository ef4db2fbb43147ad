#pragma once
// How the status bar shows an index-bar pane: its text is the slot's name followed by values, each
// preceded by ";" and starting with the number-text marker. The pane draws the values one after
// the other without their markers, each in the colour its marker names.
#include <cstdint>
#include <string>
#include <vector>

namespace qz {

struct PaneSegment {
  std::string text;
  uint32_t colourId;  // palette id: 16 above, 17 level (and the name), 18 below
};

std::vector<PaneSegment> indexPaneSegments(const std::string& paneText);

}  // namespace qz
