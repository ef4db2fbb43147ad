/*
 * Builds a repeatable simulated market from a seed and a trade date. It makes a securities table
 * for two exchanges with six categories each, and a futures table of listed contracts, continuous
 * main and index series, options and calendar spreads. Each builder draws from its own stream
 * derived from the seed, so one builder's draws never shift the other's output. Securities are
 * grouped by category in code order, with (first, count) ranges for lookup. Futures keep a fixed
 * range of per-variety records followed by an extended range. rollTo later rewrites expired
 * contract records in place as new months.
 */
#include "sim/market_universe.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "platform/china_time.h"
#include "platform/gbk_text.h"
#include "sim/sim_random.h"

namespace qz {

namespace {

// Month masks use bit (month - 1) for each listed delivery month; listedMonths and monthAfter test
// a month that way.
constexpr uint16_t kAllMonths = 0xFFF;
constexpr uint16_t kOddMonths = 0x555;        // 1, 3, 5, 7, 9, 11
constexpr uint16_t kSoyMonths = 0xDD5;        // 1, 3, 5, 7, 8, 9, 11, 12
constexpr uint16_t kRapeMealMonths = 0x5D5;   // 1, 3, 5, 7, 8, 9, 11
constexpr uint16_t kRubberMonths = 0x7FD;     // 1, 3..11
constexpr uint16_t kAppleMonths = 0xE1D;      // 1, 3, 4, 5, 10, 11, 12
constexpr uint16_t kQuarterMonths = 0x924;    // 3, 6, 9, 12

// Clock times as minutes after midnight: 23 * 60 = 1380 for 23:00, 60 for 01:00, 150 for 02:30.
constexpr uint16_t kNight2300 = 23 * 60;
constexpr uint16_t kNight0100 = 60;
constexpr uint16_t kNight0230 = 150;

// clang-format off
const std::vector<VarietyDef> kCatalogue = {
    // Shanghai futures exchange
    {'0', "cu", "沪铜", "阴极铜", "HT", 0, 10, 5, 78000, 80, 100, kAllMonths, 12, DayHours::Commodity, kNight0100, 1.2, false},
    {'0', "al", "沪铝", "铝", "HL", 0, 5, 5, 20500, 70, 100, kAllMonths, 12, DayHours::Commodity, kNight0100, 1.0, false},
    {'0', "zn", "沪锌", "锌", "HX", 0, 5, 5, 22500, 80, 100, kAllMonths, 12, DayHours::Commodity, kNight0100, 1.2, false},
    {'0', "ni", "沪镍", "镍", "HN", 0, 10, 1, 125000, 100, 120, kAllMonths, 12, DayHours::Commodity, kNight0100, 2.0, false},
    {'0', "ss", "不锈", "不锈钢", "BX", 0, 5, 5, 13000, 70, 100, kAllMonths, 12, DayHours::Commodity, kNight0100, 1.0, false},
    {'0', "au", "沪金", "黄金", "HJ", 2, 2, 1000, 78000, 80, 100, kAllMonths, 8, DayHours::Commodity, kNight0230, 2.0, false},
    {'0', "ag", "沪银", "白银", "BY", 0, 1, 15, 9000, 90, 110, kAllMonths, 12, DayHours::Commodity, kNight0230, 1.5, false},
    {'0', "rb", "螺纹", "螺纹钢", "LW", 0, 1, 10, 3200, 70, 90, kAllMonths, 12, DayHours::Commodity, kNight2300, 1.0, false},
    {'0', "hc", "热卷", "热轧卷板", "RJ", 0, 1, 10, 3350, 70, 90, kAllMonths, 12, DayHours::Commodity, kNight2300, 1.0, false},
    {'0', "ru", "橡胶", "天然橡胶", "XJ", 0, 5, 10, 15000, 80, 100, kRubberMonths, 10, DayHours::Commodity, kNight2300, 1.2, false},
    {'0', "fu", "燃油", "燃料油", "RY", 0, 1, 10, 3000, 100, 120, kAllMonths, 12, DayHours::Commodity, kNight2300, 1.2, false},
    {'0', "bu", "沥青", "石油沥青", "LQ", 0, 2, 10, 3500, 90, 110, kAllMonths, 12, DayHours::Commodity, kNight2300, 1.0, false},
    {'0', "sp", "纸浆", "漂白硫酸盐针叶木浆", "ZJ", 0, 2, 10, 5500, 70, 90, kAllMonths, 12, DayHours::Commodity, kNight2300, 1.0, false},
    // Dalian commodity exchange
    {'1', "a", "豆一", "黄大豆1号", "DY", 0, 1, 10, 4000, 70, 90, kOddMonths, 6, DayHours::Commodity, kNight2300, 1.0, false},
    {'1', "m", "豆粕", "豆粕", "DP", 0, 1, 10, 2900, 70, 90, kSoyMonths, 8, DayHours::Commodity, kNight2300, 1.0, false},
    {'1', "y", "豆油", "豆油", "DO", 0, 2, 10, 8000, 70, 90, kSoyMonths, 8, DayHours::Commodity, kNight2300, 1.0, false},
    {'1', "p", "棕榈", "棕榈油", "ZL", 0, 2, 10, 8500, 70, 90, kAllMonths, 12, DayHours::Commodity, kNight2300, 1.2, false},
    {'1', "c", "玉米", "黄玉米", "YM", 0, 1, 10, 2300, 50, 80, kOddMonths, 6, DayHours::Commodity, kNight2300, 0.8, false},
    {'1', "cs", "淀粉", "玉米淀粉", "DF", 0, 1, 10, 2650, 50, 80, kOddMonths, 6, DayHours::Commodity, kNight2300, 0.8, false},
    {'1', "i", "铁矿", "铁矿石", "TK", 1, 5, 100, 7800, 110, 130, kAllMonths, 12, DayHours::Commodity, kNight2300, 1.2, false},
    {'1', "j", "焦炭", "冶金焦炭", "JT", 1, 5, 100, 15000, 110, 130, kAllMonths, 12, DayHours::Commodity, kNight2300, 1.2, false},
    {'1', "jm", "焦煤", "焦煤", "JM", 1, 5, 60, 9000, 110, 130, kAllMonths, 12, DayHours::Commodity, kNight2300, 1.2, false},
    {'1', "l", "塑料", "线型低密度聚乙烯", "SL", 0, 1, 5, 7300, 60, 80, kAllMonths, 12, DayHours::Commodity, kNight2300, 1.0, false},
    {'1', "pp", "聚丙", "聚丙烯", "JB", 0, 1, 5, 7100, 60, 80, kAllMonths, 12, DayHours::Commodity, kNight2300, 1.0, false},
    {'1', "v", "PVC", "聚氯乙烯", "PV", 0, 1, 5, 5000, 60, 80, kAllMonths, 12, DayHours::Commodity, kNight2300, 1.0, false},
    {'1', "eg", "乙二", "乙二醇", "YE", 0, 1, 10, 4400, 60, 80, kAllMonths, 12, DayHours::Commodity, kNight2300, 1.0, false},
    {'1', "jd", "鸡蛋", "鲜鸡蛋", "JD", 0, 1, 10, 3500, 60, 80, kAllMonths, 10, DayHours::Commodity, 0, 1.0, false},
    // Zhengzhou commodity exchange
    {'2', "SR", "白糖", "白砂糖", "BT", 0, 1, 10, 5800, 60, 80, kOddMonths, 6, DayHours::Commodity, kNight2300, 1.0, false},
    {'2', "CF", "棉花", "一号棉花", "MH", 0, 5, 5, 13500, 60, 80, kOddMonths, 6, DayHours::Commodity, kNight2300, 1.0, false},
    {'2', "TA", "PTA", "精对苯二甲酸", "PT", 0, 2, 5, 4800, 60, 80, kAllMonths, 12, DayHours::Commodity, kNight2300, 1.0, false},
    {'2', "MA", "甲醇", "甲醇", "JC", 0, 1, 10, 2400, 70, 90, kAllMonths, 12, DayHours::Commodity, kNight2300, 1.0, false},
    {'2', "FG", "玻璃", "平板玻璃", "BL", 0, 1, 20, 1100, 70, 90, kAllMonths, 12, DayHours::Commodity, kNight2300, 1.0, false},
    {'2', "RM", "菜粕", "菜籽粕", "CP", 0, 1, 10, 2500, 60, 80, kRapeMealMonths, 7, DayHours::Commodity, kNight2300, 1.0, false},
    {'2', "OI", "菜油", "菜籽油", "CY", 0, 1, 10, 9300, 60, 80, kOddMonths, 6, DayHours::Commodity, kNight2300, 1.2, false},
    {'2', "SA", "纯碱", "纯碱", "CJ", 0, 1, 20, 1300, 70, 90, kAllMonths, 12, DayHours::Commodity, kNight2300, 1.0, false},
    {'2', "AP", "苹果", "鲜苹果", "PG", 0, 1, 10, 7800, 80, 100, kAppleMonths, 7, DayHours::Commodity, 0, 1.2, false},
    {'2', "UR", "尿素", "尿素", "NS", 0, 1, 20, 1800, 70, 90, kAllMonths, 12, DayHours::Commodity, 0, 1.0, false},
    // Shanghai international energy exchange
    {'3', "sc", "原油", "中质含硫原油", "YY", 1, 1, 1000, 5200, 100, 120, kAllMonths, 12, DayHours::Commodity, kNight0230, 2.0, false},
    {'3', "lu", "低硫", "低硫燃料油", "DL", 0, 1, 10, 3600, 100, 120, kAllMonths, 12, DayHours::Commodity, kNight2300, 1.2, false},
    {'3', "nr", "20胶", "20号胶", "EL", 0, 5, 10, 12500, 80, 100, kAllMonths, 12, DayHours::Commodity, kNight2300, 1.0, false},
    {'3', "bc", "国铜", "国际铜", "GT", 0, 10, 5, 70000, 80, 100, kAllMonths, 12, DayHours::Commodity, kNight0100, 1.2, false},
    // China financial futures exchange
    {'5', "IF", "IF", "沪深300股指期货", "HS", 1, 2, 300, 39000, 100, 120, kQuarterMonths, 4, DayHours::StockIndex, 0, 2.0, true},
    {'5', "IH", "IH", "上证50股指期货", "SZ", 1, 2, 300, 27000, 100, 120, kQuarterMonths, 4, DayHours::StockIndex, 0, 2.0, true},
    {'5', "IC", "IC", "中证500股指期货", "ZZ", 1, 2, 200, 58000, 100, 120, kQuarterMonths, 4, DayHours::StockIndex, 0, 2.5, true},
    {'5', "IM", "IM", "中证1000股指期货", "ZY", 1, 2, 200, 63000, 100, 120, kQuarterMonths, 4, DayHours::StockIndex, 0, 2.5, true},
    {'5', "T", "T", "10年期国债期货", "SN", 3, 5, 10000, 108500, 20, 20, kQuarterMonths, 4, DayHours::Treasury, 0, 1.0, false},
    {'5', "TF", "TF", "5年期国债期货", "WN", 3, 5, 10000, 106000, 12, 12, kQuarterMonths, 4, DayHours::Treasury, 0, 1.0, false},
    {'5', "TS", "TS", "2年期国债期货", "EN", 3, 2, 20000, 102400, 5, 5, kQuarterMonths, 4, DayHours::Treasury, 0, 1.0, false},
};
// clang-format on

const std::vector<FuturesMarket> kFuturesMarkets = {
    {'0', "上期所"}, {'1', "大商所"}, {'2', "郑商所"}, {'3', "能源中心"}, {'5', "中金所"},
};

// Varieties with listed options (the second and third delivery months), and the strike step
// in the underlying's scaled prices.
struct OptionSeries {
  // Must name a product in kCatalogue, because buildFutures finds its variety by this name.
  const char* product;
  // Strike spacing in the underlying's scaled integer prices. For au (2 decimals), 800 steps the
  // printed strike by 8.
  uint32_t strikeStep;
};
// The order here sets the order of the option records in the extended range and so their serial
// codes.
const std::vector<OptionSeries> kOptionSeries = {
    {"m", 50}, {"i", 100}, {"cu", 1000}, {"au", 800}, {"SR", 100}, {"CF", 200},
};
// Calendar spreads between the second and third delivery months.
const std::vector<const char*> kSpreadProducts = {"m", "i", "y", "SR", "CF", "MA"};

// A name fragment and its two-letter pinyin initials. A stock name joins a prefix and a suffix, so
// its abbreviation has four letters.
struct NamePart {
  const char* text;
  const char* pinyin;
};
// clang-format off
const std::vector<NamePart> kStockPrefixes = {
    {"华信", "HX"}, {"东方", "DF"}, {"长江", "CJ"}, {"中联", "ZL"}, {"海通", "HT"}, {"金山", "JS"},
    {"天宇", "TY"}, {"新华", "XH"}, {"远航", "YH"}, {"振华", "ZH"}, {"宏达", "HD"}, {"国盛", "GS"},
    {"恒通", "HT"}, {"三元", "SY"}, {"晨光", "CG"}, {"永安", "YA"}, {"广汇", "GH"}, {"安泰", "AT"},
    {"鑫源", "XY"}, {"正泰", "ZT"}, {"星河", "XH"}, {"银河", "YH"}, {"瑞丰", "RF"}, {"博远", "BY"},
    {"凯盛", "KS"}, {"明德", "MD"}, {"润和", "RH"}, {"锦江", "JJ"}, {"汇川", "HC"}, {"合力", "HL"},
    {"世纪", "SJ"}, {"亚太", "YT"}, {"北方", "BF"}, {"南方", "NF"}, {"西部", "XB"}, {"金龙", "JL"},
    {"华光", "HG"}, {"泰山", "TS"}, {"万通", "WT"}, {"光大", "GD"},
};
// 40 prefixes by 24 suffixes give 960 pairs. That is well above the 236 stocks drawn, so no stock
// name repeats.
const std::vector<NamePart> kStockSuffixes = {
    {"科技", "KJ"}, {"股份", "GF"}, {"电子", "DZ"}, {"医药", "YY"}, {"银行", "YH"}, {"能源", "NY"},
    {"重工", "ZG"}, {"材料", "CL"}, {"证券", "ZQ"}, {"地产", "DC"}, {"电气", "DQ"}, {"汽车", "QC"},
    {"食品", "SP"}, {"化工", "HG"}, {"传媒", "CM"}, {"环保", "HB"}, {"物流", "WL"}, {"通信", "TX"},
    {"软件", "RJ"}, {"钢铁", "GT"}, {"控股", "KG"}, {"集团", "JT"}, {"智能", "ZN"}, {"生物", "SW"},
};
// 40 themes against 20 funds per exchange: over both exchanges the shuffled themes are used
// exactly once each.
const std::vector<NamePart> kFundThemes = {
    {"红利", "HL"}, {"医药", "YY"}, {"券商", "QS"}, {"科创", "KC"}, {"黄金", "HJ"}, {"芯片", "XP"},
    {"军工", "JG"}, {"消费", "XF"}, {"银行", "YH"}, {"传媒", "CM"}, {"新能", "XN"}, {"光伏", "GF"},
    {"煤炭", "MT"}, {"有色", "YS"}, {"化工", "HG"}, {"恒生", "HS"}, {"纳指", "NZ"}, {"创业", "CY"},
    {"中证", "ZZ"}, {"央企", "YQ"}, {"国企", "GQ"}, {"基建", "JJ"}, {"地产", "DC"}, {"钢铁", "GT"},
    {"电力", "DL"}, {"通信", "TX"}, {"游戏", "YX"}, {"证券", "ZQ"}, {"农业", "NY"}, {"养殖", "YZ"},
    {"汽车", "QC"}, {"家电", "JD"}, {"机器", "JQ"}, {"旅游", "LY"}, {"环保", "HB"}, {"稀土", "XT"},
    {"软件", "RJ"}, {"医疗", "YL"}, {"酒类", "JL"}, {"物流", "WL"},
};
// clang-format on

struct IndexDef {
  // A six-digit code, parsed with stoul into the number that sixDigits prints back with zero
  // padding.
  const char* code;
  const char* name;
  const char* pinyin;
  uint32_t basePrice;  // in hundredths
};
const std::vector<IndexDef> kShanghaiIndices = {
    {"000001", "上证指数", "SZZS", 330000}, {"000010", "上证180", "S180", 900000},
    {"000012", "国债指数", "GZZS", 21000},  {"000016", "上证50", "SZ50", 270000},
    {"000300", "沪深300", "HS300", 390000}, {"000688", "科创50", "KC50", 100000},
    {"000852", "中证1000", "ZZ1K", 630000}, {"000905", "中证500", "Z500", 580000},
};
const std::vector<IndexDef> kShenzhenIndices = {
    {"399001", "深证成指", "SZCZ", 1050000}, {"399005", "中小100", "ZX10", 650000},
    {"399006", "创业板指", "CYBZ", 215000},  {"399106", "深证综指", "SZZZ", 200000},
    {"399330", "深证100", "S100", 450000},   {"399673", "创业板50", "CY50", 220000},
};

// A GBK name of exactly 8 bytes, padded with spaces, as the securities table keeps it.
std::string paddedName(std::string_view utf8) {
  // The GBK text is cut where gbkSafePrefixLength allows for a width of 8, then padded with
  // spaces.
  std::string gbk = utf8ToGbk(utf8);
  gbk.resize(gbkSafePrefixLength(gbk, 8));
  // Resizing pads only a shorter name; a name already 8 bytes long is left as it is.
  gbk.resize(8, ' ');
  return gbk;
}

// Like paddedName but without padding, so the result can be shorter than `width`.
std::string gbkShort(std::string_view utf8, size_t width) {
  std::string gbk = utf8ToGbk(utf8);
  gbk.resize(gbkSafePrefixLength(gbk, width));
  return gbk;
}

std::string sixDigits(uint32_t n) {
  char text[8];
  // n % 1000000 keeps at most six digits, so the text fits the buffer. For example, 1 gives
  // "000001" and 19500 gives "019500".
  std::snprintf(text, sizeof text, "%06u", n % 1000000);
  return text;
}

// `count` distinct codes between lo and hi, ascending.
std::vector<uint32_t> pickCodes(SimRandom& r, uint32_t lo, uint32_t hi, size_t count) {
  // The set drops repeated draws and keeps the codes sorted. The loop ends only once `count`
  // distinct codes have come up; every caller asks for far fewer codes than its range holds.
  std::set<uint32_t> codes;
  while (codes.size() < count) codes.insert(static_cast<uint32_t>(r.between(lo, hi)));
  return {codes.begin(), codes.end()};
}

// A price near `base`, within ±`spread` of it, rounded to `tick`.
uint32_t priceNear(SimRandom& r, uint32_t base, double spread, uint32_t tick) {
  // unit() * 2 - 1 is mapped into a factor around 1 ± spread. With base 78000, spread 0.08, tick
  // 10 and a factor of 1.03, the price is 80340, which rounds to 8034 ticks, or 80340. The floor
  // at one tick keeps the result at least one tick.
  const double factor = 1.0 + (r.unit() * 2.0 - 1.0) * spread;
  const double price = std::max(static_cast<double>(tick), base * factor);
  return static_cast<uint32_t>(std::llround(price / tick)) * tick;
}

bool isWeekend(int32_t date) {
  const int64_t start = chinaDayStart(date);
  // weekday % 6 == 0 holds only for weekday values 0 and 6. A negative day start counts as not a
  // weekend.
  return start >= 0 && (toChinaTime(start).weekday % 6) == 0;
}

void nextMonth(int& year, int& month) {
  // Carries December into January of the next year.
  if (++month > 12) {
    month = 1;
    ++year;
  }
}

uint8_t descriptorOf(char market) {
  // Returns the market's position in kFuturesMarkets (0 to 4). An unknown market falls back to 0.
  for (size_t i = 0; i < kFuturesMarkets.size(); ++i) {
    if (kFuturesMarkets[i].market == static_cast<uint8_t>(market)) return static_cast<uint8_t>(i);
  }
  return 0;
}

// Delivery months listed on a trade date for a variety: the first month whose last trading day
// is not past, then forward through the months of the variety's calendar.
std::vector<std::pair<int, int>> listedMonths(const VarietyDef& def, int32_t tradeDate) {
  // Starts from the trade date's own month; for example, 20240620 gives year 2024 and month 6.
  int year = tradeDate / 10000;
  int month = tradeDate / 100 % 100;
  while (contractExpiry(year, month) < tradeDate) nextMonth(year, month);
  // The first candidate month is now the earliest whose expiry, which is never after the 15th, is
  // not before the trade date. A trade date of 20240620 moves June on to July.
  std::vector<std::pair<int, int>> months;
  while (months.size() < def.listedMonths) {
    // For quarterlyAfterTwo varieties the first two months are taken consecutively, then only
    // masked months follow. Starting at July, a quarterly variety lists 7, 8, 9 and 12 when
    // listedMonths is 4.
    const bool consecutive = def.quarterlyAfterTwo && months.size() < 2;
    if (consecutive || (def.monthMask >> (month - 1)) & 1) months.emplace_back(year, month);
    nextMonth(year, month);
  }
  return months;
}

// The month after the last listed one that the variety's calendar lists.
std::pair<int, int> monthAfter(const VarietyDef& def, int year, int month) {
  for (;;) {
    nextMonth(year, month);
    // Quarterly-after-two varieties continue on months divisible by 3; other varieties continue on
    // their mask. After December, a quarterly variety gives March of the next year.
    if (def.quarterlyAfterTwo ? (month % 3 == 0) : ((def.monthMask >> (month - 1)) & 1)) return {year, month};
  }
}

std::string formatStrike(uint32_t strike, uint8_t decimals) {
  uint32_t scale = 1;
  // scale is 10^decimals. The strike prints as its whole part only, so for au (2 decimals) 78400
  // prints as 784.
  for (int i = 0; i < decimals; ++i) scale *= 10;
  return std::to_string(strike / scale);
}

}  // namespace

// Expiry is the 15th of the month, stepped back one day at a time over weekend days. Holidays are
// not considered, and the step back always stays inside the same month.
int32_t contractExpiry(int year, int month) {
  int32_t date = year * 10000 + month * 100 + 15;
  while (isWeekend(date)) --date;
  return date;
}

// Both return static tables that live for the whole program, so keeping pointers into them is
// sound; VarietyInfo::def keeps one.
const std::vector<VarietyDef>& MarketUniverse::catalogue() { return kCatalogue; }
const std::vector<FuturesMarket>& MarketUniverse::futuresMarkets() { return kFuturesMarkets; }

// A few market and product pairs have fixed prefixes listed in kFixed. Any other product uses its
// first three characters, padded with '0': "jd" gives "jd0" and "SR" gives "SR0".
std::string MarketUniverse::productPrefix(uint8_t market, std::string_view product) {
  struct Fixed {
    uint8_t market;
    const char* product;
    const char* prefix;
  };
  static const Fixed kFixed[] = {
      {'0', "cu", "117"}, {'0', "ru", "217"}, {'0', "al", "317"}, {'0', "fu", "517"},
      {'0', "zn", "ZN0"}, {'1', "a", "322"},  {'1', "m", "282"},  {'2', "CF", "771"},
  };
  for (const Fixed& f : kFixed) {
    if (f.market == market && product == f.product) return f.prefix;
  }
  std::string prefix(product.substr(0, 3));
  prefix.resize(3, '0');
  return prefix;
}

// m_tradeDate is set before buildFutures reads it. The two builders use separate derived streams,
// so their call order does not change the data.
MarketUniverse::MarketUniverse(uint64_t seed, int32_t tradeDate) : m_tradeDate(tradeDate) {
  buildSecurities(seed);
  buildFutures(seed);
}

// Exchange 0x10 uses slots 0 to 5 and any other value uses slots 6 to 11; (0x20, 3) gives slot 9.
// A category outside 0 to 5 gives an empty range.
std::pair<size_t, size_t> MarketUniverse::category(uint8_t exchange, int category) const {
  if (category < 0 || category > 5) return {0, 0};
  return m_categories[(exchange == 0x10 ? 0 : 6) + category];
}

std::optional<size_t> MarketUniverse::findSecurity(uint8_t market, std::string_view code) const {
  // The high nibble of `market` is the exchange and the low nibble the category; 0x13 is exchange
  // 0x10, category 3. Only that category's range is scanned, so a category above 5 finds nothing.
  const auto [first, count] = category(market & 0xF0, market & 0x0F);
  for (size_t i = first; i < first + count; ++i) {
    if (m_securities[i].market == market && m_securities[i].code == code) return i;
  }
  return std::nullopt;
}

std::optional<size_t> MarketUniverse::findFutures(std::string_view id) const {
  // A linear scan by id that returns the first matching record.
  for (size_t i = 0; i < m_futures.size(); ++i) {
    if (m_futures[i].id == id) return i;
  }
  return std::nullopt;
}

void MarketUniverse::buildSecurities(uint64_t seed) {
  // Stream 1 feeds only this builder. The order of every draw below fixes the table for a given
  // seed, so moving a draw changes every value drawn after it.
  SimRandom r = SimRandom::derived(seed, 1);
  // Unique stock names drawn from the prefix x suffix pairs.
  std::vector<std::pair<size_t, size_t>> names;
  for (size_t p = 0; p < kStockPrefixes.size(); ++p) {
    for (size_t s = 0; s < kStockSuffixes.size(); ++s) names.emplace_back(p, s);
  }
  // A Fisher–Yates pass with below(i) picking the swap partner. It shuffles all 960 name pairs,
  // and nextName then walks through them without repeats.
  for (size_t i = names.size(); i > 1; --i) std::swap(names[i - 1], names[r.below(static_cast<uint32_t>(i))]);
  size_t nextName = 0;
  std::vector<size_t> funds(kFundThemes.size());
  for (size_t i = 0; i < funds.size(); ++i) funds[i] = i;
  // Shuffles the theme indices the same way for the funds.
  for (size_t i = funds.size(); i > 1; --i) std::swap(funds[i - 1], funds[r.below(static_cast<uint32_t>(i))]);
  size_t nextFund = 0;

  // Appends a record with its six-digit code. Category 3 and market 0x12 get divisor 1000; the
  // rest get 100. The returned reference is valid only until the next push_back.
  auto add = [&](uint8_t market, uint32_t code, SecurityKind kind) -> SecurityInfo& {
    SecurityInfo s;
    s.market = market;
    s.code = sixDigits(code);
    s.kind = kind;
    const int category = market & 0x0F;
    s.divisor = (category == 3 || market == 0x12) ? 1000 : 100;
    m_securities.push_back(std::move(s));
    return m_securities.back();
  };
  auto stock = [&](SecurityInfo& s, uint32_t limitPermille, double lowPrice, double highPrice) {
    // The modulo only matters if more stocks than the 960 pairs were ever drawn.
    const auto [p, q] = names[nextName++ % names.size()];
    s.name = paddedName(std::string(kStockPrefixes[p].text) + kStockSuffixes[q].text);
    s.abbreviation = std::string(kStockPrefixes[p].pinyin) + kStockSuffixes[q].pinyin;
    s.limitPermille = limitPermille;
    // Log-uniform prices: most stocks are cheap, a few are dear.
    const double price = lowPrice * std::pow(highPrice / lowPrice, r.unit() * r.unit());
    // Scales the price by the divisor and keeps it at least 1; 7.28 × 100 gives 728.
    s.previousClose = std::max<uint32_t>(1, static_cast<uint32_t>(std::llround(price * s.divisor)));
    // Shares run from 2e8 to 1e10, rounded to a multiple of 10000.
    s.shares = std::round((2.0 + r.unit() * 98.0) * 1e8 / 1e4) * 1e4;
    s.earningsPerShare = static_cast<float>(std::round((r.unit() * 2.5 - 0.3) * 1000.0) / 1000.0);
    s.assetsPerShare = static_cast<float>(std::round((1.0 + r.unit() * 15.0) * 1000.0) / 1000.0);
    // Return on equity in percent with two decimals: 0.5 earnings over 5.0 assets gives 10.00.
    s.returnOnEquity = static_cast<float>(std::round(s.earningsPerShare / s.assetsPerShare * 10000.0) / 100.0);
    s.revenuePerShare = static_cast<float>(std::round((0.5 + r.unit() * 30.0) * 1000.0) / 1000.0);
    // Quarters come from 1 + below(4).
    s.quarters = static_cast<uint8_t>(1 + r.below(4));
    s.activity = 0.25 + r.unit() * 0.6;
    s.baseVolume = static_cast<uint32_t>(20 + r.below(400));
  };

  // Exchange 0x10 first, then 0x20, each with categories 0 to 5 in turn, so every category's
  // records are contiguous in m_securities.
  for (uint8_t exchange : {uint8_t{0x10}, uint8_t{0x20}}) {
    const bool sh = exchange == 0x10;
    std::vector<size_t> financial;
    for (int category = 0; category < 6; ++category) {
      const uint8_t market = static_cast<uint8_t>(exchange | category);
      const size_t first = m_securities.size();
      switch (category) {
        case 0:
          for (const IndexDef& def : sh ? kShanghaiIndices : kShenzhenIndices) {
            SecurityInfo& s = add(market, static_cast<uint32_t>(std::stoul(def.code)), SecurityKind::Index);
            s.name = paddedName(def.name);
            s.abbreviation = def.pinyin;
            // Index levels stay within 5% of the base in hundredths, on a tick of 1.
            s.previousClose = priceNear(r, def.basePrice, 0.05, 1);
            s.activity = 1.0;
            s.baseVolume = 200000 + r.below(200000);
          }
          break;
        case 1:
          // 80 codes per exchange, with 100 permille limits and prices from 2.5 to 180.
          for (uint32_t code : sh ? pickCodes(r, 600000, 605999, 80) : pickCodes(r, 1, 3999, 80)) {
            stock(add(market, code, SecurityKind::Stock), 100, 2.5, 180.0);
          }
          break;
        case 2:
          // 8 codes per exchange. These records are in category 2; market 0x12 prices in
          // thousandths.
          for (uint32_t code : sh ? pickCodes(r, 900901, 900960, 8) : pickCodes(r, 200011, 200999, 8)) {
            SecurityInfo& s = add(market, code, SecurityKind::Stock);
            // B shares trade in US dollars (Shanghai) or Hong Kong dollars (Shenzhen).
            stock(s, 100, sh ? 0.2 : 1.5, sh ? 2.5 : 20.0);
            // The padded GBK name is converted back to UTF-8 so that its first six bytes, the
            // two-character prefix, can be kept. "B股" is then appended, and the suffix initials
            // become "BG".
            std::string name = gbkToUtf8(s.name);
            s.name = paddedName(name.substr(0, 6) + "B股");
            s.abbreviation = s.abbreviation.substr(0, 2) + "BG";
          }
          break;
        case 3:
          // 20 funds per exchange, each taking the next shuffled theme. Prices in thousandths land
          // within ±60% of 1500, that is 0.600 to 2.400.
          for (uint32_t code : sh ? pickCodes(r, 510010, 512999, 20) : pickCodes(r, 159001, 159999, 20)) {
            SecurityInfo& s = add(market, code, SecurityKind::Fund);
            const NamePart& theme = kFundThemes[funds[nextFund++ % funds.size()]];
            s.name = paddedName(std::string(theme.text) + "ETF");
            s.abbreviation = std::string(theme.pinyin) + "ET";
            s.limitPermille = 100;
            s.previousClose = priceNear(r, 1500, 0.6, 1);
            s.activity = 0.3 + r.unit() * 0.5;
            s.baseVolume = static_cast<uint32_t>(100 + r.below(3000));
          }
          break;
        case 4:
          // Shanghai's science and technology board, Shenzhen's growth board: 20% limits.
          for (uint32_t code : sh ? pickCodes(r, 688001, 688999, 30) : pickCodes(r, 300001, 301999, 30)) {
            stock(add(market, code, SecurityKind::Stock), 200, 8.0, 300.0);
          }
          break;
        case 5: {
          // Both code lists are drawn before any record is added. The Shanghai government codes
          // print with a leading zero: 19500 gives "019500".
          const auto government = sh ? pickCodes(r, 19500, 19799, 8) : pickCodes(r, 101500, 101799, 8);
          const auto convertible = sh ? pickCodes(r, 113001, 113699, 8) : pickCodes(r, 123001, 123299, 8);
          for (uint32_t code : government) {
            SecurityInfo& s = add(market, code, SecurityKind::Bond);
            char name[16];
            // The name digits are a two-digit year, 20 + below(6), and an issue number, 1 +
            // below(30), as in "2207". The abbreviation keeps the last two digits.
            std::snprintf(name, sizeof name, "%02u%02u", 20 + r.below(6), 1 + r.below(30));
            s.name = paddedName(std::string("国债") + name);
            s.abbreviation = std::string("GZ") + std::string(name).substr(2, 2);
            s.lotUnit = 10;
            s.limitPermille = 100;
            // Within 3% of 10000 hundredths, that is around 100.00.
            s.previousClose = priceNear(r, 10000, 0.03, 1);
            s.activity = 0.15;
            s.baseVolume = static_cast<uint32_t>(5 + r.below(50));
          }
          for (uint32_t code : convertible) {
            SecurityInfo& s = add(market, code, SecurityKind::Bond);
            // Prefixes are drawn independently here, so two convertibles can share a name.
            const NamePart& prefix = kStockPrefixes[r.below(static_cast<uint32_t>(kStockPrefixes.size()))];
            s.name = paddedName(std::string(prefix.text) + "转债");
            s.abbreviation = std::string(prefix.pinyin) + "ZZ";
            s.lotUnit = 10;
            s.limitPermille = 200;
            s.previousClose = priceNear(r, 12500, 0.25, 1);
            s.activity = 0.4;
            s.baseVolume = static_cast<uint32_t>(50 + r.below(500));
          }
          break;
        }
      }
      // Sorts only this category's records by code string. Zero-padded six-digit codes compare the
      // same way as the numbers.
      std::sort(m_securities.begin() + static_cast<std::ptrdiff_t>(first), m_securities.end(),
                [](const SecurityInfo& a, const SecurityInfo& b) { return a.code < b.code; });
      // Stores this category's (first, count) range, which category() and findSecurity read.
      m_categories[(sh ? 0 : 6) + category] = {first, m_securities.size() - first};
      // Stocks from categories 1, 2 and 4 are numbered into this exchange's financial list in
      // table order. The numbering starts again at 0 for the second exchange.
      for (size_t i = first; i < m_securities.size(); ++i) {
        if (m_securities[i].kind == SecurityKind::Stock) {
          m_securities[i].financialIndex = static_cast<int16_t>(financial.size());
          financial.push_back(i);
        }
      }
    }
    (sh ? m_financial1x : m_financial2x) = std::move(financial);
    // Shanghai records all come first, so their count is also the index where the second exchange
    // begins.
    if (sh) m_count1x = m_securities.size();
  }
}

// Sets the month-dependent identity of a delivery contract. rollTo calls it to rewrite an expired
// record in place, so fields it does not set, such as prices, open interest and delivery order,
// keep their old values there.
void MarketUniverse::makeContract(FuturesInfo& f, size_t v, int year, int month) const {
  const VarietyDef& def = *m_varieties[v].def;
  char digits[8];
  if (def.market == '2') {
    // Zhengzhou uses year % 10, so September 2025 gives "509" where the others give "2509".
    std::snprintf(digits, sizeof digits, "%d%02d", year % 10, month);  // Zhengzhou: three digits
  } else {
    std::snprintf(digits, sizeof digits, "%02d%02d", year % 100, month);
  }
  f.id = std::string(def.product) + digits;
  // The variety key without its market character, plus the last three characters of the id: key
  // "0117" with cu2509 gives "117509".
  f.code = m_varieties[v].key.substr(1) + f.id.substr(f.id.size() - 3);
  char yymm[8];
  std::snprintf(yymm, sizeof yymm, "%02d%02d", year % 100, month);
  const std::string name = gbkShort(def.name, 4);
  // When a market '5' name is at most 2 GBK bytes, as with IF or T, the id is used instead, e.g.
  // IF2509. Otherwise the name is cut to 4 bytes and yymm appended.
  f.shortName = name.size() <= 2 && def.market == '5' ? gbkShort(f.id, 8) : name + yymm;
  // Pinyin plus the two month digits, e.g. "HT09".
  f.abbreviation = std::string(def.pinyin) + std::string(yymm).substr(2);
  f.marketFlags = kFlagVarietyMember;
  f.kindFlags = kKindFutures;
  f.role = FuturesRole::Contract;
  f.year = year;
  f.month = month;
  f.expiry = contractExpiry(year, month);
}

void MarketUniverse::buildFutures(uint64_t seed) {
  // Stream 2 is independent of the securities stream.
  SimRandom r = SimRandom::derived(seed, 2);
  // Varieties follow kCatalogue order, so index v also indexes kCatalogue; the option and spread
  // loops rely on this.
  for (const VarietyDef& def : kCatalogue) {
    VarietyInfo info;
    info.def = &def;
    info.key = std::string(1, def.market) + productPrefix(static_cast<uint8_t>(def.market), def.product);
    m_varieties.push_back(std::move(info));
  }

  // Fixed range: per variety its contracts from the nearest month, then its two series.
  for (size_t v = 0; v < m_varieties.size(); ++v) {
    VarietyInfo& variety = m_varieties[v];
    const VarietyDef& def = *variety.def;
    // One anchor per variety, within 8% of the base and on the tick grid; every contract of the
    // variety is priced around it.
    const uint32_t anchor = priceNear(r, def.basePrice, 0.08, def.tick);
    const double openInterestScale = 20000.0 + r.unit() * 300000.0;
    const auto months = listedMonths(def, m_tradeDate);
    // The busiest month: the nearest for the financial futures, else one of the next two.
    const size_t busiest = def.market == '5' ? 0 : 1 + r.below(2);
    uint64_t weightedPrice = 0, totalInterest = 0;
    for (size_t k = 0; k < months.size(); ++k) {
      FuturesInfo f;
      f.market = static_cast<uint8_t>(def.market);
      f.descriptor = descriptorOf(def.market);
      f.variety = v;
      makeContract(f, v, months[k].first, months[k].second);
      f.deliveryOrder = static_cast<uint8_t>(k + 1);
      f.decimals = def.decimals;
      f.tick = def.tick;
      f.multiplier = def.multiplier;
      f.limitPermille = def.limitPermille;
      f.marginPermille = def.marginPermille;
      // A gentle term structure around the anchor.
      const double slope = (r.unit() - 0.5) * 0.01;
      f.previousSettlement = static_cast<int32_t>(
          priceNear(r, static_cast<uint32_t>(anchor * (1.0 + slope * static_cast<double>(k))), 0.002, def.tick));
      // The busiest month gets share 1, any other 0.5/(1 + 1.5·distance): distance 1 gives 0.2 and
      // distance 2 gives 0.125. After ±20% noise, adding 100 keeps every open interest above zero,
      // so totalInterest is never 0 below.
      const double share = k == busiest ? 1.0 : 0.5 / (1.0 + std::abs(static_cast<double>(k) - busiest) * 1.5);
      f.openInterest = static_cast<uint32_t>(openInterestScale * share * (0.8 + r.unit() * 0.4)) + 100;
      weightedPrice += static_cast<uint64_t>(f.previousSettlement) * f.openInterest;
      totalInterest += f.openInterest;
      variety.contracts.push_back(m_futures.size());
      m_futures.push_back(std::move(f));
    }
    const FuturesInfo& main = m_futures[variety.contracts[busiest]];
    const std::string name = gbkShort(def.name, 4);
    for (FuturesRole role : {FuturesRole::MainSeries, FuturesRole::IndexSeries}) {
      const bool isMain = role == FuturesRole::MainSeries;
      FuturesInfo f;
      f.market = static_cast<uint8_t>(def.market);
      f.descriptor = descriptorOf(def.market);
      f.variety = v;
      f.role = role;
      // The code the charts use for a variety's continuous main and index series.
      f.code = variety.key.substr(1) + (isMain ? "A06" : "A07");
      f.id = std::string(def.product) + (isMain ? "888" : "999");
      f.shortName = name + utf8ToGbk(isMain ? "主力" : "指数");
      f.abbreviation = std::string(def.pinyin) + (isMain ? "ZL" : "ZS");
      f.kindFlags = kKindFutures;
      f.decimals = def.decimals;
      f.tick = def.tick;
      f.multiplier = def.multiplier;
      f.limitPermille = def.limitPermille;
      f.marginPermille = def.marginPermille;
      f.expiry = main.expiry;
      // The main series copies the busiest contract's settlement. The index series takes the
      // open-interest-weighted mean, rounded to the nearest tick: with tick 10, a mean of 80344
      // becomes (80344 + 5) / 10 × 10 = 80340.
      f.previousSettlement =
          isMain ? main.previousSettlement
                 : static_cast<int32_t>((weightedPrice / totalInterest + def.tick / 2) / def.tick * def.tick);
      (isMain ? variety.mainSeries : variety.indexSeries) = m_futures.size();
      m_futures.push_back(std::move(f));
    }
  }
  // Records before m_fixedRange are per-variety contracts followed by their two series; records
  // after it are options and spreads.
  m_fixedRange = m_futures.size();

  // Extended range: options on the second and third months, then calendar spreads.
  uint32_t serial = 0;
  // One serial counts across options and spreads. 6 series × 2 months × 2 sides × 7 strikes give
  // O00001 to O00168, so the first spread is Z00169.
  auto extendedCode = [&serial](char letter) {
    char code[8];
    std::snprintf(code, sizeof code, "%c%05u", letter, ++serial);
    return std::string(code);
  };
  for (const OptionSeries& series : kOptionSeries) {
    // Finds the product's catalogue index, which is also its index in m_varieties.
    const auto v = static_cast<size_t>(std::find_if(kCatalogue.begin(), kCatalogue.end(), [&](const VarietyDef& d) {
                                         return std::string_view(d.product) == series.product;
                                       }) -
                                       kCatalogue.begin());
    const VarietyDef& def = kCatalogue[v];
    // k = 1 and 2 are the second and third listed months.
    for (size_t k = 1; k <= 2 && k < m_varieties[v].contracts.size(); ++k) {
      const size_t underlying = m_varieties[v].contracts[k];
      const FuturesInfo& u = m_futures[underlying];
      // The strike nearest the settlement on the step grid: 2913 with step 50 rounds 58.26 to 58,
      // giving 2900.
      const uint32_t atTheMoney =
          static_cast<uint32_t>(std::llround(static_cast<double>(u.previousSettlement) / series.strikeStep)) *
          series.strikeStep;
      for (bool call : {true, false}) {
        // Seven strikes, from three steps below to three above, first for calls and then for puts.
        for (int step = -3; step <= 3; ++step) {
          FuturesInfo f;
          f.market = u.market;
          f.descriptor = u.descriptor;
          f.variety = v;
          f.role = FuturesRole::Option;
          f.code = extendedCode('O');
          f.strike = static_cast<uint32_t>(static_cast<int64_t>(atTheMoney) + step * static_cast<int64_t>(series.strikeStep));
          f.call = call;
          const std::string strike = formatStrike(f.strike, def.decimals);
          const char side = call ? 'C' : 'P';
          // Dalian ids put dashes around the side, as in m2509-C-2900; the others run together, as
          // in cu2509C78000.
          if (def.market == '1') {
            f.id = u.id + "-" + side + "-" + strike;
          } else {
            f.id = u.id + side + strike;
          }
          f.shortName = gbkShort(f.id, 8);
          f.abbreviation = def.pinyin;
          f.marketFlags = kFlagVarietyMember;
          f.kindFlags = kKindExtended | kKindOption;
          f.decimals = def.decimals;
          f.tick = def.tick;
          f.multiplier = def.multiplier;
          f.limitPermille = def.limitPermille;
          f.marginPermille = 0;
          f.year = u.year;
          f.month = u.month;
          // Options stop trading about a month before their underlying.
          f.expiry = contractExpiry(u.month == 1 ? u.year - 1 : u.year, u.month == 1 ? 12 : u.month - 1);
          f.underlying = static_cast<int32_t>(underlying);
          f.openInterest = static_cast<uint32_t>(500 + r.below(20000));
          m_futures.push_back(std::move(f));
        }
      }
    }
  }
  for (const char* product : kSpreadProducts) {
    const auto v = static_cast<size_t>(std::find_if(kCatalogue.begin(), kCatalogue.end(), [&](const VarietyDef& d) {
                                         return std::string_view(d.product) == product;
                                       }) -
                                       kCatalogue.begin());
    const VarietyInfo& variety = m_varieties[v];
    // Needs a second and third month; each listed spread product lists at least six months.
    if (variety.contracts.size() < 3) continue;
    const FuturesInfo& near = m_futures[variety.contracts[1]];
    const FuturesInfo& far = m_futures[variety.contracts[2]];
    FuturesInfo f;
    f.market = near.market;
    f.descriptor = near.descriptor;
    f.variety = v;
    f.role = FuturesRole::Combination;
    f.code = extendedCode('Z');
    // Zhengzhou spreads start with "SPD ", the others with "SP ", as in "SP i2509&i2510".
    f.id = std::string(near.market == '2' ? "SPD " : "SP ") + near.id + "&" + far.id;
    f.shortName = gbkShort(f.id, 8);
    f.abbreviation = "TL";  // 套利
    f.marketFlags = kFlagBidAsk | kFlagSignedPrices;
    f.kindFlags = kKindExtended | kKindCombination;
    f.decimals = near.decimals;
    f.tick = near.tick;
    f.multiplier = near.multiplier;
    f.expiry = near.expiry;
    f.underlying = static_cast<int32_t>(variety.contracts[1]);
    f.secondLeg = static_cast<int32_t>(variety.contracts[2]);
    // Near minus far, which can be negative; the record carries kFlagSignedPrices.
    f.previousSettlement = near.previousSettlement - far.previousSettlement;
    m_futures.push_back(std::move(f));
  }
  // One PzParam per record at the record's own index; a record names it within its run (the
  // first run covers the fixed range, the second the extended range), as the terminal looks it up.
  for (size_t i = 0; i < m_futures.size(); ++i)
    m_futures[i].pzParam = static_cast<uint16_t>(i < m_fixedRange ? i : i - m_fixedRange);
  // Options are priced from their underlying: their reference follows once the market runs.
}

// A date that is the same or earlier does nothing. For each variety, every contract expiring
// before the new date is rewritten in place as the month after the current last one, moved to the
// back of the variety's order and reported. Series, options and spreads are left unchanged.
std::vector<size_t> MarketUniverse::rollTo(int32_t tradeDate) {
  std::vector<size_t> replaced;
  if (tradeDate <= m_tradeDate) return replaced;
  m_tradeDate = tradeDate;
  for (size_t v = 0; v < m_varieties.size(); ++v) {
    VarietyInfo& variety = m_varieties[v];
    bool changed = false;
    for (;;) {
      // Repeats while the front contract has expired, so a jump across several expiries rolls
      // several records.
      const size_t nearest = variety.contracts.front();
      if (m_futures[nearest].expiry >= tradeDate) break;
      const FuturesInfo& last = m_futures[variety.contracts.back()];
      // The new month continues from the last listed month on the variety's own calendar.
      const auto [year, month] = monthAfter(*variety.def, last.year, last.month);
      makeContract(m_futures[nearest], v, year, month);
      m_futures[nearest].openInterest = 0;  // a new month starts without positions
      variety.contracts.erase(variety.contracts.begin());
      variety.contracts.push_back(nearest);
      replaced.push_back(nearest);
      changed = true;
    }
    if (!changed) continue;
    // Renumbers delivery order 1..n to match the rotated contract list.
    for (size_t k = 0; k < variety.contracts.size(); ++k) {
      m_futures[variety.contracts[k]].deliveryOrder = static_cast<uint8_t>(k + 1);
    }
  }
  // The indices are returned in ascending order, whatever order the varieties rolled in.
  std::sort(replaced.begin(), replaced.end());
  return replaced;
}

}  // namespace qz
