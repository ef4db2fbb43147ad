#pragma once
// Numbers and names the whole terminal shares.
#include <cstdint>

#include "platform/message_loop.h"

namespace qz {

// The client version the terminal announces to the quote server, in hundredths (4.36).
constexpr uint32_t kClientVersion = 436;
constexpr const char* kVersionText = "4.36";

// The application profile: an INI file in the terminal home (sections "System", "行情主站",
// "SvrRelate", "ProxySet").
constexpr const char* kAppProfileName = "qzterm.ini";
// The main settings file.
constexpr const char* kMainSettingsName = "qzClient.cfg";

// Window messages of the main frame.
constexpr uint32_t kMsgFrameNotify = 1144;         // wParam = notification code
constexpr uint32_t kMsgQuotePushed = 1152;         // to every page after each push packet
constexpr uint32_t kMsgTradeEvent = kWmUser + 200; // 1224, trade results from the trader thread
constexpr const char* kQzMessageName = "QZ Message";

// Notification codes of message 1144.
constexpr int kNotifyStartupFinished = 0;
constexpr int kNotifyFirstFuturesData = 1;
constexpr int kNotifyRequestAgain = 2;
constexpr int kNotifyNewsCatchUp = 110;

// The main frame's one-second timer.
constexpr uint32_t kMainTimerId = 737;
constexpr uint32_t kMainTimerPeriodMs = 1000;

// Status-bar panes. 59146..59148 hold the three index-bar instruments.
constexpr int kPaneMessage = 59140;
constexpr int kPaneIndexFirst = 59146;
constexpr int kPaneIndexLast = 59148;
constexpr int kPaneConnection = 59150;
constexpr int kPaneClock = 59151;

// Main-frame commands owned by the shell itself.
constexpr uint32_t kCmdAppExit = 57665;
constexpr uint32_t kCmdAppAbout = 57664;
constexpr uint32_t kCmdViewStatusBar = 59393;

}  // namespace qz
