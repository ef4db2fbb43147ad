#pragma once
// The market data of the main frame: both code tables, the quote store and the index bar, wired
// to the quote session (start-up data, pushes, the subscription) and to the frame (the index-bar
// panes 59146..59148, message 1152 to every page after each push, 1150 after a big-order type
// change). Owned by the quote connection, which creates it with its session.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/menu_model.h"
#include "market/code_tables.h"
#include "market/index_bar.h"
#include "market/quote_store.h"
#include "market/startup_processor.h"
#include "quote/quote_session.h"

namespace qz {

class CMainFrame;

// Big-order type commands: 35310 + type ("50万元/笔" .. "500手/笔").
constexpr uint32_t kCmdBigOrderTypeFirst = 35310;
constexpr uint32_t kCmdBigOrderTypeLast = 35315;
// Sent to every page after the big-order type changed.
constexpr uint32_t kMsgBigOrderTypeChanged = 1150;
// The client's own variety table in the terminal home.
constexpr const char* kFutVarityFileName = "FutVarityCli.dat";

class MarketData : public QuoteStoreHost {
 public:
  MarketData(CMainFrame& frame, QuoteSession& session);

  StartupProcessor& startupProcessor() { return m_processor; }
  CodeTables& tables() { return m_tables; }
  QuoteStore& store() { return m_store; }
  IndexBar& indexBar() { return m_indexBar; }

  // Notification 2: the push subscription goes out again.
  void onRequestAgain() { m_store.Subscribe(0); }
  bool onCommand(uint32_t command);
  std::optional<CommandState> commandState(uint32_t command) const;
  // "market securities N futures M generation G".
  void dumpState(std::vector<std::string>& lines) const;

  // QuoteStoreHost
  bool sendRequest(std::string packet) override;
  bool sendRaw(std::string packet) override;
  uint16_t nextSerial() override;
  void pushApplied() override;
  void indexBarChanged() override;
  void bigOrderTypeChanged() override;
  void watchListFull() override;

 private:
  void showIndexBar();
  // Problems the tables met while building the code list go to the notice window.
  void showCodeListProblems();
  void sendToPages(uint32_t message);

  CMainFrame& m_frame;
  QuoteSession& m_session;
  CodeTables m_tables;
  IndexBar m_indexBar;
  QuoteStore m_store;
  StartupProcessor m_processor;
};

}  // namespace qz
