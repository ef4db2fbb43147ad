#pragma once
// The proxy for the terminal's own connections: profile section "ProxySet" of the application
// profile, edited by the dialog "代理服务器" and read by the transport at every connect.
//
// Keys: "Used" (0 none, 1 SOCKS4, 2 SOCKS5, 3 HTTP tunnel; any other value reads as none),
// "Address", "port", "ID", "PWD". The application profile is not a private file, so "PWD" is not
// kept there: it lives in the owner-only (0600) file ProxySet.dat beside the profile, as a
// "[ProxySet]" section whose "PWD" holds the password inverted (encodeInverted). A "PWD" found in
// the application profile itself is still read, and moved out the next time the settings are
// saved. Nothing here logs the password.
#include <filesystem>
#include <string>
#include <string_view>

namespace qz {

class ProfileFile;

enum class ProxyKind : int { None = 0, Socks4 = 1, Socks5 = 2, HttpTunnel = 3 };

inline constexpr const char* kProxySection = "ProxySet";
inline constexpr std::string_view kProxyPasswordFileName = "ProxySet.dat";
// SOCKS5 carries user id and password with one length byte each.
inline constexpr size_t kMaxProxyCredential = 255;

struct ProxySettings {
  ProxyKind kind = ProxyKind::None;
  std::string address;   // host name or numeric address of the proxy
  int port = 0;
  std::string userId;    // UTF-8; empty: no authentication
  std::string password;  // UTF-8; never logged

  bool operator==(const ProxySettings&) const = default;
};

// The owner-only file that holds the password, beside `profilePath`.
std::filesystem::path proxyPasswordPath(const std::filesystem::path& profilePath);

// Reads the settings of `profile` and the password file beside it.
ProxySettings loadProxySettings(const ProfileFile& profile);

// The dialog's check: empty when the settings may be stored, otherwise the text to show.
std::string validateProxySettings(const ProxySettings& settings);

// Writes the values that differ from `before` (what loadProxySettings gave): the profile keys,
// then the profile file is saved; the password goes to the owner-only file (removed when the
// password is emptied). False when a file could not be written.
bool saveProxySettings(ProfileFile& profile, const ProxySettings& before, const ProxySettings& after);

// "SOCKS4", "SOCKS5", "HTTP" for diagnostics.
std::string_view proxyKindName(ProxyKind kind);

}  // namespace qz
