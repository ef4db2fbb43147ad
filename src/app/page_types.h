#pragma once
// The page types a PageRequest names: which view class each opens, what the page is called, the
// chart-like and board-like groups, the instrument classes read from a market byte, and the
// normalisation that turns a requested type into the one that suits its instrument (a K-line
// chart of a futures contract is the futures chart 0x8063, of an index the index chart 611).
#include <cstdint>
#include <optional>
#include <string_view>

#include "app/page_request.h"
#include "market/code_records.h"

namespace qz {

namespace page_type {
constexpr uint16_t kBlank = 2;
constexpr uint16_t kShanghai180 = 16;
constexpr uint16_t kShanghaiA = 17;
constexpr uint16_t kShanghaiB = 18;
constexpr uint16_t kShanghaiLead = 19;
constexpr uint16_t kShanghaiTrend = 20;
constexpr uint16_t kShanghaiAdl = 21;
constexpr uint16_t kShanghaiLongShort = 22;
constexpr uint16_t kShanghaiPower = 23;
constexpr uint16_t kShenzhenComposite = 29;
constexpr uint16_t kShenzhenA = 30;
constexpr uint16_t kShenzhenB = 31;
constexpr uint16_t kShenzhenLead = 32;
constexpr uint16_t kShenzhenTrend = 33;
constexpr uint16_t kShenzhenAdl = 34;
constexpr uint16_t kShenzhenLongShort = 35;
constexpr uint16_t kShenzhenPower = 36;
constexpr uint16_t kOtherIndexTrend = 39;
constexpr uint16_t kBothMarkets = 47;
constexpr uint16_t kIndexDeals = 48;
constexpr uint16_t kIndexPrices = 49;
constexpr uint16_t kBigOrders = 64;
constexpr uint16_t kMinuteChart = 96;
constexpr uint16_t kDeals = 97;
constexpr uint16_t kPriceLevels = 98;
constexpr uint16_t kKLine = 99;
constexpr uint16_t kBoard = 114;
constexpr uint16_t kNews = 144;
constexpr uint16_t kRanking = 272;
constexpr uint16_t kIndexKLine = 611;
constexpr uint16_t kFuturesTick = 0x8060;
constexpr uint16_t kFuturesKLine = 0x8063;
constexpr uint16_t kMultiContract = 0x8065;
}  // namespace page_type

// The ranking parameter that selects the second ranking view.
inline constexpr uint32_t kRankingSecondView = 330;
// List kinds of a board request (bits 8..11 of the parameter).
inline constexpr uint32_t kListSingleInstrument = 0x8500;
inline constexpr uint32_t kListMenu = 0x8400;
inline constexpr uint32_t kListCategory = 0x8100;
// The minute chart's parameter when opened from a board or by a key.
inline constexpr uint32_t kMinuteChartParameter = 0x30;
// Day period number in a chart parameter's low byte.
inline constexpr uint8_t kDayPeriod = 12;

struct PageTypeInfo {
  uint16_t type;
  std::string_view viewClass;  // the view class that shows it
  std::string_view title;      // what the page is, as the terminal calls it (UTF-8)
};

// The entry of a type; nullopt for a type that selects no view. Ranking type 272 names the
// second ranking view class when `parameter` is 330.
std::optional<PageTypeInfo> pageTypeInfo(uint16_t type, uint32_t parameter = 0);
bool hasPageView(uint16_t type);
bool isChartLike(uint16_t type);
bool isBoardLike(uint16_t type);
// The Shanghai (16..23) and Shenzhen (29..36) market pages and 39.
bool isMarketPage(uint16_t type);

// Instrument classes by market byte.
inline bool isFuturesMarket(uint8_t market) { return market >= 0x30; }
inline bool isIndexMarket(uint8_t market) { return market < 0x30 && (market & 0x0F) == 0; }
inline bool isShanghaiMarket(uint8_t market) { return market < 0x30 && (market >> 4) == 1; }
inline bool isShenzhenMarket(uint8_t market) { return market < 0x30 && (market >> 4) == 2; }

// The instrument a request names (offsets 8..16); market 0 when it names none.
CodeRef requestInstrument(const PageRequest& request);
void setRequestInstrument(PageRequest& request, const CodeRef& instrument);

// The type a chart-like request opens as for its instrument; other types are returned unchanged.
// The parameter may change with it (futures on a market page open the minute chart, 48).
void normalisePageType(PageRequest& request);

}  // namespace qz
