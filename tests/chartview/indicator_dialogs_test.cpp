// The indicator selection and the parameter/colour dialogs as models: what is offered, what is
// refused with which text, and the 50 parameter bytes OK writes into the layout entry.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <unistd.h>

#include "chartview/chart_dialogs.h"
#include "chartview/tech_analysis_obj.h"
#include "former/former_config.h"
#include "former/former_store.h"
#include "platform/file_util.h"
#include "platform/gbk_text.h"
#include "platform/scripted_host.h"

namespace qz {
namespace {

namespace fs = std::filesystem;

// A store with one formula of each kind the dialog treats differently.
class IndicatorSelect : public ::testing::Test {
 protected:
  // Tests the indicator selection and parameter/colour dialogs as models, with no window. A
  // formula store is built once in a temporary directory named by process id, holding seven
  // formulas whose type numbers differ; every IndicatorSelect test shares it, and
  // TearDownTestSuite removes it. The selection model is checked for what each mode and pane
  // context lists, how it groups and what it refuses. selectIndicator is then driven through
  // PickingDialogs and a ScriptedHost that records message boxes. IndicatorParamModel is checked
  // for stored values, clamping, defaults, colour choices and the 50 bytes its data writes and
  // reads back.
  static void SetUpTestSuite() {
    s_dir = fs::temp_directory_path() / ("qz_indicator_select_" + std::to_string(::getpid()));
    fs::remove_all(s_dir);
    ASSERT_TRUE(FormerStore(s_dir).createEmpty());
    s_store = std::make_unique<FormerStore>(s_dir);
    std::string text;
    const struct {
      const char* head;
    } blocks[] = {
        {"MA 10 移动平均线 0"},   {"MACD 1 平滑异同平均 0"}, {"HIDE 1 隐藏指标 2"}, {"MACDXT 20 MACD专家系统 0"},
        {"TICK 26 分笔图 0"},     {"SPREAD 5 价差 0"},      {"MINE 77 自编 0"},
    };
    // Each block is a head (name, type number, description, and a last field that is 2 only for
    // HIDE) around a one-line CRLF body. The text is converted to GBK, and all 7 must import.
    for (const auto& b : blocks) text += std::string("#Former{ ") + b.head + "\r\n#Sr{\r\nX:CLOSE;\r\n#Sr}\r\n#Former}\r\n";
    const auto result = s_store->importText(utf8ToGbk(text));
    ASSERT_EQ(result.ok, 7) << (result.messages.empty() ? "" : result.messages.back());
  }
  static void TearDownTestSuite() {
    s_store.reset();
    fs::remove_all(s_dir);
  }
  // Keeps the offered order, so the expectations also check the order.
  static std::vector<std::string> names(const IndicatorSelectModel& m) {
    std::vector<std::string> out;
    for (const auto& i : m.items()) out.push_back(i.name);
    return out;
  }
  static inline fs::path s_dir;
  static inline std::unique_ptr<FormerStore> s_store;
};

TEST_F(IndicatorSelect, WhatEachModeOffers) {
  // By the cases in this file, the flags read as legs present, tick chart and bars in the pane.
  const IndicatorSelectContext technical{false, false, true};
  const IndicatorSelectContext multi{true, false, true};
  // Any mode lists the store order without HIDE and the type-5 SPREAD, then adds MIKE2, which is
  // not in the store. On the tick chart MIKE2 goes, and SecondAxis with legs adds SPREAD but drops
  // MIKE2.
  EXPECT_EQ(names(IndicatorSelectModel(*s_store, IndicatorSelectMode::Any, technical)),
            (std::vector<std::string>{"MA", "MACD", "MACDXT", "TICK", "MINE", "MIKE2"}))
      << "hidden formulas never, arbitrage formulas only where there are legs; MIKE2 computed in code";
  EXPECT_EQ(names(IndicatorSelectModel(*s_store, IndicatorSelectMode::Any, {false, true, true})),
            (std::vector<std::string>{"MA", "MACD", "MACDXT", "TICK", "MINE"}))
      << "no price levels on the tick chart";
  EXPECT_EQ(names(IndicatorSelectModel(*s_store, IndicatorSelectMode::Expert, technical)),
            std::vector<std::string>{"MACDXT"});
  EXPECT_EQ(names(IndicatorSelectModel(*s_store, IndicatorSelectMode::SecondAxis, multi)),
            (std::vector<std::string>{"MA", "MACD", "MACDXT", "TICK", "SPREAD", "MINE"}));

  const IndicatorSelectModel model(*s_store, IndicatorSelectMode::Any, technical);
  EXPECT_EQ(model.title(), "选择公式指标 ");
  EXPECT_EQ(IndicatorSelectModel::columnTitles(), (std::vector<std::string>{"名称", "类型", "描述"}));
  std::vector<std::string> groups;
  for (const auto& g : model.groups()) groups.push_back(g.name + ":" + std::to_string(g.items.size()));
  // MA (type 10) and MIKE2 share one group; type 77, which has no built-in name, is shown as 类型77.
  EXPECT_EQ(groups, (std::vector<std::string>{"主图指标:2", "趋势指标:1", "专家指示:1", "Tick专用:1", "类型77:1"}));
  // find ignores letter case; HIDE is not found because it is never listed.
  const auto mike = model.find("mike2");
  ASSERT_TRUE(mike);
  EXPECT_EQ(model.items()[*mike].typeName, "主图指标");
  const auto chosen = model.choose(*mike);
  ASSERT_TRUE(chosen.choice);
  EXPECT_EQ(chosen.choice->formulaIndex, static_cast<size_t>(kIndicatorMike)) << "the number the chart creates MIKE from";
  const auto ma = model.find("ma");
  ASSERT_TRUE(ma);
  EXPECT_EQ(model.items()[*ma].description, "移动平均线");
  EXPECT_EQ(model.items()[*ma].typeName, "主图指标");
  EXPECT_EQ(model.items()[*ma].formulaIndex, static_cast<size_t>(s_store->find("MA")));
  EXPECT_FALSE(model.find("HIDE"));
}

// The tree takes its categories from former.cfg: a category with sub-types stands for them, the
// file's names are shown, a type the file does not name gets its own group; without the file the
// built-in names are used.
TEST_F(IndicatorSelect, CategoriesComeFromTheFormulaConfiguration) {
  // In the file, 技术指标 is split into three sub-types, which replace it as groups in the file's
  // order. 专家系统 names type 20, 用户指标 (30) has no formula and so no group, and 77 still gets its
  // own.
  const fs::path dir = s_dir / "cfg";
  fs::create_directories(dir);
  const std::string cfg =
      "[总类]\r\n技术指标=T,0\r\n专家系统=F,20\r\n用户指标=F,30\r\n"
      "[技术指标]\r\n趋向指标=1\r\n主图指标=10\r\nTick专用指标=26\r\n";
  ASSERT_TRUE(writeFileAtomic(dir / "former.cfg", utf8ToGbk(cfg)));
  const struct {
    fs::path file;
    std::vector<std::string> groups;
    std::string macdType;
  } cases[] = {
      {dir / "former.cfg", {"趋向指标:1", "主图指标:2", "Tick专用指标:1", "专家系统:1", "类型77:1"}, "趋向指标"},
      {dir / "missing.cfg", {"主图指标:2", "趋势指标:1", "专家指示:1", "Tick专用:1", "类型77:1"}, "趋势指标"},
  };
  for (const auto& c : cases) {
    FormerConfig config;
    config.load(c.file);
    // With every flag false, the listing matches the technical pane, so only the category names
    // differ between the two files.
    const IndicatorSelectModel model(*s_store, IndicatorSelectMode::Any, IndicatorSelectContext{},
                                     formulaCategoriesOf(config));
    std::vector<std::string> groups;
    for (const auto& g : model.groups()) groups.push_back(g.name + ":" + std::to_string(g.items.size()));
    EXPECT_EQ(groups, c.groups) << c.file;
    const auto macd = model.find("MACD");
    ASSERT_TRUE(macd);
    EXPECT_EQ(model.items()[*macd].typeName, c.macdType) << c.file;
  }
}

// An empty refusal means chosen. Experts need bars, tick-only formulas need the tick chart, and an
// ordinary indicator goes anywhere.
TEST_F(IndicatorSelect, RefusalsAndChoices) {
  const struct {
    const char* what;
    IndicatorSelectContext context;
    const char* formula;
    const char* refusal;  // empty: chosen
  } cases[] = {
      {"an indicator into a pane without bars", {false, false, false}, "MACD", ""},
      {"an expert into a pane with bars", {false, false, true}, "MACDXT", ""},
      {"an expert into a pane without bars", {false, false, false}, "MACDXT", "错误:当前图区无K线!"},
      {"tick-only outside the tick chart", {false, false, true}, "TICK",
       "抱歉,您不能在非Tick图下选择Tick专用指标!"},
      {"tick-only in the tick chart", {false, true, true}, "TICK", ""},
  };
  for (const auto& c : cases) {
    const IndicatorSelectModel model(*s_store, IndicatorSelectMode::Any, c.context);
    const auto item = model.find(c.formula);
    ASSERT_TRUE(item) << c.what;
    const auto outcome = model.choose(*item);
    EXPECT_EQ(outcome.refusal, c.refusal) << c.what;
    EXPECT_EQ(outcome.choice.has_value(), std::string(c.refusal).empty()) << c.what;
    if (outcome.choice) {
      EXPECT_EQ(outcome.choice->formulaIndex, static_cast<size_t>(s_store->find(c.formula))) << c.what;
      EXPECT_FALSE(outcome.choice->secondAxis);
    }
  }
}

// Answers the selection dialog with a name, as a user picking it would.
class PickingDialogs : public ChartDialogs {
 public:
  // Answers consumed one per dialog shown; nullopt acts as a cancel.
  std::deque<std::optional<std::string>> picks;
  int shown = 0;
  // A picked name the model does not list also comes back as no choice.
  std::optional<size_t> runIndicatorSelect(const IndicatorSelectModel& model, HostServices&) override {
    ++shown;
    const auto pick = picks.front();
    picks.pop_front();
    return pick ? model.find(*pick) : std::nullopt;
  }
  // Stubs; these tests reach only the selection dialog.
  bool runIndicatorParams(IndicatorParamModel&, HostServices&) override { return false; }
  void runChartData(const ChartDataModel&, HostServices&) override {}
};

TEST_F(IndicatorSelect, TheSelectionFlowShowsRefusalsAndHandsBackTheFormula) {
  PickingDialogs dialogs;
  ScriptedHost host;
  const IndicatorSelectContext technical{false, false, false};

  // Without legs, SecondAxis is refused with a message box before any dialog opens.
  EXPECT_FALSE(selectIndicator(dialogs, host, *s_store, IndicatorSelectMode::SecondAxis, technical));
  EXPECT_EQ(dialogs.shown, 0) << "refused before the dialog opens";
  EXPECT_EQ(host.boxTexts(), std::vector<std::string>{"错误:仅套利分析有第二坐标!"});

  // The picks serve the next three calls in turn. MACDXT is refused with a box, the cancel adds no
  // box (still 2), and MACD is handed back.
  dialogs.picks = {std::string("MACDXT"), std::nullopt, std::string("MACD")};
  EXPECT_FALSE(selectIndicator(dialogs, host, *s_store, IndicatorSelectMode::Any, technical));
  EXPECT_EQ(host.boxTexts().back(), "错误:当前图区无K线!");
  EXPECT_FALSE(selectIndicator(dialogs, host, *s_store, IndicatorSelectMode::Any, technical)) << "cancelled";
  EXPECT_EQ(host.boxes.size(), 2u);
  const auto chosen = selectIndicator(dialogs, host, *s_store, IndicatorSelectMode::Any, technical);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->name, "MACD");

  dialogs.picks = {std::string("SPREAD")};
  const auto second = selectIndicator(dialogs, host, *s_store, IndicatorSelectMode::SecondAxis,
                                      {true, false, true});
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->secondAxis);
  EXPECT_EQ(second->name, "SPREAD");
}

// ---- parameters and colours

FormerCodeHeader headerWith(std::initializer_list<std::tuple<const char*, float, float, float>> params) {
  // Every slot starts free, then the given parameters fill the first slots, each with its value
  // set to its default.
  FormerCodeHeader h{};
  for (FormerParam& p : h.params) p = FormerParam::freeSlot();
  int i = 0;
  for (const auto& [name, lo, hi, def] : params) {
    FormerParam& p = h.params[i++];
    std::memcpy(p.name, name, std::strlen(name));
    p.minimum = lo;
    p.maximum = hi;
    p.defaultValue = def;
    p.value = def;
  }
  return h;
}

std::vector<IndicatorParamModel::Line> macdLines() {
  return {{"DIFF", rgb(255, 255, 255)}, {"DEA", rgb(255, 255, 0)}, {"MACD", rgb(255, 0, 255)}};
}

// A head of 1 + count marks stored formula values. A stored value inside its range is used, one
// outside falls back to the default, and kNoColour keeps a line's default colour. Loading leaves
// changed() false.
TEST(IndicatorParams, FormulaParametersStartFromStoredValuesInsideTheirRange) {
  const FormerCodeHeader h = headerWith({{"SHORT", 5, 40, 12}, {"LONG", 10, 100, 26}, {"M", 2, 60, 9}});
  const auto fresh = IndicatorParamModel::forFormula("MACD", h, std::nullopt, macdLines());
  ASSERT_EQ(fresh.params().size(), 3u);
  EXPECT_EQ(fresh.params()[1].name, "LONG");
  EXPECT_EQ(fresh.params()[1].value, 26);
  EXPECT_EQ(fresh.title(), "MACD 参数设置,颜色设置");

  IndicatorParamData stored;
  stored.paramHead = 1 + 3;
  stored.setFloatValue(0, 6);
  stored.setFloatValue(1, 500);  // outside 10..100: the default instead
  stored.setFloatValue(2, 3);
  stored.colourHead = 1 + 2;
  stored.setColour(0, kNoColour);
  stored.setColour(1, rgb(1, 2, 3));
  const auto m = IndicatorParamModel::forFormula("MACD", h, stored, macdLines());
  EXPECT_EQ(m.params()[0].value, 6);
  EXPECT_EQ(m.params()[1].value, 26);
  EXPECT_EQ(m.params()[2].value, 3);
  EXPECT_EQ(m.lines()[0].shown(), rgb(255, 255, 255));
  EXPECT_EQ(m.lines()[1].shown(), rgb(1, 2, 3));
  EXPECT_FALSE(m.changed());
}

// For N, 1 becomes 2, 101 becomes 100 and 7.6 becomes 8; P keeps 0.75 but 9 becomes 5.
// restoreDefaults resets both, and parameterText joins them with commas.
TEST(IndicatorParams, ValuesAreKeptInsideTheRange) {
  const FormerCodeHeader h = headerWith({{"N", 2, 100, 20}, {"P", 0.5f, 5, 2.5f}});
  auto m = IndicatorParamModel::forFormula("BOLL", h, std::nullopt, {});
  const struct {
    size_t param;
    double in;
    double kept;
  } cases[] = {{0, 50, 50}, {0, 1, 2}, {0, 101, 100}, {0, 7.6, 8}, {1, 0.75, 0.75}, {1, 9, 5}, {1, 0.1, 0.5}};
  for (const auto& c : cases) {
    EXPECT_EQ(m.setValue(c.param, c.in), c.kept) << c.param << " " << c.in;
    EXPECT_EQ(m.params()[c.param].value, c.kept);
  }
  EXPECT_TRUE(m.changed());
  m.restoreDefaults();
  EXPECT_EQ(m.params()[0].value, 20);
  EXPECT_EQ(m.params()[1].value, 2.5);
  EXPECT_EQ(m.parameterText(), "20,2.5");
}

TEST(IndicatorParams, OkWritesValuesAndChosenColoursIntoTheFiftyBytes) {
  const FormerCodeHeader h = headerWith({{"SHORT", 5, 40, 12}, {"LONG", 10, 100, 26}, {"M", 2, 60, 9}});
  auto m = IndicatorParamModel::forFormula("MACD", h, std::nullopt, macdLines());
  ScriptedHost host;
  host.colourAnswers = {rgb(10, 20, 30), std::nullopt};
  m.setValue(0, 8);
  EXPECT_TRUE(m.chooseColour(1, host));
  EXPECT_FALSE(m.chooseColour(2, host)) << "cancelled";
  EXPECT_EQ(m.lines()[1].shown(), rgb(10, 20, 30));

  unsigned char bytes[50];
  // 0xEE marks the buffer, so a byte toBytes does not write would not read as zero.
  std::memset(bytes, 0xEE, sizeof bytes);
  m.paramData().toBytes(bytes);
  auto f32 = [&](size_t at) {
    float v;
    std::memcpy(&v, bytes + at, 4);
    return v;
  };
  auto u32 = [&](size_t at) {
    uint32_t v;
    std::memcpy(&v, bytes + at, 4);
    return v;
  };
  EXPECT_EQ(bytes[0], 1 + 3) << "1 + the parameter count: a formula";
  EXPECT_EQ(f32(1), 8.0f);
  EXPECT_EQ(f32(5), 26.0f);
  EXPECT_EQ(f32(9), 9.0f);
  EXPECT_EQ(bytes[25], 1 + 2) << "colours up to the last one chosen";
  EXPECT_EQ(u32(26), kNoColour);
  EXPECT_EQ(u32(30), rgb(10, 20, 30));
  EXPECT_EQ(u32(34), 0u);
  // Read back, the stored bytes give the same dialog.
  const auto again = IndicatorParamModel::forFormula("MACD", h, IndicatorParamData::fromBytes(bytes), macdLines());
  EXPECT_EQ(again.paramData(), m.paramData());
  EXPECT_EQ(again.params()[0].value, 8);
  EXPECT_EQ(again.lines()[1].shown(), rgb(10, 20, 30));
}

TEST(IndicatorParams, BuiltInIndicatorsKeepIntegersBehindZeroHeads) {
  // Built-in indicators keep integers and write 0 into both heads, at entry bytes 10 and 35. The
  // volume text is each value followed by PMA;, and 0 is accepted for the second line.
  auto vol = IndicatorParamModel::forVolume(5, 10, {{"MA1", rgb(1, 1, 1)}, {"MA2", rgb(2, 2, 2)}});
  EXPECT_EQ(vol.parameterText(), "5PMA;10PMA;");
  EXPECT_EQ(vol.setValue(1, 0), 0) << "0 turns the second line off";
  EXPECT_EQ(vol.parameterText(), "5PMA;0PMA;");
  vol.setValue(0, 7);
  vol.setColour(0, rgb(9, 9, 9));
  unsigned char bytes[50];
  vol.paramData().toBytes(bytes);
  int32_t first;
  std::memcpy(&first, bytes + 1, 4);
  EXPECT_EQ(bytes[0], 0) << "entry byte 10";
  EXPECT_EQ(bytes[25], 0) << "entry byte 35";
  EXPECT_EQ(first, 7);

  // MIKE's N is raised from 0 to 1. Its data is not a formula, and places past the first hold -1.
  auto mike = IndicatorParamModel::forMike(0);
  EXPECT_EQ(mike.params()[0].value, 1) << "N is never 0";
  EXPECT_EQ(mike.setValue(0, 30), 30);
  EXPECT_EQ(mike.integerValues(), std::vector<int>{30});
  EXPECT_FALSE(mike.helpText().empty());
  EXPECT_FALSE(mike.paramData().formula());
  EXPECT_EQ(mike.paramData().intValue(0), 30);
  EXPECT_EQ(mike.paramData().intValue(1), -1) << "unused places";
}

}  // namespace
}  // namespace qz
