// The compound-field association dialog's rules: the list, picking 合约A, adding fields (at most
// five, parameters from the formula's defaults), and OK (asks, writes only a change).
#include "app/formula_compound_links.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "former/former_store.h"
#include "market/code_tables.h"
#include "market/market_packets.h"
#include "platform/gbk_text.h"
#include "platform/scripted_host.h"

namespace qz {
namespace {

namespace fs = std::filesystem;

class CompoundLinksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test name is added to the pid, so each test gets its own formula store folder.
    m_dir = fs::temp_directory_path() / ("qz_compound_links_" + std::to_string(::getpid()) + "_" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_dir);
    // One FormerStore creates the empty store on disk, and a second instance kept by the fixture
    // loads it.
    ASSERT_TRUE(FormerStore(m_dir).createEmpty());
    m_store = std::make_unique<FormerStore>(m_dir);
    m_store->load();
    // Builds one formula block for importText. The last number on each parameter line is the
    // default that picked fields take (SHORT 12, LONG 26, M 9 for MACD), as the parameter checks
    // below show.
    const auto block = [](const std::string& name, const std::string& head, const std::string& source) {
      return "#Former{ " + name + " 30 desc 0\r\n" + head + "#Sr{\r\n" + source + "\r\n#Sr}\r\n#Former}\r\n";
    };
    // importText reports how many blocks it took in, so 2 means both MACD and RET are in the
    // store.
    ASSERT_EQ(m_store->importText(block("MACD", "#Param3\r\nSHORT 5 40 12\r\nLONG 10 100 26\r\nM 2 60 9\r\n",
                                        "DIFF:EMA(CLOSE,SHORT)-EMA(CLOSE,LONG);\r\nDEA:EMA(DIFF,M);") +
                                  block("RET", "#Param1\r\nN 1 250 20\r\n", "RET:(CLOSE/REF(CLOSE,N)-1)*100;"))
                  .ok,
              2);
    tables.ProcZqInitData(test::zqPacket(test::smallSecurities()));
    tables.ProcQhInitData(test::qhPacket(test::smallFutures()));
  }
  void TearDown() override {
    m_store.reset();
    fs::remove_all(m_dir);
  }

  // Finds a future whose extension text starts with id. On no match it fails the test and returns
  // an empty CodeRef.
  CodeRef futures(std::string_view id) const {
    for (size_t i = 0; i < tables.futures().size(); ++i)
      if (const CodeEntry* e = tables.futures().entry(i)) {
        CodeRef r = CodeRef::of(e->key, static_cast<uint16_t>(i));
        const CodeEntryExt* x = tables.futures().ext(i);
        // This is a prefix comparison, so "rb2505" would also match a longer text that starts with
        // it.
        if (x && fixedField(x->text, sizeof x->text).substr(0, id.size()) == id) return r;
      }
    ADD_FAILURE() << id;
    return {};
  }

  // The picker callback counts each call and hands out the queued answers front to back. An empty
  // queue gives nullopt, which addField treats as the user backing out.
  CompoundLinkModel model() {
    return CompoundLinkModel(file, *m_store, tables, &host, [this]() -> std::optional<CompoundPick> {
      ++picks;
      if (answers.empty()) return std::nullopt;
      CompoundPick p = answers.front();
      answers.erase(answers.begin());
      return p;
    });
  }

  // A record with contract A in instrument slot 0 and a single field in field slot 0. All other
  // slots are left as FmFldRecord's defaults.
  FmFldRecord association(const CodeRef& a, uint8_t selector, std::string_view formula, std::string_view line) {
    FmFldRecord r;
    r.instruments[0].setKey(a.key.bytes());
    r.instruments[0].tableIndex = a.index;
    r.instruments[0].selector = selector;
    r.fields[0].setFormulaName(formula);
    r.fields[0].setFieldName(line);
    return r;
  }

  fs::path m_dir;
  std::unique_ptr<FormerStore> m_store;
  CodeTables tables;
  CompoundFieldFile file;
  ScriptedHost host;
  std::vector<CompoundPick> answers;
  int picks = 0;
};

TEST_F(CompoundLinksTest, ASixthFieldIsRefused) {
  CompoundLinkModel m = model();
  m.pickInstrument(0, futures("rb2505"));
  // Six answers are queued, but only five are used: the limit is checked before the picker opens.
  for (int i = 0; i < 6; ++i) answers.push_back(CompoundPick{"MACD", "DIFF", ""});
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(m.addField()) << i;
  EXPECT_FALSE(m.addField());
  EXPECT_EQ(picks, 5);  // the picker does not open for the sixth
  ASSERT_EQ(host.boxTexts().size(), 1u);
  EXPECT_EQ(host.boxTexts()[0], kCompoundTooManyFields);
  EXPECT_EQ(m.fields().size(), 5u);
}

TEST_F(CompoundLinksTest, AFieldTakesTheFormulasDefaultsAndTheDecimalsAnswer) {
  CompoundLinkModel m = model();
  m.pickInstrument(0, futures("rb2505"));
  // The third answer names no output line, so that addField fails and adds nothing.
  answers = {CompoundPick{"MACD", "DEA", ""}, CompoundPick{"RET", "RET", "3"}, CompoundPick{"RET", "", "1"}};
  ASSERT_TRUE(m.addField());
  ASSERT_TRUE(m.addField());
  EXPECT_FALSE(m.addField());  // no line chosen
  const auto rows = m.fields();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].formula, "MACD");
  EXPECT_EQ(rows[0].field, "DEA");
  EXPECT_EQ(rows[0].decimals, "");
  EXPECT_EQ(rows[1].decimals, "3");
  const auto params = m.parameters(0);
  ASSERT_EQ(params.size(), 3u);
  EXPECT_EQ(params[0], (std::pair<std::string, float>{"SHORT", 12}));
  EXPECT_EQ(params[2], (std::pair<std::string, float>{"M", 9}));
  // The value count has to match the formula's parameter count: RET takes one, so {10} is accepted
  // and {10, 2} is refused.
  EXPECT_TRUE(m.setParameters(1, {10}));
  EXPECT_FALSE(m.setParameters(1, {10, 2}));  // RET has one parameter
  const FmFldRecord r = m.edited();
  // An empty decimals answer is stored as kCompoundDecimalsNotGiven rather than as a number.
  EXPECT_EQ(r.fields[0].decimals, kCompoundDecimalsNotGiven);
  EXPECT_EQ(r.fields[1].params[0], 10.0f);
  m.removeField(0);
  EXPECT_EQ(m.fields().size(), 1u);
}

TEST_F(CompoundLinksTest, PickingContractAFindsItsAssociation) {
  const CodeRef rb05 = futures("rb2505"), rb01 = futures("rb2501"), cu = futures("cu2502"), m01 = futures("m2501");
  // Three stored associations: cu with no selector, rb2505 for every contract of its variety, and
  // m2501 with selector 2.
  file.store(std::nullopt, association(cu, 0, "MACD", "DIFF"));
  file.store(std::nullopt, association(rb05, kCompoundAllContracts, "RET", "RET"));
  file.store(std::nullopt, association(m01, 2, "RET", "RET"));
  CompoundLinkModel m = model();
  EXPECT_EQ(m.caption(), kCompoundNew);
  const struct {
    CodeRef pick;
    int selector;
    std::optional<size_t> current;
  } cases[] = {
      {cu, 0, 0},
      {rb01, 0, 1},  // all contracts of the variety
      {m01, 0, std::nullopt},  // stored with C2
      {m01, 2, 2},
  };
  for (const auto& c : cases) {
    // The selector is set before the pick, because the lookup matches on both the contract and the
    // selector.
    m.setSelectorChoice(0, c.selector);
    m.pickInstrument(0, c.pick);
    EXPECT_EQ(m.current(), c.current) << c.pick.key.codeText();
    EXPECT_EQ(m.caption(), c.current ? kCompoundModify : kCompoundNew);
  }
  const auto list = m.associations();
  ASSERT_EQ(list.size(), 3u);
  // The list numbers its rows starting at 1.
  EXPECT_EQ(list[0].number, "1");
  EXPECT_EQ(list[0].nameA, "沪铜2502");
  EXPECT_EQ(list[1].relative, "全部合约");
  EXPECT_EQ(list[2].relative, "C2");
  EXPECT_EQ(list[0].relative, "");
  const auto choices = CompoundLinkModel::selectorChoices();
  // The eight choices are an empty entry, C1 to C6 and then the all-contracts entry at index 7.
  // Index 7 is what setSelectorChoice(2, 7) turns into kCompoundAllContracts below.
  ASSERT_EQ(choices.size(), 8u);
  EXPECT_EQ(choices.front(), "");
  EXPECT_EQ(choices[6], "C6");
  EXPECT_EQ(choices.back(), "全部合约");
}

TEST_F(CompoundLinksTest, OkAsksAndWritesOnlyAChange) {
  const CodeRef cu = futures("cu2502"), rb = futures("rb2505");
  file.store(std::nullopt, association(cu, 0, "MACD", "DIFF"));
  CompoundLinkModel m = model();
  m.selectAssociation(0);
  // Unchanged: nothing asked, nothing written.
  EXPECT_FALSE(m.ok());
  // An unchanged association is neither asked about nor written.
  EXPECT_TRUE(host.boxes.empty());
  // A new relative contract, refused at the question: the file keeps what it had.
  m.pickInstrument(1, rb);
  host.boxAnswers.push_back(MessageBoxAnswer::No);
  EXPECT_FALSE(m.ok());
  ASSERT_EQ(host.boxTexts().size(), 1u);
  EXPECT_EQ(host.boxTexts()[0], kCompoundAskSave);
  // After "No", the stored record still has only contract A.
  EXPECT_EQ(file.records()[0].slotCount(), 1u);
  host.boxAnswers.push_back(MessageBoxAnswer::Yes);
  EXPECT_TRUE(m.ok());
  EXPECT_EQ(file.records().size(), 1u);  // replaced, not appended
  EXPECT_EQ(file.records()[0].slotCount(), 2u);
  // recordsChanged() reports that the file's records were changed after the "Yes".
  EXPECT_TRUE(file.recordsChanged());
  // Another contract A: a new association is appended with its fields numbered like the others.
  m.clearInstrument(1);
  // rb2505 as contract A has no stored association, so OK appends a new one. Once it is saved, the
  // model treats it as current, which is why the caption turns to modify.
  m.pickInstrument(0, rb);
  EXPECT_EQ(m.caption(), kCompoundNew);
  host.boxAnswers.push_back(MessageBoxAnswer::Yes);
  EXPECT_TRUE(m.ok());
  ASSERT_EQ(file.records().size(), 2u);
  EXPECT_EQ(file.records()[1].fields[0].fieldNumber, file.records()[0].fields[0].fieldNumber);
  EXPECT_EQ(m.caption(), kCompoundModify);
}

TEST_F(CompoundLinksTest, InstrumentsTheCodeTableLacksAreLeftOut) {
  const CodeRef cu = futures("cu2502");
  FmFldRecord r = association(cu, 0, "RET", "RET");
  // This key is not in the code tables, so the model drops this slot when it loads the record.
  r.instruments[1].setKey(std::string("0zz9999", 7));
  r.instruments[1].tableIndex = 77;
  r.instruments[2].setKey(futures("m2501").key.bytes());
  r.instruments[2].selector = 3;
  file.store(std::nullopt, r);
  CompoundLinkModel m = model();
  m.selectAssociation(0);
  const FmFldRecord e = m.edited();
  // Of the three stored slots, the unknown one is dropped. m2501 moves up to slot 1 of the edited
  // record and keeps its selector 3.
  ASSERT_EQ(e.slotCount(), 2u);
  EXPECT_EQ(e.instruments[1].keyBytes(), futures("m2501").key.bytes());
  EXPECT_EQ(e.instruments[1].selector, 3);
  // The model's own slots keep their stored positions: m2501 is still slot 2 there, even though
  // edited() packs it into slot 1.
  EXPECT_EQ(m.slotCode(2), futures("m2501").key.codeText());
  // A securities instrument has no series.
  const CodeEntry* stock = tables.securities().entry(0);
  ASSERT_NE(stock, nullptr);
  m.pickInstrument(3, CodeRef::of(stock->key, 0));
  m.setSelectorChoice(3, 2);
  // A selector choice on a securities slot is ignored and reads back as 0.
  EXPECT_EQ(m.selectorChoice(3), 0);
  m.setSelectorChoice(2, 7);
  EXPECT_EQ(m.edited().instruments[1].selector, kCompoundAllContracts);
}

}  // namespace
}  // namespace qz
