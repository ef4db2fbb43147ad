#pragma once
// The news windows of the front end: the modeless text window "财经信息" (the title, its time and
// the text; one window, filled anew for each title opened) and the modal dialog of the title
// supplement request over NewsSupplementModel.
#include <QDialog>
#include <QPointer>

#include "info/financial_news.h"

class QComboBox;
class QDateEdit;
class QLabel;
class QPlainTextEdit;
class QSpinBox;

namespace qz {

class HostServices;

class NewsSupplementDialog : public QDialog {
 public:
  // A refused value is reported through `host` and keeps the dialog open.
  NewsSupplementDialog(NewsSupplementModel& model, HostServices& host, QWidget* parent = nullptr);
  void accept() override;

 private:
  NewsSupplementModel& m_model;
  HostServices& m_host;
  QComboBox* m_list = nullptr;
  QDateEdit* m_startDate = nullptr;
  QSpinBox* m_startHour = nullptr;
  QDateEdit* m_endDate = nullptr;
  QSpinBox* m_endHour = nullptr;
};

class QtNewsWindows : public NewsWindows {
 public:
  explicit QtNewsWindows(HostServices& host) : m_host(host) {}
  void setParentWindow(QWidget* parent) { m_parent = parent; }

  void showNewsText(const NewsTextContent& content) override;
  bool runSupplementDialog(NewsSupplementModel& model) override;

 private:
  HostServices& m_host;
  QWidget* m_parent = nullptr;
  QPointer<QDialog> m_window;
  QLabel* m_title = nullptr;
  QLabel* m_time = nullptr;
  QPlainTextEdit* m_text = nullptr;
};

}  // namespace qz
