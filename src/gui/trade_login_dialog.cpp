#include "gui/trade_login_dialog.h"

#include "tradeview/trade_login_model.h"

namespace qz {

bool runTradeLoginDialog(TradeLoginModel&, QWidget*) { return false; }

}  // namespace qz
