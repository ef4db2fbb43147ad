// Compound-field columns on a board: the columns of the associated rows, the day bars asked for
// the rows shown, the values after the answers and after each push, " －" for fields that cannot
// be computed, and the board's toggle.
#include "board_fixture.h"

#include <filesystem>
#include <random>
#include <set>

#include "former/compound_field_calculator.h"
#include "former/compound_field_file.h"
#include "former/former_store.h"
#include "market/quote_record.h"
#include "platform/china_time.h"
#include "platform/recording_canvas.h"
#include "platform/virtual_keys.h"
#include "quote/kline_packets.h"
#include "quote/packet_header.h"

namespace qz {
namespace {

namespace fs = std::filesystem;
using test::BoardPages;

constexpr size_t kRows = 100;
constexpr size_t kServerBars = 249;

FmFldDefinition field(std::string_view formula, std::string_view line, std::vector<float> params,
                  uint8_t decimals = kCompoundDecimalsNotGiven) {
  return FmFldDefinition::make(formula, line, params, decimals);
}

class CompoundColumnsTest : public BoardPages {
 protected:
  void SetUp() override {
    BoardPages::SetUp();
    now = fromChinaTime(2026, 6, 1, 14, 0, 0);
    m_dir = fs::temp_directory_path() / ("qz_compound_board_" + std::to_string(::getpid()) + "_" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_dir);
    ASSERT_TRUE(FormerStore(m_dir).createEmpty());
    m_store = std::make_unique<FormerStore>(m_dir);
    m_store->load();
    const auto block = [](const std::string& name, const std::string& head, const std::string& source) {
      return "#Former{ " + name + " 30 desc 0\r\n" + head + "#Sr{\r\n" + source + "\r\n#Sr}\r\n#Former}\r\n";
    };
    ASSERT_EQ(m_store->importText(
                  block("MACD", "#Param3\r\nSHORT 5 40 12\r\nLONG 10 100 26\r\nM 2 60 9\r\n",
                        "DIFF:EMA(CLOSE,SHORT)-EMA(CLOSE,LONG);\r\nDEA:EMA(DIFF,M);\r\nMACD:2*(DIFF-DEA),COLORSTICK;") +
                  block("RET", "#Param1\r\nN 1 250 20\r\n", "RET:(CLOSE/REF(CLOSE,N)-1)*100;"))
                  .ok,
              2);
    m_calculator = std::make_unique<CompoundFieldCalculator>(*m_store);
    // The first 100 contracts of the table, each with its own day bars.
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> step(-30, 30);
    for (size_t i = 0; i < tables.futures().size() && m_rows.size() < kRows; ++i) {
      const CodeEntry* e = tables.futures().entry(i);
      const CodeEntryExt* x = tables.futures().ext(i);
      if (!e || !x || !(x->marketFlags & MarketFlags::kVarietyMember)) continue;
      m_rows.push_back(CodeRef::of(e->key, static_cast<uint16_t>(i)));
      std::vector<KLineBar> bars;
      int price = 3000 + static_cast<int>(i) * 10;
      for (size_t b = 0; b < kServerBars; ++b) {
        price = std::max(100, price + step(rng));
        const int64_t day = fromChinaTime(2025, 1, 1, 0, 0, 0) + static_cast<int64_t>(b) * 86400;
        bars.push_back(KLineBar{static_cast<int32_t>(day), price, price + 5, price - 5, price, 100, 0});
      }
      m_bars[i] = std::move(bars);
    }
    ASSERT_EQ(m_rows.size(), kRows);
  }
  void TearDown() override {
    m_calculator.reset();
    m_store.reset();
    fs::remove_all(m_dir);
  }

  // Every row associated with MACD's DIFF and a 20-day return; the board (block 0) shows them.
  void associateAll() {
    for (const CodeRef& r : m_rows) {
      FmFldRecord rec;
      rec.instruments[0].setKey(std::string_view(reinterpret_cast<const char*>(&r.key), sizeof r.key));
      rec.instruments[0].tableIndex = r.index;
      rec.fields[0] = field("MACD", "DIFF", {12, 26, 9}, 3);
      rec.fields[1] = field("RET", "RET", {20}, 2);
      m_file.store(std::nullopt, rec);
    }
    m_file.toggleBlock(0);
  }

  BoardServices services() {
    BoardServices s = recordingServices();
    s.compoundFields = &m_file;
    s.compoundCalculator = m_calculator.get();
    return s;
  }

  std::unique_ptr<CReportPageView> makeTallPage() {
    BoardList list;
    list.rows = m_rows;
    auto page = makePage(services(), std::move(list));
    // 50 rows a page.
    page->setClientRect(Rect{0, 0, 3000, 31 + 50 * 23 + 5});
    return page;
  }

  // Answers every bar request sent so far (only those of the instruments `only` lists, when given;
  // the others stay pending); returns how many.
  size_t answerBarRequests(CReportPageView& page, const std::set<uint32_t>* only = nullptr) {
    size_t answered = 0;
    std::vector<std::string> pending;
    pending.swap(sent);
    for (const std::string& p : pending) {
      const auto req = parseKLineRequest(p);
      if (!req) continue;
      if (only && !only->count(req->futuresIndex())) {
        sent.push_back(p);
        continue;
      }
      const auto it = m_bars.find(req->futuresIndex());
      if (it == m_bars.end()) continue;
      EXPECT_EQ(req->nibble(), 0x90) << "day bars";
      EXPECT_LE(-req->count, kCompoundBars);
      const std::string answer = buildKLineAnswer(*req, it->second.data(), it->second.size(), true, std::nullopt);
      EXPECT_TRUE(page.OnQuoteEvent(answer));
      ++answered;
    }
    return answered;
  }

  // A quote of today for every row: last price `last(i)`.
  template <class F>
  void pushQuotes(uint16_t generation, F last) {
    for (const CodeRef& r : m_rows) {
      QhQuoteRecord* q = tables.futures().quote(r.index);
      *q = QhQuoteRecord{};
      const int32_t price = last(r.index);
      q->w[QuoteWord::kTime] = static_cast<int32_t>(now);
      q->w[QuoteWord::kOpen] = price;
      q->w[QuoteWord::kHigh] = price + 10;
      q->w[QuoteWord::kLow] = price - 10;
      q->w[QuoteWord::kLast] = price;
      q->w[QuoteWord::kVolume] = 500;
      q->w[QuoteWord::kStamp] = quoteStamp(generation, ChangeFlags::kTrade);
    }
  }

  // DIFF and RET over the server's closes and a last close of today, as the board should show them.
  std::pair<std::string, std::string> expected(uint16_t index, int32_t lastClose) {
    FormerBars bars;
    bars.priceDivisor = static_cast<uint16_t>(priceScaleOf(tables, CodeRef::of(tables.futures().entry(index)->key, index)).divisor);
    for (const KLineBar& b : m_bars[index]) bars.push(b.time, b.open, b.high, b.low, b.close, b.volume);
    bars.push(now, lastClose, lastClose, lastClose, lastClose, 500);
    FormerInput in;
    in.legs[0] = &bars;
    CompoundFieldCalculator fresh(*m_store);
    const auto d = fresh.evaluate(field("MACD", "DIFF", {12, 26, 9}), in);
    const auto r = fresh.evaluate(field("RET", "RET", {20}), in);
    EXPECT_TRUE(d.value && r.value);
    char a[64], b[64];
    std::snprintf(a, sizeof a, "%.3f", d.value.value_or(0));
    std::snprintf(b, sizeof b, "%.2f", r.value.value_or(0));
    return {a, b};
  }

  // The texts drawn in the two compound columns of each visible row.
  std::vector<std::pair<std::string, std::string>> drawnCompoundCells(CReportPageView& page) {
    CDrawTable& table = page.table();
    RecordingCanvas canvas(Size{3000, 1300});
    table.draw(canvas, table.rect());
    const auto headerDiff = canvas.findText("DIFF");
    const auto headerRet = canvas.findText("RET");
    EXPECT_TRUE(headerDiff && headerRet);
    std::vector<std::pair<std::string, std::string>> out;
    if (!headerDiff || !headerRet) return out;
    for (size_t v = 0; v < table.visibleEnd() - table.firstRow(); ++v) {
      const Rect row = table.rowRect(v);
      const auto in = [&](const DrawRecord& header) {
        const auto t = canvas.textsIn(Rect{header.rect.left, row.top, header.rect.right, row.bottom});
        return t.empty() ? std::string() : t[0].text;
      };
      out.emplace_back(in(*headerDiff), in(*headerRet));
    }
    return out;
  }

  fs::path m_dir;
  std::unique_ptr<FormerStore> m_store;
  std::unique_ptr<CompoundFieldCalculator> m_calculator;
  CompoundFieldFile m_file;
  std::vector<CodeRef> m_rows;
  std::map<uint32_t, std::vector<KLineBar>> m_bars;
};

TEST_F(CompoundColumnsTest, HundredRowsTwoFieldsFollowEachPush) {
  associateAll();
  auto page = makeTallPage();
  ASSERT_EQ(page->table().extraColumns().size(), 2u);
  EXPECT_EQ(page->table().extraColumns()[0].header, "DIFF");
  EXPECT_EQ(page->table().extraColumns()[1].header, "RET");
  page->startPage();
  // Bars are asked for the rows shown only, once each.
  EXPECT_EQ(answerBarRequests(*page), 50u);
  page->onKeyDown(vk::kNext, 0);
  EXPECT_EQ(answerBarRequests(*page), 50u);
  page->onKeyDown(vk::kPrior, 0);
  EXPECT_EQ(answerBarRequests(*page), 0u);

  const auto lastOf = [](int shift) { return [shift](uint16_t index) { return 2000 + index * 7 + shift; }; };
  for (const auto& [generation, shift] : {std::pair<uint16_t, int>{5, 0}, {6, 40}, {7, -25}}) {
    pushQuotes(generation, lastOf(shift));
    page->routePushUpdate(0);
    for (size_t pageStart : {size_t{0}, size_t{50}}) {
      if (page->table().firstRow() != pageStart) page->onKeyDown(pageStart == 0 ? vk::kPrior : vk::kNext, 0);
      const auto cells = drawnCompoundCells(*page);
      ASSERT_EQ(cells.size(), 50u);
      for (size_t v = 0; v < cells.size(); ++v) {
        const uint16_t index = m_rows[pageStart + v].index;
        const auto want = expected(index, lastOf(shift)(index));
        EXPECT_EQ(cells[v].first, want.first) << "row " << pageStart + v << " push " << generation;
        EXPECT_EQ(cells[v].second, want.second) << "row " << pageStart + v << " push " << generation;
      }
    }
  }
}

TEST_F(CompoundColumnsTest, FieldsThatCannotBeComputedShowADashNeverAStaleNumber) {
  const CodeRef a = m_rows[0], b = m_rows[1];
  FmFldRecord rec;
  rec.instruments[0].setKey(std::string_view(reinterpret_cast<const char*>(&a.key), 7));
  rec.fields[0] = field("MACD", "DIFF", {12, 26, 9});
  rec.fields[1] = field("GONE", "X", {});
  rec.fields[2] = field("MACD", "NOLINE", {12, 26, 9});
  m_file.store(std::nullopt, rec);
  m_file.toggleBlock(0);
  BoardList list;
  list.rows = {a, b};
  auto page = makePage(services(), std::move(list));
  page->startPage();
  CompoundBoardColumns* columns = page->compoundColumns();
  ASSERT_NE(columns, nullptr);
  const auto& defs = page->table().extraColumns();
  ASSERT_EQ(defs.size(), 3u);
  CodeRef rowA = a, rowB = b;
  // Before the bars arrive: no number.
  EXPECT_EQ(columns->value(defs[0], rowA).text, kCompoundNoValue);
  EXPECT_EQ(columns->reason(defs[0], rowA), "没有K线");
  answerBarRequests(*page);
  EXPECT_NE(columns->value(defs[0], rowA).text, kCompoundNoValue);
  EXPECT_EQ(columns->value(defs[1], rowA).text, kCompoundNoValue);
  EXPECT_EQ(columns->reason(defs[1], rowA), "公式GONE不存在");
  EXPECT_EQ(columns->value(defs[2], rowA).text, kCompoundNoValue);
  EXPECT_EQ(columns->reason(defs[2], rowA), "公式MACD没有输出线NOLINE");
  // A row without an association shows nothing in the compound columns.
  EXPECT_EQ(columns->value(defs[0], rowB).text, "");
  RecordingCanvas canvas;
  page->table().draw(canvas, page->table().rect());
  EXPECT_TRUE(canvas.findText("－").has_value());

  // The association changes to a formula that is gone: the number it showed goes.
  rec.fields[0] = field("GONE", "DIFF", {});
  m_file.store(size_t{0}, rec);
  EXPECT_EQ(columns->value(defs[0], rowA).text, kCompoundNoValue);
  EXPECT_EQ(columns->reason(defs[0], rowA), "公式GONE不存在");
}

TEST_F(CompoundColumnsTest, RelativeContractWithoutQuoteDisablesTheAssociation) {
  const CodeRef a = m_rows[0], leg = m_rows[1];
  FmFldRecord rec;
  rec.instruments[0].setKey(std::string_view(reinterpret_cast<const char*>(&a.key), 7));
  rec.instruments[1].setKey(std::string_view(reinterpret_cast<const char*>(&leg.key), 7));
  rec.instruments[1].tableIndex = leg.index;
  rec.fields[0] = field("RET", "RET", {20});
  m_file.store(std::nullopt, rec);
  m_file.toggleBlock(0);
  BoardList list;
  list.rows = {a};
  auto page = makePage(services(), std::move(list));
  page->startPage();
  answerBarRequests(*page);
  CodeRef row = a;
  const ColumnDef def = page->table().extraColumns().at(0);
  EXPECT_NE(page->compoundColumns()->value(def, row).text, "");
  // A leg the tables cannot find: nothing is shown for the row.
  rec.instruments[1].setKey("\x30zz9999");
  rec.instruments[1].tableIndex = kNoIndex;
  m_file.store(size_t{0}, rec);
  EXPECT_EQ(page->compoundColumns()->value(def, row).text, "");
}

TEST_F(CompoundColumnsTest, ToggleListsTheBoardAndAsksForItsColumnsAgain) {
  associateAll();
  m_file.toggleBlock(0);  // not shown at first
  auto page = makeTallPage();
  EXPECT_TRUE(page->table().extraColumns().empty());
  ASSERT_TRUE(page->commandState(kCmdCompoundFieldShow).has_value());
  EXPECT_FALSE(page->commandState(kCmdCompoundFieldShow)->checked);
  sent.clear();
  EXPECT_TRUE(page->onCommand(kCmdCompoundFieldShow));
  EXPECT_TRUE(m_file.showsBlock(page->compoundBlock()));
  EXPECT_TRUE(page->commandState(kCmdCompoundFieldShow)->checked);
  EXPECT_EQ(page->table().extraColumns().size(), 2u);
  ASSERT_FALSE(sent.empty());
  const auto first = readPacketHeader(sent[0]);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->type, kPktBigOrderColumnsOff);  // the board's columns as they stand (no big orders)
  EXPECT_GT(answerBarRequests(*page), 0u);
  EXPECT_TRUE(page->onCommand(kCmdCompoundFieldShow));
  EXPECT_FALSE(m_file.showsBlock(page->compoundBlock()));
  EXPECT_TRUE(page->table().extraColumns().empty());
  EXPECT_TRUE(m_file.blocksChanged());
}

TEST_F(CompoundColumnsTest, AllContractsAssociationCoversTheVariety) {
  // Two contracts of one variety (same first four key bytes).
  std::optional<CodeRef> first, second;
  for (size_t i = 0; i < m_rows.size() && !second; ++i)
    for (size_t j = i + 1; j < m_rows.size(); ++j)
      if (std::memcmp(&m_rows[i].key, &m_rows[j].key, 4) == 0) {
        first = m_rows[i];
        second = m_rows[j];
        break;
      }
  ASSERT_TRUE(first && second);
  FmFldRecord rec;
  rec.instruments[0].setKey(std::string_view(reinterpret_cast<const char*>(&first->key), 7));
  rec.instruments[0].selector = kCompoundAllContracts;
  rec.fields[0] = field("RET", "RET", {20});
  m_file.store(std::nullopt, rec);
  m_file.toggleBlock(0);
  BoardList list;
  list.rows = {*first, *second};
  auto page = makePage(services(), std::move(list));
  page->startPage();
  EXPECT_EQ(answerBarRequests(*page), 2u);
  const ColumnDef def = page->table().extraColumns().at(0);
  CodeRef a = *first, b = *second;
  EXPECT_NE(page->compoundColumns()->value(def, a).text, kCompoundNoValue);
  EXPECT_NE(page->compoundColumns()->value(def, b).text, kCompoundNoValue);
  EXPECT_NE(page->compoundColumns()->value(def, b).text, "");
}

TEST_F(CompoundColumnsTest, RelativeContractsAreTheFormulasLegs) {
  ASSERT_EQ(m_store->importText("#Former{ LEGS 5 desc 0\r\n#Sr{\r\nS:=A.CLOSE-CLOSE;\r\nSPR:SUM(S,5);\r\n"
                                "LB:B.CLOSE;\r\nLD:D.CLOSE;\r\n#Sr}\r\n#Former}\r\n")
                .ok,
            1);
  const CodeRef a = m_rows[0], legA = m_rows[1], legB = m_rows[2], legD = m_rows[3];
  // The first relative contract did not trade on the third-last day of the main contract.
  std::vector<KLineBar>& gapped = m_bars[legA.index];
  gapped.erase(gapped.end() - 3);
  FmFldRecord rec;
  const CodeRef slots[] = {a, legA, legB, legD};
  for (size_t s = 0; s < 4; ++s) {
    rec.instruments[s].setKey(std::string_view(reinterpret_cast<const char*>(&slots[s].key), 7));
    rec.instruments[s].tableIndex = slots[s].index;
  }
  rec.instruments[2].selector = 1;  // the second relative contract's "C1" series
  rec.fields[0] = field("LEGS", "SPR", {}, 2);
  rec.fields[1] = field("LEGS", "LB", {}, 2);
  rec.fields[2] = field("LEGS", "LD", {}, 2);
  m_file.store(std::nullopt, rec);
  m_file.toggleBlock(0);
  BoardList list;
  list.rows = {a};
  auto page = makePage(services(), std::move(list));
  page->startPage();
  CompoundBoardColumns* columns = page->compoundColumns();
  ASSERT_NE(columns, nullptr);
  const auto& defs = page->table().extraColumns();
  ASSERT_EQ(defs.size(), 3u);
  CodeRef row = a;

  const auto divisor = [&](const CodeRef& r) { return static_cast<double>(priceScaleOf(tables, r).divisor); };
  // A leg's close on a day: its bar of that day, else its last bar before it.
  const auto closeOn = [](const std::vector<KLineBar>& bars, int64_t t) {
    int32_t close = 0;
    for (const KLineBar& b : bars)
      if (chinaDayIndex(b.time) <= chinaDayIndex(t)) close = b.close;
    return close;
  };
  // The cell's text: a sign marker (the colour), then the number.
  const auto text = [](double x) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%c%.2f", x > 0 ? '+' : x < 0 ? '-' : ' ', x);
    return std::string(buf);
  };
  // The three fields as the board should show them, from the four series as the server sent them
  // (and the days the quotes added).
  const auto expectFields = [&](const char* when) {
    SCOPED_TRACE(when);
    const std::vector<KLineBar>& main = m_bars[a.index];
    double sum = 0;
    for (size_t i = main.size() - 5; i < main.size(); ++i)
      sum += closeOn(gapped, main[i].time) / divisor(legA) - main[i].close / divisor(a);
    EXPECT_EQ(columns->value(defs[0], row).text, text(sum));
    EXPECT_EQ(columns->value(defs[1], row).text, text(closeOn(m_bars[legB.index], main.back().time) / divisor(legB)));
    EXPECT_EQ(columns->value(defs[2], row).text, text(closeOn(m_bars[legD.index], main.back().time) / divisor(legD)));
  };

  // The main contract's bars first: the legs have not answered, so no number.
  const std::set<uint32_t> mainOnly{a.index};
  EXPECT_EQ(answerBarRequests(*page, &mainOnly), 1u);
  EXPECT_EQ(columns->value(defs[0], row).text, kCompoundNoValue);
  EXPECT_EQ(columns->reason(defs[0], row), "相对合约" + std::string(legA.key.codeText()) + "没有K线");
  // Each relative contract was asked for once, with the row, as the slot's series.
  std::map<uint32_t, int> series;
  for (const std::string& p : sent)
    if (const auto req = parseKLineRequest(p)) series[req->futuresIndex()] = req->seriesNumber();
  EXPECT_EQ(sent.size(), 3u);
  EXPECT_EQ(series, (std::map<uint32_t, int>{{legA.index, 0}, {legB.index, 1}, {legD.index, 0}}));
  EXPECT_EQ(answerBarRequests(*page), 3u);
  expectFields("after the legs' answers");
  EXPECT_NE(columns->value(defs[0], row).text, kCompoundNoValue);

  // A quote of today for each: the main and the legs gain today's bar.
  pushQuotes(5, [](uint16_t index) { return 2000 + index * 7; });
  page->routePushUpdate(0);
  for (const CodeRef& r : slots) {
    KLineBar today{static_cast<int32_t>(now), 0, 0, 0, 2000 + r.index * 7, 0, 0};
    m_bars[r.index].push_back(today);
  }
  expectFields("after a push");
  // Only the first leg's quote moves: the field follows it.
  QhQuoteRecord* q = tables.futures().quote(legA.index);
  q->w[QuoteWord::kLast] += 30;
  q->w[QuoteWord::kHigh] += 30;
  q->w[QuoteWord::kStamp] = quoteStamp(6, ChangeFlags::kTrade);
  gapped.back().close += 30;
  expectFields("after the leg's quote");
}

}  // namespace
}  // namespace qz
