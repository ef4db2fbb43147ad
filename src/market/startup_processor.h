#pragma once
// The start-up processor: hands the securities (0x0102) and futures (0x8101) start-up data and
// the futures record updates (0x8106) to the code tables, keeps the caches "QianDuan0.dat" and
// "QianDuan1.dat" for the next start (not for a packet replayed from them, view id 0xFFFF), and
// reports to the quote session and to the market data what has arrived.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "market/code_tables.h"
#include "quote/quote_session.h"

namespace qz {

// What the market data does after the tables changed.
struct StartupListener {
  // The securities table was kept or rebuilt.
  std::function<void(SecuritiesTable::Result)> securitiesReady;
  // The futures table was processed; `first` for the first futures data of the run.
  std::function<void(FuturesTable::Result, bool first)> futuresReady;
  // 0x8106 replaced futures records.
  std::function<void()> futuresRecordsUpdated;
  // The tables could not be allocated: show the text and end the program.
  std::function<void(const std::string&)> fatal;
};

class StartupProcessor : public StartupDataHandler {
 public:
  // Without `tables` the processor keeps tables of its own.
  StartupProcessor(QuoteSession& session, std::filesystem::path home, CodeTables* tables = nullptr);

  void setListener(StartupListener listener) { m_listener = std::move(listener); }
  CodeTables& tables() { return *m_tables; }

  void processStartupPacket(const std::string& packet) override;
  bool haveSecuritiesTable() const override { return m_tables->securities().exists(); }
  int32_t securitiesTradeDate(int exchangeBlock) const override;

  static constexpr const char* kSecuritiesCache = "QianDuan0.dat";
  static constexpr const char* kFuturesCache = "QianDuan1.dat";
  static constexpr const char* kOutOfMemory = "内存不够,系统退出!";

 private:
  void processSecurities(const std::string& packet);
  void processFutures(const std::string& packet);
  void processRecordUpdate(const std::string& packet);
  void cache(const std::string& packet, const char* name);

  QuoteSession& m_session;
  std::filesystem::path m_home;
  std::unique_ptr<CodeTables> m_ownTables;
  CodeTables* m_tables;
  StartupListener m_listener;
  bool m_futuresSeen = false;
  bool m_replaying = false;
};

}  // namespace qz
