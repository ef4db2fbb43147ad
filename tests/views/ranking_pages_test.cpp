// The ranking pages against the simulated market's rankings: the request type of each ranking
// letter, the slice of ranks asked for, paging and the category cycle, an empty category shown
// once, and the nine rankings at once.
#include <gtest/gtest.h>

#include <cstring>

#include "market/number_text.h"
#include "platform/byte_reader.h"
#include "platform/byte_writer.h"
#include "platform/china_time.h"
#include "platform/profile_file.h"
#include "platform/virtual_keys.h"
#include "quote/packet_header.h"
#include "quote/packets.h"
#include "sim/push_packet_builder.h"
#include "sim/sim_ranking_answer.h"
#include "views/board_fixture.h"
#include "views/special_report_page_view.h"
#include "views/special_report_page_view11.h"

namespace qz {
namespace {

// The fixture loads the securities table from a simulated market seeded 7 after 120 steps, along
// with the shipped column catalogue and header sets built from an empty profile. Packets land in
// sent, serials run from 11, the clock reads 0, and an Enter selection is recorded in selected.
class RankingPages : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 120; ++i) market.advance(start + i * 15, false);
    ASSERT_NE(tables.ProcZqInitData(market.securitiesPacket()), SecuritiesTable::Result::Rejected);
    ASSERT_TRUE(catalogue.load(test::shippedFile("TblCol.cfg")));
    headerSets.load(ProfileFile{}, catalogue.size());
    sys.loadInitColours(std::filesystem::path(QZ_SOURCE_DIR) / "data/InitColor.cfg");
    env.sysControl = &sys;
    services.tables = &tables;
    services.catalogue = &catalogue;
    services.headerSets = &headerSets;
    services.sendRequest = [this](std::string packet, WindowHandle) {
      sent.push_back(std::move(packet));
      return true;
    };
    services.nextSerial = [this] { return ++serial; };
    services.now = [] { return int64_t{0}; };
    services.selectInstrument = [this](const CodeRef& ref) { selected = ref; };
  }
  // Page type 272 with the ranking letter as parameter and the category in target[0]; startPage
  // sends the first request.
  std::unique_ptr<CSpecialReportPageView> open(uint8_t letter, uint8_t category = 0x11) {
    PageRequest r = PageRequest::ofType(272);
    r.parameter = letter;
    r.target[0] = category;
    auto page = std::make_unique<CSpecialReportPageView>(loop, r, env, services);
    page->setClientRect(Rect{0, 0, 1000, 400});
    page->startPage();
    return page;
  }
  // The simulated server's answer to the last request, given to the page.
  bool answer(CBasePageView& page) {
    if (sent.empty()) return false;
    const SimBarHistory history(market, 7);
    std::string note;
    const auto reply = answerRanking(market, history, sent.back(), note);
    sent.clear();
    if (!reply) return false;
    bool taken = false;
    for (const std::string& a : reply->answers) {
      // Each answer goes to whichever of the two page classes the page really is, and the reply
      // counts as taken if that page accepted any one of them.
      if (auto* one = dynamic_cast<CSpecialReportPageView*>(&page)) taken |= one->OnQuoteEvent(a);
      if (auto* nine = dynamic_cast<CSpecialReportPageView11*>(&page)) taken |= nine->OnQuoteEvent(a);
    }
    return taken;
  }
  // An answer to `request` with `records` ranked instruments (the header mirrored).
  static std::string rankingAnswer(const std::string& request, const std::vector<CodeKey>& records) {
    // The request's header is copied, so the type and serial match what the page sent; after it
    // come a 16-bit count and each key zero-padded to kRecordSize.
    std::string head = request.substr(0, kPacketHeaderSize);
    ByteWriter w(std::move(head));
    w.u16(static_cast<uint16_t>(records.size()));
    for (const CodeKey& k : records) {
      w.bytes(std::string_view(reinterpret_cast<const char*>(&k), sizeof k));
      w.zeros(RankingAnswer::kRecordSize - sizeof k);
    }
    return w.release();
  }
  struct Asked {
    uint16_t type;
    uint8_t market;
    uint16_t first, rows;
  };
  // Reads the type from offset 0, then the market byte at 12 and the first rank and row count just
  // after it.
  static Asked asked(const std::string& request) {
    ByteReader r(request);
    Asked a{r.u16(), 0, 0, 0};
    r.seek(12);
    a.market = r.u8();
    a.first = r.u16();
    a.rows = r.u16();
    return a;
  }

  const int64_t start = fromChinaTime(2025, 3, 5, 9, 30);
  SimulatedMarket market{7, fromChinaTime(2025, 3, 5, 9, 30)};
  CodeTables tables;
  ColumnCatalogue catalogue;
  HeaderSets headerSets;
  CSysControl sys;
  PageEnvironment env;
  SpecialPageServices services;
  ManualClock clock;
  MessageLoop loop{clock};
  std::vector<std::string> sent;
  uint16_t serial = 10;
  std::optional<CodeRef> selected;
};

TEST(RankingSlice, ClipsToTheCategory) {
  struct Case {
    int first, rows, size;
    uint16_t wantFirst, wantRows;
  } cases[] = {
      {0, 20, 100, 0, 20},   {90, 20, 100, 90, 10}, {100, 20, 100, 80, 20}, {150, 20, 100, 80, 20},
      {5, 20, 10, 5, 5},     {150, 20, 10, 0, 10},  {0, 20, 0, 0, 0},       {-3, 20, 100, 0, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + " +" + std::to_string(c.rows) + " of " + std::to_string(c.size));
    const RankingSlice s = rankingSlice(c.first, c.rows, c.size);
    EXPECT_EQ(s.first, c.wantFirst);
    EXPECT_EQ(s.rows, c.wantRows);
  }
}

TEST(RankingCategories, TabCyclesTheSixCategories) {
  const uint8_t cycle[] = {0x11, 0x12, 0x21, 0x22, 0x14, 0x24, 0x11};
  for (size_t i = 0; i + 1 < std::size(cycle); ++i) EXPECT_EQ(nextRankingCategory(cycle[i]), cycle[i + 1]);
  // 0x10 is not in the cycle, so Tab starts from 0x11.
  EXPECT_EQ(nextRankingCategory(0x10), 0x11) << "a category outside the cycle starts it";
}

TEST_F(RankingPages, EachLetterAsksWithItsRequestType) {
  struct Case {
    uint8_t letter;
    std::optional<uint16_t> type;
  } cases[] = {{'@', 0x0801}, {'A', 0x0802}, {'B', 0x0804}, {'C', 0x0803}, {'H', 0x0808},
               {'I', 0x0809}, {'D', std::nullopt}, {'G', std::nullopt}, {'J', std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, static_cast<char>(c.letter)));
    sent.clear();
    auto page = open(c.letter);
    if (!c.type) {
      EXPECT_TRUE(sent.empty());
      continue;
    }
    ASSERT_EQ(sent.size(), 1u);
    const Asked a = asked(sent.back());
    EXPECT_EQ(a.type, *c.type);
    EXPECT_EQ(a.market, 0x11);
    EXPECT_EQ(a.first, 0);
    // The first request asks for the lesser of a page and the whole category, starting at rank 0,
    // and is 19 bytes long.
    EXPECT_EQ(a.rows, static_cast<uint16_t>(std::min(page->rowsPerPage(), page->categorySize())));
    EXPECT_EQ(sent.back().size(), 19u);
  }
}

TEST_F(RankingPages, ShowsTheServersRankingAndPagesThroughIt) {
  auto page = open('@');
  const int size = page->categorySize();
  const int per = page->rowsPerPage();
  ASSERT_GT(size, per) << "the category fills more than a page";
  ASSERT_TRUE(answer(*page));
  ASSERT_EQ(static_cast<int>(page->rows().size()), per);
  // Highest change first, as the quotes stand.
  int64_t before = INT64_MAX;
  for (CodeRef ref : page->rows()) {
    const CodeEntry* e = tables.resolve(ref);
    ASSERT_NE(e, nullptr);
    const int32_t last = market.quote(InstrumentRef{false, ref.index}).field[push::kLast];
    // An instrument with no last price ranks as INT64_MIN, so it can only come after every priced
    // row.
    const int64_t ratio = last == 0 ? INT64_MIN : changeRatio(last, e->previousClose);
    EXPECT_LE(ratio, before);
    before = ratio;
  }
  // Page Down moves by a page, Page Up before rank 0 wraps to the last full page at size - per,
  // Page Down from there wraps to 0, and the arrow keys move one rank at a time.
  page->onKeyDown(vk::kNext, 0);
  EXPECT_EQ(asked(sent.back()).first, per);
  page->onKeyDown(vk::kPrior, 0);
  EXPECT_EQ(asked(sent.back()).first, 0);
  page->onKeyDown(vk::kPrior, 0);
  EXPECT_EQ(asked(sent.back()).first, size - per) << "Page Up before the start: the last page";
  EXPECT_EQ(asked(sent.back()).rows, per);
  page->onKeyDown(vk::kNext, 0);
  EXPECT_EQ(asked(sent.back()).first, 0) << "Page Down past the end: the first page";
  page->onKeyDown(vk::kDown, 0);
  EXPECT_EQ(asked(sent.back()).first, 1);
  page->onKeyDown(vk::kUp, 0);
  EXPECT_EQ(asked(sent.back()).first, 0);
  // Enter makes the selected row the current instrument.
  ASSERT_TRUE(answer(*page));
  page->onKeyDown(vk::kReturn, 0);
  ASSERT_TRUE(selected.has_value());
  EXPECT_EQ(selected->key, page->rows()[0].key);
}

TEST_F(RankingPages, TabAsksForTheNextCategoryFromTheTop) {
  auto page = open('A', 0x24);
  // Page Down moves away from rank 0 first, so that Tab can be seen restarting at 0; 0x24 is last
  // in the cycle, so Tab wraps to 0x11.
  page->onKeyDown(vk::kNext, 0);
  sent.clear();
  page->onKeyDown(vk::kTab, 0);
  EXPECT_EQ(page->category(), 0x11);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(asked(sent.back()).market, 0x11);
  EXPECT_EQ(asked(sent.back()).first, 0);
  EXPECT_EQ(page->request().target[0], 0x11) << "the back history keeps the category";
}

TEST_F(RankingPages, AShortAnswerShrinksTheCategory) {
  auto page = open('@');
  const CodeKey first = tables.securities().entry(tables.securities().categoryOf(0x11)->firstIndex)->key;
  // Three ranked instruments where a page was asked for: the category shrinks to 3.
  ASSERT_TRUE(page->OnQuoteEvent(rankingAnswer(sent.back(), {first, first, first})));
  EXPECT_EQ(page->categorySize(), 3);
  EXPECT_EQ(page->rows().size(), 3u);
  sent.clear();
  page->onKeyDown(vk::kNext, 0);
  EXPECT_EQ(asked(sent.back()).first, 0) << "three ranks make one page";
}

TEST_F(RankingPages, AnEmptyCategoryShowsAnEmptyPageOnce) {
  // A server that ranks nothing: each empty answer moves the page back a page, the last one at
  // the start of the category leaves it empty and asks no more.
  auto page = open('@');
  // Five Page Downs leave the page asking from a rank past 0, so the empty answers have pages to
  // walk back through.
  for (int i = 0; i < 5; ++i) page->onKeyDown(vk::kNext, 0);
  ASSERT_GT(asked(sent.back()).first, 0);
  int answers = 0;
  // The cap of 100 turns a page that keeps asking forever into a failure instead of a hang.
  while (!sent.empty() && answers < 100) {
    const std::string request = sent.back();
    sent.clear();
    ASSERT_TRUE(page->OnQuoteEvent(rankingAnswer(request, {})));
    ++answers;
  }
  EXPECT_LT(answers, 100) << "the page kept asking";
  EXPECT_TRUE(page->rows().empty());
  EXPECT_EQ(page->firstRank(), 0);
  EXPECT_EQ(page->categorySize(), 0);
  // The empty page asks nothing on paging either.
  page->onKeyDown(vk::kNext, 0);
  EXPECT_TRUE(sent.empty());
}

TEST_F(RankingPages, AnswersWithAnotherSerialOrTypeAreNotThePages) {
  auto page = open('@');
  std::string other = sent.back();
  // Changing byte 8 gives the answer another serial; overwriting byte 0 gives it another request
  // type.
  other[8] = static_cast<char>(other[8] + 1);
  EXPECT_FALSE(page->OnQuoteEvent(rankingAnswer(other, {})));
  std::string type = sent.back();
  type[0] = 0x02;
  EXPECT_FALSE(page->OnQuoteEvent(rankingAnswer(type, {})));
  // Neither answer was taken, so the category keeps its full size.
  EXPECT_EQ(page->categorySize(), tables.securities().categoryOf(0x11)->count);
}

TEST_F(RankingPages, TheServerClipsASliceBeyondTheCategory) {
  const uint16_t count = tables.securities().categoryOf(0x11)->count;
  const SimBarHistory history(market, 7);
  std::string note;
  // On the server side, a slice starting at the category's count holds no records, one starting
  // two before it holds two, and a futures market gets no answer at all.
  const auto beyond = answerRanking(market, history, buildRankingRequest(0x0801, 1, 0x11, count, 10), note);
  ASSERT_TRUE(beyond);
  ASSERT_EQ(beyond->answers.size(), 1u);
  EXPECT_EQ(parseRankingAnswer(beyond->answers[0])->records.count, 0u);
  const auto tail = answerRanking(market, history, buildRankingRequest(0x0801, 1, 0x11, count - 2, 10), note);
  EXPECT_EQ(parseRankingAnswer(tail->answers[0])->records.count, 2u);
  EXPECT_FALSE(answerRanking(market, history, buildRankingRequest(0x0801, 1, 0x31, 0, 10), note))
      << "a futures market is no category";
}

TEST_F(RankingPages, NineRankingsFillTheirPanels) {
  PageRequest r = PageRequest::ofType(272);
  // Parameter 330 opens the nine-ranking page for category 0x21, and byte 12 of its single request
  // carries that category.
  r.parameter = 330;
  r.target[0] = 0x21;
  CSpecialReportPageView11 page(loop, r, env, services);
  page.setClientRect(Rect{0, 0, 1200, 600});
  page.startPage();
  ASSERT_EQ(sent.size(), 1u);
  const std::string request = sent.back();
  EXPECT_EQ(readPacketType(request), kPktNinePanelRanking);
  EXPECT_EQ(static_cast<uint8_t>(request[12]), 0x21);
  ASSERT_TRUE(answer(page));
  for (const auto& panel : page.panels()) {
    SCOPED_TRACE(panel.title);
    // Each of the panels gets six rows, all from market 0x21.
    EXPECT_EQ(panel.rows.size(), 6u);
    for (CodeRef ref : panel.rows) EXPECT_EQ(ref.key.market, 0x21);
  }
  // The rise and fall panels rank the same category in opposite orders.
  EXPECT_NE(page.panels()[0].rows.front().key, page.panels()[3].rows.front().key);
  // A ranking bit that no panel shows is ignored.
  std::string stray = request.substr(0, 10);
  ByteWriter w(std::move(stray));
  w.u32(512);
  w.u16(0);
  w.u16(0);
  stray = w.release();
  stray[0] = static_cast<char>(kPktNinePanelRanking & 0xFF);
  stray[1] = static_cast<char>(kPktNinePanelRanking >> 8);
  EXPECT_FALSE(page.OnQuoteEvent(stray));
  // The stray bit is refused, and the last panel still holds its six rows.
  EXPECT_EQ(page.panels()[8].rows.size(), 6u);
}

}  // namespace
}  // namespace qz
