#pragma once
// The trade login dialog "交易登录" as a model: the broker list "经纪平台", the account box
// "交易帐号" with the remembered accounts of the chosen broker, the trading password "交易密码",
// the one-time password "动态密码" (enabled only when the settings ask for it), the servers of the
// chosen broker ("%2d\t%s"), the remember mode, the group number, the check box "CTP流清空" and
// what OK does. The Qt dialog shows it; the rules are tested here.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "trade/trade_settings.h"

namespace qz {

inline constexpr const char* kTradeLoginCaption = "交易登录";
inline constexpr const char* kDuplicateLoginText = "禁止重复登录!";
inline constexpr const char* kNoServerText = "未选择主站, 无法登录!";
inline constexpr const char* kNoAccountText = "请输入交易帐号!";
// The button and the caption of the window it opens.
inline constexpr const char* kRiskDisclosureTitle = "“朔衡交易师”风险揭示书";
// Our own short risk disclosure, shown by the dialog's button.
extern const char* const kRiskDisclosureText;

// What an accepted login dialog hands to the trade manager. The passwords live here only until
// the manager moves them into the account slot; never log them.
struct TradeLoginRequest {
  int brokerIndex = 0;
  std::string account;
  std::string password;
  std::string oneTimePassword;  // empty unless the one-time password is enabled
  int serverIndex = -1;         // index into TradeSettings::servers()
  int group = 0;                // 0 = no group login, 1..99
  // Empty the account's flow folder before the API instance is created: the check box
  // "CTP流清空" was ticked, or the serial is one given for this run only.
  bool clearFlow = false;
  uint16_t serial = 0;
};

// The dialog's fields in focus order, for the key rules.
enum class TradeLoginField { Broker, Account, Password, OneTimePassword, Server, Remember, Group, ClearFlow, Ok, Cancel };

enum class TradeLoginKey { Enter, Up, Down };

// The key rules: Enter in the broker box, in the account box and, when the one-time password is
// enabled, in the password box moves on like Tab; Up and Down move to the previous and next field
// (skipping the disabled one-time password box). nullopt: the key is left to the field.
std::optional<TradeLoginField> tradeLoginFocusAfter(TradeLoginField field, TradeLoginKey key, bool oneTimePasswordEnabled);

class TradeLoginModel {
 public:
  static constexpr const char* kBrokerLabel = "经纪平台";
  static constexpr const char* kAccountLabel = "交易帐号";
  static constexpr const char* kPasswordLabel = "交易密码";
  static constexpr const char* kOneTimePasswordLabel = "动态密码";
  static constexpr const char* kGroupLabel = "组号(0表示不使用组登录)";
  static constexpr const char* kClearFlowLabel = "CTP流清空(仅CTP异常时使用:报单总是未确认)";
  static constexpr int kMaxGroup = 99;

  // True when the account of that broker is already in the trade manager's list.
  using LoggedInPredicate = std::function<bool(std::string_view account, int brokerIndex)>;

  // The settings must be loaded. Initial choices: broker "CurBroker", its server "TaSvrSel" and
  // account "TaAccountSel", the remember mode last used.
  TradeLoginModel(TradeSettings& settings, LoggedInPredicate isLoggedIn);

  // Display names of the usable brokers (a broken line has no BrokerID and is not offered), in
  // file order; brokerIndexOfRow maps a row to its broker index.
  std::vector<std::string> brokerRows() const;
  int brokerIndexOfRow(int row) const;
  int brokerRow() const;
  int broker() const { return m_broker; }
  // Choosing another broker refills the accounts and servers with that broker's choices.
  void selectBroker(int brokerIndex);
  void selectBrokerRow(int row) { selectBroker(brokerIndexOfRow(row)); }

  // The remembered accounts of the chosen broker (the account box's list).
  std::vector<std::string> accountRows() const;
  // Server rows of the chosen broker, "%2d\t%s" numbered from 1.
  std::vector<std::string> serverRows() const;
  // The chosen row of serverRows(), -1 when none.
  int server() const { return m_server; }
  void selectServer(int row);

  bool oneTimePasswordEnabled() const;

  // Editable fields.
  std::string account;
  std::string password;
  std::string oneTimePassword;
  RememberMode remember = RememberMode::All;
  int group = 0;
  bool clearFlow = false;

  // Sets the group from the field's text; false (unchanged) when it is not a number in 0..99.
  bool setGroupText(std::string_view text);

  // OK: refuses an empty account with kNoAccountText (nothing written); saves "CurBroker",
  // "TaSvrSel" and "TaAccountSel" where they changed and applies the remember mode (writing the
  // settings file), then refuses with kDuplicateLoginText when the account is already logged in
  // and with kNoServerText when no server is chosen. On refusal refusal() holds the text and
  // nullopt is returned. Either way the password fields are emptied: only the request keeps them.
  std::optional<TradeLoginRequest> onOk();
  const std::string& refusal() const { return m_refusal; }
  // The request of the last accepted OK (what the Qt dialog's caller takes), nullopt otherwise.
  const std::optional<TradeLoginRequest>& request() const { return m_request; }
  // Hands the request over and forgets it (and the passwords in it).
  std::optional<TradeLoginRequest> takeRequest() { return std::exchange(m_request, std::nullopt); }

 private:
  void fillForBroker();

  TradeSettings& m_settings;
  LoggedInPredicate m_isLoggedIn;
  int m_broker = 0;
  std::vector<int> m_brokerIndices;  // rows -> broker indices
  std::vector<int> m_serverIndices;  // rows -> TradeSettings::servers() indices
  int m_server = -1;
  std::string m_refusal;
  std::optional<TradeLoginRequest> m_request;
};

}  // namespace qz
