#pragma once
// The start-up processor: takes the securities (0x0102) and futures (0x8101) start-up data and
// the futures record updates (0x8106), keeps the caches "QianDuan0.dat" and "QianDuan1.dat" for
// the next start, and reports to the quote session what has arrived. The code tables themselves
// are built from the same packets by the code-table owner.
#include <cstdint>
#include <filesystem>
#include <string>

#include "quote/quote_session.h"

namespace qz {

class StartupProcessor : public StartupDataHandler {
 public:
  StartupProcessor(QuoteSession& session, std::filesystem::path home);

  void processStartupPacket(const std::string& packet) override;
  bool haveSecuritiesTable() const override { return m_haveSecurities; }
  int32_t securitiesTradeDate(int exchangeBlock) const override;

  static constexpr const char* kSecuritiesCache = "QianDuan0.dat";
  static constexpr const char* kFuturesCache = "QianDuan1.dat";

 private:
  void processSecurities(const std::string& packet);
  void processFutures(const std::string& packet);

  QuoteSession& m_session;
  std::filesystem::path m_home;
  bool m_haveSecurities = false;
  int32_t m_tradeDates[2] = {0, 0};
  bool m_replaying = false;
};

}  // namespace qz
