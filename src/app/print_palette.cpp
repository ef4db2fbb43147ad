#include "app/print_palette.h"

#include <algorithm>
#include <cmath>

#include "app/sys_control.h"

namespace qz {

namespace {

// Below this saturation a colour counts as grey and only its lightness is turned round.
constexpr double kGreySaturation = 0.15;
// Coloured colours at least this light were drawn on the dark background (texts, lines, candle
// bodies); darker ones were fills under something else.
constexpr double kForegroundLightness = 0.35;
// Dark fills print at least this light.
constexpr double kFillLightness = 0.8;
// A foreground is darkened until its luminance is at most this: a contrast of 4.5 with white,
// enough for small text on paper.
constexpr double kMaxForegroundLuminance = 0.18;

struct Hsl {
  double h = 0, s = 0, l = 0;  // h in 0..6 (sextants), s and l in 0..1
};

Hsl toHsl(Colour c) {
  const double r = redOf(c) / 255.0, g = greenOf(c) / 255.0, b = blueOf(c) / 255.0;
  const double hi = std::max({r, g, b}), lo = std::min({r, g, b});
  Hsl out;
  out.l = (hi + lo) / 2;
  const double d = hi - lo;
  if (d <= 0) return out;
  out.s = d / (1 - std::abs(2 * out.l - 1));
  if (hi == r) out.h = std::fmod((g - b) / d + 6, 6);
  else if (hi == g) out.h = (b - r) / d + 2;
  else out.h = (r - g) / d + 4;
  return out;
}

Colour fromHsl(const Hsl& c) {
  const double chroma = (1 - std::abs(2 * c.l - 1)) * c.s;
  const double x = chroma * (1 - std::abs(std::fmod(c.h, 2) - 1));
  double r = 0, g = 0, b = 0;
  switch (static_cast<int>(c.h) % 6) {
    case 0: r = chroma, g = x; break;
    case 1: r = x, g = chroma; break;
    case 2: g = chroma, b = x; break;
    case 3: g = x, b = chroma; break;
    case 4: r = x, b = chroma; break;
    default: r = chroma, b = x; break;
  }
  const double m = c.l - chroma / 2;
  auto channel = [&](double v) { return static_cast<int>(std::lround(std::clamp(v + m, 0.0, 1.0) * 255)); };
  return rgb(channel(r), channel(g), channel(b));
}

}  // namespace

PrintPalette::PrintPalette(PrintColours mode, std::vector<Colour> backgrounds)
    : m_mode(mode), m_backgrounds(std::move(backgrounds)) {
  for (Colour& c : m_backgrounds) c = shownColour(c);
}

PrintPalette PrintPalette::of(PrintColours mode, const CSysControl& sys) {
  return PrintPalette(mode, {sys.colour(colour_id::kBackground), sys.colour(colour_id::kBoardBackground)});
}

double PrintPalette::luminance(Colour colour) {
  auto linear = [](int channel) {
    const double v = channel / 255.0;
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(redOf(colour)) + 0.7152 * linear(greenOf(colour)) + 0.0722 * linear(blueOf(colour));
}

double PrintPalette::contrast(Colour a, Colour b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

Colour PrintPalette::map(Colour colour) const {
  const Colour shown = shownColour(colour);
  if (m_mode == PrintColours::AsOnScreen) return shown;
  if (std::find(m_backgrounds.begin(), m_backgrounds.end(), shown) != m_backgrounds.end()) return rgb(255, 255, 255);
  Hsl c = toHsl(shown);
  if (c.s < kGreySaturation || c.l <= 0 || c.l >= 1) {
    const int v = static_cast<int>(std::lround((1 - c.l) * 255));
    return rgb(v, v, v);
  }
  if (c.l < kForegroundLightness) {
    // A pale tint at least: paper takes little ink, and black text on it reads well.
    c.l = std::max(1 - c.l, kFillLightness);
    return fromHsl(c);
  }
  // A foreground: no lighter than the pure hue, then darker in small steps until it reads on white.
  c.l = std::min(c.l, 0.5);
  Colour out = fromHsl(c);
  while (luminance(out) > kMaxForegroundLuminance && c.l > 0.05) {
    c.l -= 0.01;
    out = fromHsl(c);
  }
  return out;
}

}  // namespace qz
