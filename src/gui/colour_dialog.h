#pragma once
// The Qt dialogs of the colour and display commands: "颜色设置" over ColourDialogModel and the
// spacing dialog "报价表/信息列表行列间隔设置".
#include <QDialog>
#include <QPointer>

#include "app/display_dialogs.h"

class QTableWidget;
class QCheckBox;
class QButtonGroup;

namespace qz {

class ColourDialogModel;
class HostServices;

class ColourDialog : public QDialog {
  Q_OBJECT
 public:
  // Double-clicking a row asks `host` for a colour, preset with the row's.
  ColourDialog(ColourDialogModel& model, HostServices& host, QWidget* parent = nullptr);

  // Copies the check boxes and radio groups into the model (called on OK).
  void accept() override;

 private:
  void fillRow(int row);
  void chooseColour(int row);

  ColourDialogModel& m_model;
  HostServices& m_host;
  QTableWidget* m_table;
  QCheckBox* m_simple;
  QCheckBox* m_oddEven;
  QButtonGroup* m_refreshWay;
  QButtonGroup* m_grid;
};

class QtDisplayDialogs : public DisplayDialogs {
 public:
  explicit QtDisplayDialogs(HostServices& host) : m_host(host) {}
  void setParentWindow(QWidget* parent) { m_parent = parent; }

  bool runColourDialog(ColourDialogModel& model) override;
  std::optional<std::pair<int, int>> askSpacing(int rowSpace, int colSpace) override;

 private:
  HostServices& m_host;
  QPointer<QWidget> m_parent;
};

}  // namespace qz
