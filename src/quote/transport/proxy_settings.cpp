/*
 * Loads, checks and saves the proxy settings kept in the profile, with the password held apart in
 * a file next to the profile. Loading prefers that file and falls back to a password key in the
 * profile itself. Saving writes only the fields that changed, and it moves a password still found
 * in the profile into the file. Passwords are stored as GBK through encodeInverted and held in
 * memory as UTF-8.
 */
#include "quote/transport/proxy_settings.h"

#include <system_error>

#include "platform/file_util.h"
#include "platform/gbk_text.h"
#include "platform/profile_file.h"
#include "platform/stored_password.h"

namespace qz {

namespace {

constexpr const char* kUsed = "Used";
constexpr const char* kAddress = "Address";
constexpr const char* kPort = "port";
constexpr const char* kId = "ID";
constexpr const char* kPassword = "PWD";

std::string decodePassword(const std::string& hex) {
  const auto bytes = decodeInverted(hex);
  // A stored value that cannot be decoded gives an empty password.
  return bytes ? gbkToUtf8(*bytes) : std::string();
}

}  // namespace

std::filesystem::path proxyPasswordPath(const std::filesystem::path& profilePath) {
  return profilePath.parent_path() / kProxyPasswordFileName;
}

ProxySettings loadProxySettings(const ProfileFile& profile) {
  ProxySettings s;
  const int used = profile.getInt(kProxySection, kUsed, 0);
  // Only 1 to 3 map to a proxy kind; any other number means None.
  s.kind = used >= 1 && used <= 3 ? static_cast<ProxyKind>(used) : ProxyKind::None;
  s.address = profile.getString(kProxySection, kAddress, "");
  s.port = profile.getInt(kProxySection, kPort, 0);
  s.userId = profile.getString(kProxySection, kId, "");
  // A profile without a path has no password file, so only the profile's own key is read.
  if (!profile.path().empty()) {
    const std::filesystem::path file = proxyPasswordPath(profile.path());
    std::error_code ec;
    // An error while checking counts as the file being absent.
    if (std::filesystem::exists(file, ec)) {
      s.password = decodePassword(ProfileFile(file).getString(kProxySection, kPassword, ""));
      return s;
    }
  }
  s.password = decodePassword(profile.getString(kProxySection, kPassword, ""));
  return s;
}

std::string validateProxySettings(const ProxySettings& s) {
  // Returns an empty string when no proxy is used or all fields pass, and otherwise the message to
  // show.
  if (s.kind == ProxyKind::None) return {};
  if (s.address.empty()) return "代理服务器地址不能为空";
  if (s.address.find_first_of(" \t") != std::string::npos) return "代理服务器地址不能包含空格";
  if (s.port < 1 || s.port > 65535) return "端口必须在1到65535之间";
  // The limits apply to the GBK bytes actually sent, where a Chinese character takes two bytes.
  if (utf8ToGbk(s.userId).size() > kMaxProxyCredential) return "用户名太长";
  if (utf8ToGbk(s.password).size() > kMaxProxyCredential) return "密码太长";
  return {};
}

bool saveProxySettings(ProfileFile& profile, const ProxySettings& before, const ProxySettings& after) {
  // Only changed fields are written, so keys the user did not touch keep their stored form.
  if (after.kind != before.kind) profile.setInt(kProxySection, kUsed, static_cast<int>(after.kind));
  if (after.address != before.address) profile.setString(kProxySection, kAddress, after.address);
  if (after.port != before.port) profile.setInt(kProxySection, kPort, after.port);
  if (after.userId != before.userId) profile.setString(kProxySection, kId, after.userId);

  bool ok = true;
  const bool legacyKey = profile.hasKey(kProxySection, kPassword);
  // This block also runs when the password is unchanged but the profile still holds a copy, so
  // that the copy moves into the password file.
  if ((after.password != before.password || legacyKey) && !profile.path().empty()) {
    const std::filesystem::path file = proxyPasswordPath(profile.path());
    if (after.password.empty()) {
      std::error_code ec;
      // A file that does not exist leaves ec clear, so ok stays true.
      std::filesystem::remove(file, ec);
      ok = !ec;
    } else {
      const std::string body = "[ProxySet]\r\nPWD=" + encodeInverted(utf8ToGbk(after.password)) + "\r\n";
      ok = writeFileAtomic(file, body, true);
    }
    // Only once the private file holds it may the copy in the shared profile go.
    if (ok && legacyKey) profile.deleteKey(kProxySection, kPassword);
  }
  // The profile is saved even when the password file failed. The result is true only when both
  // succeed.
  return profile.save() && ok;
}

std::string_view proxyKindName(ProxyKind kind) {
  switch (kind) {
    case ProxyKind::None: return "none";
    case ProxyKind::Socks4: return "SOCKS4";
    case ProxyKind::Socks5: return "SOCKS5";
    case ProxyKind::HttpTunnel: return "HTTP";
  }
  return "?";
}

}  // namespace qz
