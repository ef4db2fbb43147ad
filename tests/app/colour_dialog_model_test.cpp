/*
 * Checks ColourDialogModel against a CSysControl loaded from two files that SetUp writes:
 * InitColor.cfg gives the rows and their default colours, and my.clr overrides colour 18 and holds
 * a Setup section. Each test builds a model on that palette and changes rows or settings. Through
 * ok(), it applies the model to the colour file and saves it, then checks the palette, the
 * returned change flags and the entries written. Colour 39 is stored as its XOR with the
 * background, so the model has to show it, and take it back, as the user sees it.
 */
#include "app/colour_dialog_model.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/file_util.h"
#include "platform/gbk_text.h"
#include "platform/profile_file.h"

namespace qz {
namespace {

namespace fs = std::filesystem;

struct ColourDialogFixture : ::testing::Test {
  // The process id keeps test runs that happen at the same time apart. SetUp clears the folder
  // first, so leftovers from an earlier run cannot leak in.
  fs::path dir = fs::temp_directory_path() / ("qz_colour_dialog_" + std::to_string(::getpid()));
  fs::path clrPath = dir / "my.clr";
  CSysControl sys;

  void SetUp() override {
    fs::remove_all(dir);
    fs::create_directories(dir);
    // A white background, so that the XOR form of 39 differs from the colour shown.
    writeFileAtomic(dir / "InitColor.cfg",
                    utf8ToGbk("[颜色]\r\n背景=1 255 255 255\r\n上涨数值=10 255 0 0\r\n"
                              "十字光标线=27 0 0 0\r\n下跌数值=12 0 128 0\r\n"));
    // The colour file changes 18 and sets one setting.
    writeFileAtomic(clrPath, utf8ToGbk("[颜色]\r\n下跌数值=12 ff00\r\n[Setup]\r\nGrid=1\r\n"));
    // The defaults have to be loaded first. reload() lays my.clr over them, and the write test
    // relies on them to decide which colours count as changed.
    ASSERT_TRUE(sys.loadInitColours(dir / "InitColor.cfg"));
    reload();
  }
  void TearDown() override { fs::remove_all(dir); }

  void reload() { sys.loadColourFile(ProfileFile(clrPath)); }
  size_t rowOf(const ColourDialogModel& m, uint32_t id) {
    for (size_t i = 0; i < m.rows().size(); ++i)
      if (m.rows()[i].id == id) return i;
    // A missing id fails the test but still returns row 0, so the later checks in that test act on
    // the first row.
    ADD_FAILURE() << "no row for " << id;
    return 0;
  }
  // Runs the dialog with `change` and OK, and saves the file as the command does.
  ColourDialogModel::Result ok(const std::function<void(ColourDialogModel&)>& change) {
    // The model is built before the change and the ProfileFile is opened after it, so apply()
    // merges into what is on disk at that point. save() is asserted here, so every caller checks
    // the write.
    ColourDialogModel model(sys, clrPath.string());
    change(model);
    ProfileFile file(clrPath);
    const auto result = model.apply(sys, file);
    EXPECT_TRUE(file.save());
    return result;
  }
};

TEST_F(ColourDialogFixture, RowsFollowInitColorCfgAndShowColour39AsSeen) {
  ColourDialogModel model(sys, clrPath.string());
  EXPECT_EQ(model.title(), "颜色设置, 当前颜色文件:" + clrPath.string());
  ASSERT_EQ(model.rows().size(), 4u);
  EXPECT_EQ(model.rows()[0].name, "背景");
  EXPECT_EQ(model.rows()[rowOf(model, 18)].shown, rgb(0, 255, 0));
  // Stored 0 against a white background: the user sees white.
  EXPECT_EQ(model.rows()[rowOf(model, 39)].shown, rgb(255, 255, 255));
  EXPECT_EQ(model.settings.grid, GridStyle::Rows);
  // setRowColour reports whether the row changed. Colour 18 is already rgb(0,255,0) from "12 ff00"
  // in my.clr, so setting that same value returns false.
  EXPECT_FALSE(model.setRowColour(rowOf(model, 18), rgb(0, 255, 0)));
  EXPECT_TRUE(model.setRowColour(rowOf(model, 18), rgb(0, 200, 0)));
}

TEST_F(ColourDialogFixture, OnlyColour39ChangedWritesItsXorFormAndReadsBackAsChosen) {
  const Colour chosen = rgb(0x20, 0x40, 0xC0);
  const auto result = ok([&](ColourDialogModel& m) { m.setRowColour(rowOf(m, 39), chosen); });
  EXPECT_TRUE(result.coloursChanged);
  EXPECT_FALSE(result.settingsChanged);
  // Worked: rgb(0x20,0x40,0xC0) XOR white gives rgb(0xDF,0xBF,0x3F), and the mask keeps only the
  // 24 colour bits.
  const Colour xorForm = (chosen ^ rgb(255, 255, 255)) & 0xFFFFFF;
  EXPECT_EQ(sys.colour(39), xorForm);
  const ProfileFile written(clrPath);
  EXPECT_EQ(written.getString("颜色", "十字光标线"), formatColourFileValue(39, xorForm));

  // A fresh control with the same defaults reads the written file back. This checks that the
  // stored XOR form turns back into the chosen colour.
  CSysControl again;
  again.setInitColours(sys.initColours());
  again.loadColourFile(written);
  EXPECT_EQ(again.cursorColourShown(), chosen);
  ColourDialogModel reopened(again, clrPath.string());
  EXPECT_EQ(reopened.rows()[rowOf(reopened, 39)].shown, chosen);
}

TEST_F(ColourDialogFixture, WrittenFileHoldsOnlyColoursThatDifferFromTheDefaults) {
  ok([&](ColourDialogModel& m) {
    m.setRowColour(rowOf(m, 16), rgb(200, 0, 0));  // now differs from its default
    m.setRowColour(rowOf(m, 18), rgb(0, 128, 0));  // back to its default
  });
  const ProfileFile written(clrPath);
  const auto entries = written.entries("颜色");
  // Only id 16 is left: 18 equals its default again, and 39 was not touched.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].first, "上涨数值");
  // Id 16 set to rgb(200,0,0) comes out as "10 c8", i.e. both the id and the colour are written in
  // hex (0x10 = 16, 0xc8 = 200).
  EXPECT_EQ(entries[0].second, "10 c8");
  // The palette keeps the colour that was set back, even though the file drops its entry.
  EXPECT_EQ(sys.colour(18), rgb(0, 128, 0));
  EXPECT_EQ(written.getInt("Setup", "Grid"), 1);  // the settings section is left as it was
}

TEST_F(ColourDialogFixture, ChangedBackgroundKeepsColour39AsSeenAndSettingsAreWrittenWhenChanged) {
  const auto result = ok([&](ColourDialogModel& m) {
    m.setRowColour(rowOf(m, 1), rgb(0, 0, 0));
    m.settings.refreshWay = RefreshWay::HighlightBack;
    m.settings.grid = GridStyle::Rows;  // unchanged: not written again
  });
  EXPECT_TRUE(result.settingsChanged);
  // The cursor still looks white. With the background now black, the stored XOR form is white ^
  // black, which is white.
  EXPECT_EQ(sys.cursorColourShown(), rgb(255, 255, 255));
  EXPECT_EQ(sys.colour(39), rgb(255, 255, 255));  // its XOR form against the new black background
  EXPECT_EQ(sys.settings().refreshWay, RefreshWay::HighlightBack);
  const ProfileFile written(clrPath);
  EXPECT_EQ(written.getInt("Setup", "RefreshWay", -1), 1);
  EXPECT_FALSE(written.hasKey("Setup", "简洁风格"));
}

TEST_F(ColourDialogFixture, OkWithoutChangesLeavesTheColourSection) {
  const auto before = readWholeFile(clrPath);
  const auto result = ok([](ColourDialogModel&) {});
  EXPECT_FALSE(result.coloursChanged);
  EXPECT_FALSE(result.settingsChanged);
  // The comparison is byte for byte, so any rewrite of the file, even with the same values, would
  // fail it.
  EXPECT_EQ(readWholeFile(clrPath), before);
}

}  // namespace
}  // namespace qz
