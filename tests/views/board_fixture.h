#pragma once
// Code tables filled from the simulated market's start-up data, with quote words set by hand, and
// boards over them whose requests are kept.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/sys_control.h"
#include "market/code_tables.h"
#include "platform/clock.h"
#include "platform/message_loop.h"
#include "sim/simulated_market.h"
#include "views/column_catalogue.h"
#include "views/report_page_view.h"

namespace qz::test {

inline std::string shippedFile(const char* name) {
  std::ifstream in(std::string(QZ_SOURCE_DIR) + "/data/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class BoardTables : public ::testing::Test {
 protected:
  void SetUp() override {
    SimulatedMarket market(1, 1765584000);
    ASSERT_NE(tables.ProcZqInitData(market.securitiesPacket()), SecuritiesTable::Result::Rejected);
    ASSERT_NE(tables.ProcQhInitData(market.futuresPacket()), FuturesTable::Result::Rejected);
    ASSERT_TRUE(catalogue.load(shippedFile("TblCol.cfg")));
    // A plain futures contract with whole-number prices.
    for (size_t i = 0; i < tables.futures().size(); ++i) {
      const CodeEntryExt* x = tables.futures().ext(i);
      const CodeEntry* e = tables.futures().entry(i);
      if (x && e && x->decimals == 0 && (x->marketFlags & MarketFlags::kVarietyMember) && e->key.market == '0') {
        futuresIndex = static_cast<uint16_t>(i);
        break;
      }
    }
    ASSERT_NE(futuresIndex, kNoIndex);
    for (size_t i = 0; i < tables.securities().size(); ++i) {
      const CodeEntry* e = tables.securities().entry(i);
      if (e && e->key.market == 0x11) {
        stockIndex = static_cast<uint16_t>(i);
        break;
      }
    }
    ASSERT_NE(stockIndex, kNoIndex);
  }

  CodeRef futuresRef() const { return CodeRef::of(tables.futures().entry(futuresIndex)->key, futuresIndex); }
  CodeRef stockRef() const { return CodeRef::of(tables.securities().entry(stockIndex)->key, stockIndex); }
  QhQuoteRecord& futuresQuote() { return *tables.futures().quote(futuresIndex); }
  QuoteRecord& stockQuote() { return *tables.securities().quote(stockIndex); }

  CodeTables tables;
  ColumnCatalogue catalogue;
  uint16_t futuresIndex = kNoIndex;
  uint16_t stockIndex = kNoIndex;
};

// A board page over the tables: what it sends is kept in `sent`, serials count on from `serial`
// and its clock reads `now`.
class BoardPages : public BoardTables {
 protected:
  BoardServices recordingServices() {
    BoardServices s;
    s.tables = &tables;
    s.catalogue = &catalogue;
    s.sendRequest = [this](std::string packet, WindowHandle) {
      sent.push_back(std::move(packet));
      return true;
    };
    s.nextSerial = [this] { return ++serial; };
    s.now = [this] { return now; };
    return s;
  }
  // The page with room for 16 rows: a 21-pixel header + 8, rows of 15 + 6 + 2 pixels.
  std::unique_ptr<CReportPageView> makePage(const BoardServices& services, BoardList list, HostServices* host = nullptr) {
    PageEnvironment env;
    env.sysControl = &sys;
    env.host = host;
    auto board = std::make_unique<CReportPageView>(loop, PageRequest::ofType(kPageTypeBoard), env, services,
                                                   std::move(list));
    board->setClientRect(Rect{0, 0, 1000, 31 + 16 * 23 + 5});
    return board;
  }

  ManualClock clock;
  MessageLoop loop{clock};
  CSysControl sys;
  std::vector<std::string> sent;
  uint16_t serial = 100;
  int64_t now = 1000;
};

}  // namespace qz::test
