#pragma once
// The Qt dialog "交易登录" over TradeLoginModel.
class QWidget;

namespace qz {

class TradeLoginModel;

// Runs the dialog modally. True when OK was pressed and the model accepted it (model.onOk()
// returned a request, kept by the caller through the model); false on Cancel. A refusal is shown
// in a message box over the dialog and returns false.
bool runTradeLoginDialog(TradeLoginModel& model, QWidget* parent);

}  // namespace qz
