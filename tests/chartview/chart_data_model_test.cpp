// The chart data window: columns, cell texts, the export file's default name and content, "保存".
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <unistd.h>

#include "chartview/chart_data_model.h"
#include "former/former_records.h"
#include "platform/china_time.h"
#include "platform/file_util.h"
#include "platform/scripted_host.h"

namespace qz {
namespace {

namespace fs = std::filesystem;

// Collects the column titles in display order, so whole header rows can be compared.
std::vector<std::string> titles(const ChartDataModel& m) {
  std::vector<std::string> out;
  for (const auto& c : m.columns()) out.push_back(c.title);
  return out;
}

// Two day bars of market 0x11 (prefix sh), with prices in hundredths: with divisor 100 and two
// decimals, a close of 1002 reads 10.02. Each bar lists time, open, high, low, close, volume and a
// zero last field.
ChartDataSource daySource() {
  ChartDataSource s;
  s.market = 0x11;
  s.code = "600000";
  s.priceDivisor = 100;
  s.decimals = 2;
  s.period = KLinePeriod::Day;
  s.periodTitle = "日线";
  s.bars = {{static_cast<int32_t>(chinaDayStart(20240314)), 1000, 1020, 990, 1015, 12345, 0},
            {static_cast<int32_t>(chinaDayStart(20240315)), 1015, 1016, 1001, 1002, 6789, 0}};
  return s;
}

// One futures five-minute bar in a 21:05 night session, with whole-number prices and open
// interest; the open interest adds the 持仓量 column.
ChartDataSource futuresMinuteSource() {
  ChartDataSource s;
  s.market = '0';
  s.code = "rb2505";
  s.priceDivisor = 1;
  s.decimals = 0;
  s.withOpenInterest = true;
  s.period = KLinePeriod::Minute5;
  s.periodTitle = "5分钟";
  s.bars = {{static_cast<int32_t>(fromChinaTime(2024, 3, 15, 21, 5)), 3500, 3510, 3498, 3507, 830, 120456}};
  return s;
}

TEST(ChartDataModel, ColumnsFollowThePeriodAndOpenInterest) {
  ChartDataSource withIndicator = daySource();
  withIndicator.indicators.push_back({"MA.MA5", {kFormerInvalid, 10.085f}, 2});
  const ChartDataModel day(withIndicator);
  EXPECT_EQ(titles(day), (std::vector<std::string>{"日期", "开盘", "最高", "最低", "收盘", "成交量", "MA.MA5"}));
  EXPECT_EQ(day.columns()[0].width, 90);
  EXPECT_EQ(day.cell(1, 0), "2024-03-15");
  EXPECT_EQ(day.cell(1, 4), "10.02");
  EXPECT_EQ(day.cell(1, 5), "6789");
  EXPECT_EQ(day.cell(0, 6), "") << "no value before the warm-up";
  EXPECT_EQ(day.cell(1, 6), "10.09");

  const ChartDataModel minutes(futuresMinuteSource());
  EXPECT_EQ(titles(minutes), (std::vector<std::string>{"日期", "时间", "开盘", "最高", "最低", "收盘", "成交量", "持仓量"}));
  EXPECT_EQ(minutes.cell(0, 1), "21:05");
  EXPECT_EQ(minutes.cell(0, 2), "3500");
  EXPECT_EQ(minutes.cell(0, 7), "120456");
  EXPECT_EQ(minutes.cell(5, 0), "") << "past the last row";
}

// Markets 0x11..0x1F map to sh and 0x20..0x2F map to sz, checked at both ends of each range. A
// market without a name prints its byte in hex, so '3' (0x33) gives 33 and 'T' (0x54) gives 54.
TEST(ChartDataModel, MarketPrefixes) {
  const struct {
    uint8_t market;
    const char* prefix;
  } cases[] = {{0x11, "sh"}, {0x1F, "sh"}, {0x20, "sz"}, {0x2F, "sz"}, {'0', "shfe"}, {'1', "dce"},
               {'2', "zce"},  {'3', "33"},  {'5', "cff"}, {0x40, "lme"}, {'u', "lme"},  {'A', "ny"},
               {'B', "cbot"}, {'F', "hz"},  {'G', "fx"},  {'P', "hk"},  {'S', "hk"},   {'T', "54"}};
  for (const auto& c : cases) EXPECT_EQ(ChartDataModel::marketPrefix(c.market), c.prefix) << int(c.market);
}

// The default name joins prefix, code and period title with underscores. Each exported row is
// tab-separated and ends in CRLF, with no header row. Minute rows add the time with seconds, and
// with open interest they add a last column.
TEST(ChartDataModel, ExportFileNameAndContent) {
  const ChartDataModel day(daySource());
  EXPECT_EQ(day.defaultFileName(), "sh_600000_日线");
  EXPECT_EQ(day.fileContent(),
            "2024-03-14\t10.00\t10.20\t9.90\t10.15\t12345\r\n"
            "2024-03-15\t10.15\t10.16\t10.01\t10.02\t6789\r\n");

  const ChartDataModel minutes(futuresMinuteSource());
  EXPECT_EQ(minutes.defaultFileName(), "shfe_rb2505_5分钟");
  EXPECT_EQ(minutes.fileContent(), "2024-03-15\t21:05:00\t3500\t3510\t3498\t3507\t830\t120456\r\n");
}

// Builds 150 daily bars whose prices and volume follow i. Only the last kSavedBars are written,
// oldest first. Bar 50 falls 50 days after 2024-01-01, on 2024-02-20. Bar 149 closes at 249/100 =
// 2.49 with volume 149.
TEST(ChartDataModel, ExportKeepsTheLastHundredBars) {
  ChartDataSource s = daySource();
  s.bars.clear();
  for (int i = 0; i < 150; ++i) {
    s.bars.push_back({static_cast<int32_t>(chinaDayStart(20240101) + i * 86400), 100 + i, 100 + i, 100 + i, 100 + i, i, 0});
  }
  const std::string text = ChartDataModel(s).fileContent();
  size_t lines = 0;
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) ++lines;
  EXPECT_EQ(lines, ChartDataModel::kSavedBars);
  EXPECT_EQ(text.substr(0, text.find('\t')), "2024-02-20") << "bar 50 is the first written";
  EXPECT_NE(text.find("\t2.49\t149\r\n"), std::string::npos) << "the newest bar last";
}

// The host's file answers are used in order, one per save. The first is a name without an
// extension, the second is a cancel, and the third is a path whose parent is the file the first
// save wrote, so making that folder fails.
TEST(ChartDataModel, SaveAsksForTheFileAndAddsTheExtension) {
  const fs::path dir = fs::temp_directory_path() / ("qz_chart_data_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const ChartDataModel model(daySource());
  ScriptedHost host;
  host.fileAnswers.push_back((dir / "export").string());
  host.fileAnswers.push_back(std::nullopt);
  host.fileAnswers.push_back((dir / "export.txt" / "x.txt").string());  // under a file

  const auto written = model.save(host);
  ASSERT_TRUE(written);
  // save appends .txt to the chosen name and returns the full path it wrote.
  EXPECT_EQ(*written, (dir / "export.txt").string());
  EXPECT_EQ(readWholeFile(dir / "export.txt"), model.fileContent());
  ASSERT_EQ(host.fileRequests.size(), 1u);
  EXPECT_EQ(host.fileRequests[0].fileName, "sh_600000_日线");
  EXPECT_EQ(host.fileRequests[0].filter, "数据导出 (*.txt)");

  // A cancel shows no message box; only the failed write does.
  EXPECT_FALSE(model.save(host)) << "cancelled";
  EXPECT_TRUE(host.boxes.empty());
  EXPECT_FALSE(model.save(host)) << "a folder that cannot be made";
  EXPECT_EQ(host.boxTexts(), std::vector<std::string>{"文件保存失败!"});
  fs::remove_all(dir);
}


// A tick is copied over a bar's bytes because the source holds ticks in its bars vector. The deal
// of 6 with a position change of 4 splits into 5 opened and 1 closed (5 + 1 = 6, 5 - 1 = 4). A
// deal at the ask, 'S', shows as a buy, B. With flags 0x04 the columns change: column 5 holds the
// day change, and the last column is 叫卖价.
TEST(ChartDataModel, TickRowsShowTheDealWithItsSideInvertedAndItsOpenCloseText) {
  ChartDataSource s;
  s.market = '1';
  s.code = "m00601";
  s.priceDivisor = 1;
  s.decimals = 0;
  s.period = KLinePeriod::Tick;
  s.ticks = true;
  s.marketFlags = 2;
  TickRecord t;
  t.time = static_cast<int32_t>(fromChinaTime(2026, 12, 14, 9, 31, 7));
  t.dayChange = 500;
  t.cumulative = 1200;
  t.dealChange = 4;
  t.direction = 'S';  // at the ask: a buy
  t.price = 3012;
  t.volume = 6;
  t.interest = 10500;
  KLineBar b;
  std::memcpy(static_cast<void*>(&b), &t, sizeof b);
  s.bars = {b};
  const ChartDataModel m(s);
  EXPECT_EQ(titles(m), (std::vector<std::string>{"日期时间", "最新价", "成交", "买卖", "日成交", "开平仓", "持仓",
                                                 "日增仓", "增仓", "开仓", "平仓"}));
  const std::vector<std::string> expected = {"12-14 09:31:07", "3012", "6", "B", "1200", "多头开仓", "10500",
                                             "500", "4", "5", "1"};
  for (size_t c = 0; c < expected.size(); ++c) EXPECT_EQ(m.cell(0, c), expected[c]) << c;
  s.marketFlags = 0x04;
  const ChartDataModel bidAsk(s);
  EXPECT_EQ(titles(bidAsk).back(), "叫卖价");
  EXPECT_EQ(bidAsk.cell(0, 5), "500");
  EXPECT_EQ(bidAsk.cell(0, 6), "10500");
}

}  // namespace
}  // namespace qz
