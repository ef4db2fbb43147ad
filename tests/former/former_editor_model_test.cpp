// The formula editor's model: fields to block header, the test button, OK into the store.
#include "former/former_config.h"
#include "former/former_editor_model.h"
#include "former/function_catalogue.h"
#include "platform/gbk_text.h"
#include "platform/profile_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace qz {
namespace {

namespace fs = std::filesystem;

// Each test gets its own folder, named by process id and test name, so concurrent runs do not
// share store files. SetUp clears any leftovers before creating an empty store.
class FormerEditorTest : public ::testing::Test {
protected:
  void SetUp() override {
    fs::remove_all(m_dir);
    ASSERT_TRUE(m_store.createEmpty());
  }
  void TearDown() override { fs::remove_all(m_dir); }

  // Imports one block and returns its index.
  size_t imported(const std::string& block) {
    const FormerStore::ImportResult r = m_store.importText(block);
    EXPECT_EQ(r.messages.size(), 1u) << r.messages.front();
    // The name is taken from just after the nine bytes "#Former{ " up to the next space. For
    // example, "#Former{ T1 30 ..." gives T1.
    return static_cast<size_t>(m_store.find(block.substr(9, block.find(' ', 9) - 9)));
  }

  static float lineValue(const FormerCodeHeader& h, int i) {
    float v[7];
    // The seven floats are copied byte by byte from the lineValues offset, and the i-th is
    // returned. i must be 0 to 6.
    std::memcpy(v, reinterpret_cast<const char*>(&h) + offsetof(FormerCodeHeader, lineValues), sizeof(v));
    return v[i];
  }

  // This runs when the fixture is constructed, while the test is already current, so the test name
  // is available.
  fs::path m_dir = fs::temp_directory_path() / ("qz_former_editor_" + std::to_string(::getpid()) + "_" +
                                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
  // m_store must be declared after m_dir so that the folder path is initialised before the store
  // uses it.
  FormerStore m_store{m_dir};
};

TEST_F(FormerEditorTest, HorizontalLinesDecimalsAndBoundsMakeTheHeader) {
  // A leading # with a count from 1 to 7 sets the even-line count. In that case the numbers after
  // it are stored as values but counted as none. A plain list is counted, up to seven values.
  struct Case {
    const char* lines;
    int even;
    int count;
    float first, second;
  } cases[] = {
      {"#3 20 80", 3, 0, 20, 80},
      {"#9 0 100", 0, 0, 0, 100},  // a count outside 1..7 draws no even lines
      {"20 50 80", 0, 3, 20, 50},
      {"1 2 3 4 5 6 7 8", 0, 7, 1, 2},  // at most seven values
      {"", 0, 0, 0, 0},
  };
  FormerEditorModel m = FormerEditorModel::newFormula(m_store);
  m.fields().name = "T1";
  for (const Case& c : cases) {
    m.fields().lines = c.lines;
    const FormerEditorModel::Header h = m.takeFields();
    ASSERT_TRUE(h.header) << c.lines << ": " << h.message;
    EXPECT_EQ(h.header->evenLineCount, c.even) << c.lines;
    EXPECT_EQ(h.header->lineValueCount, c.count) << c.lines;
    EXPECT_EQ(lineValue(*h.header, 0), c.first) << c.lines;
    EXPECT_EQ(lineValue(*h.header, 1), c.second) << c.lines;
  }
  // A non-numeric value makes takeFields give no header. The field is reset to empty so the next
  // checks see valid lines.
  m.fields().lines = "20 abc";
  EXPECT_FALSE(m.takeFields().header);
  m.fields().lines = "";

  struct Dec {
    const char* text;
    char stored;
    bool ok;
  } decs[] = {{"", ' ', true}, {"2", '2', true}, {"p", 'P', true}, {"12", 0, false}, {"x", 0, false}};
  for (const Dec& d : decs) {
    m.fields().decimals = d.text;
    const FormerEditorModel::Header h = m.takeFields();
    EXPECT_EQ(h.header.has_value(), d.ok) << d.text;
    if (h.header) {
      EXPECT_EQ(h.header->decimals, d.stored) << d.text;
    }
  }
  m.fields().decimals = "";
  // Five bounds are given but only four are kept.
  m.fields().yBounds = "10 20 30 40 50";
  m.fields().overlay = 2;
  m.fields().inverted = true;
  const FormerEditorModel::Header h = m.takeFields();
  ASSERT_TRUE(h.header);
  EXPECT_EQ(h.header->yBoundCount, 4);
  EXPECT_EQ(h.header->overlay, 2);
  EXPECT_EQ(h.header->inverted, 1);
}

TEST_F(FormerEditorTest, ParameterTableIsCheckedAndFreeSlotsAreInvalid) {
  FormerEditorModel m = FormerEditorModel::newFormula(m_store);
  m.fields().name = "T1";
  // The row order is name, note, minimum, maximum, default. A named slot stores the default as its
  // current value.
  m.fields().params[0] = {"N", "周期", 1, 100, 12};
  FormerEditorModel::Header good = m.takeFields();
  ASSERT_TRUE(good.header) << good.message;
  FormerParam p0, p1;
  std::memcpy(&p0, &good.header->params[0], sizeof(p0));
  std::memcpy(&p1, &good.header->params[1], sizeof(p1));
  EXPECT_EQ(p0.nameView(), "N");
  EXPECT_EQ(p0.value, 12) << "a named slot starts at its default";
  EXPECT_EQ(gbkToUtf8(fixedField(p0.note, sizeof(p0.note))), "周期");
  EXPECT_TRUE(p1.nameView().empty());
  EXPECT_EQ(p1.value, kFormerInvalid);

  // The messages number slots from 1, so params[1] is reported as 参数2. Each row has one fault: a
  // default of 0 outside 1 to 100, a minimum above the maximum, a repeat of the first slot's name
  // N, a 10-byte name, a leading digit, or nine Chinese characters making 18 GBK bytes where 16
  // are allowed.
  struct Bad {
    FormerParamRow second;
    const char* message;
  } bads[] = {
      {{"M", "", 1, 100, 0}, "参数2的缺省值超出范围!"},
      {{"M", "", 100, 1, 50}, "参数2的最小值大于最大值!"},
      {{"N", "", 1, 100, 5}, "参数2的名称重复!"},
      {{"ABCDEFGHIJ", "", 1, 100, 5}, "参数2的名称最长9个字节!"},
      {{"5M", "", 1, 100, 5}, "参数2的名称应以字母开头!"},
      {{"M", "一二三四五六七八九", 1, 100, 5}, "参数2的说明最长16个字节!"},
  };
  for (const Bad& b : bads) {
    // Each bad row replaces the second slot in turn, so only one check can fail at a time.
    m.fields().params[1] = b.second;
    const FormerEditorModel::Header h = m.takeFields();
    EXPECT_FALSE(h.header) << b.message;
    EXPECT_EQ(h.message, b.message);
  }
}

TEST_F(FormerEditorTest, TestButtonReportsUnchangedErrorsAndSuccess) {
  const size_t index = imported("#Former{ T1 30 test 0\r\n#Sr{\r\nA:MA(C,5);\r\n#Sr}\r\n#Former}\r\n");
  FormerEditorModel m = FormerEditorModel::existing(m_store, index);
  // The dialog hands over LF line ends; the stored source has CRLF: still unchanged.
  m.fields().source = "A:MA(C,5);";
  // test compares the fields with the stored formula and sets reportText and hint. The stored copy
  // is unchanged by this.
  m.test();
  EXPECT_EQ(m.reportText(), "公式未改变!");
  EXPECT_TRUE(m.hint().empty());

  m.fields().source = "A:MA(C,5);\nB:Q+1;";
  m.test();
  EXPECT_EQ(m.hint(), "测试结果");
  EXPECT_NE(m.reportText().find("错误,行号 2"), std::string::npos) << m.reportText();
  EXPECT_EQ(m.reportText().find("测试通过!"), std::string::npos);

  m.fields().source = "A:MA(C,5);\nB:A+1;";
  m.test();
  EXPECT_EQ(m.reportText(), "测试通过!");
  // Testing never writes.
  EXPECT_EQ(m_store.loadSource("T1", false), "A:MA(C,5);");
}

TEST_F(FormerEditorTest, UnchangedFieldsGiveBackTheStoredSettings) {
  // The block defines two parameters and attributes for decimals, lines and bounds. existing()
  // must turn these back into the field texts checked below.
  const size_t index = imported(
      "#Former{ T1 2 test 0\r\n#Param2\r\nN 2 100 14 周期\r\nM 1 50 3\r\n#Attr{\r\nD 2\r\nR\r\nS#4 0 100\r\nSE 10 90\r\nT K\r\n"
      "#Attr}\r\n#Sr{\r\nA:MA(C,N);\r\n#Sr}\r\n#Former}\r\n");
  const FormerEditorModel m = FormerEditorModel::existing(m_store, index);
  EXPECT_EQ(m.fields().lines, "#4 0 100");
  EXPECT_EQ(m.fields().yBounds, "10 90");
  EXPECT_EQ(m.fields().decimals, "2");
  EXPECT_EQ(m.fields().overlay, 1);
  const FormerEditorModel::Header h = m.takeFields();
  ASSERT_TRUE(h.header) << h.message;
  const FormerCodeHeader stored = m_store.code(index)->header();
  // Turning the untouched fields back into a header must reproduce the stored settings byte for
  // byte.
  EXPECT_EQ(std::memcmp(&*h.header, &stored, kFormerSettingsSize), 0);
}

TEST_F(FormerEditorTest, OkSavesNewFormulasAndRefusesDuplicateNames) {
  // The second argument is the formula type, read back as 2 after reloading.
  FormerEditorModel m = FormerEditorModel::newFormula(m_store, 2);
  m.fields().name = "MY";
  m.fields().description = "我的指标";
  m.fields().params[0] = {"N", "", 1, 100, 10};
  m.fields().source = "X:C-MA(C,N);\nY:MA(X,3);";
  m.fields().note = "用法";
  // ok compiles and writes the formula to the store. The LF line ends are saved as CRLF, as the
  // reload shows.
  const FormerStoreResult r = m.ok();
  ASSERT_TRUE(r.ok) << r.message << r.report.text();
  ASSERT_TRUE(m.index().has_value());
  // A fresh store over the same folder checks what reached the files, not the editor's in-memory
  // copy.
  FormerStore reloaded(m_store.folder());
  ASSERT_TRUE(reloaded.load().ok);
  const int at = reloaded.findUtf8("MY");
  ASSERT_GE(at, 0);
  EXPECT_EQ(reloaded.entry(static_cast<size_t>(at)).type, 2);
  EXPECT_EQ(reloaded.descriptionUtf8(static_cast<size_t>(at)), "我的指标");
  EXPECT_EQ(reloaded.loadSource("MY", false), "X:C-MA(C,N);\r\nY:MA(X,3);");
  EXPECT_EQ(gbkToUtf8(reloaded.loadNote("MY")), "用法");
  ASSERT_TRUE(reloaded.code(static_cast<size_t>(at)).has_value());
  EXPECT_EQ(reloaded.code(static_cast<size_t>(at))->lineCount(), 2);

  // The editor now edits the saved formula: testing it again finds nothing changed.
  m.test();
  EXPECT_EQ(m.reportText(), "公式未改变!");

  FormerEditorModel twin = FormerEditorModel::newFormula(m_store);
  twin.fields().name = "MY";
  twin.fields().source = "A:C;";
  // A new formula whose name already exists is refused with this message.
  EXPECT_EQ(twin.ok().message, "指标ID重复");

  FormerEditorModel bad = FormerEditorModel::newFormula(m_store);
  bad.fields().name = "BAD";
  bad.fields().source = "A:MA(C,;";
  // A source that fails to compile is not saved, and the report explains why.
  const FormerStoreResult failed = bad.ok();
  EXPECT_FALSE(failed.ok);
  EXPECT_FALSE(bad.reportText().empty());
  EXPECT_LT(m_store.find("BAD"), 0);
}

TEST_F(FormerEditorTest, SystemFormulaKeepsItsFilesAndIdentity) {
  const size_t index = imported("#Former{ SYS 1 system 0\r\n#Param1\r\nN 1 100 5\r\n#Sr{\r\nA:MA(C,N);\r\n#Sr}\r\n#Former}\r\n");
  // Marking one formula as a system formula makes its identity fields read-only. Edits are kept
  // only in memory.
  m_store.setSystemCount(1);
  const std::string blockBefore = m_store.code(index)->bytes();
  // MA(C,N)*2 compiles to more nodes than MA(C,N). This shows the recompiled block replaced the
  // old one in memory.
  const int nodesBefore = m_store.code(index)->nodeCount();
  FormerEditorModel m = FormerEditorModel::existing(m_store, index);
  EXPECT_FALSE(m.identityEditable());
  m.fields().params[0].defaultValue = 7;
  m.fields().source = "A:MA(C,N)*2;";
  ASSERT_TRUE(m.ok().ok);
  // The recompiled block is used in this run; the files are untouched.
  EXPECT_GT(m_store.code(index)->nodeCount(), nodesBefore);
  EXPECT_EQ(m_store.loadSource("SYS", false), "A:MA(C,N);");
  FormerStore reloaded(m_dir);
  // The folder is reloaded with the same system count to show the stored block is byte-identical.
  ASSERT_TRUE(reloaded.load(1).ok);
  EXPECT_EQ(reloaded.code(index)->bytes(), blockBefore);
  EXPECT_TRUE(FormerEditorModel::newFormula(m_store).identityEditable());
}

TEST_F(FormerEditorTest, GuardedFlagScramblesTheSavedSource) {
  const size_t index = imported("#Former{ T1 30 test 0\r\n#Sr{\r\nA:C;\r\n#Sr}\r\n#Former}\r\n");
  FormerEditorModel m = FormerEditorModel::existing(m_store, index);
  // The guarded flag sets kFormerScrambled on the entry, and the saved source no longer reads as
  // plain text. existing() unscrambles it back to the original.
  m.fields().guarded = true;
  ASSERT_TRUE(m.ok().ok);
  EXPECT_EQ(m_store.entry(index).flags & kFormerScrambled, kFormerScrambled);
  EXPECT_NE(m_store.loadSource("T1", false), "A:C;");
  EXPECT_EQ(FormerEditorModel::existing(m_store, index).fields().source, "A:C;");
}

TEST_F(FormerEditorTest, DisplayControlsNoteTitleTypesAndInsertFunction) {
  // Type 7 hides the display controls and type 5 shows them.
  FormerEditorModel m = FormerEditorModel::newFormula(m_store, 7);
  EXPECT_FALSE(m.showsDisplayControls());
  m.fields().type = 5;
  EXPECT_TRUE(m.showsDisplayControls());
  m.fields().name = "KDJ";
  EXPECT_EQ(m.noteWindowTitle(), "KDJ 指标用法注释");

  FormerConfig config;
  ProfileFile p;
  p.loadFromBytes(utf8ToGbk("[总类]\r\n技术指标=T,0\r\n用户指标=F,30\r\n[技术指标]\r\n趋向指标=1\r\n"));
  config.load(p);
  // Choices list the sub-types of categories that have them, then the plain categories' own codes.
  // The current type 5 is not in the config, so it is appended as 类型5.
  EXPECT_EQ(m.typeChoices(config),
            (std::vector<std::pair<std::string, int>>{{"趋向指标", 1}, {"用户指标", 30}, {"类型5", 5}}));

  FormulaFunctionEntry ma;
  ma.idString = "MA";
  m.fields().source = "A:中;";
  // A cursor inside a multi-byte UTF-8 character moves back to its start.
  const size_t cursor = m.insertFunction(ma, 3);
  EXPECT_EQ(m.fields().source, "A:MA()中;");
  EXPECT_EQ(cursor, 5u);
}

}  // namespace
}  // namespace qz
