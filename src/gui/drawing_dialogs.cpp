/*
 * Two modal dialogs for the drawing tools, plus functions that run them over the active window.
 * The text-figure dialog edits a copy of its input: the colour lives in m_colour and changes only
 * through the colour picker, the size is limited to 8–72, and input() cuts the text so its GBK
 * form fits kMaxFigureText bytes. The settings dialog shows one check box for each tool in its
 * table, and bits() ORs together the bits of the checked boxes.
 */
#include "gui/drawing_dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "platform/gbk_text.h"

namespace qz {

namespace {
// Builds the QColor from the separate red, green and blue channels, fully opaque.
QColor qColour(Colour c) { return QColor(redOf(c), greenOf(c), blueOf(c)); }
}  // namespace

TextFigureDialog::TextFigureDialog(const TextFigureInput& initial, QWidget* parent)
    : QDialog(parent), m_colour(initial.colour) {
  setWindowTitle("画线工具-文字注释");
  auto* form = new QFormLayout;
  m_text = new QLineEdit(QString::fromStdString(initial.text), this);
  // The record keeps the text in one length byte of GBK.
  m_text->setMaxLength(static_cast<int>(kMaxFigureText / 2));
  form->addRow("文字:", m_text);
  m_colourButton = new QPushButton("颜色", this);
  connect(m_colourButton, &QPushButton::clicked, this, [this] {
    const QColor c = QColorDialog::getColor(qColour(m_colour), this, "颜色");
    // An invalid colour means the picker was cancelled, and the old colour stays.
    if (c.isValid()) {
      m_colour = rgb(static_cast<uint8_t>(c.red()), static_cast<uint8_t>(c.green()), static_cast<uint8_t>(c.blue()));
      showColour();
    }
  });
  form->addRow("颜色:", m_colourButton);
  m_size = new QSpinBox(this);
  m_size->setRange(8, 72);
  // A stored size outside the range starts at the nearest end; a size of 100 shows as 72.
  m_size->setValue(std::clamp(initial.fontSize, 8, 72));
  form->addRow("字体大小:", m_size);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText("确定");
  buttons->button(QDialogButtonBox::Cancel)->setText("取消");
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
  showColour();
}

void TextFigureDialog::showColour() {
  const QColor c = qColour(m_colour);
  // The button is painted in the chosen colour, with black text when the lightness is above 128
  // and white text otherwise, so the label stays readable.
  m_colourButton->setStyleSheet(QString("background-color: %1; color: %2").arg(c.name(), c.lightness() > 128 ? "black" : "white"));
}

TextFigureInput TextFigureDialog::input() const {
  TextFigureInput in;
  in.text = m_text->text().toStdString();
  // Cut at a whole character when the GBK text would not fit its length byte.
  const std::string gbk = utf8ToGbk(in.text);
  // gbkSafePrefixLength moves the cut back so it never falls inside a two-byte character; the kept
  // bytes are then converted back to UTF-8.
  if (gbk.size() > kMaxFigureText) in.text = gbkToUtf8(gbk.substr(0, gbkSafePrefixLength(gbk, kMaxFigureText)));
  in.colour = m_colour;
  in.fontSize = m_size->value();
  return in;
}

DrawSettingsDialog::DrawSettingsDialog(uint32_t bits, QWidget* parent) : QDialog(parent) {
  setWindowTitle("画线工具设置");
  auto* group = new QGroupBox("可连续使用工具", this);
  auto* boxes = new QVBoxLayout(group);
  const std::pair<const char*, uint32_t> tools[] = {
      {"线段", continuous_bit::kSegment},   {"直线", continuous_bit::kLine},       {"射线", continuous_bit::kRay},
      {"矩形", continuous_bit::kRectangle}, {"圆和椭圆", continuous_bit::kEllipse}, {"上涨标记", continuous_bit::kUpMark},
      {"下跌标记", continuous_bit::kDownMark}};
  for (const auto& [text, bit] : tools) {
    auto* box = new QCheckBox(text, group);
    // Each box starts checked when its bit is set in the incoming mask.
    box->setChecked((bits & bit) != 0);
    boxes->addWidget(box);
    m_boxes.emplace_back(box, bit);
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText("确定");
  buttons->button(QDialogButtonBox::Cancel)->setText("取消");
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addWidget(new QLabel("说明:按鼠标右键停用", this));
  layout->addWidget(buttons);
}

uint32_t DrawSettingsDialog::bits() const {
  // Bits of `bits` that have no box in the table above are not carried into the result.
  uint32_t out = 0;
  for (const auto& [box, bit] : m_boxes)
    if (box->isChecked()) out |= bit;
  return out;
}

std::optional<TextFigureInput> runTextFigureDialog(const TextFigureInput& initial) {
  // activeWindow can be null, in which case the dialog has no parent window.
  TextFigureDialog dialog(initial, QApplication::activeWindow());
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.input();
}

std::optional<uint32_t> runDrawSettingsDialog(uint32_t bits) {
  DrawSettingsDialog dialog(bits, QApplication::activeWindow());
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.bits();
}

}  // namespace qz
