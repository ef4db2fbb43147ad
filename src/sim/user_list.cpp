#include "sim/user_list.h"

#include "platform/gbk_text.h"
#include "platform/profile_file.h"

namespace qz {

namespace {

// Folding the UTF-8 form touches ASCII letters only: every byte of a multi-byte character is
// 0x80 or above, whereas GBK trail bytes can look like letters.
std::string foldedUser(std::string_view utf8) {
  std::string out(utf8);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Compares every byte whatever the first difference, so the answer time says nothing about how
// much of a password was right.
bool sameBytes(std::string_view a, std::string_view b) {
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  for (size_t i = 0; i < a.size(); ++i) {
    diff |= static_cast<unsigned char>(a[i] ^ (i < b.size() ? b[i] : 0));
  }
  return diff == 0;
}

}  // namespace

UserList UserList::fromProfile(const ProfileFile& profile, std::string_view section) {
  UserList list;
  for (const auto& key : profile.keys(section)) list.add(key, profile.getString(section, key));
  return list;
}

void UserList::add(std::string_view user, std::string_view password) {
  m_accounts.emplace(foldedUser(user), utf8ToGbk(password));
}

bool UserList::accepts(std::string_view gbkUser, std::string_view gbkPassword) const {
  const auto it = m_accounts.find(foldedUser(gbkToUtf8(gbkUser)));
  return it != m_accounts.end() && sameBytes(it->second, gbkPassword);
}

}  // namespace qz
