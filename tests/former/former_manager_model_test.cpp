// The formula manager's model: tree, lists, protection of system formulas, the password guard,
// import, export and picking.
#include "former/former_edit_guard.h"
#include "former/former_manager_model.h"
#include "platform/file_util.h"
#include "platform/gbk_text.h"
#include "platform/profile_file.h"
#include "platform/scripted_host.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

namespace qz {
namespace {

namespace fs = std::filesystem;

// Builds one import block: a header line with the name, the type number, a fixed description "d"
// and the flags field, then the source between #Sr{ and #Sr}, every line ending in CRLF. The tests
// pass flags "1" for a formula the password guards and "2" for one that is never editable.
std::string block(const std::string& name, int type, const std::string& source, const std::string& flags = "0") {
  return "#Former{ " + name + " " + std::to_string(type) + " d " + flags + "\r\n#Sr{\r\n" + source + "\r\n#Sr}\r\n#Former}\r\n";
}

// Every test starts from a fresh store in a temporary folder named by process id and test name,
// holding two system formulas and three user formulas, with a category configuration loaded beside
// it.
class FormerManagerTest : public ::testing::Test {
protected:
  // The order matters: the system formulas must be imported and setSystemCount(2) called before
  // the user imports. That fixes MACD and VOL at indices 0 and 1, U1 at 2, U2 at 3 and TK at 4,
  // which later tests use directly (remove(2), exportText({2, 3}), allRows()[4]).
  void SetUp() override {
    fs::remove_all(m_dir);
    ASSERT_TRUE(m_store.createEmpty());
    // Two system formulas, then user formulas of a known, an unknown and the tick type.
    ASSERT_EQ(m_store.importText(block("MACD", 1, "A:EMA(C,12)-EMA(C,26);") + block("VOL", 11, "VV:VOL;")).ok, 2);
    m_store.setSystemCount(2);
    ASSERT_EQ(m_store.importText(block("U1", 1, "A:MA(C,5);") + block("U2", 40, "B:C*2;") + block("TK", 26, "T:C;")).ok, 3);
    ProfileFile p;
    // The configuration is GBK bytes. Its first top category holds the types 1, 11 and 26, and the
    // second holds type 30, which no fixture formula has. Type 40 is named nowhere, so U2 must
    // land under a separate fallback node. The SpecialFormer entry adds indicator 5001 of type 26.
    p.loadFromBytes(utf8ToGbk("[总类]\r\n技术指标=T,0\r\n用户指标=F,30\r\n[技术指标]\r\n趋向指标=1\r\n成交量指标=11\r\n"
                              "Tick专用=26\r\n[SpecialFormer]\r\n5001=26 VOLTICK 分笔成交量\r\n"));
    m_config.load(p);
  }
  void TearDown() override { fs::remove_all(m_dir); }

  // Each call builds a new model over the same store, configuration, guard and host, so anything
  // the shared m_guard has accepted carries over between models in one test.
  FormerManagerModel model(FormerManagerMode mode = FormerManagerMode::Manage) {
    return FormerManagerModel(m_store, m_config, m_guard, m_host, mode);
  }
  static std::vector<std::string> names(const std::vector<FormerListRow>& rows) {
    std::vector<std::string> out;
    for (const FormerListRow& r : rows) out.push_back(r.name);
    return out;
  }

  // m_dir is declared before m_store and m_guard on purpose: members are initialised in
  // declaration order, and both of those take paths under m_dir.
  fs::path m_dir = fs::temp_directory_path() / ("qz_former_manager_" + std::to_string(::getpid()) + "_" +
                                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
  FormerStore m_store{m_dir / "former"};
  FormerConfig m_config;
  // The scripted host answers message boxes, input prompts and file dialogs from queues the tests
  // fill in advance, and records each request so the tests can check captions and texts.
  ScriptedHost m_host;
  FormerEditGuard m_guard{m_dir / "Enter.dat", m_host};
};

// The tree has three top nodes: the first category, the second (empty), and a fallback node for
// types no category names. A top node lists the formulas of all its child types in store order.
TEST_F(FormerManagerTest, TreeListsEveryFormulaUnderItsCategory) {
  const FormerManagerModel m = model();
  EXPECT_EQ(m.title(), "指标公式管理器 ");
  EXPECT_EQ(FormerManagerModel::titleOf(FormerManagerMode::SelectFormula), "选择公式指标 ");
  EXPECT_EQ(FormerManagerModel::titleOf(FormerManagerMode::SelectCompound), "选择复合字段 ");
  const std::vector<FormerTreeNode> tree = m.tree();
  ASSERT_EQ(tree.size(), 3u);
  EXPECT_EQ(tree[0].text, "技术指标");
  EXPECT_EQ(names(m.rows(tree[0])), (std::vector<std::string>{"MACD", "VOL", "U1", "TK"}));
  EXPECT_EQ(names(m.rows(tree[0].children[0])), (std::vector<std::string>{"MACD", "U1"}));
  EXPECT_TRUE(m.rows(tree[1]).empty());
  // A type no category names is still reachable.
  EXPECT_EQ(tree[2].text, "其他");
  ASSERT_EQ(tree[2].children.size(), 1u);
  const std::vector<FormerListRow> other = m.rows(tree[2].children[0]);
  ASSERT_EQ(other.size(), 1u);
  EXPECT_EQ(other[0].name, "U2");
  EXPECT_EQ(other[0].typeName, "类型40");
  EXPECT_FALSE(other[0].system);
  EXPECT_TRUE(m.rows(tree[0].children[0])[0].system);

  // Selecting also offers the indicators computed in code.
  const FormerManagerModel select = model(FormerManagerMode::SelectFormula);
  // The third child of the first category is the type 26 node. Only the select mode appends
  // VOLTICK from the configuration, with its key 5001; the manage mode lists TK alone.
  const std::vector<FormerListRow> tick = select.rows(select.tree()[0].children[2]);
  EXPECT_EQ(names(tick), (std::vector<std::string>{"TK", "VOLTICK"}));
  EXPECT_EQ(tick[1].specialKey, 5001);
  EXPECT_EQ(names(m.rows(m.tree()[0].children[2])), (std::vector<std::string>{"TK"}));
}

TEST_F(FormerManagerTest, SystemFormulasCannotBeDeletedUserFormulasAreAskedFor) {
  FormerManagerModel m = model();
  // Index 0 is a system formula, so it is refused with a message box and no confirmation is asked.
  EXPECT_FALSE(m.remove(0));
  EXPECT_EQ(m_host.boxTexts().back(), "系统公式不能删除!");
  EXPECT_EQ(m_store.count(), 5u);

  // Index 2 is U1: a No answer leaves all five formulas, and a Yes removes the entry and its .sr
  // file.
  m_host.boxAnswers.push_back(MessageBoxAnswer::No);
  EXPECT_FALSE(m.remove(2));
  EXPECT_EQ(m_host.boxTexts().back(), "确定删除公式 U1 吗?");
  EXPECT_EQ(m_store.count(), 5u);

  m_host.boxAnswers.push_back(MessageBoxAnswer::Yes);
  ASSERT_TRUE(m.remove(2));
  EXPECT_EQ(m_store.count(), 4u);
  EXPECT_FALSE(fs::exists(m_dir / "former" / "U1.sr"));
  // The later blocks moved up and still load after a restart.
  FormerStore reloaded(m_dir / "former");
  // Loading with a system count of 2 into a new store shows that the index offsets of the later
  // blocks were rewritten after the removal.
  ASSERT_TRUE(reloaded.load(2).ok);
  EXPECT_LT(reloaded.findUtf8("U1"), 0);
  for (const char* name : {"MACD", "VOL", "U2", "TK"}) {
    const int at = reloaded.findUtf8(name);
    ASSERT_GE(at, 0) << name;
    ASSERT_TRUE(reloaded.code(static_cast<size_t>(at)).has_value()) << name;
    EXPECT_EQ(reloaded.code(static_cast<size_t>(at))->lineCount(), 1) << name;
  }
}

TEST_F(FormerManagerTest, GuardedAndLockedFormulasFollowThePassword) {
  // These two are imported after SetUp, so the test looks up their indices by name.
  ASSERT_EQ(m_store.importText(block("G", 30, "G:C;", "1") + block("L", 30, "LL:C;", "2")).ok, 2);
  const size_t guarded = static_cast<size_t>(m_store.findUtf8("G"));
  const size_t locked = static_cast<size_t>(m_store.findUtf8("L"));
  FormerManagerModel m = model();

  // Without a password a guarded formula opens freely; a locked one never does.
  EXPECT_TRUE(m.edit(guarded).has_value());
  EXPECT_TRUE(m_host.inputRequests.empty());
  EXPECT_FALSE(m.edit(locked).has_value());
  EXPECT_EQ(m_host.boxTexts().back(), "抱歉,该指标公式您无编辑权限!");

  // setPassword reads the new password from an input prompt marked as a password field.
  m_host.inputAnswers.push_back(std::string("secret"));
  ASSERT_TRUE(m.setPassword());
  EXPECT_EQ(m_host.inputRequests.back().caption, "指标公式管理密码设置");
  EXPECT_TRUE(m_host.inputRequests.back().password);

  // A fresh run: wrong, then cancelled, then right; once right it is not asked again.
  FormerEditGuard fresh(m_dir / "Enter.dat", m_host);
  FormerManagerModel run(m_store, m_config, fresh, m_host);
  m_host.inputAnswers = {std::string("wrong"), std::nullopt, std::string("secret")};
  EXPECT_FALSE(run.edit(guarded).has_value());
  EXPECT_EQ(m_host.inputRequests.back().caption, "指标公式管理密码验证");
  EXPECT_EQ(m_host.boxTexts().back(), "抱歉,该指标公式您无编辑权限!");
  EXPECT_FALSE(run.edit(guarded).has_value());
  EXPECT_TRUE(run.edit(guarded).has_value());
  const size_t asked = m_host.inputRequests.size();
  EXPECT_TRUE(run.edit(guarded).has_value());
  EXPECT_EQ(m_host.inputRequests.size(), asked);
  // Unguarded formulas never ask.
  FormerEditGuard third(m_dir / "Enter.dat", m_host);
  EXPECT_TRUE(FormerManagerModel(m_store, m_config, third, m_host).edit(2).has_value());
  EXPECT_EQ(m_host.inputRequests.size(), asked);

  // Changing the password needs the old one first.
  m_host.inputAnswers = {std::string("nope")};
  EXPECT_FALSE(FormerManagerModel(m_store, m_config, third, m_host).setPassword());
  EXPECT_EQ(FormerStore::managerPassword(m_dir / "Enter.dat"), "secret");
}

TEST_F(FormerManagerTest, ExportKeepsGuardedSourcesBehindThePassword) {
  ASSERT_EQ(m_store.importText(block("G", 30, "G:C;", "1")).ok, 1);
  const size_t guarded = static_cast<size_t>(m_store.findUtf8("G"));
  FormerManagerModel m = model();
  m_host.inputAnswers.push_back(std::string("pw"));
  ASSERT_TRUE(m.setPassword());
  FormerEditGuard fresh(m_dir / "Enter.dat", m_host);
  FormerManagerModel run(m_store, m_config, fresh, m_host);
  m_host.inputAnswers = {std::string("bad")};
  // The selection includes the guarded formula, so a wrong password gives no text at all, not a
  // partial export.
  EXPECT_FALSE(run.exportText({2, guarded}).has_value());

  // Exported text imports into another store as the same formulas.
  const std::optional<std::string> text = m.exportText({2, 3});
  ASSERT_TRUE(text);
  FormerStore other(m_dir / "other");
  ASSERT_TRUE(other.createEmpty());
  const FormerStore::ImportResult r = other.importText(*text);
  EXPECT_EQ(r.messages.back(), "Translate Finish, Ok:2 Err:0");
  EXPECT_EQ(other.code(0)->bytes().size(), m_store.code(2)->bytes().size());

  // exportFormulas asks the host for a file, proposing the formula name plus ".txt", and writes
  // the same text that store.exportText gives for that index.
  m_host.fileAnswers.push_back((m_dir / "out.txt").string());
  ASSERT_TRUE(m.exportFormulas({2}));
  EXPECT_EQ(readWholeFile(m_dir / "out.txt"), m_store.exportText(2));
  EXPECT_EQ(m_host.fileRequests.back().fileName, "U1.txt");
}

TEST_F(FormerManagerTest, ImportShowsEachMessage) {
  FormerManagerModel m = model();
  // This block declares #Param7 but has no parameter lines. The import reports it as a plain error
  // message, and the final tally counts it neither as Ok nor as Err.
  const std::string bad = "#Former{ P7 30 d 0\r\n#Param7\r\n#Sr{\r\nA:C;\r\n#Sr}\r\n#Former}\r\n";
  const std::string file = (m_dir / "in.txt").string();
  ASSERT_TRUE(writeFileAtomic(file, block("N1", 30, "A:C;") + block("N2", 30, "B:O;") + bad));
  m_host.fileAnswers.push_back(file);
  const std::optional<FormerStore::ImportResult> r = m.importFile();
  ASSERT_TRUE(r);
  EXPECT_EQ(m_host.fileRequests.back().filter, "Text file(*.txt)");
  EXPECT_EQ(m_host.boxTexts(), (std::vector<std::string>{"Error!", "Translate Finish, Ok:2 Err:0"}));
  EXPECT_GE(m_store.findUtf8("N2"), 0);
}

TEST_F(FormerManagerTest, ImportAsksBeforeReplacingAFormula) {
  FormerManagerModel m = model();
  // The answers are used in the order asked: No keeps the old U1, and Yes replaces U2. Only the
  // replaced block counts as Ok.
  m_host.boxAnswers = {MessageBoxAnswer::No, MessageBoxAnswer::Yes};
  const FormerStore::ImportResult r = m.importText(block("U1", 1, "A:MA(C,7);") + block("U2", 40, "B:C*3;"));
  EXPECT_EQ(r.ok, 1);
  EXPECT_EQ(m_host.boxTexts(), (std::vector<std::string>{"公式 U1 已存在, 是否覆盖?", "公式 U2 已存在, 是否覆盖?",
                                                         "Translate Finish, Ok:1 Err:0"}));
  EXPECT_EQ(m_store.loadSource("U1", false), "A:MA(C,5);");
  EXPECT_EQ(m_store.loadSource("U2", false), "B:C*3;");
}

TEST_F(FormerManagerTest, TickOnlyFormulasArePickedOnlyForTickCharts) {
  FormerManagerModel m = model(FormerManagerMode::SelectFormula);
  // Index 4 is TK, given the store order set up in SetUp. The second pick argument says whether
  // the chart is a tick chart.
  const FormerListRow tick = m.allRows()[4];
  ASSERT_EQ(tick.name, "TK");
  EXPECT_FALSE(m.pick(tick, false).has_value());
  EXPECT_EQ(m_host.boxTexts().back(), "抱歉,您不能在非Tick图下选择Tick专用指标!");
  EXPECT_TRUE(m.pick(tick, true).has_value());
  EXPECT_TRUE(m.pick(m.allRows()[0], false).has_value());
  // The help says what the protection is worth.
  EXPECT_NE(FormerManagerModel::helpText().find("混淆"), std::string::npos);
  EXPECT_NE(FormerManagerModel::helpText().find("并不是加密"), std::string::npos);
}

}  // namespace
}  // namespace qz
