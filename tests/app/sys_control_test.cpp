/*
 * Tests for CSysControl's colour palette, display settings and font table, plus a check of the
 * colour files in the source tree's data directory. PaletteFixture writes GBK-encoded profile
 * files into a per-process temporary directory. Most fixture tests first load InitColor.cfg
 * through loadDefaults. loadInitColours fixes the known colour ids and their order, and each later
 * loadColourFile starts from those defaults and overrides only ids already listed. Settings and
 * fonts are checked through their public setters and loaders, including the ranges they refuse.
 */
#include "app/sys_control.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <set>

#include "platform/file_util.h"
#include "platform/gbk_text.h"
#include "platform/profile_file.h"

namespace qz {
namespace {

namespace fs = std::filesystem;

struct PaletteFixture : ::testing::Test {
  // The process id in the directory name keeps test processes running at the same time from
  // sharing files. SetUp and TearDown clear it on both ends.
  fs::path dir = fs::temp_directory_path() / ("qz_palette_" + std::to_string(::getpid()));
  CSysControl sys;

  void SetUp() override {
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  fs::path write(const std::string& name, const std::string& utf8) {
    // Text is converted to GBK before writing, because the loaders read GBK-encoded profile files.
    writeFileAtomic(dir / name, utf8ToGbk(utf8));
    return dir / name;
  }
  // Defaults: background black, 39 white, 84 grey, 87 dark blue.
  void loadDefaults() {
    ASSERT_TRUE(sys.loadInitColours(write("InitColor.cfg",
                                          "[颜色]\r\n背景=1 0 0 0\r\n十字光标线=27 255 255 255\r\n"
                                          "缺省颜色=54 128 128 128\r\n报价表背景=57 0 0 64\r\n坏行=3 1 2\r\n")));
  }
};

TEST_F(PaletteFixture, ColourFileReplacesListedDefaultsAndIgnoresOtherIds) {
  loadDefaults();
  EXPECT_EQ(sys.initColours().size(), 4u);  // the damaged line is skipped
  sys.loadColourFile(ProfileFile(write("a.clr", "[颜色]\r\n背景=1 ff0000\r\n陌生=99 00ff00\r\n坏=57\r\n")));
  // Colour-file values are hex with blue in the high byte, so ff0000 becomes rgb(0, 0, 255).
  EXPECT_EQ(sys.colour(1), rgb(0, 0, 255));
  EXPECT_EQ(sys.colour(0x57), rgb(0, 0, 64));     // a value that does not parse leaves the default
  EXPECT_FALSE(sys.hasColour(0x99));              // not listed in InitColor.cfg: ignored
  // Id 0x99 is unknown, so colour() answers with colour 84, the grey from the defaults.
  EXPECT_EQ(sys.colour(0x99), rgb(128, 128, 128));  // missing ids answer colour 84
  // The palette keeps the order of InitColor.cfg.
  EXPECT_EQ(sys.position(1), 0);
  // Id 0x57 is the fourth valid entry, so its position is 3.
  EXPECT_EQ(sys.position(0x57), 3);
  EXPECT_EQ(sys.position(0x99), kNoPosition);

  // Loading another colour file starts again from the defaults.
  sys.loadColourFile(ProfileFile(dir / "missing.clr"));
  // A missing colour file still resets the palette, so the earlier override of colour 1 is gone.
  EXPECT_EQ(sys.colour(1), rgb(0, 0, 0));
}

TEST_F(PaletteFixture, MissingColoursFallBackToColour84ThenToMinusOne) {
  // With no defaults and no colour 84, every lookup returns kNoColour. Adding 84 makes it the
  // fallback for colour 1.
  EXPECT_FALSE(sys.loadInitColours(dir / "absent.cfg"));
  sys.loadColourFile(ProfileFile(dir / "absent.clr"));
  EXPECT_EQ(sys.colour(1), kNoColour);
  EXPECT_EQ(sys.colour(84), kNoColour);
  EXPECT_TRUE(sys.setColour(84, rgb(1, 2, 3), true));
  EXPECT_EQ(sys.colour(1), rgb(1, 2, 3));
}

TEST_F(PaletteFixture, SetColourReplacesAppendsOnlyWithAddAndIgnoresMinusOne) {
  // Without the add flag an unknown id is refused and is not created. kNoColour as a value is
  // refused even with add, and the stored colour stays.
  EXPECT_FALSE(sys.setColour(5, rgb(9, 9, 9), false));
  EXPECT_FALSE(sys.hasColour(5));
  EXPECT_TRUE(sys.setColour(5, rgb(9, 9, 9), true));
  EXPECT_FALSE(sys.setColour(5, kNoColour, true));
  EXPECT_EQ(sys.colour(5), rgb(9, 9, 9));
  EXPECT_TRUE(sys.setColour(5, rgb(1, 1, 1), false));
  EXPECT_EQ(sys.colour(5), rgb(1, 1, 1));
  // Ids 100..199 are appended after id 5, so id 199 sits at position 100. Its value equals its id,
  // and position 101 is past the end.
  for (uint32_t id = 100; id < 200; ++id) sys.setColour(id, id, true);
  EXPECT_EQ(sys.position(199), 100);
  EXPECT_EQ(sys.colourAt(100), 199u);
  EXPECT_EQ(sys.colourAt(101), kNoColour);
}

// Each case loads a fresh colour file, so settings absent from it, as in the empty case, return to
// their defaults.
TEST_F(PaletteFixture, SetupSettingsOfTheColourFileReadOutOfRangeValuesAsZero) {
  loadDefaults();
  struct Case {
    const char* setup;
    bool simple;
    bool oddEven;
    RefreshWay way;
    GridStyle grid;
  } cases[] = {
      {"简洁风格=1\r\nOddEvenBackDiff=1\r\nRefreshWay=2\r\nGrid=3\r\n", true, true, RefreshWay::NoHighlight, GridStyle::Both},
      {"RefreshWay=7\r\nGrid=4\r\n", false, false, RefreshWay::HighlightText, GridStyle::None},
      {"RefreshWay=1\r\nGrid=-1\r\n", false, false, RefreshWay::HighlightBack, GridStyle::None},
      {"", false, false, RefreshWay::HighlightText, GridStyle::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setup);
    // RefreshWay 7 and Grid 4 or -1 are out of range and read as 0, which is HighlightText and
    // None.
    sys.loadColourFile(ProfileFile(write("s.clr", std::string("[Setup]\r\n") + c.setup)));
    EXPECT_EQ(sys.settings().simpleStyle, c.simple);
    EXPECT_EQ(sys.settings().oddEvenBackDiff, c.oddEven);
    EXPECT_EQ(sys.settings().refreshWay, c.way);
    EXPECT_EQ(sys.settings().grid, c.grid);
  }
}

TEST_F(PaletteFixture, MaximumRowsAndSpacingKeepTheirRanges) {
  const int before = sys.settings().maxRows;
  // The accepted row count is 25..99, and a refused value leaves the old one in place.
  for (int refused : {24, 100, 0, -5}) EXPECT_FALSE(sys.setMaxRows(refused)) << refused;
  EXPECT_EQ(sys.settings().maxRows, before);
  EXPECT_TRUE(sys.setMaxRows(25));
  EXPECT_TRUE(sys.setMaxRows(99));
  // The setters return false when the value does not change, even if it is in range. Row space
  // allows up to 20 and column space 0..80.
  EXPECT_FALSE(sys.setMaxRows(99));  // unchanged
  EXPECT_FALSE(sys.setRowSpace(21));
  EXPECT_TRUE(sys.setRowSpace(20));
  EXPECT_FALSE(sys.setColSpace(81));
  EXPECT_TRUE(sys.setColSpace(0));

  // Out-of-range entries in qzClient.cfg are ignored and keep the defaults, while ColSpace 80 at
  // the top of its range is taken.
  sys.loadMainSettings(ProfileFile(write("qzClient.cfg", "[Setup]\r\n最大行数=24\r\n行间隔=21\r\nColSpace=80\r\n")));
  const DisplaySettings defaults;
  EXPECT_EQ(sys.settings().maxRows, defaults.maxRows);
  EXPECT_EQ(sys.settings().rowSpace, defaults.rowSpace);
  EXPECT_EQ(sys.settings().colSpace, 80);
  sys.loadMainSettings(ProfileFile(write("qzClient.cfg", "[Setup]\r\n最大行数=60\r\n")));
  EXPECT_EQ(sys.settings().maxRows, 60);
}

TEST(FontTable, BuiltInFontsPageFontsAndTheFaceRule) {
  CSysControl sys;
  struct Case {
    uint32_t id;
    const char* face;
    int pixels;
    bool bold;
  } cases[] = {{1, "楷体_GB2312", 28, true}, {6, "宋体", 16, false}, {8, "楷体_GB321", 20, false},
               {18, "宋体", 15, false},     {22, "GB321", 12, false}, {26, "楷体_GB321", 14, false}};
  for (const Case& c : cases) {
    const FontSpec* f = sys.font(c.id);
    ASSERT_NE(f, nullptr) << c.id;
    EXPECT_EQ(f->face, c.face);
    // A font of 28 pixels is stored with height -28.
    EXPECT_EQ(f->height, -c.pixels) << "fonts are made with a negative character height";
    EXPECT_EQ(f->weight, c.bold ? kFontWeightBold : kFontWeightNormal);
  }
  for (uint32_t missing : {0u, 10u, 15u, 27u}) EXPECT_EQ(sys.font(missing), nullptr) << missing;

  // An empty face gives the same spec as face 宋体 at 15 pixels, normal weight, whatever size and
  // weight were passed.
  const FontSpec noFace = CSysControl::makeFont("", 30, true);
  EXPECT_EQ(noFace, CSysControl::makeFont("宋体", 15, false));

  // A fresh page font number starts at kFirstPageFontNumber and reads as a copy of built-in font
  // 18 until setFont stores one at kPageFontBase plus that number.
  const uint16_t k = sys.allocatePageFontNumber();
  EXPECT_EQ(k, kFirstPageFontNumber);
  EXPECT_EQ(sys.pageFont(k), *sys.font(18));
  sys.setFont(kPageFontBase + k, CSysControl::makeFont("黑体", 22, false));
  EXPECT_EQ(sys.pageFont(k).face, "黑体");
  EXPECT_EQ(sys.allocatePageFontNumber(), k + 1);
  // Only the one page font added by setFont counts beyond the built-ins. After dropPageFonts,
  // numbering restarts and pageFont reads as font 18 again.
  const size_t builtIn = sys.fontCount() - 1;
  sys.dropPageFonts();
  EXPECT_EQ(sys.fontCount(), builtIn);
  EXPECT_EQ(sys.pageFont(k).face, "宋体");
  EXPECT_EQ(sys.allocatePageFontNumber(), kFirstPageFontNumber);
}

// The shipped files: every colour a drawing rule names exists, indicator lines sit at successive
// positions, and the shipped styles name only known colours and existing files.
TEST(ShippedColours, InitColorCfgHoldsEveryNamedColourAndTheStylesLoad) {
  // QZ_SOURCE_DIR must be defined at build time so the test can find the data directory in the
  // source tree.
  const fs::path data = fs::path(QZ_SOURCE_DIR) / "data";
  CSysControl sys;
  ASSERT_TRUE(sys.loadInitColours(data / "InitColor.cfg"));
  sys.loadColourFile(ProfileFile(data / "default.clr"));
  std::set<uint32_t> named{1, 5, 16, 17, 18, 37, 39, 40, 42, 65, 66, 67, 82, 84, 86, 87, 134, 135, 136};
  for (uint32_t id = 49; id <= 64; ++id) named.insert(id);
  for (uint32_t id = 144; id <= 159; ++id) named.insert(id);
  for (uint32_t id : named) EXPECT_TRUE(sys.initColour(id)) << "colour " << id;
  // The loop runs n from 0 to 16, so ids 49..65 must be 17 consecutive positions, while 144..159
  // covers 16.
  for (uint32_t n = 0; n <= 16; ++n) EXPECT_EQ(sys.position(49 + n), sys.position(49) + n);
  for (uint32_t n = 0; n < 16; ++n) EXPECT_EQ(sys.position(144 + n), sys.position(144) + n);
  // The classic dark default: black background, red rises, green falls.
  EXPECT_EQ(sys.colour(1), rgb(0, 0, 0));
  EXPECT_EQ(sys.colour(87), rgb(0, 0, 0));
  EXPECT_GT(redOf(sys.colour(16)), 200);
  EXPECT_GT(greenOf(sys.colour(18)), 150);
  EXPECT_EQ(redOf(sys.colour(18)), 0);

  const ProfileFile menu(data / "Menu.Cfg");
  const auto styles = menu.entries("颜色风格");
  ASSERT_GE(styles.size(), 2u);
  bool sawLight = false;
  for (const auto& [text, file] : styles) {
    SCOPED_TRACE(text);
    const ProfileFile clr(data / file);
    ASSERT_TRUE(fs::exists(data / file));
    // Every entry a style lists must name a known id under that id's own name and differ from its
    // default value.
    for (const auto& [name, value] : clr.entries("颜色")) {
      const auto parsed = parseColourFileValue(value);
      ASSERT_TRUE(parsed) << name;
      const InitColour* def = sys.initColour(parsed->first);
      ASSERT_TRUE(def) << name;
      EXPECT_EQ(def->name, name);
      EXPECT_NE(def->colour, parsed->second) << name << " equals its default and should not be listed";
    }
    CSysControl styled;
    // Each style is loaded into a fresh CSysControl holding only the shared defaults, so one style
    // cannot leak into the next.
    styled.setInitColours(sys.initColours());
    styled.loadColourFile(clr);
    if (styled.colour(1) == rgb(255, 255, 255)) {
      sawLight = true;
      // The cursor must show against the white background.
      EXPECT_NE(styled.cursorColourShown(), rgb(255, 255, 255));
    }
  }
  EXPECT_TRUE(sawLight);
}

}  // namespace
}  // namespace qz
