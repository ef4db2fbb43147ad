/*
 * Looks up the view class and title of a page type in one constant table, and sorts types into
 * chart-like, board-like and market-page groups by fixed ranges and single values.
 * normalisePageType combines those groups with the market byte of the request's instrument to
 * rewrite a chart-like request's type, and sometimes its parameter, before a view is chosen.
 * requestInstrument and setRequestInstrument copy the instrument key and the code index between a
 * CodeRef and the packed request fields.
 */
#include "app/page_types.h"

#include <cstring>

namespace qz {

namespace {

using namespace page_type;

// The lookup scans this table in order and returns the first entry whose type matches.
constexpr PageTypeInfo kTable[] = {
    {kBlank, "CBlankView", "空白页"},
    {kShanghai180, "CDaPanPageView", "上证180指数"},
    {kShanghaiA, "CDaPanPageView", "上证Ａ股走势"},
    {kShanghaiB, "CDaPanPageView", "上证Ｂ股走势"},
    {kShanghaiTrend, "CDaPanPageView", "上证走势"},
    {kShenzhenComposite, "CDaPanPageView", "深证综指走势"},
    {kShenzhenA, "CDaPanPageView", "深证Ａ股走势"},
    {kShenzhenB, "CDaPanPageView", "深证Ｂ股走势"},
    {kShenzhenTrend, "CDaPanPageView", "深证成指走势"},
    {kOtherIndexTrend, "CDaPanPageView", "指数走势"},
    {kShanghaiLead, "CLeadPageView", "上证领先指标"},
    {kShenzhenLead, "CLeadPageView", "深证领先指标"},
    {kShanghaiAdl, "CDaPanADMPageView", "上证ADL指标"},
    {kShanghaiLongShort, "CDaPanADMPageView", "上证多空指标"},
    {kShanghaiPower, "CDaPanADMPageView", "上证买卖力道"},
    {kShenzhenAdl, "CDaPanADMPageView", "深证ADL指标"},
    {kShenzhenLongShort, "CDaPanADMPageView", "深证多空指标"},
    {kShenzhenPower, "CDaPanADMPageView", "深证买卖力道"},
    {kBothMarkets, "CBigMainIndexPageView", "上证深证走势"},
    {kIndexDeals, "CBigDealTablePageView", "指数成交明细"},
    {kIndexPrices, "CBigDealTablePageView", "指数分价表"},
    {kBigOrders, "CDadanView", "大单明细"},
    {kMinuteChart, "CTechZoushiView", "分时走势图"},
    {kDeals, "CStockDealTablePageView", "成交明细"},
    {kPriceLevels, "CFenPriceTablePageView", "分价表"},
    {kKLine, "CTechAnalisysPageView", "K线分析图"},
    {kBoard, "CReportPageView", "行情报价"},
    {kNews, "CNewsPageView", "财经资讯"},
    {kRanking, "CSpecialReportPageView", "综合排名"},
    {kIndexKLine, "CBigTechAnalisysPageView", "指数K线分析图"},
    {kFuturesTick, "CQhTickPageView", "期货Tick图"},
    {kFuturesKLine, "CQhTechAnalisysPageView", "期货K线分析图"},
    {kMultiContract, "CQhTechCompView", "多合约分析"},
};

bool inRange(uint16_t v, uint16_t lo, uint16_t hi) { return v >= lo && v <= hi; }

}  // namespace

std::optional<PageTypeInfo> pageTypeInfo(uint16_t type, uint32_t parameter) {
  if (type == 0) return std::nullopt;
  for (const PageTypeInfo& info : kTable) {
    if (info.type != type) continue;
    // Only ranking with parameter 330 gets another class name; its title stays the same. Every
    // other type ignores the parameter, so hasPageView, which passes the default 0, answers the
    // same for any parameter.
    if (type == kRanking && parameter == kRankingSecondView)
      return PageTypeInfo{type, "CSpecialReportPageView11", "综合排名"};
    return info;
  }
  return std::nullopt;
}

bool hasPageView(uint16_t type) { return pageTypeInfo(type).has_value(); }

// 16..23 and 29..36 are the Shanghai and Shenzhen market pages; deals, price levels, boards, news
// and rankings are not chart-like, so normalisePageType leaves them untouched.
bool isChartLike(uint16_t type) {
  return inRange(type, 16, 23) || inRange(type, 29, 36) || type == kOtherIndexTrend || type == kBothMarkets ||
         type == kMinuteChart || type == kKLine || type == kIndexKLine || type == kFuturesTick ||
         type == kFuturesKLine;
}

bool isBoardLike(uint16_t type) { return type == kBigOrders || type == kBoard; }

bool isMarketPage(uint16_t type) {
  return inRange(type, 16, 23) || inRange(type, 29, 36) || type == kOtherIndexTrend;
}

// The key is copied as raw bytes from the front of target. A codeIndex of -1 becomes 0xFFFF in the
// unsigned index, and setRequestInstrument casts it back to -1, so "none" survives the round trip.
CodeRef requestInstrument(const PageRequest& request) {
  CodeRef r;
  std::memcpy(&r.key, request.target, sizeof r.key);
  r.index = static_cast<uint16_t>(request.codeIndex);
  return r;
}

void setRequestInstrument(PageRequest& request, const CodeRef& instrument) {
  std::memcpy(request.target, &instrument.key, sizeof instrument.key);
  request.codeIndex = static_cast<int16_t>(instrument.index);
}

void normalisePageType(PageRequest& request) {
  const uint16_t type = request.pageType;
  if (!isChartLike(type)) return;
  const uint8_t market = request.target[0];
  const bool futures = isFuturesMarket(market);
  const bool index = isIndexMarket(market);
  if (type == kKLine) {
    if (futures) request.pageType = kFuturesKLine;
    else if (index) request.pageType = kIndexKLine;
    return;
  }
  if (type == kMinuteChart) {
    // An index's minute chart becomes its exchange's trend page: market 0x10 gives 20, any other
    // index market gives 33.
    if (index) request.pageType = isShanghaiMarket(market) ? kShanghaiTrend : kShenzhenTrend;
    return;
  }
  // Of the chart-like types still here, only the market pages go on; 47, 611 and the futures types
  // return unchanged.
  if (!inRange(type, 16, 39) || !isMarketPage(type)) return;
  if (futures) {
    request.pageType = kMinuteChart;
    request.parameter = kMinuteChartParameter;
  } else if (!index) {
    // A stock keeps the parameter it came with; only futures get the minute chart's own parameter.
    request.pageType = kMinuteChart;
  } else if (type != kOtherIndexTrend) {
    // A market page shows the indexes of its own exchange; any other index gets the page for
    // any index.
    const bool shanghaiPage = type <= kShanghaiPower;
    // Types 16..23 are Shanghai pages, because 39 was excluded above. Example: page 30 with market
    // 0x10 becomes 39, while page 17 with 0x10 stays 17.
    if (shanghaiPage != isShanghaiMarket(market)) request.pageType = kOtherIndexTrend;
  }
}

}  // namespace qz
