/*
 * These tests cover a formula store kept in a folder: an index file plus a NAME.sr source and an
 * optional NAME.exp note for each formula, filled by importing #Former text blocks that are
 * compiled as they are read. Import goes block by block. A bad name or a declined duplicate is
 * reported and skipped, but a bad parameter count or a compile error ends the import. Saving can
 * grow a block, rename a formula, or recompile a system formula without touching former.con.
 * Guarded formulas are stored scrambled, and the manager password is kept in Enter.dat. Each test
 * starts from createEmpty in its own temporary folder.
 */
#include "former/former_store.h"
#include "platform/file_util.h"
#include "platform/gbk_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace qz {
namespace {

namespace fs = std::filesystem;

// The folder name includes the process id and the test name, so separate runs and separate tests
// never share files.
class FormerStoreTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("qz_former_store_" + std::to_string(::getpid()) + "_" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_dir);
    ASSERT_TRUE(FormerStore(m_dir).createEmpty());
  }
  void TearDown() override { fs::remove_all(m_dir); }

  // The type is always 30 and the flags always 0. The params text is inserted verbatim after the
  // header, and eol lets a test build LF-only blocks.
  static std::string block(const std::string& name, const std::string& params, const std::string& source,
                           const std::string& eol = "\r\n") {
    return "#Former{ " + name + " 30 desc 0" + eol + params + "#Sr{" + eol + source + eol + "#Sr}" + eol + "#Former}" + eol;
  }

  fs::path m_dir;
};

TEST_F(FormerStoreTest, ImportTwoGoodBlocksThenABadParamCount) {
  FormerStore store(m_dir);
  // createEmpty leaves an empty index, which load reports as not ok.
  ASSERT_TRUE(store.load().ok == false);  // an empty former.idx
  // CC declares seven parameters but gives none. Import reports "Error!" and stops there, so DD is
  // never read, the count stays 2, and Err stays 0.
  const std::string text = block("AA", "#Param1\r\nN 1 100 5 note\r\n", "X:MA(C,N);") + block("BB", "", "Y:C;") +
                           block("CC", "#Param7\r\n", "Z:C;") + block("DD", "", "W:C;");
  const FormerStore::ImportResult r = store.importText(text);
  EXPECT_EQ(r.ok, 2);
  EXPECT_EQ(r.err, 0);
  ASSERT_EQ(r.messages.size(), 2u);
  EXPECT_EQ(r.messages[0], "Error!");
  EXPECT_EQ(r.messages[1], "Translate Finish, Ok:2 Err:0");
  EXPECT_EQ(store.count(), 2u);
  EXPECT_EQ(store.find("CC"), -1);
  const std::optional<FormerCode> aa = store.code(0);
  ASSERT_TRUE(aa);
  EXPECT_EQ(aa->params()[0].nameView(), "N");
  EXPECT_FLOAT_EQ(aa->params()[0].value, 5);
}

TEST_F(FormerStoreTest, CompileFailureStopsWithTranslateError) {
  FormerStore store(m_dir);
  // BB does not compile. That counts as one Err and ends the import, so CC is not added and Ok
  // stays 1.
  const FormerStore::ImportResult r = store.importText(block("AA", "", "X:C;") + block("BB", "", "Y:MA(C,;") + block("CC", "", "Z:C;"));
  EXPECT_EQ(r.ok, 1);
  EXPECT_EQ(r.err, 1);
  ASSERT_EQ(r.messages.size(), 2u);
  EXPECT_EQ(r.messages[0], "Translate Error!");
  EXPECT_EQ(r.messages[1], "Translate Finish, Ok:1 Err:1");
}

TEST_F(FormerStoreTest, LfAndCrLfImportsGiveTheSameSource) {
  FormerStore crlf(m_dir);
  ASSERT_EQ(crlf.importText(block("AA", "", "X:C;\r\nY:O;")).ok, 1);
  const std::string a = crlf.loadSource("AA", false);
  ASSERT_TRUE(FormerStore(m_dir).createEmpty());
  FormerStore lf(m_dir);
  ASSERT_EQ(lf.importText(block("AA", "", "X:C;\nY:O;", "\n")).ok, 1);
  EXPECT_EQ(lf.loadSource("AA", false), a);
  EXPECT_EQ(a, "X:C;\r\nY:O;");  // the first byte is kept
}

TEST_F(FormerStoreTest, DuplicateNameIsRefused) {
  FormerStore store(m_dir);
  // LONGNAME9 is nine bytes, the longest name allowed; the ten-byte case below is refused.
  ASSERT_EQ(store.importText(block("LONGNAME9", "", "X:C;")).ok, 1);
  FormerEditorState st;
  st.name = "LONGNAME9";
  st.source = "Y:C;";
  const FormerStoreResult r = store.saveNew(st);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message, "指标ID重复");
}

// A name is the stem of NAME.sr and NAME.exp: nothing that leaves the folder or is no file name
// is taken, whether imported, saved new or given in a rename; the rest of an import goes on.
TEST_F(FormerStoreTest, NamesWithPathPartsAreRefusedEverywhere) {
  FormerStore store(m_dir);
  // Each rejected name gets its own message prefixed by that name, and the import goes on. OK1 is
  // still added, nothing is written outside the folder, and the index still loads.
  const FormerStore::ImportResult r =
      store.importText(block("../zz", "", "X:C;") + block("a/b", "", "X:C;") + block("OK1", "", "Y:C;") + block("C:x", "", "X:C;"));
  EXPECT_EQ(r.ok, 1);
  EXPECT_EQ(r.messages, (std::vector<std::string>{"../zz: 指标名称含有非法字符!", "a/b: 指标名称含有非法字符!",
                                                  "C:x: 指标名称含有非法字符!", "Translate Finish, Ok:1 Err:0"}));
  EXPECT_EQ(store.count(), 1u);
  EXPECT_FALSE(fs::exists(m_dir.parent_path() / "zz.sr"));
  EXPECT_EQ(FormerStore(m_dir).load().ok, true);

  struct Case {
    const char* name;
    const char* message;
  };
  // The cases cover a leading digit, a space and a backslash as illegal characters, an empty name,
  // which gets its own message, and ten bytes as too long.
  const Case cases[] = {{"..", "指标名称含有非法字符!"},  {"a\\b", "指标名称含有非法字符!"}, {"/tmp", "指标名称含有非法字符!"},
                        {"a b", "指标名称含有非法字符!"}, {"1AB", "指标名称含有非法字符!"},   {"", "请输入指标名称!"},
                        {"ABCDEFGHIJ", "指标名称最长9个字节!"}};
  // A system count of 0 makes OK1 at index 0 editable. After each refused save or rename, OK1 must
  // still be at index 0 with its file in place.
  store.setSystemCount(0);
  for (const Case& c : cases) {
    EXPECT_EQ(FormerStore::nameProblem(c.name), c.message) << c.name;
    FormerEditorState st;
    st.name = c.name;
    st.source = "X:C;";
    const FormerStoreResult made = store.saveNew(st);
    EXPECT_FALSE(made.ok) << c.name;
    EXPECT_EQ(made.message, c.message) << c.name;
    // A rename, with the source unchanged and with a new source.
    FormerEditorState renamed = store.editorState(0);
    renamed.name = c.name;
    EXPECT_EQ(store.save(0, renamed).message, c.message) << c.name;
    renamed.source = "Z:O;";
    EXPECT_EQ(store.save(0, renamed).message, c.message) << c.name;
    EXPECT_EQ(store.find("OK1"), 0);
    EXPECT_TRUE(fs::exists(m_dir / "OK1.sr"));
  }
  EXPECT_EQ(store.count(), 1u);
  // A dot, a leading underscore and a digit after the first character are accepted, and so is a
  // name in GBK bytes.
  for (const char* good : {"C.MA", "_x", "MA2"}) EXPECT_EQ(FormerStore::nameProblem(good), "") << good;
  EXPECT_EQ(FormerStore::nameProblem(utf8ToGbk("指标")), "");
}

// A block named like a stored formula replaces it only when the caller says so.
TEST_F(FormerStoreTest, ImportOverAnExistingNameAsksOrRefuses) {
  FormerStore store(m_dir);
  ASSERT_EQ(store.importText(block("AA", "", "X:C;") + block("BB", "", "Y:C;")).ok, 2);
  const std::string again = block("AA", "", "X:O;") + block("CC", "", "Z:C;") + block("BB", "", "Y:O;");

  // Without a callback, every existing name is refused with a message. CC is new here, so it is
  // added.
  FormerStore::ImportResult refused = store.importText(again);
  EXPECT_EQ(refused.ok, 1);
  EXPECT_EQ(refused.messages, (std::vector<std::string>{"AA: 指标ID重复", "BB: 指标ID重复", "Translate Finish, Ok:1 Err:0"}));
  EXPECT_EQ(store.loadSource("AA", false), "X:C;");
  EXPECT_EQ(store.loadSource("BB", false), "Y:C;");

  std::vector<std::string> asked;
  // The callback is asked for every existing name, including CC from the import just before. Only
  // BB is replaced, and a declined name adds no message.
  const FormerStore::ImportResult answered = store.importText(again, [&](std::string_view name) {
    asked.emplace_back(name);
    return name == "BB";
  });
  EXPECT_EQ(asked, (std::vector<std::string>{"AA", "CC", "BB"}));
  EXPECT_EQ(answered.messages, (std::vector<std::string>{"Translate Finish, Ok:1 Err:0"}));
  EXPECT_EQ(store.loadSource("AA", false), "X:C;");
  EXPECT_EQ(store.loadSource("BB", false), "Y:O;");
  EXPECT_EQ(store.count(), 3u);
}

TEST_F(FormerStoreTest, GrowingABlockMovesLaterOnesAndSurvivesReload) {
  {
    FormerStore store(m_dir);
    ASSERT_EQ(store.importText(block("AA", "", "X:C;") + block("BB", "", "Y:MA(C,5);") + block("CC", "", "Z:O+1;")).ok, 3);
    store.setSystemCount(0);
    FormerEditorState st = store.editorState(0);
    // The longer source no longer fits AA's old space, so BB's recorded offset must move past the
    // value the test expects.
    st.source = "X:C+MA(C,3)*2-REF(C,1);";
    ASSERT_TRUE(store.save(0, st).ok);
    EXPECT_GT(store.entry(1).offset, 350u);
  }
  // A new store loading with system count 0 must find and compile all three blocks at their
  // shifted offsets.
  FormerStore again(m_dir);
  ASSERT_TRUE(again.load(0).ok);
  ASSERT_EQ(again.count(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(again.code(i).has_value()) << i;
  EXPECT_EQ(again.code(2)->lineCount(), 1);
  EXPECT_EQ(again.loadSource("AA", false), "X:C+MA(C,3)*2-REF(C,1);");
}

TEST_F(FormerStoreTest, RenameMovesSourceAndNote) {
  FormerStore store(m_dir);
  // The #Explain section becomes the editor note. The rename must move NAME.sr and write NAME.exp
  // under the new name.
  ASSERT_EQ(store.importText("#Former{ AA 30 d 0\n#Sr{\nX:C;\n#Sr}\n#Explain{\nhow to use\n#Explain}\n#Former}\n").ok, 1);
  store.setSystemCount(0);
  FormerEditorState st = store.editorState(0);
  EXPECT_EQ(st.note, "how to use");
  st.name = "BB";
  ASSERT_TRUE(store.save(0, st).ok);
  EXPECT_FALSE(fs::exists(m_dir / "AA.sr"));
  EXPECT_TRUE(fs::exists(m_dir / "BB.sr"));
  EXPECT_TRUE(fs::exists(m_dir / "BB.exp"));
  EXPECT_EQ(store.find("BB"), 0);
}

TEST_F(FormerStoreTest, ScrambledSourceReadsBackAndIsNotPlainOnDisk) {
  FormerStore store(m_dir);
  // A flags field of 1 sets the scrambled bit. The file then differs from the source, and
  // loadSource with true reads it back as plain text.
  ASSERT_EQ(store.importText("#Former{ AA 30 guarded 1\r\n#Sr{\r\nX:C;\r\n#Sr}\r\n#Former}\r\n").ok, 1);
  EXPECT_EQ(store.entry(0).flags & kFormerScrambled, kFormerScrambled);
  const std::string raw = readWholeFile(m_dir / "AA.sr").value();
  EXPECT_NE(raw, "X:C;");
  EXPECT_EQ(store.loadSource("AA", true), "X:C;");
}

TEST_F(FormerStoreTest, SystemFormulaRecompilesIntoAPrivateCopyOnly) {
  FormerStore store(m_dir);
  ASSERT_EQ(store.importText(block("AA", "", "X:C;")).ok, 1);
  // A system count of 1 makes AA a system formula. The save recompiles it in memory only, and
  // former.con must stay byte for byte the same.
  store.setSystemCount(1);
  const std::string before = readWholeFile(m_dir / "former.con").value();
  FormerEditorState st = store.editorState(0);
  st.source = "X:C;Y:O;";
  ASSERT_TRUE(store.save(0, st).ok);
  EXPECT_EQ(store.code(0)->lineCount(), 2);
  EXPECT_EQ(readWholeFile(m_dir / "former.con").value(), before);
}

TEST_F(FormerStoreTest, ExportImportsBackToTheSameBlock) {
  FormerStore store(m_dir);
  const std::string text =
      "#Former{ KD 2 desc 0\r\n#Param2\r\nN 1 100 9\r\nM 2 40 3\r\n#Attr{\r\nD 2\r\nS#3 20 80\r\nSE 0 100\r\nT K\r\n#Attr}\r\n"
      "#Sr{\r\nK:SMA(C,N,1);\r\n#Sr}\r\n#Former}\r\n";
  ASSERT_EQ(store.importText(text).ok, 1);
  const FormerCodeHeader h = store.code(0)->header();
  EXPECT_EQ(h.decimals, '2');
  EXPECT_EQ(h.evenLineCount, 3);
  EXPECT_EQ(h.yBoundCount, 2);
  EXPECT_EQ(h.overlay, 1);
  // The export is imported into an emptied folder. The compiled header prefix and the export text
  // must both match, so one round trip changes nothing.
  const std::string exported = store.exportText(0);
  ASSERT_TRUE(FormerStore(m_dir).createEmpty());
  FormerStore other(m_dir);
  ASSERT_EQ(other.importText(exported).ok, 1);
  EXPECT_EQ(other.code(0)->bytes().substr(0, 303), store.code(0)->bytes().substr(0, 303));
  EXPECT_EQ(other.exportText(0), exported);
}

TEST_F(FormerStoreTest, ManagerPasswordSitsAfterTheQuotePassword) {
  const fs::path file = m_dir / "Enter.dat";
  // Enter.dat starts as two bytes. Setting the password keeps the first byte, stores each password
  // byte inverted from offset 20, and puts 0xFF right after the six bytes of "secret". A
  // 20-character password is refused.
  ASSERT_TRUE(writeFileAtomic(file, std::string("\x9e\x00", 2)));
  ASSERT_TRUE(FormerStore::setManagerPassword(file, "secret"));
  EXPECT_EQ(FormerStore::managerPassword(file), "secret");
  const std::string bytes = readWholeFile(file).value();
  EXPECT_EQ(bytes[0], '\x9e');
  EXPECT_EQ(static_cast<uint8_t>(bytes[20]), static_cast<uint8_t>(~'s'));
  EXPECT_EQ(static_cast<uint8_t>(bytes[26]), 0xFF);
  EXPECT_FALSE(FormerStore::setManagerPassword(file, std::string(20, 'x')));
}

}  // namespace
}  // namespace qz
