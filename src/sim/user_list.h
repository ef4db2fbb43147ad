#pragma once
// The accounts a quote server accepts, from the profile section "[Users]" (user=password lines).
// User ids match without regard to ASCII case, as profile keys do; passwords match exactly.
#include <map>
#include <string>
#include <string_view>

namespace qz {

class ProfileFile;

class UserList {
 public:
  // Every key of `section`, each with its first value (the profile's own reading rule).
  static UserList fromProfile(const ProfileFile& profile, std::string_view section = "Users");

  // `user` and `password` in UTF-8. A user already present keeps the password it has.
  void add(std::string_view user, std::string_view password);
  // Whether the GBK user id and password of a LOGIN name an account.
  bool accepts(std::string_view gbkUser, std::string_view gbkPassword) const;
  size_t size() const { return m_accounts.size(); }

 private:
  std::map<std::string, std::string> m_accounts;  // ASCII-folded UTF-8 user id -> GBK password
};

}  // namespace qz
