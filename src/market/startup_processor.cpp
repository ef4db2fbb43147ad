#include "market/startup_processor.h"

#include "platform/diag_log.h"
#include "platform/file_util.h"
#include "platform/packed.h"
#include "quote/packet_header.h"
#include "quote/packets.h"

namespace qz {

StartupProcessor::StartupProcessor(QuoteSession& session, std::filesystem::path home)
    : m_session(session), m_home(std::move(home)) {}

int32_t StartupProcessor::securitiesTradeDate(int exchangeBlock) const {
  return exchangeBlock == 0 || exchangeBlock == 1 ? m_tradeDates[exchangeBlock] : 0;
}

void StartupProcessor::processStartupPacket(const std::string& packet) {
  const auto header = readPacketHeader(packet);
  if (!header) return;
  if (header->type == kPktZqInitData) processSecurities(packet);
  else if (header->type == kPktQhInit) processFutures(packet);
}

void StartupProcessor::processSecurities(const std::string& packet) {
  const auto layout = parseZqInitLayout(packet);
  if (!layout) {
    diagLog().error("securities start-up data rejected: its counts do not fit the packet");
    return;
  }
  // A packet replayed from the cache carries view id 0xFFFF and is not written back.
  if (readPacketHeader(packet)->viewId == 0 && !writeFileAtomic(m_home / kSecuritiesCache, packet))
    diagLog().error("cannot write the securities start-up cache");
  // The trade date is the first 32-bit word of each exchange's block.
  m_tradeDates[0] = recordAt<int32_t>(layout->marketBlock2x, 0).value_or(0);
  m_tradeDates[1] = recordAt<int32_t>(layout->marketBlock1x, 0).value_or(0);
  m_haveSecurities = true;
  m_session.securitiesStartupProcessed(layout->dataTime);
}

void StartupProcessor::processFutures(const std::string& packet) {
  const auto layout = parseQhInitLayout(packet);
  if (!layout) {
    diagLog().error("futures start-up data rejected: its counts do not fit the packet");
    return;
  }
  // Futures rows refer to the securities table (indices, underlyings): take the cached one first
  // if none has arrived yet.
  if (m_session.securitiesInitPending() && !m_replaying) {
    m_replaying = true;
    m_session.replayCacheFile(kSecuritiesCache);
    m_replaying = false;
  }
  if (readPacketHeader(packet)->viewId == 0 && !writeFileAtomic(m_home / kFuturesCache, packet))
    diagLog().error("cannot write the futures start-up cache");
  m_session.futuresStartupProcessed(layout->dataTime);
}

}  // namespace qz
