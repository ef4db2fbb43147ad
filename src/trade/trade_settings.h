#pragma once
// "TqTrade.ini" in the terminal home: the brokers, their trade servers and front addresses, the
// last choices of the login dialog, the remembered accounts with their serial numbers, the day of
// the last confirmed settlement statement and the saved order-reference state of each account.
// The file is GBK on disk and read and written through ProfileFile (a value is written back only
// when it changed, the file is replaced atomically). The layout is described in
// docs/trade-settings.md.
//
// Parsing never trusts the file: a line that does not fit its form is skipped with a diagnostic
// line and the rest of the file is still used.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/profile_file.h"

namespace qz {

inline constexpr const char* kTradeSettingsFileName = "TqTrade.ini";
inline constexpr const char* kTradeSettingsError = "Error in TqTrade.ini";

// One "TradeBroke" line; its position in the section is the broker index.
struct BrokerEntry {
  static constexpr uint8_t kCtpRoute = 0x80;  // type bit 7: CTP route, clear: gateway route
  static constexpr size_t kMaxAuthCode = 30;  // bytes of the authentication code

  uint8_t type = 0;
  std::string brokerId;
  // The authentication code in clear; empty when the line carries none or its checksum failed.
  std::string authCode;
  std::string name;  // display name (the key), UTF-8

  bool isCtp() const { return (type & kCtpRoute) != 0; }
};

// One "TradeServers" line.
struct TradeServerEntry {
  static constexpr size_t kMaxName = 20;     // GBK bytes
  static constexpr size_t kMaxAddress = 40;  // GBK bytes
  static constexpr size_t kMaxText = 20;     // GBK bytes of each of the two gateway strings
  static constexpr const char* kNameServer = "Fens";

  std::string name;  // UTF-8; also the name of the section holding its front addresses
  int brokerIndex = 0;
  std::string address;  // host of a gateway, or "Fens" for a CTP name-server entry
  int port = 0;
  std::string text1, text2;  // passed to the gateway link

  bool isNameServer() const { return address == kNameServer; }
};

// A "TradeAccount" line: an account the login dialog offers again.
struct RememberedAccount {
  std::string account;
  int brokerIndex = 0;
  uint16_t serial = 0;
};

enum class RememberMode { All, One, None };
// "全记住", "记一个", "不记住".
const char* rememberModeText(RememberMode mode);

// "AccountState": what a later login on the same trading day continues from.
struct SavedAccountState {
  uint32_t nextOrderRef = 0;
  int tradingDay = 0;
  bool operator==(const SavedAccountState&) const = default;
};

class TradeSettings {
 public:
  // Sections and keys of the file.
  static constexpr const char* kBrokerSection = "TradeBroke";
  static constexpr const char* kServerSection = "TradeServers";
  static constexpr const char* kServerChoiceSection = "TaSvrSel";
  static constexpr const char* kAccountChoiceSection = "TaAccountSel";
  static constexpr const char* kAccountSection = "TradeAccount";
  static constexpr const char* kSystemSection = "System";
  static constexpr const char* kAccountDateSection = "AccountDate";
  static constexpr const char* kAccountStateSection = "AccountState";
  static constexpr const char* kCurBrokerKey = "CurBroker";
  static constexpr const char* kOneTimePasswordKey = "DynamicPassword";
  static constexpr const char* kRememberModeKey = "TaRememberMode";
  static constexpr const char* kAppIdKey = "AppID";
  static constexpr const char* kUserProductInfoKey = "UserProductInfo";
  static constexpr const char* kInvestorServiceKey = "CfmmcUrl";
  static constexpr const char* kDefaultInvestorServiceAddress = "https://investorservice.cfmmc.com/login.do";
  // The broker's line marker when an authentication code follows.
  static constexpr unsigned kAuthCodeMarker = 8;
  static constexpr size_t kAppIdLength = 15;
  static constexpr size_t kUserProductInfoLength = 9;
  // Serials handed to accounts logged in with "不记住" for this run only start here; remembered
  // accounts count up from 1, so the two never meet.
  static constexpr uint16_t kFirstRunSerial = 0x8000;

  // `home` is the terminal home; the file is home/"TqTrade.ini".
  explicit TradeSettings(std::filesystem::path home);

  bool exists() const;
  const std::filesystem::path& path() const { return m_path; }

  // (Re)reads the whole file. False when it holds no usable broker line; error() then says
  // kTradeSettingsError.
  bool load();
  const std::string& error() const { return m_error; }
  // Writes the file if anything changed (atomically). False when writing failed.
  bool save();

  // The profile itself, for the "System" keys of the trade configuration.
  ProfileFile& profile() { return m_profile; }
  const ProfileFile& profile() const { return m_profile; }

  const std::vector<BrokerEntry>& brokers() const { return m_brokers; }
  const std::vector<TradeServerEntry>& servers() const { return m_servers; }
  // Indices into servers() of the servers of one broker, in file order.
  std::vector<int> serversOf(int brokerIndex) const;
  // The front addresses of a server: the values of the section named after it, in file order.
  std::vector<std::string> frontAddresses(const TradeServerEntry& server) const;

  // "System"/"CurBroker": the broker shown first, 0 when missing or out of range.
  int curBroker() const;
  bool setCurBroker(int brokerIndex);
  // "TaSvrSel": the server last chosen for a broker (its name), empty when none.
  std::string serverChoice(int brokerIndex) const;
  bool setServerChoice(int brokerIndex, std::string_view serverName);
  // "TaAccountSel": the account last chosen for a broker, empty when none.
  std::string accountChoice(int brokerIndex) const;
  bool setAccountChoice(int brokerIndex, std::string_view account);
  // The remember mode last used in the login dialog ("System"/"TaRememberMode" 0..2, else All).
  RememberMode rememberMode() const;
  bool setRememberMode(RememberMode mode);

  const std::vector<RememberedAccount>& rememberedAccounts() const { return m_accounts; }
  // The remembered accounts of one broker, in file order.
  std::vector<std::string> accountsOf(int brokerIndex) const;
  std::optional<uint16_t> rememberedSerial(std::string_view account, int brokerIndex) const;
  // Applies a remember mode to an account that is logging in and returns the serial its login
  // uses. All: a new account is added with the largest serial seen plus one. One: the account
  // becomes the broker's only remembered one (a new account takes a new serial). None: nothing is
  // written; a remembered account keeps its serial, any other account gets a serial of its own for
  // this run (see isRunSerial), never equal to a remembered one or to one given earlier in the run.
  uint16_t remember(std::string_view account, int brokerIndex, RememberMode mode);
  // True for serials handed out for this run only: their flow folder must be emptied before use,
  // since a folder of that name may hold the flows of another account of an earlier run.
  static bool isRunSerial(uint16_t serial) { return serial >= kFirstRunSerial; }

  // "AccountDate": the trading day whose settlement statement was last confirmed.
  std::optional<int> accountDate(std::string_view account, int brokerIndex) const;
  bool setAccountDate(std::string_view account, int brokerIndex, int tradingDay);
  // "AccountState": written when an account leaves the list.
  std::optional<SavedAccountState> accountState(std::string_view account, int brokerIndex) const;
  bool setAccountState(std::string_view account, int brokerIndex, const SavedAccountState& state);

  // Product identity sent at authentication and login: "System" keys when set with the right
  // length, else the built-in values. Never log them.
  std::string appId() const;
  std::string userProductInfo() const;
  // "System"/"DynamicPassword" = 1: the login dialog asks for a one-time password.
  bool oneTimePasswordEnabled() const;
  // "System"/"CfmmcUrl": the investor-service login page the "CFMMC结算单" form is posted to.
  std::string investorServiceAddress() const;

  // The value of a "TradeBroke" line: type (hex), BrokerID, the scrambled authentication code
  // with its checksum ("-" when there is none) and the marker (8 with a code, 0 without).
  // Empty when the BrokerID or the code cannot be stored (blank, spaces, too long).
  static std::string brokerLine(uint8_t type, std::string_view brokerId, std::string_view authCode);
  // The scrambled, checksum-guarded text form of a secret (also used for the built-in product
  // identity) and its inverse; nullopt when the text is malformed or the checksum fails.
  static std::string scramble(std::string_view clear);
  static std::optional<std::string> unscramble(std::string_view scrambled);

 private:
  void parseBrokers();
  void parseServers();
  void parseAccounts();
  uint16_t nextSerial() const;
  bool serialHeld(uint16_t serial) const;  // by a remembered account
  void writeAccount(const RememberedAccount& account);
  void deleteAccountLines(std::string_view account, int brokerIndex);

  std::filesystem::path m_path;
  ProfileFile m_profile;
  std::string m_error;
  std::vector<BrokerEntry> m_brokers;
  std::vector<TradeServerEntry> m_servers;
  std::vector<RememberedAccount> m_accounts;
  // Serials given for this run only; kept across load() so that a reload never gives one twice.
  std::vector<uint16_t> m_runSerials;
  uint16_t m_nextRunSerial = kFirstRunSerial;
};

}  // namespace qz
