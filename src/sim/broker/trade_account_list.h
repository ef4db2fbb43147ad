#pragma once
// The accounts the broker front accepts, from the profile section "[TradeUsers]", one line each:
//   account=password,brokerId,initialFunds[,authCode[,passwordState]]
// passwordState is 131 (weak password expired), 140 (first login) or 141 (password expired): a
// login with the right password is then answered with that ErrorID until the password is
// changed. Account ids match exactly as configured, but like every profile key without regard to
// ASCII case; passwords and auth codes match exactly. Without the section every account logs in.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace qz {

class ProfileFile;

// Funds of an account that no [TradeUsers] section names.
inline constexpr double kDefaultInitialFunds = 1000000.0;

struct TradeAccountEntry {
  std::string account;   // as configured (UTF-8)
  std::string password;  // UTF-8
  std::string brokerId;
  double initialFunds = kDefaultInitialFunds;
  std::string authCode;       // empty: ReqAuthenticate is not needed and anything passes
  int passwordState = 0;      // 0, or the login ErrorID 131, 140, 141
};

class TradeAccountList {
 public:
  // Reads every key of `section`. On a malformed line returns nullopt and sets `error` to a text
  // naming the key (never the password).
  static std::optional<TradeAccountList> fromProfile(const ProfileFile& profile, std::string_view section,
                                                     std::string& error);
  // Parses one value; nullopt with `error` (what was expected) when malformed.
  static std::optional<TradeAccountEntry> parseEntry(std::string_view account, std::string_view value,
                                                     std::string& error);

  // A repeated account keeps its first entry.
  void add(TradeAccountEntry entry);
  const TradeAccountEntry* find(std::string_view account) const;
  size_t size() const { return m_accounts.size(); }
  const std::map<std::string, TradeAccountEntry>& entries() const { return m_accounts; }

 private:
  std::map<std::string, TradeAccountEntry> m_accounts;  // ASCII-folded account -> entry
};

}  // namespace qz
