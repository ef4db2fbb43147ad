// Fuzz target for the page answers of the packet catalogue: bar and tick answers (0x09xx and
// 0x89xx, with the deals after the trailer), the deal tables (0x0201, 0x0202), the minute history of a day (0x0F00), the history information (0x0B20..0x0B2F),
// rankings (0x08xx, nine-panel 0x080A), the server-sorted list (0x7000..0x77FF), the two-index
// page (0x0D00) and the server message (0x0C00). One input is one packet; it is offered to every
// parser, as the session may route any type to a page.
//
// Checks that every view a parser returns lies inside the packet and holds exactly its count of
// records, and that what the terminal takes from an answer comes back unchanged through the
// server's builder of that answer (the simulator answers with these builders).
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "chartview/history_minute_series.h"
#include "fuzz/fuzz_support.h"
#include "quote/deal_packets.h"
#include "quote/kline_packets.h"
#include "quote/minute_packets.h"
#include "quote/packets.h"

using qz::fuzz::require;

namespace {

std::string_view g_packet;

void requireInside(std::string_view view) {
  if (view.empty()) return;
  require(view.data() >= g_packet.data() && view.data() + view.size() <= g_packet.data() + g_packet.size());
}

void requireRun(const qz::RecordRun& run) {
  require(run.bytes.size() == static_cast<size_t>(run.count) * run.recordSize);
  requireInside(run.bytes);
  if (run.count > 0) require(run.record(run.count - 1).size() == run.recordSize);
  require(run.record(run.count).empty());
}

void barAnswer() {
  const auto a = qz::parseKLineAnswer(g_packet);
  if (!a) return;
  requireInside(a->bars);
  require(a->bars.size() % sizeof(qz::KLineBar) == 0);
  // The header mirrored by the server: view id and requester tag from bytes 2..7.
  qz::KLineRequest request;
  request.type = a->type;
  std::memcpy(&request.viewId, g_packet.data() + 2, 2);
  std::memcpy(&request.requesterTag, g_packet.data() + 4, 4);
  request.serial = a->serial;
  std::string bars(a->bars);
  const auto trailer = a->hasTrailer ? std::optional(std::pair(a->cumulativeVolume, a->cumulativeAmount)) : std::nullopt;
  requireInside(a->deals);
  require(a->deals.size() % qz::kDealRecordSize == 0 && (a->deals.empty() || a->hasTrailer));
  const std::string rebuilt = qz::buildKLineAnswer(request, reinterpret_cast<const qz::KLineBar*>(bars.data()),
                                                   a->count(), a->noMoreBars, trailer, a->deals);
  const auto b = qz::parseKLineAnswer(rebuilt);
  require(b && b->serial == a->serial && b->bars == a->bars && b->noMoreBars == a->noMoreBars);
  require(b->deals == a->deals);
  require(b->hasTrailer == a->hasTrailer && b->cumulativeVolume == a->cumulativeVolume &&
          b->cumulativeAmount == a->cumulativeAmount);
  for (size_t i = 0; i < a->count(); ++i) require(a->bar(i) == b->bar(i));
}

// The deal list (0x0201) and the per-minute table (0x0202): the records back through the
// server's builders.
void dealTables() {
  if (const auto deals = qz::parseDealListAnswer(g_packet)) {
    require(12 + deals->size() * sizeof(qz::TickDeal) <= g_packet.size());
    const auto again = qz::parseDealListAnswer(qz::buildDealListAnswer(g_packet, *deals));
    require(again && again->size() == deals->size() &&
            (deals->empty() || std::memcmp(again->data(), deals->data(), deals->size() * sizeof(qz::TickDeal)) == 0));
  }
  if (const auto minutes = qz::parseMinuteTableAnswer(g_packet)) {
    require(12 + minutes->size() * sizeof(qz::MinuteDeal) <= g_packet.size());
    const auto again = qz::parseMinuteTableAnswer(qz::buildMinuteTableAnswer(g_packet, *minutes));
    require(again && again->size() == minutes->size());
  }
}

void minuteAnswer() {
  const auto a = qz::parseHistoryMinutesAnswer(g_packet);
  if (!a) return;
  require(qz::kHistoryMinutesAnswerHeaderSize + a->points.size() * sizeof(qz::MinutePoint) <= g_packet.size());
  const std::string request = qz::buildHistoryMinutesRequest(a->serial, a->instrument, a->day);
  const auto b = qz::parseHistoryMinutesAnswer(qz::buildHistoryMinutesAnswer(request, a->previousClose, a->points));
  require(b && b->serial == a->serial && b->instrument == a->instrument && b->day == a->day &&
          b->previousClose == a->previousClose && b->points == a->points);
  const auto series = qz::HistoryMinuteSeries::fromAnswer(*a);
  require(series.points.size() == a->points.size());
  for (const auto& p : series.points) require(p.volume >= 0);
  (void)series.highest();
  (void)series.lowest();
  (void)series.largestVolume();
}

void historyInfoAnswer() {
  const auto a = qz::parseHistoryInfoAnswer(g_packet);
  if (!a) return;
  requireInside(a->records);
  requireInside(a->header);
  require(a->records.size() == a->count() * qz::HistoryInfoAnswer::kRecordSize);
  const std::string request = qz::buildHistoryInfoRequest(a->key, 0, 0);
  const std::string rebuilt = qz::buildHistoryInfoAnswer(request, a->complete, a->records, a->header);
  const auto b = qz::parseHistoryInfoAnswer(rebuilt);
  require(b && b->key == a->key && b->complete == a->complete && b->records == a->records && b->header == a->header);
}

void otherAnswers() {
  if (const auto a = qz::parseRankingAnswer(g_packet)) {
    requireRun(a->records);
    require(a->records.recordSize == qz::RankingAnswer::kRecordSize);
  }
  if (const auto a = qz::parseNinePanelRankingAnswer(g_packet)) {
    requireRun(a->records);
    require(a->records.recordSize == qz::NinePanelRankingAnswer::kRecordSize);
  }
  if (const auto a = qz::parseSortedListAnswer(g_packet)) {
    requireRun(a->instruments);
    for (size_t i = 0; i < a->instruments.count; ++i)
      require(a->instrument(i).bytes() == a->instruments.record(i));
  }
  if (const auto a = qz::parseTwoIndexAnswer(g_packet)) {
    requireRun(a->minutes);
    for (size_t i = 0; i < a->minutes.count; ++i) (void)a->minute(i);
  }
  if (const auto a = qz::parseServerMessage(g_packet)) {
    requireInside(a->text);
    require(a->text.size() == a->textLength);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  g_packet = qz::fuzz::bytesOf(data, size);
  barAnswer();
  dealTables();
  minuteAnswer();
  historyInfoAnswer();
  otherAnswers();
  return 0;
}
