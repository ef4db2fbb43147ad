// The formula library component (first start, loading, commands) and the palette adapter.
#include "app/formula_library.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "app/formula_dialogs.h"
#include "app/formula_palette.h"
#include "app/main_frame.h"
#include "app/sys_control.h"
#include "former/former_editor_model.h"
#include "former/formula_parser.h"
#include "market/code_tables.h"
#include "market/market_packets.h"
#include "platform/clock.h"
#include "platform/file_util.h"
#include "platform/gbk_text.h"
#include "platform/profile_file.h"
#include "platform/scripted_host.h"

namespace qz {
namespace {

namespace fs = std::filesystem;

// Records which dialog was shown and cancels each one. The editor entry notes whether the formula
// was new. The manager entry holds its title, its row count and 1 or 0 for whether the function
// catalogue has entries.
struct RecordingDialogs : FormulaDialogs {
  std::vector<std::string> shown;
  bool runEditor(FormerEditorModel& editor, const FormerConfig&, const FormulaFunctionCatalogue&) override {
    shown.push_back(std::string(kFormerEditorTitle) + (editor.isNew() ? " new" : " edit"));
    return false;
  }
  std::optional<FormerListRow> runManager(FormerManagerModel& manager, const FormerConfig&,
                                          const FormulaFunctionCatalogue& functions) override {
    shown.push_back(manager.title() + std::to_string(manager.allRows().size()) + " " +
                    std::to_string(functions.functions().size() > 0));
    return std::nullopt;
  }
};

struct FormulaLibraryFixture : ::testing::Test {
  // One folder per process, holding a former subfolder with copies of the shipped system formulas
  // and configuration.
  fs::path home = fs::temp_directory_path() / ("qz_formula_library_" + std::to_string(::getpid()));
  ManualClock clock{1765584000};
  MessageLoop loop{clock};
  ScriptedHost host;
  RecordingDialogs dialogs;

  void SetUp() override {
    fs::remove_all(home);
    fs::create_directories(home / "former");
    for (const char* name : {"sysformer.txt", "former.cfg", "FormFun.cfg"})
      fs::copy_file(fs::path(QZ_SOURCE_DIR) / "data" / "former" / name, home / "former" / name);
  }
  void TearDown() override { fs::remove_all(home); }
};

TEST_F(FormulaLibraryFixture, FirstStartBuildsTheStoreFromTheSystemFormulas) {
  size_t systemCount = 0;
  {
    CMainFrame frame(loop, host, home);
    FormulaLibrary library(frame, &dialogs);
    frame.addComponent(&library);
    ASSERT_TRUE(frame.create());
    ASSERT_TRUE(library.loaded());
    systemCount = library.store().count();
    EXPECT_GE(systemCount, 38u);
    EXPECT_EQ(library.store().systemCount(), static_cast<int>(systemCount));
    // On first start, the count of system formulas is stored in qzterm.ini, and the store's
    // systemCount agrees with it.
    EXPECT_EQ(ProfileFile(home / "qzterm.ini").getInt("System", "SysTechObjCnt"), static_cast<int>(systemCount));
    EXPECT_TRUE(host.boxes.empty()) << host.boxTexts().front();
    // The chart's first indicators are there and compiled.
    for (const char* name : {"MA", "VOL", "MACD", "FenShiTu", "VOLFS", "TICK", "C.MA", "RATIO", "SPREAD"}) {
      const int at = library.store().findUtf8(name);
      ASSERT_GE(at, 0) << name;
      EXPECT_TRUE(library.store().code(static_cast<size_t>(at)).has_value()) << name;
    }
    // The charts list the main-pane formulas by type, system formulas in shipped order.
    std::vector<std::string> mainPane;
    // indicesOfType(10) yields the formulas of type 10 in store order, so the system formulas come
    // in their shipped order.
    for (size_t i : library.store().indicesOfType(10)) mainPane.push_back(library.store().nameUtf8(i));
    EXPECT_EQ(mainPane, (std::vector<std::string>{"MA", "SPJ", "KLINE", "FenShiTu"}));
    EXPECT_FALSE(library.config().categories().empty());
    EXPECT_FALSE(library.functions().functions().empty());
    // A user formula saved now...
    FormerEditorModel editor = FormerEditorModel::newFormula(library.store());
    editor.fields().name = "MINE";
    editor.fields().source = "A:C;";
    // ok() on the editor saves into the library's store, which the next start reads.
    ASSERT_TRUE(editor.ok().ok);
    frame.close();
  }
  // ...survives the next start, which builds nothing.
  CMainFrame frame(loop, host, home);
  FormulaLibrary library(frame, &dialogs);
  frame.addComponent(&library);
  ASSERT_TRUE(frame.create());
  EXPECT_EQ(library.store().count(), systemCount + 1);
  EXPECT_EQ(library.store().systemCount(), static_cast<int>(systemCount));
  // The new formula is added last and is not a system formula.
  EXPECT_FALSE(library.store().isSystem(library.store().count() - 1));
  frame.close();
}

TEST_F(FormulaLibraryFixture, MissingConfigurationIsReportedAndABadCountIsCorrected) {
  fs::remove(home / "former" / "former.cfg");
  // A count of 900 cannot match the store. After start, qzterm.ini holds the real systemCount
  // instead.
  writeFileAtomic(home / "qzterm.ini", "[System]\r\nSysTechObjCnt=900\r\n");
  CMainFrame frame(loop, host, home);
  FormulaLibrary library(frame, &dialogs);
  frame.addComponent(&library);
  ASSERT_TRUE(frame.create());
  // The missing former.cfg gives exactly one box, and the start still succeeds with no categories.
  EXPECT_EQ(host.boxTexts(), (std::vector<std::string>{"找不到former.cfg文件！"}));
  EXPECT_TRUE(library.config().categories().empty());
  EXPECT_EQ(ProfileFile(home / "qzterm.ini").getInt("System", "SysTechObjCnt"), library.store().systemCount());
  frame.close();
}

TEST_F(FormulaLibraryFixture, MenuCommandsOpenTheManagerAndTheEditor) {
  CMainFrame frame(loop, host, home);
  FormulaLibrary library(frame, &dialogs);
  frame.addComponent(&library);
  ASSERT_TRUE(frame.create());
  for (uint32_t cmd : {kCmdFormulaManager, kCmdFormulaNew, kCmdFormulaImport, kCmdFormulaPassword})
    EXPECT_NE(frame.menuBar().findCommand(cmd), nullptr) << cmd;
  EXPECT_TRUE(frame.onCommand(kCmdFormulaManager));
  EXPECT_TRUE(frame.onCommand(kCmdFormulaNew));
  const std::string count = std::to_string(library.store().count());
  // The manager title ends in a space before the count is appended. The count is every row in the
  // store, and the trailing 1 shows that the manager received a non-empty function catalogue.
  EXPECT_EQ(dialogs.shown, (std::vector<std::string>{"指标公式管理器 " + count + " 1", "指标公式编辑器 new"}));
  EXPECT_TRUE(frame.commandState(kCmdFormulaManager).enabled);
  frame.close();
}

// "复合字段关联设置": the picker is the manager in its compound mode, then the formula's output
// lines; a saved association is in FmFld.dat of the home at once.
struct CompoundDialogs : FormulaDialogs {
  // chooseCompoundLine stores what it was offered, with the formula name put in front.
  std::vector<std::string> lines;
  std::string managerTitle;
  bool runEditor(FormerEditorModel&, const FormerConfig&, const FormulaFunctionCatalogue&) override { return false; }
  std::optional<FormerListRow> runManager(FormerManagerModel& manager, const FormerConfig&,
                                          const FormulaFunctionCatalogue&) override {
    managerTitle = manager.title();
    // Plays a user who picks MACD in the manager and backs out if it is not listed.
    for (const FormerListRow& r : manager.allRows())
      if (r.name == "MACD") return r;
    return std::nullopt;
  }
  std::optional<CompoundLine> chooseCompoundLine(const std::string& formula, const std::vector<std::string>& offered) override {
    lines = offered;
    lines.insert(lines.begin(), formula);
    // Always chooses the DEA line with decimals "2".
    return CompoundLine{"DEA", "2"};
  }
  bool runCompoundLinks(CompoundLinkModel& model) override {
    // Picks contract A by code in slot 0 and adds the chosen field. It then returns whatever the
    // model's OK returns, which asks before saving.
    if (!model.pickInstrumentByCode(0, code) || !model.addField()) return false;
    return model.ok();
  }
  std::string code;
};

TEST_F(FormulaLibraryFixture, CompoundLinksPickAFieldAndSaveTheAssociation) {
  CodeTables tables;
  tables.ProcQhInitData(test::qhPacket(test::smallFutures()));
  CMainFrame frame(loop, host, home);
  CompoundDialogs compound;
  compound.code = std::string(tables.futures().entry(0)->key.codeText());
  FormulaLibrary library(frame, &compound);
  frame.addComponent(&library);
  ASSERT_TRUE(frame.create());
  // The command stays disabled until the frame has code tables to pick instruments from.
  EXPECT_FALSE(frame.commandState(kCmdCompoundLinks).enabled);  // no code tables yet
  frame.setCodeTables(&tables);
  EXPECT_TRUE(frame.commandState(kCmdCompoundLinks).enabled);
  // The answer to OK's save question.
  host.boxAnswers.push_back(MessageBoxAnswer::Yes);
  EXPECT_TRUE(frame.onCommand(kCmdCompoundLinks));
  EXPECT_EQ(compound.managerTitle, "选择复合字段 ");
  // MACD offers its output lines DIFF, DEA and MACD, after the formula name that the fake dialog
  // adds.
  EXPECT_EQ(compound.lines, (std::vector<std::string>{"MACD", "DIFF", "DEA", "MACD"}));
  const auto bytes = readWholeFile(home / kCompoundFieldFile);
  ASSERT_TRUE(bytes);
  const auto records = CompoundFieldFile::parseRecords(*bytes);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].instruments[0].keyBytes(), tables.futures().entry(0)->key.bytes());
  EXPECT_EQ(records[0].fields[0].formulaName(), "MACD");
  EXPECT_EQ(records[0].fields[0].fieldName(), "DEA");
  // The decimals answer "2" is stored as the number 2.
  EXPECT_EQ(records[0].fields[0].decimals, 2);
  ASSERT_EQ(records[0].fields[0].paramCount, 3);
  // The three parameters come from MACD's defaults in the store, and LONG is the second of them.
  EXPECT_EQ(records[0].fields[0].params[1], 26.0f);
  frame.close();
}

// The code list's command rows: every menu entry runs its command, and each user formula is an
// indicator row on command 35006 + k (the system formulas come through the chart's menu).
TEST_F(FormulaLibraryFixture, TheCodeListOffersTheMenusAndTheUserFormulas) {
  CMainFrame frame(loop, host, home);
  FormulaLibrary library(frame, &dialogs);
  frame.addComponent(&library);
  ASSERT_TRUE(frame.create());
  FormerEditorModel editor = FormerEditorModel::newFormula(library.store());
  editor.fields().name = "MINE";
  editor.fields().description = "我的指标";
  editor.fields().source = "A:C;";
  ASSERT_TRUE(editor.ok().ok);
  // The command rows are collected after MINE is saved, so the user formula is listed.
  const std::vector<CodeListRow> rows = frame.codeListCommandRows();
  const auto rowOf = [&](uint32_t value) -> const CodeListRow* {
    for (const CodeListRow& r : rows)
      if (r.value == value) return &r;
    return nullptr;
  };
  // A menu row's value is kCodeListMenuOffset plus its command id.
  const CodeListRow* manager = rowOf(kCodeListMenuOffset + kCmdFormulaManager);
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(manager->name, "指标公式管理器");
  // Exit's number lies beyond what a menu row can carry: it has no row rather than one that
  // would read as an indicator.
  EXPECT_FALSE(std::any_of(rows.begin(), rows.end(), [](const CodeListRow& r) { return r.name == "退出"; }));
  const CodeListRow* mine = rowOf(kCodeListIndicator + 0);
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(mine->code, "MINE");
  EXPECT_EQ(mine->name, "我的指标");
  // Only one row lies at or above kCodeListIndicator, namely MINE, so the system formulas get no
  // indicator rows here.
  EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const CodeListRow& r) { return r.value >= kCodeListIndicator; }), 1);
  // Choosing a menu row runs the command.
  CodeTables tables;
  tables.codeList().setCommandRows(rows);
  // decode maps a menu row's value back to a command, and the frame runs it.
  const CodeListChoice choice = CodeList::decode(manager->value, 0, 0);
  ASSERT_EQ(choice.kind, CodeListChoice::Kind::Command);
  EXPECT_TRUE(frame.onCommand(choice.command));
  frame.close();
}

TEST(FormulaPalette, LinesTakeSuccessivePositionsFromTheIndicatorColour) {
  CSysControl sys;
  ASSERT_TRUE(sys.loadInitColours(fs::path(QZ_SOURCE_DIR) / "data" / "InitColor.cfg"));
  sys.loadColourFile(ProfileFile(fs::path(QZ_SOURCE_DIR) / "data" / "default.clr"));
  // Both the palette tests and the fallback case rely on colour 49 having a position in
  // default.clr.
  ASSERT_NE(sys.position(49), kNoPosition);
  const FormerColourSetup normal = formerColourSetup(sys);
  EXPECT_EQ(normal.firstPosition, sys.position(49));
  // The first line's position comes from colour 49, or from 144 when the flag is true.
  EXPECT_EQ(formerColourSetup(sys, true).firstPosition, sys.position(144));
  // The two VOLFS positions come from colours 67 and 66, in that order.
  EXPECT_EQ(normal.volFsPositions[0], sys.position(67));
  EXPECT_EQ(normal.volFsPositions[1], sys.position(66));

  // A formula's unnamed lines get the palette's indicator colours in order; an explicit colour wins.
  FormerCode code;
  CompileReport report;
  ASSERT_TRUE(compileFormula(code, "A:C;B:O,COLORRED;D:H;", report, 30));
  FormerInterpreter interp;
  ASSERT_TRUE(interp.prepare(code, "T", normal));
  ASSERT_EQ(interp.outputs().size(), 3u);
  EXPECT_EQ(formerLineColour(sys, interp.outputs()[0]), sys.colour(49));
  EXPECT_EQ(formerLineColour(sys, interp.outputs()[1]), 0x0000FFu);
  // The line that names COLORRED gets 0x0000FF and does not use up a palette step, so D, the third
  // output, gets colour 50.
  EXPECT_EQ(formerLineColour(sys, interp.outputs()[2]), sys.colour(50));

  // "VOLFS" draws its first two lines in the volume colours.
  ASSERT_TRUE(interp.prepare(code, "VOLFS", normal));
  EXPECT_EQ(formerLineColour(sys, interp.outputs()[0]), sys.colour(67));

  // Saved colours override; a palette without indicator colours falls back instead of failing.
  ASSERT_TRUE(interp.prepare(code, "T", formerColourSetup(sys, false, {0x123456})));
  // A list of saved colours passed to formerColourSetup replaces the palette colour of the first
  // line.
  EXPECT_EQ(formerLineColour(sys, interp.outputs()[0]), 0x123456u);
  CSysControl empty;
  // This palette holds only the fallback colour, so no indicator colour has a position.
  empty.setColour(colour_id::kFallback, 0x00ABCDEF, true);
  const FormerColourSetup none = formerColourSetup(empty);
  EXPECT_EQ(none.firstPosition, -1);
  ASSERT_TRUE(interp.prepare(code, "T", none));
  EXPECT_TRUE(interp.colourFallback());
  // prepare still succeeds, marks the fallback, and lines then take the kFallback colour.
  EXPECT_EQ(formerLineColour(empty, interp.outputs()[0]), 0x00ABCDEFu);
}

}  // namespace
}  // namespace qz
