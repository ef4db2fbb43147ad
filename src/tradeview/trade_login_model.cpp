/*
 * Holds the login dialog's rules without any UI. The constructor picks the broker, and
 * fillForBroker fills in its server and account choices. The row helpers map list rows to the
 * indices of brokers and servers in the settings. onOk writes the choices back to the settings,
 * then either refuses with a text or builds the request that takeRequest hands over.
 * tradeLoginFocusAfter gives the focus moves for Enter, Up and Down.
 */
#include "tradeview/trade_login_model.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>

namespace qz {

// Each paragraph is split by "\r\n\r\n", so it shows with a blank line between paragraphs in a
// Windows-style text box.
const char* const kRiskDisclosureText =
    "期货及期权交易风险揭示\r\n\r\n"
    "期货和期权交易采用保证金制度, 杠杆效应使您可能在短时间内损失全部保证金, 甚至超过保证金的金额。"
    "行情剧烈波动、流动性不足、涨跌停板或交易所的临时措施都可能使您的委托无法成交或无法按预期价格成交。\r\n\r\n"
    "本软件只是把您的指令传给您的期货公司。网络中断、电脑故障、行情延迟或软件缺陷都可能使指令未能送达、"
    "延迟送达或重复送达; 条件单、止损单和止盈单保存在本机, 只在本软件运行并连接行情和交易时才会触发。"
    "请在交易管理窗口核对每一笔委托和成交, 以期货公司的结算单为准。\r\n\r\n"
    "请妥善保管您的交易密码, 不要在他人的电脑上保存帐号。\r\n\r\n"
    "您在使用本软件交易前, 应当充分了解上述风险, 并自行承担交易的结果。";

namespace {

// The focus cycle used by step; every TradeLoginField value appears once, so the search in step
// always finds the field.
constexpr std::array kOrder = {TradeLoginField::Broker, TradeLoginField::Account,  TradeLoginField::Password,
                               TradeLoginField::OneTimePassword, TradeLoginField::Server, TradeLoginField::Remember,
                               TradeLoginField::Group, TradeLoginField::ClearFlow, TradeLoginField::Ok,
                               TradeLoginField::Cancel};

// Moves around kOrder with wrap-around and skips the one-time password box when it is disabled;
// e.g. Broker with -1 gives ((0-1)%10+10)%10 = 9, which is Cancel, and Password with +1 and the
// box disabled goes on to Server.
TradeLoginField step(TradeLoginField field, int direction, bool oneTimePasswordEnabled) {
  const int n = static_cast<int>(kOrder.size());
  int i = static_cast<int>(std::find(kOrder.begin(), kOrder.end(), field) - kOrder.begin());
  do {
    // The extra "+ n" keeps the index non-negative, because % of a negative number is negative in
    // C++.
    i = ((i + direction) % n + n) % n;
  } while (kOrder[static_cast<size_t>(i)] == TradeLoginField::OneTimePassword && !oneTimePasswordEnabled);
  return kOrder[static_cast<size_t>(i)];
}

}  // namespace

std::optional<TradeLoginField> tradeLoginFocusAfter(TradeLoginField field, TradeLoginKey key, bool oneTimePasswordEnabled) {
  switch (key) {
    case TradeLoginKey::Up: return step(field, -1, oneTimePasswordEnabled);
    case TradeLoginKey::Down: return step(field, +1, oneTimePasswordEnabled);
    case TradeLoginKey::Enter: {
      // Enter moves on only in these boxes; in the password box it moves on only when a one-time
      // password follows, so elsewhere Enter is left to the dialog, for example to press OK.
      const bool tab = field == TradeLoginField::Broker || field == TradeLoginField::Account ||
                       (field == TradeLoginField::Password && oneTimePasswordEnabled);
      if (tab) return step(field, +1, oneTimePasswordEnabled);
      return std::nullopt;
    }
  }
  // Reached only for a key value outside the enum.
  return std::nullopt;
}

TradeLoginModel::TradeLoginModel(TradeSettings& settings, LoggedInPredicate isLoggedIn)
    : m_settings(settings), m_isLoggedIn(std::move(isLoggedIn)) {
  const auto& brokers = m_settings.brokers();
  // Only brokers with a BrokerID get a row, so rows and broker indices can differ; e.g. if broker
  // 1 has none, row 1 is broker 2.
  for (size_t i = 0; i < brokers.size(); ++i)
    if (!brokers[i].brokerId.empty()) m_brokerIndices.push_back(static_cast<int>(i));
  m_broker = m_settings.curBroker();
  // A saved broker that has no row falls back to the first usable broker, or to 0 when none is
  // usable.
  if (std::find(m_brokerIndices.begin(), m_brokerIndices.end(), m_broker) == m_brokerIndices.end())
    m_broker = m_brokerIndices.empty() ? 0 : m_brokerIndices.front();
  remember = m_settings.rememberMode();
  fillForBroker();
}

std::vector<std::string> TradeLoginModel::brokerRows() const {
  std::vector<std::string> rows;
  for (int i : m_brokerIndices) rows.push_back(m_settings.brokers()[static_cast<size_t>(i)].name);
  return rows;
}

int TradeLoginModel::brokerIndexOfRow(int row) const {
  // -1 for a row outside the list; selectBroker ignores it, since -1 is never in m_brokerIndices.
  return row >= 0 && static_cast<size_t>(row) < m_brokerIndices.size() ? m_brokerIndices[static_cast<size_t>(row)] : -1;
}

int TradeLoginModel::brokerRow() const {
  const auto it = std::find(m_brokerIndices.begin(), m_brokerIndices.end(), m_broker);
  return it == m_brokerIndices.end() ? -1 : static_cast<int>(it - m_brokerIndices.begin());
}

void TradeLoginModel::selectBroker(int brokerIndex) {
  if (std::find(m_brokerIndices.begin(), m_brokerIndices.end(), brokerIndex) == m_brokerIndices.end()) return;
  // Choosing the same broker again does not refill, so the account and passwords already typed
  // stay.
  if (brokerIndex == m_broker) return;
  m_broker = brokerIndex;
  fillForBroker();
}

void TradeLoginModel::fillForBroker() {
  m_serverIndices = m_settings.serversOf(m_broker);
  // Without a saved server name that matches, the first server row is chosen; when the broker has
  // no servers the choice is -1.
  m_server = m_serverIndices.empty() ? -1 : 0;
  const std::string chosen = m_settings.serverChoice(m_broker);
  for (size_t row = 0; row < m_serverIndices.size(); ++row)
    if (m_settings.servers()[static_cast<size_t>(m_serverIndices[row])].name == chosen) m_server = static_cast<int>(row);
  account = m_settings.accountChoice(m_broker);
  // With no saved account choice, the first remembered account is used.
  if (account.empty()) {
    const auto accounts = m_settings.accountsOf(m_broker);
    if (!accounts.empty()) account = accounts.front();
  }
  // Changing broker always empties both passwords.
  password.clear();
  oneTimePassword.clear();
}

std::vector<std::string> TradeLoginModel::accountRows() const { return m_settings.accountsOf(m_broker); }

std::vector<std::string> TradeLoginModel::serverRows() const {
  std::vector<std::string> rows;
  for (size_t row = 0; row < m_serverIndices.size(); ++row) {
    char number[8];
    // Row 0 becomes " 1\t"; the buffer of 8 fits any two- or three-digit number.
    std::snprintf(number, sizeof number, "%2d\t", static_cast<int>(row + 1));
    rows.push_back(number + m_settings.servers()[static_cast<size_t>(m_serverIndices[row])].name);
  }
  return rows;
}

void TradeLoginModel::selectServer(int row) {
  m_server = row >= 0 && static_cast<size_t>(row) < m_serverIndices.size() ? row : -1;
}

bool TradeLoginModel::oneTimePasswordEnabled() const { return m_settings.oneTimePasswordEnabled(); }

bool TradeLoginModel::setGroupText(std::string_view text) {
  int value = 0;
  // An empty field means no group login.
  if (text.empty()) {
    group = 0;
    return true;
  }
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be an integer in 0..kMaxGroup; "12a", " 5", "-1" and "100" are all
  // refused, and the group keeps its old value.
  if (ec != std::errc() || end != text.data() + text.size() || value < 0 || value > kMaxGroup) return false;
  group = value;
  return true;
}

std::optional<TradeLoginRequest> TradeLoginModel::onOk() {
  m_refusal.clear();
  m_request.reset();
  // The passwords leave the fields here: from now on only the request holds them.
  std::string typedPassword = std::move(password);
  std::string typedOneTimePassword = std::move(oneTimePassword);
  // A moved-from string has an unspecified value, so both fields are cleared explicitly.
  password.clear();
  oneTimePassword.clear();
  // This check comes before any write, so an empty account changes no settings.
  if (account.empty()) {
    m_refusal = kNoAccountText;
    return std::nullopt;
  }
  // The choices are written first, as the dialog always did, so that the next opening shows what
  // was typed even when the login is refused below.
  if (m_broker != m_settings.curBroker()) m_settings.setCurBroker(m_broker);
  // m_server is a row; it is mapped to the index into servers() that the request and the settings
  // use.
  const int serverIndex = m_server >= 0 ? m_serverIndices[static_cast<size_t>(m_server)] : -1;
  if (serverIndex >= 0) {
    const std::string& name = m_settings.servers()[static_cast<size_t>(serverIndex)].name;
    if (name != m_settings.serverChoice(m_broker)) m_settings.setServerChoice(m_broker, name);
  }
  if (account != m_settings.accountChoice(m_broker)) m_settings.setAccountChoice(m_broker, account);
  if (remember != m_settings.rememberMode()) m_settings.setRememberMode(remember);
  // The serial that identifies the account comes from remember(), which is called even when the
  // login is refused below.
  const uint16_t serial = m_settings.remember(account, m_broker, remember);
  m_settings.save();

  // A predicate that is not set is treated as "not logged in".
  if (m_isLoggedIn && m_isLoggedIn(account, m_broker)) {
    m_refusal = kDuplicateLoginText;
    return std::nullopt;
  }
  if (serverIndex < 0) {
    m_refusal = kNoServerText;
    return std::nullopt;
  }
  TradeLoginRequest r;
  r.brokerIndex = m_broker;
  r.account = account;
  r.password = std::move(typedPassword);
  // With the one-time password disabled, the typed text is dropped and the request field stays
  // empty.
  if (oneTimePasswordEnabled()) r.oneTimePassword = std::move(typedOneTimePassword);
  r.serverIndex = serverIndex;
  r.group = group;
  r.serial = serial;
  // A serial given for this run only, for an account not remembered, may name a flow folder that
  // another account used before, so its flow is cleared even without the check box.
  const bool runOnly = !m_settings.rememberedSerial(account, m_broker) && TradeSettings::isRunSerial(serial);
  r.clearFlow = clearFlow || runOnly;
  m_request = r;
  return r;
}

}  // namespace qz
