/*
 * Generates a repeatable stream of news titles and texts from a seed and a start time. The
 * constructor records the times of the titles before the start, and advance appends new times as
 * the simulated clock passes them. m_times is the only growing state: its length is the newest
 * sequence number, and every lookup by sequence indexes it. Title and text contents are never
 * stored but are rebuilt on each call from a generator derived from the seed and the sequence.
 * categoryOf, plainTitle, plainText and title therefore agree only as long as they draw in the
 * same order.
 */
#include "sim/sim_news.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/china_time.h"
#include "platform/gbk_text.h"
#include "quote/news_cipher.h"
#include "sim/sim_random.h"

namespace qz {

namespace {

constexpr uint64_t kTitlePurpose = 0x4E455753;  // "NEWS"
constexpr uint64_t kSpacingPurpose = 0x4E455754;
constexpr uint32_t kLocatorBase = 1000000;

const char* const kCategoryNames[] = {"宏观经济", "期货要闻", "股市评论", "外汇债券", "公司公告"};

const char* const kRegions[] = {"国家统计局", "央行", "财政部", "海关总署", "商务部"};
const char* const kIndicators[] = {"CPI", "PPI", "PMI", "社会消费品零售总额", "工业增加值", "出口"};
const char* const kVarieties[] = {"沪铜", "螺纹钢", "铁矿石", "豆粕", "白糖", "棉花", "原油", "黄金", "甲醇", "玻璃"};
const char* const kReasons[] = {"库存下降", "需求回暖", "供应偏紧", "资金流入", "外盘走强", "获利回吐", "库存回升", "需求疲软"};
const char* const kIndices[] = {"上证指数", "深证成指", "创业板指", "沪深300", "科创50"};
const char* const kSectors[] = {"银行", "券商", "半导体", "新能源", "医药", "白酒", "军工", "地产"};
const char* const kCompanies[] = {"华信科技", "东方电气", "中原银行", "天海物流", "金山能源", "长江药业", "北辰实业"};
const char* const kNotices[] = {"年度业绩预告", "董事会决议公告", "股份回购进展", "重大合同公告", "分红派息实施公告"};
const char* const kOpenings[] = {"据最新消息，", "记者从有关方面获悉，", "市场人士表示，", "数据显示，"};
const char* const kBodies[] = {
    "近期市场成交明显放大，多空双方分歧加大，短线波动或将加剧。",
    "分析人士认为，宏观政策保持稳定，基本面支撑仍在，中长期走势有望企稳。",
    "从资金面看，主力资金继续净流入，市场情绪有所回暖。",
    "业内人士建议投资者控制仓位，关注上下游供需变化和政策动向。",
    "海外市场波动对国内市场影响有限，整体运行平稳。",
    "机构普遍预计，后市将维持区间震荡格局，需警惕突发因素带来的风险。",
};

// Picks one pool entry uniformly, using one draw from `r`.
template <size_t N>
const char* pick(SimRandom& r, const char* const (&pool)[N]) {
  return pool[r.below(static_cast<uint32_t>(N))];
}

// The part of the trading day a futures title speaks of, by its time.
const char* sessionWord(int64_t time) {
  // Hours 21 to 02 name the night session, 03 to 10 the morning, 11 to 13 the afternoon and 14 to
  // 20 the close.
  const int hour = toChinaTime(time).hour;
  if (hour >= 21 || hour < 3) return "夜盘";
  if (hour < 11) return "早盘";
  if (hour < 14) return "午后";
  return "尾盘";
}

// Every title draw starts from this generator, so a sequence's category and wording come out the
// same on each call.
SimRandom titleRandom(uint64_t seed, uint32_t sequence) { return SimRandom::derived(seed ^ sequence, kTitlePurpose); }

std::string percent(SimRandom& r) {
  char text[16];
  // Uses two draws to format a digit from 0 to 4, a point and a digit from 0 to 9, such as 3.7%.
  std::snprintf(text, sizeof text, "%d.%d%%", static_cast<int>(r.below(5)), static_cast<int>(r.below(10)));
  return text;
}

// The publication time of title `sequence` when it is one of the titles before the start.
int64_t earlierTime(int64_t start, uint32_t sequence) {
  // Title 1 is the oldest. With 600 titles ten minutes apart, it sits 360000 seconds before the
  // start and title 600 sits 600 seconds before it.
  return start - static_cast<int64_t>(SimNews::kEarlierTitles - sequence + 1) * SimNews::kEarlierSpacingSeconds;
}

std::optional<int64_t> secondsOfYymmddhh(uint32_t packed) {
  // The last two digits are the hour and the six before them are YYMMDD in the 2000s. More than
  // eight digits, an hour above 23 or an impossible date gives nullopt.
  const int hour = static_cast<int>(packed % 100);
  const int32_t date = static_cast<int32_t>(20000000 + packed / 100);
  if (packed >= 100000000 || hour > 23 || !isValidDateNumber(date)) return std::nullopt;
  return fromChinaTime(date / 10000, date / 100 % 100, date % 100, hour);
}

}  // namespace

SimNews::SimNews(uint64_t seed, int64_t start) : m_seed(seed) {
  // Sequences 1 to kEarlierTitles get their times first, so m_times[n - 1] holds title n from
  // construction on.
  for (uint32_t n = 1; n <= kEarlierTitles; ++n) m_times.push_back(earlierTime(start, n));
  m_nextTime = start;
}

std::vector<NewsTitleWire> SimNews::advance(int64_t now) {
  std::vector<NewsTitleWire> out;
  // At most one packet of titles per call. The time is appended before title() runs because
  // title() reads m_times for the newest sequence.
  while (m_nextTime <= now && out.size() < kTitlesPerPacket) {
    m_times.push_back(m_nextTime);
    out.push_back(title(newestSequence()));
    // The gap to the next title, 3 to 7 seconds, is drawn from the sequence just published, so the
    // schedule repeats for the same seed and start.
    SimRandom spacing = SimRandom::derived(m_seed ^ newestSequence(), kSpacingPurpose);
    m_nextTime += 3 + spacing.below(5);
  }
  // After a long pause (a clock that jumped) the rest comes with the next steps rather than at once.
  return out;
}

int16_t SimNews::categoryOf(uint32_t sequence) const {
  SimRandom r = titleRandom(m_seed, sequence);
  // The category is the first draw of the title generator. plainTitle makes this same draw first,
  // which keeps the two in step.
  return static_cast<int16_t>(1 + r.below(kCategoryCount));
}

const char* SimNews::categoryName(int16_t category) {
  // Gives an empty string for anything outside 1..kCategoryCount.
  return category >= 1 && category <= kCategoryCount ? kCategoryNames[category - 1] : "";
}

std::string SimNews::plainTitle(uint32_t sequence) const {
  SimRandom r = titleRandom(m_seed, sequence);
  const int16_t category = static_cast<int16_t>(1 + r.below(kCategoryCount));
  std::string t;
  switch (category) {
    case 1:
      t = std::string(pick(r, kRegions)) + "：" + std::to_string(1 + r.below(12)) + "月" + pick(r, kIndicators) +
          (r.chance(0.6) ? "同比增长" : "同比下降") + percent(r);
      break;
    case 2:
      // Only futures titles depend on the publication time, so the sequence must already have an
      // entry in m_times.
      t = std::string(pick(r, kVarieties)) + "期货" + sessionWord(m_times[sequence - 1]) + (r.chance(0.5) ? "上涨" : "下跌") + percent(r) +
          " " + pick(r, kReasons);
      break;
    case 3:
      t = std::string(pick(r, kIndices)) + (r.chance(0.5) ? "收涨" : "收跌") + percent(r) + " " + pick(r, kSectors) +
          "板块表现活跃";
      break;
    case 4:
      t = std::string("人民币兑美元中间价") + (r.chance(0.5) ? "调升" : "调降") + std::to_string(5 + r.below(200)) + "个基点";
      break;
    default:
      t = std::string(pick(r, kCompanies)) + "发布" + pick(r, kNotices);
      break;
  }
  return utf8ToGbk(t);
}

std::string SimNews::plainText(uint32_t sequence) const {
  // The text uses a separate purpose value so its draws never disturb the title's. The GBK title
  // is converted back to UTF-8 to be embedded in the text.
  SimRandom r = SimRandom::derived(m_seed ^ sequence, kTitlePurpose + 1);
  // A sequence without a recorded time dates its text from time 0.
  const ChinaDateTime when = toChinaTime(sequence <= m_times.size() ? m_times[sequence - 1] : 0);
  char dateline[64];
  std::snprintf(dateline, sizeof dateline, "【%s】%d月%d日讯 ", categoryName(categoryOf(sequence)), when.month, when.day);
  std::string text = std::string(dateline) + gbkToUtf8(plainTitle(sequence)) + "。\r\n\r\n";
  const int paragraphs = 3 + static_cast<int>(r.below(2));
  for (int p = 0; p < paragraphs; ++p) {
    text += "    ";
    text += pick(r, kOpenings);
    const int sentences = 2 + static_cast<int>(r.below(2));
    for (int s = 0; s < sentences; ++s) text += pick(r, kBodies);
    text += "\r\n\r\n";
  }
  text += "    （本信息由模拟主站生成，仅供演示，不构成投资建议。）";
  return utf8ToGbk(text);
}

NewsTitleWire SimNews::title(uint32_t sequence) const {
  NewsTitleWire t{};
  const std::string text = plainTitle(sequence);
  // The title is cut at a GBK character boundary so at least one byte of the field stays free,
  // then padded with spaces. Only the copied bytes are scrambled; the padding stays plain.
  const size_t length = gbkSafePrefixLength(text, sizeof t.title - 1);
  std::memset(t.title, ' ', sizeof t.title);
  std::memcpy(t.title, text.data(), length);
  t.time = static_cast<uint32_t>(m_times[sequence - 1]);
  t.sequence = sequence;
  t.category = categoryOf(sequence);
  t.flags = static_cast<uint8_t>(sequence % 3 == 0 ? 0x08 : 0x00);
  // The locator is kLocatorBase plus the sequence, and locator2 is the category; textByLocator
  // reverses exactly this pairing.
  t.locator = kLocatorBase + sequence;
  t.locator2 = static_cast<uint16_t>(t.category);
  scrambleNewsTitle(defaultNewsCipher(), std::span<char>(t.title, length), sequence, t.category);
  return t;
}

std::vector<NewsTitleWire> SimNews::catchUp(uint32_t highestSeen, uint32_t firstLive) const {
  uint32_t last = newestSequence();
  // A firstLive bound keeps the catch-up below the first title the client already gets live.
  if (firstLive != 0) last = std::min(last, firstLive - 1);
  uint32_t first = highestSeen + 1;
  // Only the newest kMaxAnswerTitles are kept. With 1700 titles and nothing seen, the answer
  // covers 701 to 1700.
  if (last >= first && last - first + 1 > kMaxAnswerTitles) first = last - kMaxAnswerTitles + 1;
  std::vector<NewsTitleWire> out;
  for (uint32_t s = first; s <= last && s >= 1; ++s) out.push_back(title(s));
  return out;
}

std::vector<NewsTitleWire> SimNews::supplement(int16_t category, uint32_t start, uint32_t end) const {
  const auto from = secondsOfYymmddhh(start);
  const auto to = secondsOfYymmddhh(end);
  std::vector<NewsTitleWire> out;
  if (!from || !to) return out;
  // Walks back from the newest title, stopping at the first one before the start hour or at the
  // answer limit.
  for (uint32_t s = newestSequence(); s >= 1 && out.size() < kMaxAnswerTitles; --s) {
    const int64_t t = m_times[s - 1];
    if (t < *from) break;
    // Adding 3600 takes in the whole end hour. Titles after it are skipped but do not end the
    // walk.
    if (t < *to + 3600 && categoryOf(s) == category) out.push_back(title(s));
  }
  // The walk collects titles newest first; reversing puts them in sequence order.
  std::reverse(out.begin(), out.end());
  return out;
}

std::optional<std::string> SimNews::textByLocator(uint32_t locator, uint16_t locator2) const {
  // A locator at or below the base names no title, and the category carried in locator2 must match
  // before any text is built.
  if (locator <= kLocatorBase) return std::nullopt;
  const uint32_t sequence = locator - kLocatorBase;
  if (sequence > newestSequence() || locator2 != static_cast<uint16_t>(categoryOf(sequence))) return std::nullopt;
  return textBySequence(sequence, categoryOf(sequence));
}

std::optional<std::string> SimNews::textBySequence(uint32_t sequence, int16_t category) const {
  // Sequence 0, a sequence not yet published or a category other than the title's own all give
  // nullopt.
  if (sequence == 0 || sequence > newestSequence() || category != categoryOf(sequence)) return std::nullopt;
  std::string text = plainText(sequence);
  scrambleNewsText(defaultNewsCipher(), text, sequence);
  return text;
}

}  // namespace qz
