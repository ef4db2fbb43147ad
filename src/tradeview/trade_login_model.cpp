#include "tradeview/trade_login_model.h"

namespace qz {

const char* const kRiskDisclosureText = "";

std::optional<TradeLoginField> tradeLoginFocusAfter(TradeLoginField, TradeLoginKey, bool) { return std::nullopt; }

TradeLoginModel::TradeLoginModel(TradeSettings& settings, LoggedInPredicate isLoggedIn)
    : m_settings(settings), m_isLoggedIn(std::move(isLoggedIn)) {}
std::vector<std::string> TradeLoginModel::brokerRows() const { return {}; }
void TradeLoginModel::selectBroker(int brokerIndex) { m_broker = brokerIndex; }
std::vector<std::string> TradeLoginModel::accountRows() const { return {}; }
std::vector<std::string> TradeLoginModel::serverRows() const { return {}; }
void TradeLoginModel::selectServer(int row) { m_server = row; }
bool TradeLoginModel::oneTimePasswordEnabled() const { return false; }
bool TradeLoginModel::setGroupText(std::string_view) { return false; }
std::optional<TradeLoginRequest> TradeLoginModel::onOk() { return std::nullopt; }
void TradeLoginModel::fillForBroker() {}

}  // namespace qz
