#include "gui/trade_config_dialog.h"

#include "tradeview/trade_config_sheet.h"

namespace qz {

bool runTradeConfigSheet(CTradeConfigSheet&, QWidget*) { return false; }

}  // namespace qz
