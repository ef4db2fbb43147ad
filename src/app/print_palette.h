#pragma once
// The colours a page prints in. As on screen, every colour stays; black on white is for paper:
// the page backgrounds become white, greys swap their lightness (white text prints black, a dark
// grid light), and coloured foregrounds keep their hue but are darkened until they read on white,
// so rises (red) and falls (green) stay apart. Dark coloured fills (a selected row's bar) become
// light tints of their hue, so the black text on them still reads.
#include <cstdint>
#include <vector>

#include "platform/geometry.h"

namespace qz {

class CSysControl;

enum class PrintColours : uint8_t { AsOnScreen, BlackOnWhite };

class PrintPalette {
 public:
  PrintPalette() = default;
  // `backgrounds` print as white in black-on-white mode, whatever their lightness.
  PrintPalette(PrintColours mode, std::vector<Colour> backgrounds);
  // The page backgrounds of `sys` (palette colours 1 and 87) as the ones to remove.
  static PrintPalette of(PrintColours mode, const CSysControl& sys);

  PrintColours mode() const { return m_mode; }
  Colour map(Colour colour) const;

  // WCAG's relative luminance (0 black .. 1 white) and contrast ratio (1 .. 21).
  static double luminance(Colour colour);
  static double contrast(Colour a, Colour b);

 private:
  PrintColours m_mode = PrintColours::AsOnScreen;
  std::vector<Colour> m_backgrounds;
};

}  // namespace qz
