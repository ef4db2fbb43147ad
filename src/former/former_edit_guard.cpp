/*
 * Decides whether a formula may be edited and lets the user change the manager password, reading
 * the stored password through FormerStore and asking the user through HostServices. Both mayEdit
 * and setPassword go through verify. Once verify succeeds, m_verified keeps it true for the
 * object's lifetime, so the password is asked only once. A wrong or cancelled entry leaves it
 * false, and the next call asks again.
 */
#include "former/former_edit_guard.h"

#include "former/former_store.h"
#include "platform/host_services.h"
#include "platform/stored_password.h"

namespace qz {

FormerEditGuard::FormerEditGuard(std::filesystem::path passwordFile, HostServices& host)
    : m_passwordFile(std::move(passwordFile)), m_host(host) {}

bool FormerEditGuard::hasPassword() const { return !FormerStore::managerPassword(m_passwordFile).empty(); }

bool FormerEditGuard::verify() {
  if (m_verified) return true;
  const std::string stored = FormerStore::managerPassword(m_passwordFile);
  // With no stored password every check passes, but m_verified stays false, so a password set
  // later is asked for on the next check.
  if (stored.empty()) return true;
  InputRequest request;
  request.caption = kFormerPasswordVerifyCaption;
  request.prompt = "请输入指标公式管理密码:";
  request.password = true;
  const std::optional<std::string> given = m_host.inputText(request);
  m_verified = given && *given == stored;
  return m_verified;
}

bool FormerEditGuard::mayEdit(uint8_t flags) {
  bool allowed = true;
  if (flags & (kFormerLocked | kFormerLocked2))
    allowed = false;
  else if (flags & kFormerScrambled)
    allowed = verify();
  if (!allowed) m_host.messageBox(kFormerNoEditRight, "指标公式管理器", MessageBoxButtons::Ok, MessageBoxIcon::Warning);
  return allowed;
}

bool FormerEditGuard::setPassword() {
  if (!verify()) {
    m_host.messageBox(kFormerNoEditRight, kFormerPasswordSetCaption, MessageBoxButtons::Ok, MessageBoxIcon::Warning);
    return false;
  }
  InputRequest request;
  request.caption = kFormerPasswordSetCaption;
  request.prompt = "新密码(最多19个字符):";
  request.password = true;
  const std::optional<std::string> given = m_host.inputText(request);
  // A cancelled dialog returns false without a message; a store refusal shows the same too-long
  // message as an over-long entry.
  if (!given) return false;
  if (given->size() > kStoredPasswordMaxLength || !FormerStore::setManagerPassword(m_passwordFile, *given)) {
    m_host.messageBox("密码过长, 未保存!", kFormerPasswordSetCaption, MessageBoxButtons::Ok, MessageBoxIcon::Warning);
    return false;
  }
  return true;
}

}  // namespace qz
