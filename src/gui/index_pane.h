#pragma once
// A status-bar pane of the index bar: the instrument's name, then its values, each in the colour
// of its rise/level/fall marker on the page background of the current colour style.
#include <QWidget>
#include <string>

namespace qz {

class IndexPane : public QWidget {
  Q_OBJECT
 public:
  explicit IndexPane(QWidget* parent = nullptr);
  void setPaneText(const std::string& text);
  const std::string& paneText() const { return m_text; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::string m_text;
};

}  // namespace qz
