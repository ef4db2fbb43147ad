// The layout record, the layout file with its eviction, and layouts applied to a chart.
#include <gtest/gtest.h>

#include <cstring>

#include "chartview/chart_layout_store.h"
#include "chartview/draw_kline.h"
#include "chartview/tech_obj_former.h"
#include "chartview_env.h"
#include "platform/diag_log.h"

namespace qz {
namespace {

using test::ChartEnv;

// Three panes with heights 0.5, 0.25 and 0.25. MA and MIKE2 share pane 0, VOL is in pane 1 and
// MACD in pane 2. Only MACD carries colours, one per value, and its second value has 0x0000FF.
ChartLayout sample() {
  ChartLayout l;
  l.heights = {0.5f, 0.25f, 0.25f};
  l.indicators = {{"MA", 0, false, true, {5, 10, 30, 60}, {}},
                  {"MIKE2", 0, true, false, {25}, {}},
                  {"VOL", 1, true, false, {5, 10}, {}},
                  {"MACD", 2, true, true, {12, 26, 9}, {-1, 0x0000FF, -1}}};
  return l;
}

TEST(ChartLayoutRecord, BytesAtTheirOffsetsAndBack) {
  const ChartLayout l = sample();
  const std::string bytes = l.bytes();
  // The record is 1261 bytes: a leading byte, heights up to byte 60, then entries 60 bytes apart
  // from byte 61 (entry 1 at 121, entry 3 at 241). The remaining 1200 bytes therefore hold twenty
  // entries.
  ASSERT_EQ(bytes.size(), 1261u);
  // The leading byte matches the sample's three heights.
  EXPECT_EQ(bytes[0], 3);
  float h;
  // Heights are 4-byte floats from byte 1, so the second height (0.25) sits at byte 5.
  std::memcpy(&h, bytes.data() + 1 + 4, 4);
  EXPECT_EQ(h, 0.25f);
  // Entry 1 (MIKE2) at 61 + 60: built-in, current in pane 0.
  const char* e1 = bytes.data() + 61 + 60;
  EXPECT_EQ(std::string(e1, 5), "MIKE2");
  // Byte 9 of an entry carries its pane plus 128: 128 for MIKE2 in pane 0, 130 for MACD in pane 2.
  EXPECT_EQ(static_cast<uint8_t>(e1[9]), 128);
  EXPECT_EQ(e1[10], 0);
  EXPECT_EQ(e1[35], 0);
  int32_t n;
  // Values start at byte 11 of an entry, four bytes each; MIKE2's single value reads back as the
  // integer 25.
  std::memcpy(&n, e1 + 11, 4);
  EXPECT_EQ(n, 25);
  // Entry 3 (MACD): formula with three values and three colours.
  const char* e3 = bytes.data() + 61 + 180;
  EXPECT_EQ(static_cast<uint8_t>(e3[9]), 128 + 2);
  EXPECT_EQ(e3[10], 4);
  EXPECT_EQ(e3[35], 4);
  float p;
  // MACD's second value, 26, sits at 11 + 4 and reads back as a float.
  std::memcpy(&p, e3 + 11 + 4, 4);
  EXPECT_EQ(p, 26.0f);

  // parse must rebuild a record equal to the original, so every field written is also read.
  const auto back = ChartLayout::parse(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, l);
}

TEST(ChartLayoutRecord, MalformedRecordsAreRefused) {
  std::string bytes = sample().bytes();
  // One byte short of 1261 is refused rather than padded.
  EXPECT_FALSE(ChartLayout::parse(bytes.substr(0, 1260)));
  // A leading byte of 9, and then of 0, makes the whole record unreadable.
  bytes[0] = 9;
  EXPECT_FALSE(ChartLayout::parse(bytes));
  bytes[0] = 0;
  EXPECT_FALSE(ChartLayout::parse(bytes));
  // A height that is no fraction is replaced, an entry for a pane that does not exist dropped.
  bytes = sample().bytes();
  const float nan = std::nanf("");
  // A NaN first height is replaced by an equal share: 1/3 for three panes.
  std::memcpy(bytes.data() + 1, &nan, 4);
  // Entry 1's pane byte becomes 7 without the 128, naming a pane that does not exist, so four
  // entries drop to three.
  bytes[61 + 60 + 9] = 7;
  const auto l = ChartLayout::parse(bytes);
  ASSERT_TRUE(l);
  EXPECT_FLOAT_EQ(l->heights[0], 1.0f / 3);
  EXPECT_EQ(l->indicators.size(), 3u);
}

TEST(ChartLayoutFile, SlotsSurviveReloadAndTheOldestIsEvicted) {
  test::TempDir dir;
  const auto file = dir.path() / ChartLayoutStore::kFileName;
  {
    ChartLayoutStore store(file);
    ASSERT_TRUE(store.load());
    // Fill every instrument slot with stamps 1000, 1001, ...; rb1000 starts with the smallest
    // stamp.
    for (size_t i = 0; i < ChartLayoutStore::kMaxInstrumentSlots; ++i) {
      const CodeKey key = CodeKey::make('0', "rb" + std::to_string(1000 + i));
      store.storeInstrument(key, 2, 12, sample(), 1000 + static_cast<int64_t>(i));
    }
    // The default for the chart kind is kept apart from the instrument slots: the slot count below
    // stays at the maximum.
    store.storeDefault(kChartKindTechnical, sample(), 5);
    // Storing the first one again renews its stamp: the second one is now the oldest.
    store.storeInstrument(CodeKey::make('0', "rb1000"), 2, 12, sample(), 99999);
    // With the store full, cu2501 at stamp 100000 pushes out the smallest stamp left, rb1001's
    // 1001.
    store.storeInstrument(CodeKey::make('0', "cu2501"), 2, 7, sample(), 100000);
    EXPECT_EQ(store.instrumentSlots(), ChartLayoutStore::kMaxInstrumentSlots);
  }
  // A second store on the same file reads back what the first one left there.
  ChartLayoutStore again(file);
  ASSERT_TRUE(again.load());
  EXPECT_EQ(again.instrumentSlots(), ChartLayoutStore::kMaxInstrumentSlots);
  EXPECT_TRUE(again.forInstrument(CodeKey::make('0', "rb1000"), 2, 12));
  EXPECT_FALSE(again.forInstrument(CodeKey::make('0', "rb1001"), 2, 12)) << "the oldest slot went";
  EXPECT_TRUE(again.forInstrument(CodeKey::make('0', "rb1002"), 2, 12));
  EXPECT_FALSE(again.forInstrument(CodeKey::make('0', "cu2501"), 2, 12)) << "periods have their own slots";
  ASSERT_TRUE(again.forInstrument(CodeKey::make('0', "cu2501"), 2, 7));
  EXPECT_EQ(*again.forInstrument(CodeKey::make('0', "cu2501"), 2, 7), sample());
  EXPECT_TRUE(again.defaultOf(kChartKindTechnical));
  EXPECT_FALSE(again.defaultOf(kChartKindMinute));

  // A damaged file is ignored, not half read.
  ASSERT_TRUE(writeFileAtomic(file, "QZLAYOUT" + std::string(100, 'x')));
  DiagLog log;
  // The scoped log takes the diagnostics the damaged load writes.
  ScopedDiagLog scoped(log);
  ChartLayoutStore damaged(file);
  EXPECT_FALSE(damaged.load());
  // Nothing of the damaged file survives: zero slots.
  EXPECT_EQ(damaged.instrumentSlots(), 0u);
}

TEST(ChartLayoutApplied, ChartRoundTripWithParametersAndVolumeSkipping) {
  // A store without a file is enough for storeLayout and applyStoredLayout.
  ChartLayoutStore store;
  CDrawKLine chart(ChartEnv::get().factory(), ChartEnv::get().colours());
  chart.setLayoutStore(&store);
  chart.setRect(Rect{0, 0, 800, 500});
  chart.applyLayout(sample());
  ASSERT_EQ(chart.paneCount(), 3);
  ASSERT_EQ(chart.pane(0).indicators().size(), 2u);
  EXPECT_EQ(chart.pane(0).current()->name(), "MIKE2");
  // MACD is built from a formula, so it is a CTechObjFormer with its own values and colours.
  const auto* macd = dynamic_cast<const CTechObjFormer*>(chart.pane(2).current());
  ASSERT_TRUE(macd);
  EXPECT_EQ(macd->paramValues()[0], 12.0f);
  EXPECT_EQ(macd->lineColour(1, ChartEnv::get().colours()), 0x0000FFu) << "a saved colour overrides the palette";
  // currentLayout rebuilds the record from the panes and must equal what was applied.
  EXPECT_EQ(chart.currentLayout(), sample());

  // This stores the layout under market '1', m2505, flags 2 and period 12. The one-pane command
  // then changes the chart, so that the restore has something to undo.
  chart.storeLayout(CodeKey::make('1', "m2505"), 2, 12);
  chart.onCommand(chart_cmd::kPanesFirst);  // one pane
  chart.applyStoredLayout(CodeKey::make('1', "m2505"), 2, 12);
  EXPECT_EQ(chart.paneCount(), 3);

  // Instruments whose market flags have bit value 16 leave the volume pane out.
  CDrawKLine priceOnly(ChartEnv::get().factory(), ChartEnv::get().colours());
  // With bit 16 set, the VOL entry gets no pane, so MACD moves up from pane 2 to pane 1 and two
  // panes remain.
  priceOnly.data().marketFlags = 0x10;
  priceOnly.applyLayout(sample());
  ASSERT_EQ(priceOnly.paneCount(), 2);
  EXPECT_EQ(priceOnly.pane(1).current()->name(), "MACD");
}

}  // namespace
}  // namespace qz
