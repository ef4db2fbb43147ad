/*
 * Keeps the open notice windows in opening order, oldest first, and has the host open and close
 * them. show skips text already on show and closes the oldest until one more fits under kMaxOpen;
 * closed only forgets a window the user closed, without calling the host.
 */
#include "platform/notice_board.h"

#include <algorithm>

namespace qz {

bool NoticeBoard::show(std::string_view text) {
  if (isShowing(text)) return false;
  while (m_open.size() >= kMaxOpen) {
    const int oldest = m_open.front().id;
    m_open.pop_front();
    m_host.closeNoticeWindow(oldest);
  }
  const int id = m_nextId++;
  m_open.push_back(Notice{id, std::string(text)});
  m_host.openNoticeWindow(id, text);
  return true;
}

void NoticeBoard::closed(int noticeId) {
  m_open.erase(std::remove_if(m_open.begin(), m_open.end(), [&](const Notice& n) { return n.id == noticeId; }),
               m_open.end());
}

void NoticeBoard::closeAll() {
  while (!m_open.empty()) {
    const int id = m_open.front().id;
    m_open.pop_front();
    m_host.closeNoticeWindow(id);
  }
}

bool NoticeBoard::isShowing(std::string_view text) const {
  return std::any_of(m_open.begin(), m_open.end(), [&](const Notice& n) { return n.text == text; });
}

}  // namespace qz
