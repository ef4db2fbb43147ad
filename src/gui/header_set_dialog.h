#pragma once
// The header-set dialog of the quote boards ("保存抬头", "另存抬头", "抬头设置") over a
// HeaderSetEditor: a name for the save commands; for the settings command a set chooser and the
// shown columns next to the catalogue's other columns, with add, remove and move buttons.
#include <QDialog>

#include "views/header_set_editor.h"

class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace qz {

class HeaderSetDialog : public QDialog {
 public:
  HeaderSetDialog(HeaderSetEditor& editor, QWidget* parent);

 private:
  void refreshLists();
  void updateButtons();
  void addSelected();
  void removeSelected();
  void move(int delta);

  HeaderSetEditor& m_editor;
  QComboBox* m_sets = nullptr;
  QLineEdit* m_name = nullptr;
  QListWidget* m_available = nullptr;
  QListWidget* m_shown = nullptr;
  QPushButton* m_add = nullptr;
  QPushButton* m_remove = nullptr;
  QPushButton* m_up = nullptr;
  QPushButton* m_down = nullptr;
};

// Runs the dialog modally; true when closed with OK (the editor then holds the result).
bool runHeaderSetDialog(HeaderSetEditor& editor, QWidget* parent);

}  // namespace qz
