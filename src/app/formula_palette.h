#pragma once
// The indicator formulas' colours from the palette: lines without a colour of their own take
// successive palette positions from the position of colour id 49 (id 144 in the alternative
// colour mode); the volume histogram of "VOLFS" takes the positions of ids 67 and 66 for its first
// two lines; colours saved with the chart override both.
#include <cstdint>
#include <vector>

#include "former/former_interpreter.h"
#include "platform/canvas.h"

namespace qz {

class CSysControl;

namespace colour_id {
constexpr uint32_t kIndicatorLineAlternative = 144;  // the first line in the alternative colour mode
constexpr uint32_t kVolumeFalling = 67;               // first line of "VOLFS"
constexpr uint32_t kVolumeRising = 66;                // second line of "VOLFS"
}  // namespace colour_id

// Where an interpreter's lines take their colours from. A palette without the first indicator
// colour gives firstPosition -1: the interpreter then draws in the fallback colour.
FormerColourSetup formerColourSetup(const CSysControl& sys, bool alternative = false,
                                    std::vector<int32_t> savedColours = {});

// The colour a line is drawn in: its explicit colour, else its palette position, else the
// palette's fallback colour.
Colour formerLineColour(const CSysControl& sys, const FormerOutputDescriptor& line);

}  // namespace qz
