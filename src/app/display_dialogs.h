#pragma once
// The dialogs of the colour and display commands that need more than a message box or an input
// line. The Qt front end implements them; tests answer from a script.
#include <optional>
#include <utility>

namespace qz {

class ColourDialogModel;

class DisplayDialogs {
 public:
  virtual ~DisplayDialogs() = default;
  // "颜色设置": shows the model, lets the user change it; true when closed with OK.
  virtual bool runColourDialog(ColourDialogModel& model) = 0;
  // "报价表/信息列表行列间隔设置" with "行间隔(0-20)" and "列间隔(0-80)", preset with the current
  // values; the values entered, or nullopt when cancelled.
  virtual std::optional<std::pair<int, int>> askSpacing(int rowSpace, int colSpace) = 0;
};

}  // namespace qz
