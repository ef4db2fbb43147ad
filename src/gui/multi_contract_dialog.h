#pragma once
// The Qt dialog "多合约(套利)分析" over MultiContractSetup: the legs A and B picked on the boards
// with their "相对合约" series, the period, "首次显示:" (比价 or 差价) and the spread's weight and
// constant. OK stays disabled until both legs are there; a refusal of the setup keeps it open.
#include <QWidget>

#include "chartview/multi_contract_setup.h"

namespace qz {

class CodeTables;
class HostServices;

// True when the user chose OK; `setup` then holds the choices.
bool runMultiContractDialog(MultiContractSetup& setup, const CodeTables* tables, HostServices& host,
                            QWidget* parent = nullptr);

}  // namespace qz
