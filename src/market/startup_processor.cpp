#include "market/startup_processor.h"

#include <new>

#include "platform/byte_reader.h"
#include "platform/diag_log.h"
#include "platform/file_util.h"
#include "quote/packet_header.h"
#include "quote/packets.h"

namespace qz {

namespace {

uint32_t dataTimeOf(const std::string& packet) {
  ByteReader r(packet);
  r.seek(10);
  return r.u32();
}

}  // namespace

StartupProcessor::StartupProcessor(QuoteSession& session, std::filesystem::path home, CodeTables* tables)
    : m_session(session), m_home(std::move(home)), m_tables(tables) {
  if (!m_tables) {
    m_ownTables = std::make_unique<CodeTables>();
    m_tables = m_ownTables.get();
  }
}

int32_t StartupProcessor::securitiesTradeDate(int exchangeBlock) const {
  if (exchangeBlock != 0 && exchangeBlock != 1) return 0;
  return m_tables->securities().marketBlock(exchangeBlock).tradeDate;
}

void StartupProcessor::processStartupPacket(const std::string& packet) {
  const auto header = readPacketHeader(packet);
  if (!header) return;
  // The tables are sized by 16-bit counts, so running out of memory is all but impossible; if it
  // happens the program cannot go on without them.
  try {
    if (header->type == kPktZqInitData) processSecurities(packet);
    else if (header->type == kPktQhInit) processFutures(packet);
    else if (header->type == kPktQhRecordUpdate) processRecordUpdate(packet);
  } catch (const std::bad_alloc&) {
    diagLog().error(kOutOfMemory);
    if (m_listener.fatal) m_listener.fatal(kOutOfMemory);
  }
}

void StartupProcessor::cache(const std::string& packet, const char* name) {
  // A packet replayed from the cache carries view id 0xFFFF and is not written back; only a
  // packet that was accepted is cached, so a bad one cannot spoil the next start.
  if (readPacketHeader(packet)->viewId == 0 && !writeFileAtomic(m_home / name, packet))
    diagLog().error(std::string("cannot write the start-up cache ") + name);
}

void StartupProcessor::processSecurities(const std::string& packet) {
  const auto result = m_tables->ProcZqInitData(packet);
  if (result == SecuritiesTable::Result::Rejected) return;
  cache(packet, kSecuritiesCache);
  if (m_listener.securitiesReady) m_listener.securitiesReady(result);
  m_session.securitiesStartupProcessed(dataTimeOf(packet));
}

void StartupProcessor::processFutures(const std::string& packet) {
  if (!parseQhInitLayout(packet)) {
    diagLog().error("futures start-up data rejected: its counts do not fit the packet");
    return;
  }
  // Futures rows refer to the securities table: take the cached one first if none has arrived.
  if (m_session.securitiesInitPending() && !m_replaying) {
    m_replaying = true;
    m_session.replayCacheFile(kSecuritiesCache);
    m_replaying = false;
  }
  const auto result = m_tables->ProcQhInitData(packet);
  if (result == FuturesTable::Result::Rejected) return;
  cache(packet, kFuturesCache);
  const bool first = !m_futuresSeen;
  m_futuresSeen = true;
  if (m_listener.futuresReady) m_listener.futuresReady(result, first);
  m_session.futuresStartupProcessed(dataTimeOf(packet));
}

void StartupProcessor::processRecordUpdate(const std::string& packet) {
  if (!m_tables->ProcQhRecordUpdate(packet)) return;
  if (m_listener.futuresRecordsUpdated) m_listener.futuresRecordsUpdated();
  m_session.futuresRecordsUpdated(dataTimeOf(packet));
}

}  // namespace qz
