/*
 * Builds the built-in board lists and classifies catalogue positions by how a board may sort them.
 * Each list function passes a one-letter selector and a text parameter through selectorList to
 * BoardListBuilder, then sets the list's title. The market byte travels as lowercase hex text, so
 * market 0x1A becomes "1a".
 */
#include "views/board_list.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "market/code_tables.h"
#include "platform/gbk_text.h"
#include "views/list_builder.h"

namespace qz {

namespace {

BoardList selectorList(const CodeTables& tables, char kind, const std::string& parameter, int64_t now) {
  ListSources sources;
  sources.tables = &tables;
  sources.now = now;
  BoardList list;
  // The third argument is passed as true for every list these functions build.
  BoardListBuilder(std::move(sources)).ApplySelector(kind, parameter, true, list);
  return list;
}

std::string hex(uint8_t market) {
  char text[4];
  std::snprintf(text, sizeof text, "%x", market);
  return text;
}

}  // namespace

BoardList mainContractsList(const CodeTables& tables, uint8_t market, int64_t now) {
  // Market 0 sends "?" in place of a hex market; the header describes this as every market below
  // 0x40.
  BoardList list = selectorList(tables, 'A', market == 0 ? "?" : hex(market), now);
  list.title = "期货主力合约";
  return list;
}

BoardList futuresMarketList(const CodeTables& tables, uint8_t market, int64_t now) {
  BoardList list = selectorList(tables, 'J', hex(market), now);
  const FuturesTable& ft = tables.futures();
  // The name field may fill its whole size without a terminator, so strnlen bounds it. When no
  // descriptor matches, the title stays as the builder left it.
  for (const MarketDescriptor& d : ft.marketDescriptors())
    if (d.market == market) list.title = gbkToUtf8(std::string_view(d.name, ::strnlen(d.name, sizeof d.name)));
  return list;
}

BoardList securitiesMarketList(const CodeTables& tables, uint8_t market) {
  BoardList list = selectorList(tables, 'b', hex(market), 0);
  // A high nibble of 1 reads as Shanghai and any other as Shenzhen. A low nibble below 6 appends a
  // category, so 0x11 gives "上海A股".
  list.title = (market >> 4) == 1 ? "上海" : "深圳";
  static const char* kCategories[] = {"指数", "A股", "B股", "基金", "创业科创", "债券"};
  if ((market & 0x0F) < 6) list.title += kCategories[market & 0x0F];
  return list;
}

SortClass classifySort(int position, size_t rowCount, bool hasSelector) {
  if (position == 0 || position == 3 || position == 30) return SortClass::None;
  if (position == 31 || position == 35 || position == 40 || (position >= 54 && position <= 60) || position == 64)
    return SortClass::Local;
  // A board with fewer than 26 rows, or one without selectors, asks for all rows and sorts them
  // itself. Only larger boards with selectors are ranked by the server.
  if (rowCount < 26 || !hasSelector) return SortClass::AllRowsLocal;
  return SortClass::Server;
}

}  // namespace qz
