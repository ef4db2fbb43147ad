/*
 * Adapts a core TradeListModel to Qt: TradeListItemModel reads each cell's text, colour and number
 * flag when the view asks, and TradeListView shows the model as a read-only table where one whole
 * row is selected at a time. The item model keeps its own row count and the last list version it
 * saw, so the view learns of new rows only when sync() is called after the list changes. The font
 * setting sets the point size, and the row height follows from it.
 */
#include "gui/trade_list_view.h"

#include <QColor>
#include <QHeaderView>

#include "tradeview/trade_list_model.h"

namespace qz {

TradeListItemModel::TradeListItemModel(const TradeListModel& list, QObject* parent)
    : QAbstractTableModel(parent), m_list(list), m_version(list.version()), m_rows(static_cast<int>(list.rowCount())) {}

int TradeListItemModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_rows; }

int TradeListItemModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_list.columnCount());
}

QVariant TradeListItemModel::data(const QModelIndex& index, int role) const {
  // Rows past m_rows are refused even when the list already holds them, because the view has not
  // yet been told of them. Only sync() moves m_rows.
  if (!index.isValid() || index.row() >= m_rows) return {};
  const TradeListCell& cell = m_list.cell(static_cast<size_t>(index.row()), static_cast<size_t>(index.column()));
  switch (role) {
    case Qt::DisplayRole:
      return QString::fromStdString(cell.text);
    case Qt::ForegroundRole:
      if (cell.colour == kNoColour) return {};
      // The colour holds red in the low byte, then green, then blue. For example, 0x0000FF gives
      // QColor(255, 0, 0).
      return QColor(static_cast<int>(cell.colour & 0xFF), static_cast<int>((cell.colour >> 8) & 0xFF),
                    static_cast<int>((cell.colour >> 16) & 0xFF));
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(Qt::Alignment((cell.number ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter));
    default:
      return {};
  }
}

QVariant TradeListItemModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  const auto columns = m_list.columns();
  if (section < 0 || static_cast<size_t>(section) >= columns.size()) return {};
  return QString::fromUtf8(columns[static_cast<size_t>(section)].data(),
                           static_cast<qsizetype>(columns[static_cast<size_t>(section)].size()));
}

void TradeListItemModel::sync() {
  if (m_list.version() == m_version) return;
  m_version = m_list.version();
  const int now = static_cast<int>(m_list.rowCount());
  // Growing from 5 to 8 rows announces rows 5..7 as inserted, and shrinking from 8 to 5 announces
  // rows 5..7 as removed. m_rows changes between begin and end, so the view reads the new count.
  if (now > m_rows) {
    beginInsertRows(QModelIndex(), m_rows, now - 1);
    m_rows = now;
    endInsertRows();
  } else if (now < m_rows) {
    beginRemoveRows(QModelIndex(), now, m_rows - 1);
    m_rows = now;
    endRemoveRows();
  }
  // Rows that were already there may have changed in place, so every cell is reported as changed.
  if (m_rows > 0 && columnCount() > 0) emit dataChanged(index(0, 0), index(m_rows - 1, columnCount() - 1));
}

// Setting 1 gives 11 points and setting 2 gives 13. Setting 0 and any other value give 9.
int tradeListPointSize(int fontSetting) {
  switch (fontSetting) {
    case 1: return 11;
    case 2: return 13;
    default: return 9;
  }
}

TradeListView::TradeListView(const TradeListModel& list, QWidget* parent)
    : QTableView(parent), m_model(new TradeListItemModel(list, this)) {
  setModel(m_model);
  verticalHeader()->setVisible(false);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setWordWrap(false);
  horizontalHeader()->setStretchLastSection(true);
  horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  // m_fontSetting starts at -1, so this first call is not skipped and sets the 9-point font.
  setFontSetting(0);
}

void TradeListView::setFontSetting(int setting) {
  if (setting == m_fontSetting) return;
  m_fontSetting = setting;
  QFont f = font();
  f.setPointSize(tradeListPointSize(setting));
  setFont(f);
  horizontalHeader()->setFont(f);
  // Rows follow the font: the default height is the text's plus a little room.
  verticalHeader()->setDefaultSectionSize(QFontMetrics(f).height() + 4);
}

}  // namespace qz
