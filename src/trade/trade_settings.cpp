/*
 * Reads and edits the terminal's "TqTrade.ini". load fills the broker, server and account lists
 * from their sections. Brokers go first, because server and account lines name a broker by its
 * position in that list. remember hands out per-account serial numbers according to the remember
 * mode, and records remembered accounts in the profile. The other getters and setters read or set
 * single keys of the held profile, and only save writes it to disk. Authentication codes and the
 * built-in identity are kept in a hex form with a 16-bit checksum, produced by scramble and
 * checked by unscramble.
 */
#include "trade/trade_settings.h"

#include <algorithm>
#include <charconv>
#include <set>

#include "platform/diag_log.h"
#include "platform/gbk_text.h"

namespace qz {
namespace {

// The product identity built in, in the scrambled form of TradeSettings::scramble, so that the
// plain values do not stand in the binary as strings.
constexpr const char* kBuiltInAppId = "268AC6AEB69977420C01F7DE98D72F260B";
constexpr const char* kBuiltInUserProductInfo = "096AF19389CF370E635EBD";
// Limits of the CTP fields the identity goes into (33 and 11 bytes with their terminators).
constexpr size_t kMaxAppId = 32;
constexpr size_t kMaxUserProductInfo = 10;
// BrokerID field of a broker entry (11 bytes with its terminator).
constexpr size_t kMaxBrokerId = 10;
// Written as the code field of a broker without a code, followed by a 0 marker field; parseBrokers
// reads the code field only when the marker field equals kAuthCodeMarker.
constexpr const char* kNoAuthCode = "-";

// Runs of spaces and tabs separate fields and no empty field is produced; e.g. "1F  9999\t-" gives
// "1F", "9999" and "-".
std::vector<std::string_view> splitFields(std::string_view text) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    const size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
    if (i > start) out.push_back(text.substr(start, i - start));
  }
  return out;
}

template <typename T>
std::optional<T> parseNumber(std::string_view text, int base = 10) {
  T value{};
  if (text.empty()) return std::nullopt;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Secrets and identities are printable ASCII without blanks: they travel as one field of a line.
bool isPlainToken(std::string_view text) {
  // Accepts bytes 0x21 through 0x7E only, so spaces, tabs, control bytes and non-ASCII bytes all
  // fail.
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b > 0x20 && b < 0x7F;
  });
}

// Field limits count GBK bytes, so a UTF-8 text is measured after conversion.
size_t gbkLength(std::string_view utf8) { return utf8ToGbk(utf8).size(); }

// Gives a key byte that depends only on the position and wraps modulo 256.
uint8_t scrambleKey(size_t i) { return static_cast<uint8_t>(0xA5 + 29 * i); }

// Position-weighted byte sum kept to 16 bits; e.g. "AB" gives 1*65 + 2*66 = 197.
uint16_t checksumOf(std::string_view clear) {
  uint32_t sum = 0;
  for (size_t i = 0; i < clear.size(); ++i) sum += static_cast<uint32_t>(i + 1) * static_cast<unsigned char>(clear[i]);
  return static_cast<uint16_t>(sum & 0xFFFF);
}

// E.g. account "8001" with broker 2 gives "8001_2".
std::string accountKey(std::string_view account, int brokerIndex) {
  return std::string(account) + "_" + std::to_string(brokerIndex);
}

void warn(const std::string& text) { diagLog().error("TqTrade.ini: " + text); }

}  // namespace

// Any value outside the three modes gives an empty text.
const char* rememberModeText(RememberMode mode) {
  switch (mode) {
    case RememberMode::All: return "全记住";
    case RememberMode::One: return "记一个";
    case RememberMode::None: return "不记住";
  }
  return "";
}

TradeSettings::TradeSettings(std::filesystem::path home) : m_path(std::move(home) / kTradeSettingsFileName) {}

bool TradeSettings::exists() const {
  std::error_code ec;
  return std::filesystem::is_regular_file(m_path, ec);
}

// Every list and the error are cleared first, so a second load does not append. Servers and
// accounts are checked against m_brokers.size(), so brokers must be parsed first. The settings
// count as usable when at least one broker line has a BrokerID.
bool TradeSettings::load() {
  m_error.clear();
  m_brokers.clear();
  m_servers.clear();
  m_accounts.clear();
  m_profile.load(m_path);
  parseBrokers();
  parseServers();
  parseAccounts();
  const bool usable = std::any_of(m_brokers.begin(), m_brokers.end(), [](const BrokerEntry& b) { return !b.brokerId.empty(); });
  if (!usable) m_error = kTradeSettingsError;
  return usable;
}

bool TradeSettings::save() {
  // The result is the profile's own write result; a failure is also logged.
  if (!m_profile.save()) {
    diagLog().error("cannot write TqTrade.ini");
    return false;
  }
  return true;
}

// A malformed line keeps its place (with an empty BrokerID) so that the broker indices of the
// lines after it, which servers and accounts refer to, stay what the file means.
void TradeSettings::parseBrokers() {
  for (const std::string& name : m_profile.keys(kBrokerSection)) {
    BrokerEntry entry;
    entry.name = name;
    const std::string value = m_profile.getString(kBrokerSection, name);
    const auto fields = splitFields(value);
    // With fewer than two fields `type` stays empty, and the test below then short-circuits before
    // reading fields[1].
    const auto type = fields.size() >= 2 ? parseNumber<unsigned>(fields[0], 16) : std::nullopt;
    if (!type || *type > 0xFF || fields[1].size() > kMaxBrokerId || !isPlainToken(fields[1])) {
      warn("broker line \"" + name + "\" ignored");
      m_brokers.push_back(std::move(entry));
      continue;
    }
    entry.type = static_cast<uint8_t>(*type);
    entry.brokerId = std::string(fields[1]);
    // A code is taken only when there are four or more fields and the marker matches; a failed
    // checksum or an over-long code leaves authCode empty and logs it.
    if (fields.size() >= 4 && parseNumber<unsigned>(fields[3], 16) == kAuthCodeMarker) {
      auto code = unscramble(fields[2]);
      if (code && code->size() <= BrokerEntry::kMaxAuthCode) {
        entry.authCode = std::move(*code);
      } else {
        warn("authentication code of broker \"" + name + "\" fails its checksum; logging in without it");
      }
    }
    m_brokers.push_back(std::move(entry));
  }
}

void TradeSettings::parseServers() {
  for (const std::string& name : m_profile.keys(kServerSection)) {
    const std::string value = m_profile.getString(kServerSection, name);
    const auto fields = splitFields(value);
    TradeServerEntry entry;
    entry.name = name;
    const auto broker = fields.size() >= 3 ? parseNumber<int>(fields[0]) : std::nullopt;
    const auto port = fields.size() >= 3 ? parseNumber<int>(fields[2]) : std::nullopt;
    // The broker index may name a malformed broker line, which still has its place. The port must
    // be 0..65535, and the name and address lengths are counted in GBK bytes.
    bool ok = broker && port && *broker >= 0 && static_cast<size_t>(*broker) < m_brokers.size() && *port >= 0 &&
              *port <= 65535 && gbkLength(name) <= TradeServerEntry::kMaxName &&
              gbkLength(fields[1]) <= TradeServerEntry::kMaxAddress;
    if (ok) {
      entry.brokerIndex = *broker;
      entry.address = std::string(fields[1]);
      entry.port = *port;
      if (fields.size() >= 4) entry.text1 = std::string(fields[3]);
      if (fields.size() >= 5) entry.text2 = std::string(fields[4]);
      // The optional fourth and fifth fields must fit too, or the whole line is dropped.
      ok = gbkLength(entry.text1) <= TradeServerEntry::kMaxText && gbkLength(entry.text2) <= TradeServerEntry::kMaxText;
    }
    // Dropped lines take no place, so server indices are positions in m_servers, not in the file.
    if (!ok) {
      warn("server line \"" + name + "\" ignored");
      continue;
    }
    m_servers.push_back(std::move(entry));
  }
}

void TradeSettings::parseAccounts() {
  std::vector<size_t> reused;  // accounts whose serial an earlier line already holds
  for (const std::string& key : m_profile.keys(kAccountSection)) {
    const std::string value = m_profile.getString(kAccountSection, key);
    const auto fields = splitFields(value);
    const auto broker = fields.size() >= 3 ? parseNumber<int>(fields[1]) : std::nullopt;
    // A serial above 65535 fails to parse, and the line is ignored.
    const auto serial = fields.size() >= 3 ? parseNumber<uint16_t>(fields[2]) : std::nullopt;
    if (!broker || !serial || *broker < 0 || static_cast<size_t>(*broker) >= m_brokers.size()) {
      warn("account line \"" + key + "\" ignored");
      continue;
    }
    const std::string account(fields[0]);
    // When an account and broker pair repeats, the first line wins.
    if (rememberedSerial(account, *broker)) {
      warn("account line \"" + key + "\" repeats an account; ignored");
      continue;
    }
    // Reassignment waits until after the loop so that nextSerial sees the serials of every line.
    if (serialHeld(*serial)) reused.push_back(m_accounts.size());
    m_accounts.push_back({account, *broker, *serial});
  }
  // Two accounts on one serial would share a flow folder and mix their returns: the later one
  // gets a serial of its own, written back with the next save.
  for (size_t i : reused) {
    RememberedAccount& a = m_accounts[i];
    a.serial = nextSerial();
    warn("account \"" + a.account + "\" had a serial already in use; it gets " + std::to_string(a.serial));
    writeAccount(a);
  }
}

// By value, not by key: a hand-edited file may name an account's line differently.
void TradeSettings::deleteAccountLines(std::string_view account, int brokerIndex) {
  for (const std::string& key : m_profile.keys(kAccountSection)) {
    const std::string value = m_profile.getString(kAccountSection, key);
    const auto fields = splitFields(value);
    // Fewer than two fields, or a broker field that is not a number, never matches.
    if (fields.size() >= 2 && fields[0] == account && parseNumber<int>(fields[1]) == brokerIndex)
      m_profile.deleteKey(kAccountSection, key);
  }
}

void TradeSettings::writeAccount(const RememberedAccount& a) {
  // E.g. account "8001", broker 2 and serial 17 give the key "8001_2" with the value "8001 2 17",
  // which replaces any value already under that key.
  m_profile.setString(kAccountSection, accountKey(a.account, a.brokerIndex),
                      a.account + " " + std::to_string(a.brokerIndex) + " " + std::to_string(a.serial));
}

// Returns indices into m_servers, in file order.
std::vector<int> TradeSettings::serversOf(int brokerIndex) const {
  std::vector<int> out;
  for (size_t i = 0; i < m_servers.size(); ++i)
    if (m_servers[i].brokerIndex == brokerIndex) out.push_back(static_cast<int>(i));
  return out;
}

std::vector<std::string> TradeSettings::frontAddresses(const TradeServerEntry& server) const {
  std::vector<std::string> out;
  // The front addresses are the non-empty values of the section named after the server; their keys
  // are not used.
  for (auto& [key, value] : m_profile.entries(server.name))
    if (!value.empty()) out.push_back(value);
  return out;
}

int TradeSettings::curBroker() const {
  const int index = m_profile.getInt(kSystemSection, kCurBrokerKey, 0);
  // A missing or out-of-range index falls back to broker 0.
  return index >= 0 && static_cast<size_t>(index) < m_brokers.size() ? index : 0;
}

bool TradeSettings::setCurBroker(int brokerIndex) { return m_profile.setInt(kSystemSection, kCurBrokerKey, brokerIndex); }

std::string TradeSettings::serverChoice(int brokerIndex) const {
  return m_profile.getString(kServerChoiceSection, std::to_string(brokerIndex));
}

bool TradeSettings::setServerChoice(int brokerIndex, std::string_view serverName) {
  return m_profile.setString(kServerChoiceSection, std::to_string(brokerIndex), serverName);
}

std::string TradeSettings::accountChoice(int brokerIndex) const {
  return m_profile.getString(kAccountChoiceSection, std::to_string(brokerIndex));
}

bool TradeSettings::setAccountChoice(int brokerIndex, std::string_view account) {
  return m_profile.setString(kAccountChoiceSection, std::to_string(brokerIndex), account);
}

RememberMode TradeSettings::rememberMode() const {
  // Stored 1 means One, 2 means None, and anything else, including a missing key, means All.
  switch (m_profile.getInt(kSystemSection, kRememberModeKey, 0)) {
    case 1: return RememberMode::One;
    case 2: return RememberMode::None;
    default: return RememberMode::All;
  }
}

bool TradeSettings::setRememberMode(RememberMode mode) {
  return m_profile.setInt(kSystemSection, kRememberModeKey, static_cast<int>(mode));
}

std::vector<std::string> TradeSettings::accountsOf(int brokerIndex) const {
  std::vector<std::string> out;
  for (const RememberedAccount& a : m_accounts)
    if (a.brokerIndex == brokerIndex) out.push_back(a.account);
  return out;
}

std::optional<uint16_t> TradeSettings::rememberedSerial(std::string_view account, int brokerIndex) const {
  for (const RememberedAccount& a : m_accounts)
    if (a.brokerIndex == brokerIndex && a.account == account) return a.serial;
  return std::nullopt;
}

// The largest serial seen plus one; when that would run past 16 bits (or into a serial given for
// this run), the smallest serial from 1 that nobody holds.
uint16_t TradeSettings::nextSerial() const {
  auto taken = [&](uint32_t s) {
    return serialHeld(static_cast<uint16_t>(s)) || std::find(m_runSerials.begin(), m_runSerials.end(), s) != m_runSerials.end();
  };
  uint32_t largest = 0;
  for (const RememberedAccount& a : m_accounts) largest = std::max<uint32_t>(largest, a.serial);
  if (largest + 1 <= 0xFFFF && !taken(largest + 1)) return static_cast<uint16_t>(largest + 1);
  for (uint32_t s = 1; s <= 0xFFFF; ++s)
    if (!taken(s)) return static_cast<uint16_t>(s);
  return 0;
}

// All: a known serial, or a new one recorded in the profile. One: every other account of this
// broker is removed from the list and the profile. None: a serial for this run only, never written
// to the profile.
uint16_t TradeSettings::remember(std::string_view account, int brokerIndex, RememberMode mode) {
  const auto known = rememberedSerial(account, brokerIndex);
  switch (mode) {
    case RememberMode::All: {
      if (known) return *known;
      RememberedAccount a{std::string(account), brokerIndex, nextSerial()};
      m_accounts.push_back(a);
      writeAccount(a);
      return a.serial;
    }
    case RememberMode::One: {
      // A new account takes a new serial: the folder of the serial it displaces holds another
      // account's flows.
      const uint16_t serial = known ? *known : nextSerial();
      for (auto it = m_accounts.begin(); it != m_accounts.end();) {
        // erase returns the next element, so the loop advances only when nothing was removed.
        if (it->brokerIndex == brokerIndex && it->account != account) {
          deleteAccountLines(it->account, it->brokerIndex);
          it = m_accounts.erase(it);
        } else {
          ++it;
        }
      }
      if (!known) {
        RememberedAccount a{std::string(account), brokerIndex, serial};
        m_accounts.push_back(a);
        writeAccount(a);
      }
      return serial;
    }
    case RememberMode::None: {
      if (known) return *known;
      uint16_t serial = m_nextRunSerial;
      auto taken = [&](uint16_t s) {
        return serialHeld(s) || std::find(m_runSerials.begin(), m_runSerials.end(), s) != m_runSerials.end();
      };
      // Counts up past serials that are remembered or given earlier in this run, wrapping from
      // 0xFFFF to kFirstRunSerial; at most 0x8000 steps are tried.
      for (uint32_t tries = 0; tries < 0x8000 && taken(serial); ++tries)
        serial = serial == 0xFFFF ? kFirstRunSerial : static_cast<uint16_t>(serial + 1);
      m_runSerials.push_back(serial);
      // The next call starts its search after the serial just handed out.
      m_nextRunSerial = static_cast<uint16_t>(serial == 0xFFFF ? kFirstRunSerial : serial + 1);
      return serial;
    }
  }
  return 0;
}

bool TradeSettings::serialHeld(uint16_t serial) const {
  return std::any_of(m_accounts.begin(), m_accounts.end(), [&](const RememberedAccount& a) { return a.serial == serial; });
}

std::optional<int> TradeSettings::accountDate(std::string_view account, int brokerIndex) const {
  // The key is "Js" plus the account key; a missing or non-numeric value gives no date.
  const std::string key = "Js" + accountKey(account, brokerIndex);
  return parseNumber<int>(m_profile.getString(kAccountDateSection, key));
}

bool TradeSettings::setAccountDate(std::string_view account, int brokerIndex, int tradingDay) {
  return m_profile.setInt(kAccountDateSection, "Js" + accountKey(account, brokerIndex), tradingDay);
}

std::optional<SavedAccountState> TradeSettings::accountState(std::string_view account, int brokerIndex) const {
  const std::string key = accountKey(account, brokerIndex);
  // A missing key gives nothing silently; a key that is present but malformed also logs a warning.
  if (!m_profile.hasKey(kAccountStateSection, key)) return std::nullopt;
  const std::string value = m_profile.getString(kAccountStateSection, key);
  const auto fields = splitFields(value);
  const auto ref = fields.size() >= 2 ? parseNumber<uint32_t>(fields[0], 16) : std::nullopt;
  const auto day = fields.size() >= 2 ? parseNumber<int>(fields[1]) : std::nullopt;
  if (!ref || !day) {
    warn("account state \"" + key + "\" ignored");
    return std::nullopt;
  }
  return SavedAccountState{*ref, *day};
}

bool TradeSettings::setAccountState(std::string_view account, int brokerIndex, const SavedAccountState& state) {
  char hex[16];
  // Sixteen bytes hold the at most eight hex digits of a uint32_t; the digits are uppercased, so
  // 255 is stored as "FF" followed by a space and the trading day.
  const auto end = std::to_chars(hex, hex + sizeof hex, state.nextOrderRef, 16).ptr;
  std::string value(hex, end);
  std::transform(value.begin(), value.end(), value.begin(), [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
  return m_profile.setString(kAccountStateSection, accountKey(account, brokerIndex),
                             value + " " + std::to_string(state.tradingDay));
}

namespace {

// A set value is used only when it fits the CTP field and is a plain token; otherwise, or when the
// key is empty, the built-in value is used, and an empty string comes back if that fails its
// check.
std::string identityValue(const ProfileFile& profile, const char* key, size_t maxLength, const char* builtIn) {
  const std::string set = profile.getString(TradeSettings::kSystemSection, key);
  if (!set.empty()) {
    if (set.size() <= maxLength && isPlainToken(set)) return set;
    warn(std::string("\"") + key + "\" is not usable; the built-in value is sent");
  }
  auto value = TradeSettings::unscramble(builtIn);
  return value ? *value : std::string();
}

}  // namespace

std::string TradeSettings::appId() const { return identityValue(m_profile, kAppIdKey, kMaxAppId, kBuiltInAppId); }

std::string TradeSettings::userProductInfo() const {
  return identityValue(m_profile, kUserProductInfoKey, kMaxUserProductInfo, kBuiltInUserProductInfo);
}

// Only a stored value of exactly 1 turns it on.
bool TradeSettings::oneTimePasswordEnabled() const { return m_profile.getInt(kSystemSection, kOneTimePasswordKey, 0) == 1; }

std::string TradeSettings::investorServiceAddress() const {
  return m_profile.getString(kSystemSection, kInvestorServiceKey, kDefaultInvestorServiceAddress);
}

// An unusable BrokerID or code gives an empty string. Example: type 0x1F, BrokerID "9999" and no
// code give "1F 9999 - 0"; with a code, its scrambled form and the marker follow instead.
std::string TradeSettings::brokerLine(uint8_t type, std::string_view brokerId, std::string_view authCode) {
  if (brokerId.size() > kMaxBrokerId || !isPlainToken(brokerId)) return {};
  if (!authCode.empty() && (authCode.size() > BrokerEntry::kMaxAuthCode || !isPlainToken(authCode))) return {};
  char typeHex[4];
  const auto end = std::to_chars(typeHex, typeHex + sizeof typeHex, type, 16).ptr;
  std::string line(typeHex, end);
  std::transform(line.begin(), line.end(), line.begin(), [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
  line += ' ';
  line += brokerId;
  if (authCode.empty()) return line + " " + kNoAuthCode + " 0";
  return line + " " + scramble(authCode) + " " + std::to_string(kAuthCodeMarker);
}

// Four uppercase hex digits of the checksum, then two per byte, so a 3-byte text gives 10
// characters; an empty text gives an empty result.
std::string TradeSettings::scramble(std::string_view clear) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  if (clear.empty()) return out;
  const uint16_t sum = checksumOf(clear);
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(sum >> shift) & 0xF];
  for (size_t i = 0; i < clear.size(); ++i) {
    const auto b = static_cast<uint8_t>(static_cast<unsigned char>(clear[i]) ^ scrambleKey(i));
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
  return out;
}

std::optional<std::string> TradeSettings::unscramble(std::string_view scrambled) {
  // At least the checksum and one byte are needed, in whole hex pairs.
  if (scrambled.size() < 6 || scrambled.size() % 2 != 0) return std::nullopt;
  const auto sum = parseNumber<uint16_t>(scrambled.substr(0, 4), 16);
  if (!sum) return std::nullopt;
  std::string clear;
  for (size_t i = 4; i < scrambled.size(); i += 2) {
    const auto b = parseNumber<uint8_t>(scrambled.substr(i, 2), 16);
    if (!b) return std::nullopt;
    // The key index is the byte's position in the text, the same index scramble used.
    clear += static_cast<char>(*b ^ scrambleKey(clear.size()));
  }
  // The decoded text must match the checksum and be a plain token, so tampered or mistyped input
  // is rejected.
  if (checksumOf(clear) != *sum || !isPlainToken(clear)) return std::nullopt;
  return clear;
}

}  // namespace qz
