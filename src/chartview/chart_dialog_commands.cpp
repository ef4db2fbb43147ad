/*
 * Carries out the chart page's dialog commands. handle sends each command to one handler, which
 * reads the page's chart, fills a model from m_services, runs the dialog and writes the result
 * back into the chart. Services are checked before use. Apart from unknown commands, only a
 * missing dialog service, host, factory or formula store makes a command return false. Parameter
 * changes recompute every pane from bar 0, and the history-minute command adds a small chart
 * object to the page and sends its request.
 */
#include "chartview/chart_dialog_commands.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "app/sys_control.h"
#include "chart/kline_history.h"
#include "chartview/history_minute_chart.h"
#include "chartview/indicator_factory.h"
#include "chartview/tech_analisys_page_view.h"
#include "chartview/tech_analysis_mike.h"
#include "chartview/tech_analysis_volume.h"
#include "chartview/tech_obj_former.h"
#include "market/code_tables.h"
#include "platform/china_time.h"
#include "platform/gbk_text.h"
#include "quote/packets.h"

namespace qz {

namespace {

// The chart recomputes every pane from the first bar and repaints.
void recomputeAll(CDrawKLine& chart) {
  // Handing the chart its own bars from bar 0 makes setBars recompute everything.
  const std::vector<KLineBar> bars = chart.data().bars;
  chart.setBars(bars, 0);
}

}  // namespace

int32_t ChartDialogCommands::tradeDateOfBar(int32_t time, bool futures) {
  int64_t t = time;
  if (!futures) return chinaDateNumber(t);
  // The night session opens the next trading day; its hours after midnight on a Saturday still
  // belong to Monday.
  if (toChinaTime(t).hour >= 20) t += 86400;
  while (toChinaTime(t).weekday == 0 || toChinaTime(t).weekday == 6) t += 86400;
  return chinaDateNumber(t);
}

bool ChartDialogCommands::handle(CTechAnalisysPageView& page, uint32_t command) {
  // Without a dialog service or a host, every command returns false, as an unknown one does.
  if (!m_services.dialogs || !m_services.host) return false;
  switch (command) {
    case chart_cmd::kSelectIndicator:
    case chart_cmd::kSelectExpert:
    case chart_cmd::kSelectSecondAxis: return selectIndicator(page, command);
    case chart_cmd::kParamDialog: return editParameters(page);
    case chart_cmd::kDataWindow: return showData(page);
    case chart_cmd::kHistoryMinute: return openHistoryMinutes(page);
    default: return false;
  }
}

bool ChartDialogCommands::selectIndicator(CTechAnalisysPageView& page, uint32_t command) {
  const IndicatorFactory* factory = m_services.factory ? m_services.factory() : nullptr;
  if (!factory || !factory->store()) return false;
  CDrawKLine& chart = page.chart();
  IndicatorSelectContext context;
  // The context tells the selector what the chart and current pane can take: multi-contract, tick
  // period, and whether the pane draws bars.
  context.multiContract = chart.chartKind() == kChartKindMultiContract;
  context.tickChart = chart.period() == KLinePeriod::Tick;
  context.paneHasBars = chart.pane(chart.currentPane()).showsBars();
  const IndicatorSelectMode mode = command == chart_cmd::kSelectExpert      ? IndicatorSelectMode::Expert
                                   : command == chart_cmd::kSelectSecondAxis ? IndicatorSelectMode::SecondAxis
                                                                             : IndicatorSelectMode::Any;
  const auto choice = qz::selectIndicator(*m_services.dialogs, *m_services.host, *factory->store(), mode, context,
                                          m_services.categories ? m_services.categories() : defaultFormulaCategories());
  // The second axis belongs to the multi-contract chart, which this page is not: its choice has
  // nowhere to go yet.
  if (choice && !choice->secondAxis) chart.putIndicatorNumber(static_cast<int>(choice->formulaIndex), chart.currentPane());
  // A cancelled choice changes nothing but still repaints.
  page.invalidate();
  return true;
}

bool ChartDialogCommands::editParameters(CTechAnalisysPageView& page) {
  CDrawKLine& chart = page.chart();
  CTechAnalysisObj* indicator = chart.pane(chart.currentPane()).current();
  if (!indicator) return true;
  const CSysControl& colours = page.sysControl();
  std::optional<IndicatorParamModel> model;
  if (auto* formula = dynamic_cast<CTechObjFormer*>(indicator)) {
    // The colours a line has without a saved one: those of a fresh copy of the formula.
    const IndicatorFactory* factory = m_services.factory ? m_services.factory() : nullptr;
    const std::unique_ptr<CTechAnalysisObj> fresh = factory ? factory->create(formula->number()) : nullptr;
    std::vector<IndicatorParamModel::Line> lines;
    for (int k = 0; k < formula->lineCount(); ++k) {
      IndicatorParamModel::Line line;
      // An unnamed line is titled by the formula name and its 1-based number, so formula "MA" line
      // k 0 gives "MA1".
      line.name = formula->lineName(k).empty() ? formula->name() + std::to_string(k + 1) : formula->lineName(k);
      // Without a factory, or when the fresh copy has fewer lines, the current object's colour is
      // the default.
      line.defaultColour = fresh && k < fresh->lineCount() ? fresh->lineColour(k, colours) : formula->lineColour(k, colours);
      const auto& saved = formula->savedColours();
      if (static_cast<size_t>(k) < saved.size()) line.colour = static_cast<Colour>(saved[static_cast<size_t>(k)]);
      lines.push_back(std::move(line));
    }
    IndicatorParamData stored;
    const FormerCodeHeader header = formula->code().header();
    int count = 0;
    while (count < IndicatorParamData::kMaxParams && !header.params[count].nameView().empty()) ++count;
    stored.paramHead = static_cast<uint8_t>(1 + count);
    for (int i = 0; i < count; ++i) stored.setFloatValue(i, formula->paramValues()[static_cast<size_t>(i)]);
    model = IndicatorParamModel::forFormula(formula->name(), header, stored, std::move(lines));
  } else if (dynamic_cast<CTechAnalysisVolume*>(indicator) && indicator->params().size() >= 2) {
    model = IndicatorParamModel::forVolume(indicator->params()[0], indicator->params()[1], {});
  } else if (dynamic_cast<CTechAnalysisMIKE*>(indicator) && !indicator->params().empty()) {
    model = IndicatorParamModel::forMike(indicator->params()[0]);
  } else {
    return true;  // the pagoda line has no parameters
  }
  // A cancelled dialog or unchanged values leave the indicator and the chart untouched.
  if (!m_services.dialogs->runIndicatorParams(*model, *m_services.host) || !model->changed()) return true;
  if (auto* formula = dynamic_cast<CTechObjFormer*>(indicator)) {
    // A formula takes the new parameter text and stores the dialog's colours as its saved colours.
    // Other indicators take only the text.
    formula->setParamsFromText(model->parameterText());
    const IndicatorParamData data = model->paramData();
    std::vector<int32_t> saved;
    for (int k = 0; k < data.colourCount(); ++k) saved.push_back(static_cast<int32_t>(data.colour(k)));
    formula->setSavedColours(std::move(saved));
  } else {
    indicator->setParamsFromText(model->parameterText());
  }
  recomputeAll(chart);
  page.invalidate();
  return true;
}

bool ChartDialogCommands::showData(CTechAnalisysPageView& page) {
  const CDrawKLine& chart = page.chart();
  const ChartData& data = chart.data();
  ChartDataSource source;
  // A tick series holds deal records: the table shows deals.
  source.ticks = data.tickMode;
  // Market flags only count for futures, so a security's tick series gets just the five deal
  // columns and no open interest.
  source.marketFlags = data.futures ? data.marketFlags : 0;
  source.market = page.instrument().market;
  source.code = std::string(page.instrument().codeText());
  source.priceDivisor = data.priceDivisor;
  source.decimals = data.decimals;
  source.withOpenInterest = data.futures && (data.marketFlags & MarketFlags::kVarietyMember);
  source.period = chart.period();
  source.periodTitle = data.periodText.empty() ? periodTitle(chart.period(), 10) : data.periodText;
  source.bars = data.bars;
  // The indicator lines as the panes show them, pane by pane.
  for (int p = 0; p < chart.paneCount(); ++p) {
    for (const auto& indicator : chart.pane(p).indicators()) {
      for (int k = 0; k < indicator->lineCount(); ++k) {
        ChartDataSource::ValueColumn column;
        const std::string line = indicator->lineName(k);
        column.name = line.empty() ? indicator->name() : indicator->name() + "." + line;
        const auto values = indicator->line(k);
        column.values.assign(values.begin(), values.end());
        // The places are titleDecimals when it is non-negative, else the chart's price decimals.
        // kDecimalsByRange instead derives them from the indicator's value range over all bars, or
        // 2 when that range is empty.
        column.decimals = indicator->titleDecimals() >= 0 ? indicator->titleDecimals() : data.decimals;
        if (indicator->titleDecimals() == kDecimalsByRange) {
          const ValueRange range = indicator->valueRange(0, data.size());
          column.decimals = range.empty() ? 2 : decimalsForRange(range.min, range.max);
        }
        source.indicators.push_back(std::move(column));
      }
    }
  }
  const ChartDataModel model(std::move(source));
  m_services.dialogs->runChartData(model, *m_services.host);
  return true;
}

bool ChartDialogCommands::openHistoryMinutes(CTechAnalisysPageView& page) {
  CDrawKLine& chart = page.chart();
  const int bar = chart.cursorBar();
  // If the cursor is off the data, or the tables, instrument, sender or serials are missing,
  // nothing opens but the command is still consumed.
  if (bar < 0 || bar >= chart.data().size()) return true;
  const CodeTables* tables = m_services.tables ? m_services.tables() : nullptr;
  const auto instrument = tables ? KLineInstrument::resolve(*tables, page.instrument()) : std::nullopt;
  if (!instrument || !m_services.sendRequest || !m_services.nextSerial) return true;
  std::string key;
  std::string name;
  if (instrument->futures) {
    // Futures are keyed by the raw bytes of a wire instrument built from the market and table
    // index, securities by their key bytes. The name comes from the matching code table entry and
    // stays empty without one.
    const WireInstrument wire = WireInstrument::fromFuturesIndex(instrument->key.market, instrument->tableIndex);
    key.assign(reinterpret_cast<const char*>(&wire), sizeof wire);
    if (const CodeEntry* e = tables->futures().entry(instrument->tableIndex)) name = fixedFieldUtf8(e->name, sizeof e->name);
  } else {
    key = std::string(instrument->key.bytes());
    if (const CodeEntry* e = tables->securities().entry(instrument->tableIndex)) name = fixedFieldUtf8(e->name, sizeof e->name);
  }
  const int32_t day = tradeDateOfBar(chart.data().bars[static_cast<size_t>(bar)].time, instrument->futures);
  // One small chart at a time: a second Enter replaces the first.
  for (size_t i = page.objectCount(); i-- > 0;) {
    if (dynamic_cast<CHistoryMinuteChart*>(page.objectAt(i))) page.removeObject(page.objectAt(i));
  }
  const Rect area = chart.rect();
  // The default size is shrunk to the chart area and then centred. A 400 by 300 size in an 800 by
  // 600 area sits 200 in and 150 down.
  const int w = std::min(CHistoryMinuteChart::kDefaultSize.cx, area.width());
  const int h = std::min(CHistoryMinuteChart::kDefaultSize.cy, area.height());
  const Rect at{area.left + (area.width() - w) / 2, area.top + (area.height() - h) / 2,
                area.left + (area.width() - w) / 2 + w, area.top + (area.height() - h) / 2 + h};
  auto small = std::make_unique<CHistoryMinuteChart>(at, page.sysControl(), key, name, day,
                                                     chart.data().priceDivisor, chart.data().decimals);
  CHistoryMinuteChart* added = static_cast<CHistoryMinuteChart*>(page.addObject(std::move(small)));
  // Closing removes exactly this small chart from the page and repaints.
  added->setOnClose([&page, added] {
    page.removeObject(added);
    page.invalidate();
  });
  // The request carries a fresh serial and is addressed with the page's handle.
  m_services.sendRequest(added->request(m_services.nextSerial()), page.handle());
  page.invalidate();
  return true;
}

}  // namespace qz
