#pragma once
// The flow directory of one trader API instance: how far each flow has been received, so that a
// reconnection (or a restart of the program) asks the broker to replay only what was missed.
//
// Files, each one line of decimal text, each rewritten whole (temporary file + rename) when it
// changed:
//   "TradingDay.con"  the trading day the sequences belong to, "YYYYMMDD"
//   "Private.con"     the sequence of the last private-flow return handed to the callbacks
//   "Public.con"      the same for the public flow
//   "DialogRsp.con"   the request id of the last answer to an order, login or other dialog request
//   "QueryRsp.con"    the request id of the last answer to a query
// Only the first three steer the replay; the last two are kept for diagnosis. A missing or
// unreadable file reads as nothing received, so deleting the files replays the whole day. A
// sequence is noted only after its callback has run, so a crash in between replays that return
// once more: receivers drop duplicates by their own keys.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "trade/api/trader_wire.h"

namespace qz {

inline constexpr const char* kFlowTradingDayFile = "TradingDay.con";
inline constexpr const char* kFlowPrivateFile = "Private.con";
inline constexpr const char* kFlowPublicFile = "Public.con";
inline constexpr const char* kFlowDialogFile = "DialogRsp.con";
inline constexpr const char* kFlowQueryFile = "QueryRsp.con";

class FlowStore {
 public:
  // Creates the directory when missing and reads the files.
  explicit FlowStore(std::filesystem::path dir);

  const std::filesystem::path& dir() const { return m_dir; }
  // "" when no trading day is stored (then both sequences are 0).
  const std::string& tradingDay() const { return m_day; }
  uint32_t sequence(TraderTopic topic) const;

  // The trading day of a login answer. Another day than the stored one starts both flows from 0;
  // the files are written at once.
  void setTradingDay(std::string_view day);
  // A return of the private or public flow whose callback has run; keeps the highest sequence.
  void noteReturn(TraderTopic topic, uint32_t sequence);
  void noteAnswer(bool query, int32_t requestId);
  // Writes the files that changed since the last flush; false when one could not be written
  // (it is tried again at the next flush).
  bool flush();
  // Something changed since the last flush.
  bool dirty() const;

 private:
  enum File { Day, Private, Public, Dialog, Query, FileCount };

  std::filesystem::path m_dir;
  std::string m_day;
  uint32_t m_private = 0;
  uint32_t m_public = 0;
  int32_t m_dialog = 0;
  int32_t m_query = 0;
  bool m_dirty[FileCount] = {};
};

}  // namespace qz
