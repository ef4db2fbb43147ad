#include "quote/login_dialog.h"

#include <cstdio>

#include "platform/file_util.h"
#include "platform/gbk_text.h"
#include "platform/profile_file.h"
#include "quote/session_ui.h"
#include "quote/transport/transport.h"

namespace qz {

LoginDialog::LoginDialog(ProfileFile& profile, Transport& transport, SessionUi& ui, std::filesystem::path home)
    : m_profile(profile), m_transport(transport), m_ui(ui), m_home(std::move(home)) {
  fill();
}

std::string LoginDialog::caption() const {
  char buf[96];
  std::snprintf(buf, sizeof buf, "朔衡信息 新一代财经资讯系统 V%.2f", 436 / 100.0);
  return buf;
}

void LoginDialog::fill() {
  m_rows.clear();
  const int count = m_profile.getInt(kSection, "可选站数", 0);
  for (int i = 0; i < count && i < 1000; ++i) {
    char number[16];
    std::snprintf(number, sizeof number, "%2d\t", i + 1);
    m_rows.push_back(number + m_profile.getString(kSection, "Name" + std::to_string(i), ""));
  }
  const int current = m_profile.getInt(kSection, "当前站", 0);
  m_selected = m_rows.empty() ? -1 : (current >= 0 && current < static_cast<int>(m_rows.size()) ? current : 0);
}

void LoginDialog::select(int index) {
  if (index >= 0 && index < static_cast<int>(m_rows.size())) m_selected = index;
}

void LoginDialog::writeSelection() {
  if (m_selected < 0) return;
  if (m_profile.getInt(kSection, "当前站", -1) != m_selected) m_profile.writeInt(kSection, "当前站", m_selected);
}

void LoginDialog::onCommOptions() {
  writeSelection();
  if (m_transport.setCommOptions(kSection)) {
    m_commOptionsChanged = true;
    m_profile.load(m_profile.path());  // the transport wrote the file
    fill();
  }
}

void LoginDialog::onDisclaimer() {
  const auto text = readWholeFile(m_home / "Declare.txt");
  m_ui.showTextWindow("免责声明", text ? gbkToUtf8(*text) : std::string("找不到免责声明文件 Declare.txt"));
}

bool LoginDialog::onConnect() {
  writeSelection();
  return true;
}

}  // namespace qz
