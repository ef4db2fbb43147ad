#pragma once
// Who may open a formula for editing, and the manager password ("口令设置").
//   flags bit 1 or 2: nobody ("抱歉,该指标公式您无编辑权限!")
//   flags bit 0: whoever knows the manager password, asked once per run ("指标公式管理密码验证")
// The password sits inverted in the password file; like the scrambled sources this only keeps it
// from being read at a glance, it protects nothing against someone who has the files.
#include <cstdint>
#include <filesystem>

namespace qz {

class HostServices;

inline constexpr const char* kFormerNoEditRight = "抱歉,该指标公式您无编辑权限!";
inline constexpr const char* kFormerPasswordSetCaption = "指标公式管理密码设置";
inline constexpr const char* kFormerPasswordVerifyCaption = "指标公式管理密码验证";

class FormerEditGuard {
public:
  FormerEditGuard(std::filesystem::path passwordFile, HostServices& host);

  // True when a formula with these flags may be edited now; asks for the password when needed
  // and shows "抱歉,该指标公式您无编辑权限!" when not.
  bool mayEdit(uint8_t flags);
  // "口令设置": asks for a new password and stores it (at most 19 bytes; a longer one is refused
  // with a message). A password already set must be given first, unless it was verified in this run.
  bool setPassword();
  bool verified() const { return m_verified; }
  bool hasPassword() const;

private:
  // Asks for the current password unless there is none or it was verified in this run.
  bool verify();

  std::filesystem::path m_passwordFile;
  HostServices& m_host;
  bool m_verified = false;
};

}  // namespace qz
