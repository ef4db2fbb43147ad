#include "app/print_palette.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/sys_control.h"

namespace qz {
namespace {

constexpr Colour kWhite = rgb(255, 255, 255);

TEST(PrintPalette, AsOnScreenKeepsEveryColour) {
  const PrintPalette palette(PrintColours::AsOnScreen, {rgb(0, 0, 0)});
  for (Colour c : {rgb(0, 0, 0), rgb(255, 0, 0), rgb(0, 255, 0), rgb(12, 34, 56), kWhite})
    EXPECT_EQ(palette.map(c), c);
  EXPECT_EQ(palette.map(kNoColour), kNoColourShownAs);
}

TEST(PrintPalette, BlackOnWhiteRemovesTheBackgroundsAndTurnsGreysRound) {
  // A dark blue page background is white on paper even though it is a colour.
  const PrintPalette palette(PrintColours::BlackOnWhite, {rgb(0, 0, 0), rgb(0, 0, 96)});
  EXPECT_EQ(palette.map(rgb(0, 0, 0)), kWhite);
  EXPECT_EQ(palette.map(rgb(0, 0, 96)), kWhite);
  EXPECT_EQ(palette.map(kWhite), rgb(0, 0, 0));
  EXPECT_EQ(palette.map(rgb(192, 192, 192)), rgb(63, 63, 63));
  // A dark grid on the screen prints as a light one.
  EXPECT_GT(PrintPalette::luminance(palette.map(rgb(64, 64, 64))), 0.5);
}

TEST(PrintPalette, ForegroundsKeepTheirHueAndReadOnWhite) {
  const PrintPalette palette(PrintColours::BlackOnWhite, {rgb(0, 0, 0)});
  const struct {
    Colour screen;
    int dominant;  // 0 red, 1 green, 2 blue, 3 red and green (yellow)
  } cases[] = {
      {rgb(255, 0, 0), 0},     {rgb(255, 80, 80), 0}, {rgb(0, 255, 0), 1}, {rgb(84, 255, 255), 1},
      {rgb(255, 255, 0), 3},   {rgb(0, 0, 255), 2},   {rgb(255, 160, 255), 0},
  };
  for (const auto& c : cases) {
    const Colour paper = palette.map(c.screen);
    SCOPED_TRACE(formatRgb(c.screen) + " -> " + formatRgb(paper));
    EXPECT_GE(PrintPalette::contrast(paper, kWhite), 4.5);
    const int r = redOf(paper), g = greenOf(paper), b = blueOf(paper);
    switch (c.dominant) {
      case 0: EXPECT_GT(r, g + 40); break;
      case 1: EXPECT_GT(g, r + 40); break;
      case 2: EXPECT_GT(b, r + 40); break;
      default:
        EXPECT_NEAR(r, g, 2);
        EXPECT_GT(r, b + 40);
        break;
    }
  }
  // Rises and falls stay apart on paper.
  EXPECT_NE(palette.map(rgb(255, 0, 0)), palette.map(rgb(0, 255, 0)));
}

TEST(PrintPalette, DarkColouredFillsBecomeLightTints) {
  const PrintPalette palette(PrintColours::BlackOnWhite, {rgb(0, 0, 0)});
  // The selected row's navy bar: black text must read on it.
  const Colour bar = palette.map(rgb(0, 0, 128));
  EXPECT_GT(PrintPalette::luminance(bar), 0.3);
  EXPECT_GT(blueOf(bar), redOf(bar));
  EXPECT_GE(PrintPalette::contrast(bar, rgb(0, 0, 0)), 7.0);
}

TEST(PrintPalette, TakesThePageBackgroundsOfThePalette) {
  CSysControl sys;
  sys.loadInitColours(std::filesystem::path(QZ_SOURCE_DIR) / "data/InitColor.cfg");
  const PrintPalette palette = PrintPalette::of(PrintColours::BlackOnWhite, sys);
  EXPECT_EQ(palette.map(sys.colour(colour_id::kBackground)), kWhite);
  EXPECT_EQ(palette.map(sys.colour(colour_id::kBoardBackground)), kWhite);
  EXPECT_EQ(palette.mode(), PrintColours::BlackOnWhite);
}

}  // namespace
}  // namespace qz
