/*
 * Parses the [TradeUsers] profile section into TradeAccountEntry records and stores them keyed by
 * the ASCII-lowercased account, so find ignores ASCII case. fromProfile runs parseEntry on every
 * key and stops at the first malformed value. parseEntry splits the value at commas, trims each
 * part, and checks the lengths against the CTP field widths, the funds range and the password
 * state.
 */
#include "sim/broker/trade_account_list.h"

#include <charconv>
#include <cmath>
#include <vector>

#include "platform/profile_file.h"

namespace qz {

namespace {

// Lowercases only A to Z. Every other byte, including UTF-8 multibyte ones, passes through
// unchanged.
std::string folded(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Always yields at least one part. An empty value gives one empty part, and "a,,b" gives three
// parts with an empty middle.
std::vector<std::string_view> splitCommas(std::string_view value) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t comma = value.find(',', start);
    parts.push_back(trimmed(value.substr(start, comma == std::string_view::npos ? comma : comma - start)));
    if (comma == std::string_view::npos) return parts;
    start = comma + 1;
  }
}

// Fixed-width CTP fields: the broker id is 10 bytes, account 12, password 40, auth code 16.
constexpr size_t kMaxBrokerId = 10;
constexpr size_t kMaxAccount = 12;
constexpr size_t kMaxPassword = 40;
constexpr size_t kMaxAuthCode = 16;

}  // namespace

std::optional<TradeAccountEntry> TradeAccountList::parseEntry(std::string_view account, std::string_view value,
                                                              std::string& error) {
  constexpr const char* kLayout = "password,brokerId,initialFunds[,authCode[,passwordState]]";
  const auto parts = splitCommas(value);
  // Three to five parts are accepted. "pw,9999,500000" passes with no auth code, while six parts
  // fail here.
  if (parts.size() < 3 || parts.size() > 5) {
    error = std::string("expected ") + kLayout;
    return std::nullopt;
  }
  TradeAccountEntry entry;
  // Only the account is trimmed here. The parts were already trimmed by splitCommas, so a password
  // can never start or end with a space or tab.
  entry.account = std::string(trimmed(account));
  entry.password = std::string(parts[0]);
  entry.brokerId = std::string(parts[1]);
  if (entry.account.empty() || entry.account.size() > kMaxAccount) {
    error = "expected an account of 1.." + std::to_string(kMaxAccount) + " bytes";
    return std::nullopt;
  }
  if (entry.password.empty() || entry.password.size() > kMaxPassword) {
    error = "expected a password of 1.." + std::to_string(kMaxPassword) + " bytes";
    return std::nullopt;
  }
  if (entry.brokerId.empty() || entry.brokerId.size() > kMaxBrokerId) {
    error = "expected a broker id of 1.." + std::to_string(kMaxBrokerId) + " bytes";
    return std::nullopt;
  }
  const std::string_view funds = parts[2];
  double amount = 0;
  // The whole funds text must parse: "100abc" stops early, so end differs and the value is
  // rejected. NaN, infinity, negatives and anything above 1e13 are refused too.
  const auto [end, ec] = std::from_chars(funds.data(), funds.data() + funds.size(), amount);
  if (funds.empty() || ec != std::errc() || end != funds.data() + funds.size() || !std::isfinite(amount) ||
      amount < 0 || amount > 1e13) {
    error = "expected initial funds of 0..10000000000000 yuan";
    return std::nullopt;
  }
  entry.initialFunds = amount;
  // An empty fourth part leaves authCode empty, the same as leaving it out.
  if (parts.size() >= 4) {
    if (parts[3].size() > kMaxAuthCode) {
      error = "expected an auth code of at most " + std::to_string(kMaxAuthCode) + " bytes";
      return std::nullopt;
    }
    entry.authCode = std::string(parts[3]);
  }
  // An empty or "0" fifth part keeps passwordState at 0. Only the three listed codes are accepted.
  if (parts.size() == 5 && !parts[4].empty() && parts[4] != "0") {
    if (parts[4] == "131") entry.passwordState = 131;
    else if (parts[4] == "140") entry.passwordState = 140;
    else if (parts[4] == "141") entry.passwordState = 141;
    else {
      error = "expected a password state of 0, 131, 140 or 141";
      return std::nullopt;
    }
  }
  return entry;
}

std::optional<TradeAccountList> TradeAccountList::fromProfile(const ProfileFile& profile, std::string_view section,
                                                              std::string& error) {
  TradeAccountList list;
  // The first bad key aborts the whole list, and nothing parsed before it is returned.
  for (const auto& key : profile.keys(section)) {
    std::string expected;
    auto entry = parseEntry(key, profile.getString(section, key), expected);
    if (!entry) {
      // The value holds a password: name the key and the rule, never the value.
      error = "bad value for [" + std::string(section) + "] " + key + " (" + expected + ")";
      return std::nullopt;
    }
    list.add(std::move(*entry));
  }
  return list;
}

void TradeAccountList::add(TradeAccountEntry entry) {
  const std::string key = folded(entry.account);
  // emplace keeps an existing key. A later duplicate, even one differing only in ASCII case, is
  // silently dropped.
  m_accounts.emplace(key, std::move(entry));
}

const TradeAccountEntry* TradeAccountList::find(std::string_view account) const {
  // The lookup key is folded the same way as in add, so "ABC" finds an entry configured as "abc".
  const auto it = m_accounts.find(folded(account));
  return it == m_accounts.end() ? nullptr : &it->second;
}

}  // namespace qz
