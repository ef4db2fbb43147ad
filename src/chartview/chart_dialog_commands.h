#pragma once
// The chart commands that open a dialog or a window, for the technical chart pages: indicator
// selection (33082 "选择指标 专家指示", 33083 "专家指示", 33084 "第二坐标选择指标"), parameters and
// colours of the current indicator (33093), the chart data window (35322) and the history minute
// chart of the cursor day (33097; the page also sends it for Enter on a bar of a securities
// chart). ChartPages hands the chart's dialog hook to `handle`.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "chartview/chart_dialogs.h"
#include "platform/message_loop.h"

namespace qz {

class CHistoryMinuteChart;
class CTechAnalisysPageView;
class CodeTables;
class FormerStore;
class HostServices;
class IndicatorFactory;

struct ChartDialogServices {
  ChartDialogs* dialogs = nullptr;
  HostServices* host = nullptr;
  // Looked up on each use: the store and the tables appear once the frame has loaded them.
  std::function<const IndicatorFactory*()> factory;
  std::function<const CodeTables*()> tables;
  std::function<bool(std::string packet, WindowHandle page)> sendRequest;
  std::function<uint16_t()> nextSerial;
  // The categories of the selection tree (those of former.cfg); the built-in ones when unset.
  std::function<std::vector<FormulaCategory>()> categories;
};

class ChartDialogCommands {
 public:
  explicit ChartDialogCommands(ChartDialogServices services) : m_services(std::move(services)) {}

  // The chart's dialog hook; false for a command it does not handle.
  bool handle(CTechAnalisysPageView& page, uint32_t command);

  // The trade date a bar belongs to: its China date; for futures the night session from 20:00
  // belongs to the next trading day and a weekend date (the night past a Friday's midnight) to
  // the Monday after.
  static int32_t tradeDateOfBar(int32_t time, bool futures);

 private:
  bool selectIndicator(CTechAnalisysPageView& page, uint32_t command);
  bool editParameters(CTechAnalisysPageView& page);
  bool showData(CTechAnalisysPageView& page);
  bool openHistoryMinutes(CTechAnalisysPageView& page);

  ChartDialogServices m_services;
};

}  // namespace qz
