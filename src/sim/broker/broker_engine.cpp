#include "sim/broker/broker_engine.h"

namespace qz {

struct BrokerEngine::Impl {
  const SimulatedMarket& market;
  const Clock& clock;
  BrokerEngineOptions options;
  BrokerEngineListener* listener = nullptr;
  std::string journalError;
  int32_t tradingDay = 0;
};

BrokerEngine::BrokerEngine(const SimulatedMarket& market, const Clock& clock, BrokerEngineOptions options,
                           BrokerEngineListener* listener)
    : m_impl(new Impl{market, clock, std::move(options), listener, {}, 0}) {}
BrokerEngine::~BrokerEngine() = default;

void BrokerEngine::setListener(BrokerEngineListener* listener) { m_impl->listener = listener; }
const std::string& BrokerEngine::journalError() const { return m_impl->journalError; }
int32_t BrokerEngine::tradingDay() const { return m_impl->tradingDay; }

bool BrokerEngine::hasAccount(const std::string&) const { return false; }
BrokerError BrokerEngine::authenticate(const std::string&, const std::string&, const std::string&) { return {}; }
BrokerError BrokerEngine::login(const std::string&, const std::string&, const std::string&) { return {}; }
int64_t BrokerEngine::maxOrderRef(const std::string&) const { return 0; }
BrokerError BrokerEngine::changeUserPassword(const std::string&, const std::string&, const std::string&) { return {}; }
BrokerError BrokerEngine::changeFundsPassword(const std::string&, const std::string&, const std::string&) { return {}; }
BrokerError BrokerEngine::confirmSettlement(const std::string&, std::string*, std::string*) { return {}; }
bool BrokerEngine::settlementConfirmed(const std::string&) const { return false; }
std::string BrokerEngine::settlementText(const std::string&, int32_t) const { return {}; }
BrokerInsertResult BrokerEngine::insertOrder(const BrokerOrderInsert&) { return {}; }
BrokerError BrokerEngine::cancelOrder(const BrokerOrderAction&) { return {}; }
BrokerError BrokerEngine::insertExecOrder(const BrokerExecOrderInsert&, BrokerExecOrder*) { return {}; }
BrokerError BrokerEngine::cancelExecOrder(const BrokerRequestAction&) { return {}; }
BrokerError BrokerEngine::insertSelfClose(const BrokerSelfCloseInsert&, BrokerSelfClose*) { return {}; }
BrokerError BrokerEngine::cancelSelfClose(const BrokerRequestAction&) { return {}; }
BrokerError BrokerEngine::insertForQuote(const BrokerForQuoteInsert&) { return {}; }
BrokerError BrokerEngine::transfer(const BrokerTransferRequest&, bool) { return {}; }
BrokerError BrokerEngine::bankBalance(const BrokerTransferRequest&, BrokerBankBalance*) { return {}; }
void BrokerEngine::onMarketStep(const MarketStep&) {}
void BrokerEngine::rollTradingDay(int32_t) {}
bool BrokerEngine::setInstrumentStatus(const std::string&, char) { return false; }
std::vector<BrokerOrder> BrokerEngine::orders(const std::string&) const { return {}; }
std::vector<BrokerTrade> BrokerEngine::trades(const std::string&) const { return {}; }
std::vector<BrokerPosition> BrokerEngine::positions(const std::string&, const std::string&) const { return {}; }
std::optional<BrokerFunds> BrokerEngine::funds(const std::string&) const { return {}; }
std::optional<BrokerMarginRate> BrokerEngine::marginRate(const std::string&, const std::string&) const { return {}; }
std::vector<BrokerTradingCode> BrokerEngine::tradingCodes(const std::string&) const { return {}; }
std::optional<BrokerInvestor> BrokerEngine::investor(const std::string&) const { return {}; }
std::vector<BrokerNotice> BrokerEngine::notices() const { return {}; }
std::vector<BrokerNotice> BrokerEngine::tradingNotices(const std::string&) const { return {}; }
std::vector<BrokerBank> BrokerEngine::contractBanks() const { return {}; }
std::vector<BrokerBankAccount> BrokerEngine::bankAccounts(const std::string&) const { return {}; }
std::vector<BrokerTransfer> BrokerEngine::transfers(const std::string&) const { return {}; }
std::vector<BrokerExecOrder> BrokerEngine::execOrders(const std::string&) const { return {}; }
std::vector<BrokerSelfClose> BrokerEngine::selfCloses(const std::string&) const { return {}; }
std::vector<BrokerInstrumentStatus> BrokerEngine::instrumentStatuses() const { return {}; }
std::string BrokerEngine::stateJson(const std::string&) const { return "{}"; }

}  // namespace qz
