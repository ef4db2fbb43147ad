/*
 * Turns the palette positions and colours held by CSysControl into an interpreter's colour setup
 * and into a single line's drawing colour.
 */
#include "app/formula_palette.h"

#include "app/sys_control.h"

namespace qz {

namespace {
// A missing palette id becomes -1, the value the setup reads as no position.
int positionOf(const CSysControl& sys, uint32_t id) {
  const uint16_t p = sys.position(id);
  return p == kNoPosition ? -1 : p;
}
}  // namespace

FormerColourSetup formerColourSetup(const CSysControl& sys, bool alternative, std::vector<int32_t> savedColours) {
  FormerColourSetup setup;
  setup.firstPosition =
      positionOf(sys, alternative ? colour_id::kIndicatorLineAlternative : colour_id::kIndicatorLine);
  setup.volFsPositions = {positionOf(sys, colour_id::kVolumeFalling), positionOf(sys, colour_id::kVolumeRising)};
  setup.savedColours = std::move(savedColours);
  return setup;
}

Colour formerLineColour(const CSysControl& sys, const FormerOutputDescriptor& line) {
  // An explicit colour counts only when its flag is set and it is not -1.
  if ((line.attrFlags & kAttrColour) && line.colour != -1) return static_cast<Colour>(line.colour);
  if (line.colourSlot >= 0) {
    const Colour c = sys.colourAt(static_cast<size_t>(line.colourSlot));
    if (c != kNoColour) return c;
  }
  return sys.colour(colour_id::kFallback);
}

}  // namespace qz
