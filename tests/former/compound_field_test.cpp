/*
 * Exercises the compound-field association file and the calculator that evaluates its fields. The
 * CompoundFieldFile tests pin the 356-byte record layout, the parsing of damaged records and of
 * the block list, key lookup, field-number consistency and saving only what changed, each in a
 * fresh temporary directory. The CompoundFieldCalculator tests import MACD and RET into a
 * FormerStore and build 250 seeded daily bars. They compare each field's last value with a direct
 * run of the same source, then cover reuse across instruments, failure reasons and
 * relative-contract legs.
 */
#include "former/compound_field_calculator.h"
#include "former/compound_field_file.h"
#include "former/former_interpreter.h"
#include "former/former_leg_alignment.h"
#include "former/former_store.h"
#include "platform/file_util.h"
#include "platform/gbk_text.h"

#include "former_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>

namespace qz {
namespace {

namespace fs = std::filesystem;

// Pads with NULs, or truncates, to the 7-byte instrument key. "1cu2601" stays as it is, and "1cu"
// would become "1cu" plus four NULs. Lookups compare all 7 bytes, so tests pass their keys through
// here.
std::string key7(std::string_view text) {
  std::string k(text);
  k.resize(7, '\0');
  return k;
}

// Decimals default to kCompoundDecimalsNotGiven, so the calculator falls back to the formula's own
// digit unless a test passes one.
FmFldDefinition definition(std::string_view formula, std::string_view line, std::vector<float> params = {},
                  uint8_t decimals = kCompoundDecimalsNotGiven) {
  return FmFldDefinition::make(formula, line, params, decimals);
}

// Only the first instrument slot is filled, always with table index 3. Fields are copied in order,
// so callers must not pass more than a record holds; five is the most used here.
FmFldRecord association(std::string_view key, uint8_t selector, std::vector<FmFldDefinition> fields) {
  FmFldRecord r;
  r.instruments[0].setKey(key7(key));
  r.instruments[0].tableIndex = 3;
  r.instruments[0].selector = selector;
  for (size_t i = 0; i < fields.size(); ++i) r.fields[i] = fields[i];
  return r;
}

class CompoundFieldFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id and the test name keep parallel runs and separate tests apart. Removing the
    // directory first clears whatever an interrupted earlier run left behind.
    m_dir = fs::temp_directory_path() / ("qz_fmfld_" + std::to_string(::getpid()) + "_" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }
  fs::path m_dir;
};

TEST_F(CompoundFieldFileTest, RecordLayoutAndTheTagInsideTheFifthDefinition) {
  FmFldRecord r = association("1cu2601", 2, {definition("MACD", "DIFF", {12, 26, 9}, 3)});
  r.setTag(0xBEEF);
  const std::string bytes = CompoundFieldFile::recordBytes({r});
  // One record is 356 bytes: the 7-byte key, the table index from byte 7 (low byte first), the
  // selector at 9, and definitions from byte 46.
  ASSERT_EQ(bytes.size(), 356u);
  EXPECT_EQ(bytes.substr(0, 7), "1cu2601");
  EXPECT_EQ(static_cast<uint8_t>(bytes[7]), 3);   // table index, little endian
  EXPECT_EQ(static_cast<uint8_t>(bytes[9]), 2);   // selector
  // Within a definition, the formula name is a 9-byte field at 0 and the line name starts at 9.
  // The parameter count is at 26, the floats start at 27 and decimals sit at 51, so the second
  // parameter, 26, is at 46 + 27 + 4.
  EXPECT_EQ(bytes.substr(46, 5), std::string("MACD\0", 5));
  EXPECT_EQ(bytes.substr(55, 5), std::string("DIFF\0", 5));
  EXPECT_EQ(static_cast<uint8_t>(bytes[46 + 26]), 3);  // parameter count
  float second;
  std::memcpy(&second, bytes.data() + 46 + 27 + 4, 4);
  EXPECT_EQ(second, 26.0f);
  EXPECT_EQ(static_cast<uint8_t>(bytes[46 + 51]), 3);  // decimals
  // The tag is stored little endian in the record's last two bytes, 354 and 355, which the test
  // name places inside the fifth definition.
  EXPECT_EQ(static_cast<uint8_t>(bytes[354]), 0xEF);
  EXPECT_EQ(static_cast<uint8_t>(bytes[355]), 0xBE);
  // The tag survives reading, and a record with five fields keeps both.
  FmFldRecord five = r;
  // Filling all five definitions shows that writing the fifth field and writing the tag do not
  // overwrite each other.
  for (size_t i = 1; i < 5; ++i) five.fields[i] = definition("MA", "MA" + std::to_string(i), {5});
  five.setTag(0x1234);
  const auto back = CompoundFieldFile::parseRecords(CompoundFieldFile::recordBytes({r, five}));
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].tag(), 0xBEEF);
  EXPECT_EQ(back[1].tag(), 0x1234);
  EXPECT_EQ(back[1].fieldCount(), 5u);
  EXPECT_EQ(back[1].fields[4].fieldName(), "MA4");
}

TEST_F(CompoundFieldFileTest, StoredCountsAndValuesAreChecked) {
  // Decimals of 200 and selector 9 are values the reader replaces: they come back as not given and
  // as shown selector 0.
  FmFldRecord r = association("1cu2601", 9, {definition("MACD", "DIFF", {12, 26, 9}, 200),
                                            definition("MA", "MA1", {5}), definition("KDJ", "K", {9, 3, 3})});
  r.fields[1].paramCount = 7;  // more than a definition holds
  std::string bytes = CompoundFieldFile::recordBytes({r, r});
  // 100 bytes are less than one 356-byte record, so the reader drops them as a partial record and
  // reports it.
  bytes += std::string(100, 'x');  // a partial record at the end
  // An unterminated formula name.
  std::memset(bytes.data() + 356 + 46, 'A', 9);
  // The second record's whole 9-byte formula-name field was filled with 'A' above. It is read back
  // cut to eight characters and is not counted as a problem.
  std::vector<std::string> problems;
  const auto records = CompoundFieldFile::parseRecords(bytes, &problems);
  ASSERT_EQ(records.size(), 2u);
  // The three problems are the tail plus the bad parameter count in each of the two copies of r;
  // the unterminated name adds none.
  EXPECT_EQ(problems.size(), 3u);  // the tail and one bad count per record
  EXPECT_EQ(records[0].fieldCount(), 1u);  // the list ends at the bad count
  EXPECT_EQ(records[0].fields[0].decimals, kCompoundDecimalsNotGiven);
  EXPECT_EQ(records[0].instruments[0].shownSelector(), 0);
  EXPECT_EQ(records[1].fields[0].formulaName(), "AAAAAAAA");
  // Other selectors, including 0, 1, 6 and 255, are shown exactly as stored, unlike the 9 above.
  for (uint8_t stored : {0, 1, 6, 255}) {
    FmFldSlot s;
    s.selector = stored;
    EXPECT_EQ(s.shownSelector(), stored);
  }
}

TEST_F(CompoundFieldFileTest, BlockFileCountIsItsLengthInWholeNumbers) {
  const struct {
    std::string bytes;
    std::vector<int32_t> blocks;
  } cases[] = {
      {"", {}},
      {std::string("\x01\x02\x03", 3), {}},
      {std::string("\x07\x00\x00\x00\x09\x09\x09", 7), {7}},
      {std::string("\x07\x00\x00\x00\x00\x01\x00\x00", 8), {7, 256}},
  };
  // parseBlocks reads whole little-endian 32-bit numbers and ignores a tail of 1 to 3 bytes. So 3
  // bytes give nothing, 7 bytes give just 7, and the bytes 00 01 00 00 give 256.
  for (const auto& c : cases) EXPECT_EQ(CompoundFieldFile::parseBlocks(c.bytes), c.blocks) << c.bytes.size();
}

TEST_F(CompoundFieldFileTest, AllContractsMatchesEveryContractOfTheVariety) {
  CompoundFieldFile file;
  // Record 0 is one exact key with selector 0. Record 1 covers every contract of its variety
  // through kCompoundAllContracts, and record 2 needs selector 2.
  file.setRecords({association("1cu2601", 0, {definition("MA", "MA1", {5})}),
                   association("1rb2605", kCompoundAllContracts, {definition("MA", "MA1", {5})}),
                   association("1cu2603", 2, {definition("MA", "MA1", {5})})});
  EXPECT_EQ(file.find(key7("1cu2601")), 0u);
  EXPECT_EQ(file.find(key7("1cu2602")), std::nullopt);       // the whole key counts
  EXPECT_EQ(file.find(key7("1rb2601")), 1u);                  // the variety is enough
  EXPECT_EQ(file.find(key7("1rb2610"), uint8_t{3}), 1u);      // whatever the selector
  EXPECT_EQ(file.find(key7("1cu2603"), uint8_t{1}), std::nullopt);
  EXPECT_EQ(file.find(key7("1cu2603"), uint8_t{2}), 2u);
  // An unpadded 3-byte key matches nothing, not even by variety.
  EXPECT_EQ(file.find("1cu"), std::nullopt);
}

TEST_F(CompoundFieldFileTest, FieldNumbersFollowTheFieldName) {
  CompoundFieldFile file;
  // Stored numbers that clash (DIFF and RET both 4) are made consistent on loading.
  FmFldRecord a = association("1cu2601", 0, {definition("MACD", "DIFF", {12, 26, 9}), definition("RET", "RET", {20})});
  // Loading gives each field name a single number. The first DIFF keeps 4 and the clashing RET
  // gets another. In b, RET and DIFF take the numbers already given to those names, whatever b
  // stored.
  a.fields[0].fieldNumber = 4;
  a.fields[1].fieldNumber = 4;
  FmFldRecord b = association("1rb2605", 0, {definition("RET", "RET", {10}), definition("MACD", "DIFF", {12, 26, 9})});
  b.fields[0].fieldNumber = 9;
  b.fields[1].fieldNumber = 9;
  ASSERT_TRUE(writeFileAtomic(m_dir / kCompoundFieldFile, CompoundFieldFile::recordBytes({a, b})));
  file.load(m_dir);
  const auto& r = file.records();
  EXPECT_EQ(r[0].fields[0].fieldNumber, 4);
  EXPECT_NE(r[0].fields[1].fieldNumber, 4);
  EXPECT_EQ(r[1].fields[0].fieldNumber, r[0].fields[1].fieldNumber);
  EXPECT_EQ(r[1].fields[1].fieldNumber, 4);
  // A new association: the known name keeps its number, a new one takes the next.
  const size_t at = file.store(std::nullopt, association("1al2601", 0, {definition("MACD", "DEA", {12, 26, 9}),
                                                                       definition("RET", "RET", {5})}));
  // Storing with no index appends the record and returns its position, here 2.
  EXPECT_EQ(at, 2u);
  // DEA is a new name, so it gets a number unlike DIFF's 4 and unlike RET's.
  const uint16_t dea = file.records()[2].fields[0].fieldNumber;
  EXPECT_NE(dea, 4);
  EXPECT_NE(dea, r[0].fields[1].fieldNumber);
  EXPECT_EQ(file.records()[2].fields[1].fieldNumber, r[0].fields[1].fieldNumber);
  // columnsOf gives one column per distinct field name, in the order first seen across the
  // records, so six fields give DIFF, RET and DEA.
  const auto columns = file.columnsOf({0, 1, 2});
  ASSERT_EQ(columns.size(), 3u);
  EXPECT_EQ(columns[0].fieldName, "DIFF");
  EXPECT_EQ(columns[1].fieldName, "RET");
  EXPECT_EQ(columns[2].fieldName, "DEA");
}

TEST_F(CompoundFieldFileTest, FilesAreWrittenOnlyWhenChanged) {
  CompoundFieldFile file;
  // Loading an empty directory and then saving writes neither file.
  file.load(m_dir);
  EXPECT_TRUE(file.records().empty());
  EXPECT_TRUE(file.save());
  EXPECT_FALSE(fs::exists(m_dir / kCompoundFieldFile));
  EXPECT_FALSE(fs::exists(m_dir / kCompoundBlockFile));
  // toggleBlock returns true when it adds a block. The block file then holds one 4-byte number,
  // while the unchanged field file is still not written.
  EXPECT_TRUE(file.toggleBlock(1234));
  EXPECT_TRUE(file.save());
  EXPECT_FALSE(fs::exists(m_dir / kCompoundFieldFile));
  EXPECT_EQ(fs::file_size(m_dir / kCompoundBlockFile), 4u);
  file.store(std::nullopt, association("1cu2601", 0, {definition("MA", "MA1", {5})}));
  EXPECT_TRUE(file.save());
  // One record gives a 356-byte field file.
  EXPECT_EQ(fs::file_size(m_dir / kCompoundFieldFile), 356u);
  // A later run reads what was written; toggling again removes the block.
  CompoundFieldFile again;
  again.load(m_dir);
  EXPECT_TRUE(again.showsBlock(1234));
  ASSERT_EQ(again.records().size(), 1u);
  EXPECT_EQ(again.records()[0].fields[0].fieldName(), "MA1");
  // Toggling an existing block removes it and returns false. The saved block file is then kept,
  // empty, rather than deleted.
  EXPECT_FALSE(again.toggleBlock(1234));
  EXPECT_TRUE(again.save());
  EXPECT_EQ(fs::file_size(m_dir / kCompoundBlockFile), 0u);
}

// A store with MACD, a 20-day return and a formula whose block is damaged on disk.
class CompoundFieldCalculatorTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("qz_fmcalc_" + std::to_string(::getpid()) + "_" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_dir);
    // Each test gets a new store created empty in its own directory. MACD and RET are then
    // imported from text, and both must import.
    ASSERT_TRUE(FormerStore(m_dir).createEmpty());
    m_store = std::make_unique<FormerStore>(m_dir);
    m_store->load();
    const std::string text =
        block("MACD", "#Param3\r\nSHORT 5 40 12\r\nLONG 10 100 26\r\nM 2 60 9\r\n",
              "DIFF:EMA(CLOSE,SHORT)-EMA(CLOSE,LONG);\r\nDEA:EMA(DIFF,M);\r\nMACD:2*(DIFF-DEA),COLORSTICK;") +
        block("RET", "#Param1\r\nN 1 250 20\r\n#Attr{\r\nD 4\r\n#Attr}\r\n", "RET:(CLOSE/REF(CLOSE,N)-1)*100;");
    ASSERT_EQ(m_store->importText(text).ok, 2);
    // Seed 5 makes the bars the same on every run. The 250 bars are a walk from 40000 in steps of
    // -50 to 50, with high and low 20 either side, open equal to close, and times one day (86400
    // s) apart.
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> step(-50, 50);
    int price = 40000;
    int64_t t = 1700000000;
    for (int i = 0; i < 250; ++i, t += 86400) {
      price += step(rng);
      m_bars.push(t, price, price + 20, price - 20, price, 100);
    }
  }
  void TearDown() override {
    // The store is released before its directory is removed.
    m_store.reset();
    fs::remove_all(m_dir);
  }
  // Type 30 a plain indicator; leg prefixes need an arbitrage type (5).
  static std::string block(const std::string& name, const std::string& head, const std::string& source,
                           int type = 30) {
    // Blocks use CRLF line ends, and head carries the #Param and #Attr sections ahead of the
    // source.
    return "#Former{ " + name + " " + std::to_string(type) + " desc 0\r\n" + head + "#Sr{\r\n" + source + "\r\n#Sr}\r\n#Former}\r\n";
  }
  // Only the main leg, index 0, is set. The pointer is not owned, so m_bars must outlive the
  // returned input.
  FormerInput input() const {
    FormerInput in;
    in.legs[0] = &m_bars;
    return in;
  }

  fs::path m_dir;
  std::unique_ptr<FormerStore> m_store;
  FormerBars m_bars;
};

TEST_F(CompoundFieldCalculatorTest, LastValueOfTheNamedLineWithTheFieldsParameters) {
  CompoundFieldCalculator calc(*m_store);
  // The field's parameters replace the formula's in order. So {12, 26, 9} must equal a direct run
  // with EMA 12, 26 and 9, and {5, 10, 9} one with EMA 5 and 10.
  const auto diff = calc.evaluate(definition("MACD", "DIFF", {12, 26, 9}), input());
  const auto dea = calc.evaluate(definition("MACD", "DEA", {12, 26, 9}), input());
  const auto fast = calc.evaluate(definition("MACD", "DIFF", {5, 10, 9}), input());
  const auto ret = calc.evaluate(definition("RET", "RET", {20}), input());
  const auto own = former_test::runFast("DIFF:EMA(CLOSE,12)-EMA(CLOSE,26);DEA:EMA(DIFF,9);", m_bars);
  const auto ownFast = former_test::runFast("DIFF:EMA(CLOSE,5)-EMA(CLOSE,10);", m_bars);
  ASSERT_TRUE(diff.value && dea.value && fast.value && ret.value) << diff.reason << dea.reason << ret.reason;
  // The values must match the direct run exactly, not just approximately.
  EXPECT_EQ(*diff.value, own[0].back());
  EXPECT_EQ(*dea.value, own[1].back());
  EXPECT_EQ(*fast.value, ownFast[0].back());
  // REF(CLOSE,20) on the last of 250 bars reads bar 229, which is index size - 21.
  const double closeNow = m_bars.close.back(), closeBefore = m_bars.close[m_bars.size() - 21];
  EXPECT_NEAR(*ret.value, (closeNow / closeBefore - 1) * 100, 1e-4);
  // Decimals: the field's own, else the formula's digit, else automatic.
  EXPECT_EQ(ret.decimals, 4);
  EXPECT_EQ(diff.decimals, -1);
  EXPECT_EQ(calc.evaluate(definition("RET", "RET", {20}, 1), input()).decimals, 1);
}

TEST_F(CompoundFieldCalculatorTest, OutputLinesAreTheNamedLinesOfTheFormula) {
  // The output lines are the named lines in source order. Index 99 is past the store's two
  // formulas and gives an empty list.
  EXPECT_EQ(CompoundFieldCalculator::outputLines(*m_store, static_cast<size_t>(m_store->find("MACD"))),
            (std::vector<std::string>{"DIFF", "DEA", "MACD"}));
  EXPECT_EQ(CompoundFieldCalculator::outputLines(*m_store, static_cast<size_t>(m_store->find("RET"))),
            (std::vector<std::string>{"RET"}));
  EXPECT_TRUE(CompoundFieldCalculator::outputLines(*m_store, 99).empty());
}

TEST_F(CompoundFieldCalculatorTest, OneCalculatorServesManyInstruments) {
  // A prepared formula reused for another instrument gives what a fresh one does.
  CompoundFieldCalculator calc(*m_store);
  FormerBars other = m_bars;
  // The closes are multiplied by 1.5 in integer arithmetic, so the second instrument's DIFF must
  // differ from the first one's.
  for (auto& c : other.close) c = c * 3 / 2;
  FormerInput second;
  second.legs[0] = &other;
  const auto first = calc.evaluate(definition("MACD", "DIFF", {12, 26, 9}), input());
  const auto reused = calc.evaluate(definition("MACD", "DIFF", {12, 26, 9}), second);
  CompoundFieldCalculator fresh(*m_store);
  const auto alone = fresh.evaluate(definition("MACD", "DIFF", {12, 26, 9}), second);
  ASSERT_TRUE(first.value && reused.value && alone.value);
  // The reused result must equal a fresh calculator's and differ from the first result, so nothing
  // computed for the first instrument carries over.
  EXPECT_EQ(*reused.value, *alone.value);
  EXPECT_NE(*reused.value, *first.value);
  // A shorter history after a longer one.
  FormerBars shortBars = m_bars;
  // Every series is cut to the first 100 bars. The result must match a direct run over those 100,
  // so no state sized by the 250-bar run remains.
  for (auto* v : {&shortBars.open, &shortBars.high, &shortBars.low, &shortBars.close, &shortBars.volume, &shortBars.extra})
    v->resize(100);
  shortBars.time.resize(100);
  FormerInput third;
  third.legs[0] = &shortBars;
  const auto cut = calc.evaluate(definition("MACD", "DIFF", {12, 26, 9}), third);
  const auto own = former_test::runFast("DIFF:EMA(CLOSE,12)-EMA(CLOSE,26);", shortBars);
  ASSERT_TRUE(cut.value);
  EXPECT_EQ(*cut.value, own[0].back());
}

TEST_F(CompoundFieldCalculatorTest, FailuresGiveAReasonAndNoValue) {
  // Damage the RET block on disk: the store then cannot load it.
  const int ret = m_store->find("RET");
  ASSERT_GE(ret, 0);
  {
    // Every byte of RET's block after its header is overwritten with 0x7F in former.con. A new
    // store then loads from disk, so the calculator sees the damaged block.
    auto con = readWholeFile(m_dir / "former.con");
    ASSERT_TRUE(con);
    const FormerIndexEntry& e = m_store->entry(static_cast<size_t>(ret));
    std::memset(con->data() + e.offset + FormerCode::kHeaderSize, 0x7F, e.size - FormerCode::kHeaderSize);
    ASSERT_TRUE(writeFileAtomic(m_dir / "former.con", *con));
  }
  FormerStore damaged(m_dir);
  damaged.load();
  CompoundFieldCalculator calc(damaged);
  FormerBars few = m_bars;
  // Ten bars are too few for DEA with these parameters, and an empty FormerBars has no bars at
  // all.
  for (auto* v : {&few.open, &few.high, &few.low, &few.close, &few.volume, &few.extra}) v->resize(10);
  few.time.resize(10);
  FormerInput fewInput;
  fewInput.legs[0] = &few;
  FormerBars none;
  FormerInput noInput;
  noInput.legs[0] = &none;
  const struct {
    FmFldDefinition field;
    const FormerInput* input;
    std::string reason;
  } cases[] = {
      {definition("NOPE", "X"), nullptr, "公式NOPE不存在"},
      {definition("MACD", "XYZ", {12, 26, 9}), nullptr, "公式MACD没有输出线XYZ"},
      {definition("RET", "RET", {20}), nullptr, "公式RET无法装入"},
      {definition("RET", "RET", {20}), &fewInput, "公式RET无法装入"},
      {definition("MACD", "DIFF", {12, 26, 9}), &noInput, "没有K线"},
      {definition("MACD", "DEA", {12, 26, 9}), &fewInput, "数据不足"},
  };
  const FormerInput full = input();
  // A null input in a case means the full 250 bars. The RET load failure is reported even with
  // only ten bars, so loading is checked before the data.
  for (const auto& c : cases) {
    const auto v = calc.evaluate(c.field, c.input ? *c.input : full);
    EXPECT_FALSE(v.value) << c.reason;
    EXPECT_EQ(v.reason, c.reason);
  }
}

TEST_F(CompoundFieldCalculatorTest, LegPrefixesReadTheRelativeContractsBars) {
  // Type 5 lets the source use the A., B. and D. prefixes, which map to legs 1, 2 and 4.
  const auto imported =
      m_store->importText(block("LEGS", "", "S:=A.CLOSE-CLOSE;\r\nSPR:MA(S,3);\r\nBD:B.CLOSE*100+D.CLOSE;", 5));
  ASSERT_EQ(imported.ok, 1) << (imported.messages.empty() ? "" : imported.messages[0]);
  // Legs already on the main leg's days, each with its own price divisor.
  FormerBars a, b, d;
  a.priceDivisor = 10;
  b.priceDivisor = 1;
  d.priceDivisor = 100;
  // The legs share the main leg's times. A's close varies with i % 7 so that the spread moves, B's
  // close is 3 + i and D's close is 1234 + i.
  for (size_t i = 0; i < m_bars.size(); ++i) {
    const int32_t c = m_bars.close[i] / 10 + static_cast<int32_t>(i % 7) * 3;
    a.push(m_bars.time[i], c, c, c, c, 1);
    b.push(m_bars.time[i], 3 + static_cast<int32_t>(i), 0, 0, 3 + static_cast<int32_t>(i), 1);
    d.push(m_bars.time[i], 0, 0, 0, 1234 + static_cast<int32_t>(i), 1);
  }
  FormerInput in = input();
  in.legs[1] = &a;
  in.legs[2] = &b;
  in.legs[4] = &d;
  CompoundFieldCalculator calc(*m_store);
  const size_t n = m_bars.size();
  double spread = 0;
  // Expected SPR: MA(S,3) on the last bar is the mean of the last three spreads. Each spread is
  // A's close over its divisor 10 minus the main close over 100.
  for (size_t i = n - 3; i < n; ++i) spread += a.close[i] / 10.0 - m_bars.close[i] / 100.0;
  const auto sp = calc.evaluate(definition("LEGS", "SPR"), in);
  const auto bd = calc.evaluate(definition("LEGS", "BD"), in);
  ASSERT_TRUE(sp.value && bd.value) << sp.reason << bd.reason;
  EXPECT_NEAR(*sp.value, spread / 3, 1e-3);
  // With n = 250, B's last close is 252 at divisor 1 and D's is 1483 at divisor 100. So BD = 252 ×
  // 100 + 14.83 = 25214.83.
  EXPECT_NEAR(*bd.value, (3.0 + static_cast<double>(n - 1)) * 100 + (1234 + static_cast<double>(n - 1)) / 100, 1e-2);
  // The legs of the formula as a whole (it is calculated as a whole).
  EXPECT_EQ(calc.barLegs(definition("LEGS", "SPR")), (1u << 1) | (1u << 2) | (1u << 4));
  EXPECT_EQ(calc.barLegs(definition("RET", "RET", {20})), 0u);

  // A leg the formula reads that is missing or shorter than the main leg: no value, never one
  // computed from zeros; a formula reading only the main leg is not held up.
  FormerBars shortLeg = formerBarsFrom(a, 1);
  // BD does not read A, yet a short A still fails it because the whole formula is calculated.
  // missingLeg names the failing leg by its index.
  const struct {
    int leg;
    const FormerBars* bars;
    const char* line;
    std::string reason;
  } cases[] = {
      {1, nullptr, "SPR", "A.没有K线"},
      {1, &shortLeg, "BD", "A.没有K线"},
      {4, nullptr, "BD", "D.没有K线"},
      {2, nullptr, "SPR", "B.没有K线"},
  };
  for (const auto& c : cases) {
    FormerInput gap = in;
    gap.legs[static_cast<size_t>(c.leg)] = c.bars;
    const auto v = calc.evaluate(definition("LEGS", c.line), gap);
    EXPECT_FALSE(v.value) << c.reason;
    EXPECT_EQ(v.reason, c.reason);
    EXPECT_EQ(v.missingLeg, c.leg);
    // RET, evaluated on the same gapped input, must still give the 20-day return.
    const auto own = calc.evaluate(definition("RET", "RET", {20}), gap);
    ASSERT_TRUE(own.value) << own.reason;
    EXPECT_NEAR(*own.value, (m_bars.close.back() / static_cast<double>(m_bars.close[m_bars.size() - 21]) - 1) * 100, 1e-4);
  }
}

}  // namespace
}  // namespace qz
