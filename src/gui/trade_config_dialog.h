#pragma once
// The Qt property sheet over CTradeConfigSheet: the pages "基本", "快捷键" and the per-variety page.
class QWidget;

namespace qz {

class CTradeConfigSheet;

// Runs the sheet modally; true when OK was pressed and everything was stored.
bool runTradeConfigSheet(CTradeConfigSheet& sheet, QWidget* parent);

}  // namespace qz
