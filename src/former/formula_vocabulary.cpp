/*
 * Maps the formula language's upper-case words to a token code and a value and maps codes back to
 * names. Each category lives in a constant name/value table. buildKeywords merges all of them,
 * plus single keywords, into one hash map that formulaKeyword builds once, on its first call, as a
 * function-local static. Words not in the map are then matched against the COLORRRGGBB and
 * LINETHICKn patterns. The reverse lookups scan one table linearly and return its first match in
 * table order.
 */
#include "former/formula_vocabulary.h"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>

namespace qz {
namespace {

// One spelling and the number it stands for; the meaning of the number depends on which table
// holds it.
struct Named {
  std::string_view name;
  int32_t value;
};

// Function identifiers; IF and IFF deliberately share 2300.
constexpr Named kFunctions[] = {
    {"MA", 2100},        {"EMA", 2101},       {"EXPMEMA", 2103},   {"SMA", 2104},       {"MEMA", 2105},
    {"REF", 2106},       {"EXPMA", 2107},     {"SUM", 2120},       {"COUNT", 2121},     {"HHV", 2122},
    {"LLV", 2123},       {"HHVBARS", 2124},   {"LLVBARS", 2125},   {"SAR", 2126},       {"BACKSET", 2128},
    {"AVEDEV", 2161},    {"DEVSQ", 2162},     {"VARP", 2163},      {"VAR", 2164},       {"STDP", 2165},
    {"STD", 2166},       {"FORCAST", 2167},   {"SLOPE", 2168},     {"DMA", 2171},       {"WINNER", 2172},
    {"COST", 2173},      {"BARSCOUNT", 2181}, {"SUMBARS", 2182},   {"FILTER", 2183},    {"REFDATE", 2184},
    {"BARSLAST", 2185},  {"BARSSINCE", 2186}, {"BARSLASTCOUNT", 2187}, {"ZIG", 2188},   {"PEAK", 2189},
    {"PEAKBARS", 2190},  {"TROUGH", 2191},    {"TROUGHBARS", 2192}, {"CROSS", 2200},    {"LONGCROSS", 2201},
    {"EXIST", 2202},     {"EVERY", 2203},     {"LAST", 2204},      {"UPNDAY", 2206},    {"DOWNNDAY", 2207},
    {"RETRUN", 2208},    {"IF", 2300},        {"IFF", 2300},       {"IFN", 2301},       {"MAX", 2302},
    {"MIN", 2303},       {"SIN", 2401},       {"COS", 2402},       {"TAN", 2403},       {"ASIN", 2404},
    {"ACOS", 2405},      {"ATAN", 2406},      {"EXP", 2407},       {"LN", 2408},        {"LOG", 2409},
    {"ABS", 2410},       {"SQRT", 2411},      {"POW", 2412},       {"DRAWTEXT", 2500},  {"DRAWICON", 2501},
    {"STICKLINE", 2502}, {"PARTLINE", 2503},
};

// Codes of per-bar information words, carried by TOK_BARINFO.
constexpr Named kBarInfo[] = {
    {"PERIOD", 0}, {"DATE", 1},    {"TIME", 2},     {"YEAR", 3},     {"MONTH", 4},
    {"DAY", 5},    {"HOUR", 6},    {"MINUTE", 7},   {"WEEKDAY", 8},  {"TOTALBARSCOUNT", 21},
    {"CURRBARSCOUNT", 22},         {"ISLASTBAR", 23}, {"DRAWNULL", 100},
};

// Long names first so the dump shows CLOSE rather than C.
constexpr Named kSeries[] = {
    {"OPEN", 1}, {"HIGH", 2}, {"LOW", 3}, {"CLOSE", 4}, {"VOL", 5}, {"O", 1}, {"H", 2}, {"L", 3},
    {"C", 4},    {"V", 5},    {"OPENINT", 6}, {"AMOUNT", 7}, {"TICK_PRICE", 16}, {"TICK_BUY", 17},
    {"TICK_SELL", 18}, {"TICK_TOTAL", 19},
};

// Field codes of the real-time quote words, carried by TOK_REALFIELD.
constexpr Named kRealFields[] = {
    {"REAL_PRECLOSE", 3}, {"REAL_OPEN", 4},       {"REAL_HIGH", 5},  {"REAL_LOW", 6},
    {"REAL_NEW", 7},      {"REAL_VOL", 8},        {"REAL_SINGLEVOL", 9}, {"REAL_AMOUNT", 10},
    {"REAL_AVERPRICE", 11}, {"REAL_BUY", 12},     {"REAL_SELL", 13}, {"REAL_BUYVOL", 14},
    {"REAL_SELLVOL", 15},
};

// Drawing style codes; styleName and isStyleCode read this table.
constexpr Named kStyles[] = {
    {"STICK", 0},    {"COLORSTICK", 1}, {"VOLSTICK", 2},    {"CROSSDOT", 3}, {"CIRCLEDOT", 4},
    {"POINTDOT", 5}, {"ARROW", 6},      {"UNCARE_AXIS", 7}, {"LINESTICK", 8},
};

// Several spellings share one code, so signalName gives the first in table order: 0 is "BUY", 3 is
// "SELL".
constexpr Named kSignals[] = {
    {"BUY", 0},   {"BK", 0},    {"BP", 1},    {"SK", 2},    {"SELL", 3}, {"SP", 3},
    {"BPK", 16},  {"SPK", 18},  {"SKBK", 34}, {"SPBP", 39}, {"BKSK", 40}, {"BPSP", 45}, {"KSTAR", 64},
};

// Packs red into the low byte and blue into the third byte: rgb(255, 0, 0) = 255 and rgb(0, 0,
// 255) = 16711680.
constexpr int32_t rgb(int r, int g, int b) { return b * 65536 + g * 256 + r; }

// Colour values are computed at compile time through the constexpr rgb.
constexpr Named kColours[] = {
    {"COLORBLACK", rgb(0, 0, 0)},          {"COLORWHITE", rgb(255, 255, 255)},
    {"COLORRED", rgb(255, 0, 0)},          {"COLORGREEN", rgb(0, 255, 0)},
    {"COLORBLUE", rgb(0, 0, 255)},         {"COLORMAGENTA", rgb(255, 0, 255)},
    {"COLORBROWN", rgb(132, 0, 0)},        {"COLORLIGRAY", rgb(198, 198, 198)},
    {"COLORGRAY", rgb(132, 132, 132)},     {"COLORCYAN", rgb(0, 255, 255)},
    {"COLORLIBLUE", rgb(0, 255, 255)},     {"COLORLIGREEN", rgb(255, 0, 132)},
    {"COLORLIRED", rgb(255, 132, 132)},    {"COLORLIMAGENTA", rgb(255, 132, 255)},
    {"COLORYELLOW", rgb(255, 255, 0)},
};

using KeywordMap = std::unordered_map<std::string_view, FormulaKeyword>;

// The map's string_view keys look at string literals, which last for the whole program, so the map
// may keep views instead of copies.
KeywordMap buildKeywords() {
  KeywordMap map;
  // emplace never overwrites, so if a spelling appeared twice the first table added would decide
  // its token.
  auto addAll = [&map](const auto& table, int code) {
    for (const Named& n : table) map.emplace(n.name, FormulaKeyword{code, n.value});
  };
  addAll(kFunctions, TOK_FUNC);
  addAll(kBarInfo, TOK_BARINFO);
  addAll(kSeries, TOK_PRICE);
  addAll(kRealFields, TOK_REALFIELD);
  addAll(kStyles, TOK_STYLE);
  addAll(kSignals, TOK_SIGNAL);
  addAll(kColours, TOK_COLOR);
  map.emplace("AND", FormulaKeyword{TOK_AND, 0});
  map.emplace("OR", FormulaKeyword{TOK_OR, 0});
  map.emplace("NOT", FormulaKeyword{TOK_NOT, 0});
  map.emplace("LINE_THICK", FormulaKeyword{TOK_LINE_THICK, 0});
  map.emplace("REAL_HQ", FormulaKeyword{TOK_REAL_HQ, 0});
  // DYNAINFO is another spelling of REAL_HQ and yields the same token.
  map.emplace("DYNAINFO", FormulaKeyword{TOK_REAL_HQ, 0});
  map.emplace("FINANCE", FormulaKeyword{TOK_FINANCE, 0});
  map.emplace("CAPITAL", FormulaKeyword{TOK_CAPITAL, 0});
  map.emplace("RGB", FormulaKeyword{TOK_RGB, 0});
  // COLOR alone is the RGB keyword; COLOR followed by six hex digits is handled by the pattern in
  // formulaKeyword.
  map.emplace("COLOR", FormulaKeyword{TOK_RGB, 0});
  map.emplace("COMPOSITE", FormulaKeyword{TOK_COMPOSITE, 0});
  map.emplace("INDEX_MONE", FormulaKeyword{TOK_INDEXMONE, 0});
  return map;
}

// Only '0'-'9' and upper-case 'A'-'F' count; lower case gives -1, so "COLORff0000" is not a
// colour.
int upperHexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Linear scan; the tables are small and these checks do not need the hash map.
template <size_t N>
bool hasValue(const Named (&table)[N], int32_t value) {
  return std::any_of(std::begin(table), std::end(table), [value](const Named& n) { return n.value == value; });
}

// Returns the first entry with the value, which is why table order decides the name shown for
// codes with several spellings.
template <size_t N>
std::string_view nameOf(const Named (&table)[N], int32_t value) {
  for (const Named& n : table)
    if (n.value == value) return n.name;
  return {};
}

}  // namespace

// The exact map lookup runs first, so 11-byte colour names such as COLORYELLOW and COLORLIGRAY
// resolve to their named value and never reach the hex pattern.
std::optional<FormulaKeyword> formulaKeyword(std::string_view word) {
  static const KeywordMap keywords = buildKeywords();
  if (const auto it = keywords.find(word); it != keywords.end()) return it->second;
  // "COLOR" and exactly six upper-case hex digits: red, green, blue pairs in that order.
  if (word.size() == 11 && word.substr(0, 5) == "COLOR") {
    int32_t channels[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
      const int hi = upperHexDigit(word[5 + 2 * i]);
      const int lo = upperHexDigit(word[6 + 2 * i]);
      if (hi < 0 || lo < 0) return std::nullopt;
      // For example, "COLORFF8000" gives red 255, green 128 and blue 0, so rgb gives 128 * 256 +
      // 255 = 33023.
      channels[i] = hi * 16 + lo;
    }
    return FormulaKeyword{TOK_COLOR, rgb(channels[0], channels[1], channels[2])};
  }
  // Only one digit from 1 to 9 is accepted; LINETHICK0 and LINETHICK10 give nullopt.
  if (word.size() == 10 && word.substr(0, 9) == "LINETHICK" && word[9] >= '1' && word[9] <= '9')
    return FormulaKeyword{TOK_THICKN, word[9] - '0'};
  return std::nullopt;
}

// Thin wrappers that give each table its own named query.
std::string_view formulaFunctionName(int id) { return nameOf(kFunctions, id); }
bool isFormulaFunction(int id) { return hasValue(kFunctions, id); }
bool isSeriesCode(int32_t code) { return hasValue(kSeries, code); }
bool isBarInfoCode(int32_t code) { return hasValue(kBarInfo, code); }
bool isStyleCode(int32_t code) { return hasValue(kStyles, code); }
bool isSignalCode(int32_t code) { return hasValue(kSignals, code); }
std::string_view seriesName(int32_t code) { return nameOf(kSeries, code); }
std::string_view barInfoName(int32_t code) { return nameOf(kBarInfo, code); }
std::string_view styleName(int32_t code) { return nameOf(kStyles, code); }
std::string_view signalName(int32_t code) { return nameOf(kSignals, code); }

}  // namespace qz
