/*
 * Declares the Qt host over HostServices. The setters supply the parent window for its dialogs,
 * the sink for status-bar text and the callback for notice boxes the user closes. It keeps its
 * open notice boxes by id, so closeNoticeWindow can find them.
 */
#pragma once
// HostServices over Qt widgets.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>

#include "platform/host_services.h"

class QMessageBox;

namespace qz {

class QtHost : public HostServices {
 public:
  QtHost() = default;

  void setParentWindow(QWidget* parent) { m_parent = parent; }
  void setStatusSink(std::function<void(int, const std::string&)> sink) { m_statusSink = std::move(sink); }
  void setNoticeClosed(std::function<void(int)> closed) { m_noticeClosed = std::move(closed); }

  MessageBoxAnswer messageBox(std::string_view text, std::string_view caption, MessageBoxButtons buttons,
                              MessageBoxIcon icon) override;
  void openNoticeWindow(int noticeId, std::string_view text) override;
  void closeNoticeWindow(int noticeId) override;
  std::optional<std::string> chooseOpenFile(const FileChooserRequest& request) override;
  std::optional<std::string> chooseSaveFile(const FileChooserRequest& request) override;
  std::optional<Colour> chooseColour(Colour initial) override;
  std::optional<FontSpec> chooseFont(const FontSpec& initial) override;
  std::optional<std::string> inputText(const InputRequest& request) override;
  void setStatusText(int paneId, std::string_view text) override;
  std::optional<uint32_t> popupMenu(const std::vector<PopupMenuItem>& items, const Point& where) override;
  bool openBrowser(std::string_view pathOrUrl) override;

 private:
  // Guarded pointer: it is null until setParentWindow and becomes null if the window is destroyed,
  // and dialogs then open with no parent.
  QPointer<QWidget> m_parent;
  std::function<void(int, const std::string&)> m_statusSink;
  std::function<void(int)> m_noticeClosed;
  // Open notice boxes by id. A pointer turns null if Qt deletes its box before the entry is
  // erased.
  std::map<int, QPointer<QMessageBox>> m_notices;
};

}  // namespace qz
