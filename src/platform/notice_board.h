#pragma once
// The modeless notice windows: non-fatal notices are shown at most three at once, and a text equal
// to one on show is not opened again. When a fourth arrives the oldest closes, so the newest
// problem is always visible.
#include <deque>
#include <string>
#include <string_view>

#include "platform/host_services.h"

namespace qz {

class NoticeBoard {
 public:
  static constexpr size_t kMaxOpen = 3;

  explicit NoticeBoard(HostServices& host) : m_host(host) {}

  // Returns false when the same text is already on show.
  bool show(std::string_view text);
  // The host reports that the user closed a notice window.
  void closed(int noticeId);
  void closeAll();

  size_t openCount() const { return m_open.size(); }
  bool isShowing(std::string_view text) const;

 private:
  struct Notice {
    int id;
    std::string text;
  };
  HostServices& m_host;
  std::deque<Notice> m_open;
  int m_nextId = 1;
};

}  // namespace qz
