#pragma once
// A list of the trade window on screen: a Qt item model that reads the cells of a core
// TradeListModel (texts, colours, alignment) and the table view that shows it in the list font
// size of the trade configuration ("交易管理窗列表字号(0-2):").
#include <QAbstractTableModel>
#include <QTableView>
#include <cstdint>

namespace qz {

class TradeListModel;

class TradeListItemModel : public QAbstractTableModel {
 public:
  TradeListItemModel(const TradeListModel& list, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  // Takes the list's rows as they are now. Rows added or removed at the end are announced as
  // such (the view keeps its selection and scroll position); the rest as changed data. Nothing
  // happens when the list's version has not moved.
  void sync();

 private:
  const TradeListModel& m_list;
  uint64_t m_version = 0;
  int m_rows = 0;
};

// The point size of the list font for the setting 0..2.
int tradeListPointSize(int fontSetting);

class TradeListView : public QTableView {
 public:
  TradeListView(const TradeListModel& list, QWidget* parent = nullptr);
  TradeListItemModel& itemModel() { return *m_model; }
  void setFontSetting(int setting);
  // Takes the list's rows (TradeListItemModel::sync).
  void sync() { m_model->sync(); }

 private:
  TradeListItemModel* m_model;
  int m_fontSetting = -1;
};

}  // namespace qz
