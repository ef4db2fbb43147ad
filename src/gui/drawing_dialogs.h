#pragma once
// The drawing tools' dialogs: "画线工具-文字注释" (the text of a text figure, its colour and size)
// and "画线工具设置" (the tools that stay chosen after a figure).
#include <QDialog>
#include <cstdint>
#include <optional>

#include "chartview/drawing_tools.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace qz {

class TextFigureDialog : public QDialog {
  Q_OBJECT
 public:
  TextFigureDialog(const TextFigureInput& initial, QWidget* parent = nullptr);
  TextFigureInput input() const;

 private:
  void showColour();

  QLineEdit* m_text = nullptr;
  QPushButton* m_colourButton = nullptr;
  QSpinBox* m_size = nullptr;
  Colour m_colour = 0;
};

class DrawSettingsDialog : public QDialog {
  Q_OBJECT
 public:
  DrawSettingsDialog(uint32_t bits, QWidget* parent = nullptr);
  uint32_t bits() const;

 private:
  std::vector<std::pair<QCheckBox*, uint32_t>> m_boxes;
};

// Modal runs over the active window: nullopt when cancelled.
std::optional<TextFigureInput> runTextFigureDialog(const TextFigureInput& initial);
std::optional<uint32_t> runDrawSettingsDialog(uint32_t bits);

}  // namespace qz
