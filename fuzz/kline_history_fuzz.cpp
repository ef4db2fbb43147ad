// Fuzz target for a chart's bar history as the chart drives it: a local day file (securities or
// futures layout) and a security's history-information file (".HID") lie in a scratch home, the
// series of one instrument asks for its bars, which loads both files, and then takes the
// server's answers (bar answers and history-information answers) and writes back.
//
// Input: one flag byte (bit 0 futures, bits 1-2 the period: day, week, month, N days), then parts
// (see splitParts): the day file, the .HID file, then answers. An answer's serial (bar answers) or
// key (history-information answers) is set to what the series waits for, so that the fuzzer
// spends its time in the merge and not in finding the serial.
//
// Checks: the long history never holds more bars than its room, a day file written back holds
// exactly the bars in memory, and a .HID file written back reads back as the records in memory.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "chart/history_info_file.h"
#include "chart/kline_history.h"
#include "fuzz/fuzz_support.h"
#include "platform/china_time.h"
#include "platform/diag_log.h"
#include "platform/file_util.h"

using qz::fuzz::require;
namespace fs = std::filesystem;

namespace {

constexpr qz::KLinePeriod kPeriods[] = {qz::KLinePeriod::Day, qz::KLinePeriod::Week, qz::KLinePeriod::Month,
                                        qz::KLinePeriod::CustomDays};

void put(const fs::path& path, std::string_view bytes) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  require(qz::writeFileAtomic(path, bytes));
}

void checkLongHistory(const qz::LongHistory& l) {
  if (!l.loaded()) return;
  require(l.localRecCnt() <= l.longHisCount());
  require(l.longHisCount() <= l.space());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static qz::DiagLog quiet;
  static qz::ScopedDiagLog scoped(quiet);
  static qz::fuzz::ScratchDir scratch("kline");
  if (size < 1) return 0;
  const bool futures = (data[0] & 1) != 0;
  const qz::KLinePeriod period = kPeriods[(data[0] >> 1) & 3];
  const auto parts = qz::fuzz::splitParts(qz::fuzz::bytesOf(data + 1, size - 1));

  const fs::path& home = scratch.reset();
  qz::DataRoots roots{home / "data", home / "qhdata"};
  fs::create_directories(roots.securities);
  fs::create_directories(roots.futures);
  const fs::path infoRoot = home / "info";
  fs::create_directories(infoRoot);

  qz::KLineInstrument instrument;
  instrument.futures = futures;
  instrument.key = futures ? qz::CodeKey::make(0x31, "rb2605") : qz::CodeKey::make(0x11, "600000");
  instrument.dayOffset = futures ? 4 * 3600 : 0;
  instrument.previousClose = 1000;
  instrument.tradeDate = 20261211;
  const int64_t now = qz::chinaDayStart(20261211) + 15 * 3600;

  qz::KLineHistory history(roots);
  history.setInfoRoot(infoRoot);
  history.setInstrument(instrument, 0);
  history.setPeriod(period, period == qz::KLinePeriod::CustomDays ? 3 : 0);
  const auto dayFile = history.dayFilePath();
  const auto infoFile = qz::HistoryInfoFile::pathFor(infoRoot, instrument.key);
  if (dayFile && parts.size() > 0) put(*dayFile, parts[0]);
  if (infoFile && parts.size() > 1) put(*infoFile, parts[1]);

  uint16_t serial = 0;
  (void)history.nextRequest(serial, 300, now);
  checkLongHistory(history.longHistory());
  for (size_t i = 2; i < parts.size(); ++i) {
    std::string answer(parts[i]);
    if (answer.size() >= 10 && qz::isKLineAnswerType(static_cast<uint16_t>(static_cast<uint8_t>(answer[0]) |
                                                                            static_cast<uint8_t>(answer[1]) << 8))) {
      std::memcpy(answer.data() + 8, &serial, 2);
    } else if (answer.size() >= 17) {
      std::memcpy(answer.data() + 10, instrument.key.bytes().data(), 7);
    }
    if (history.onAnswer(answer, now) && infoFile && !history.historyInfo().path().empty()) {
      qz::HistoryInfoFile reread;
      reread.load(*infoFile);
      require(reread.count() == history.historyInfo().count());
      for (size_t r = 0; r < reread.count(); ++r) require(reread.record(r) == history.historyInfo().record(r));
      require(reread.header() == history.historyInfo().header());
    }
    checkLongHistory(history.longHistory());
    (void)history.bars();
    (void)history.requestOlder(serial, 300, now);
  }

  history.save();
  const qz::LongHistory& l = history.longHistory();
  if (l.loaded() && dayFile) {
    const auto bytes = qz::readWholeFile(*dayFile);
    require(bytes && bytes->size() == l.longHisCount() * qz::dayRecordSize(futures));
  }
  return 0;
}
