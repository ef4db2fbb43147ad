#include "views/board_list.h"

#include <algorithm>
#include <cstring>

#include "market/code_tables.h"
#include "platform/gbk_text.h"

namespace qz {

namespace {

CodeRef futuresRef(const CodeTables& tables, uint16_t index) {
  const CodeEntry* e = tables.futures().entry(index);
  return CodeRef::of(e ? e->key : CodeKey{}, index);
}

}  // namespace

BoardList mainContractsList(const CodeTables& tables, uint8_t market) {
  BoardList list;
  list.title = "期货主力合约";
  const FuturesTable& ft = tables.futures();
  const auto& pz = ft.pzRecords();
  std::vector<int> selected;  // PzRecord indices
  for (size_t i = 0; i < pz.size(); ++i) {
    const uint8_t m = static_cast<uint8_t>(pz[i].key[0]);
    if (market == 0 ? m < 0x40 : m == market) selected.push_back(static_cast<int>(i));
  }
  struct Best {
    int index = -1;
    int32_t openInterest = 0;
  };
  std::vector<Best> best(pz.size());
  for (uint32_t i = 0; i < ft.fixedRangeSize() && i < ft.size(); ++i) {
    const CodeEntry* e = ft.entry(i);
    const CodeEntryExt* x = ft.ext(i);
    const QhQuoteRecord* q = ft.quote(i);
    const PzParam* p = ft.pzParamOf(i);
    if (!e || !x || !q || !p) continue;
    if (e->key.market >= 0x40 || (x->kind & KindFlags::kExtended) != 0 || p->raw[30] == 0) continue;
    const int32_t oi = q->w[23];
    if (oi == 0) continue;
    for (size_t v = 0; v < pz.size(); ++v) {
      if (std::memcmp(pz[v].key, e->key.bytes().data(), 4) != 0) continue;
      if (oi > best[v].openInterest || best[v].index < 0) {
        if (best[v].index < 0 || oi > best[v].openInterest) best[v] = Best{static_cast<int>(i), oi};
      }
      break;
    }
  }
  for (int v : selected)
    if (best[static_cast<size_t>(v)].index >= 0)
      list.rows.push_back(futuresRef(tables, static_cast<uint16_t>(best[static_cast<size_t>(v)].index)));
  return list;
}

BoardList futuresMarketList(const CodeTables& tables, uint8_t market) {
  BoardList list;
  const FuturesTable& ft = tables.futures();
  for (uint16_t i : ft.fixPzSortArray()) {
    const CodeEntry* e = ft.entry(i);
    const CodeEntryExt* x = ft.ext(i);
    if (!e || !x || e->key.market != market) continue;
    if ((x->kind & (KindFlags::kOption | KindFlags::kCombination)) != 0) continue;
    list.rows.push_back(futuresRef(tables, i));
  }
  for (const MarketDescriptor& d : ft.marketDescriptors())
    if (d.market == market) list.title = gbkToUtf8(std::string_view(d.name, ::strnlen(d.name, sizeof d.name)));
  list.selectors.push_back(WireInstrument::fromCodeKey(market, ""));
  return list;
}

BoardList securitiesMarketList(const CodeTables& tables, uint8_t market) {
  BoardList list;
  const SecuritiesTable& st = tables.securities();
  for (size_t i = 0; i < st.size(); ++i) {
    const CodeEntry* e = st.entry(i);
    if (e && e->key.market == market) list.rows.push_back(CodeRef::of(e->key, static_cast<uint16_t>(i)));
  }
  list.title = (market >> 4) == 1 ? "上海" : "深圳";
  static const char* kCategories[] = {"指数", "A股", "B股", "基金", "创业科创", "债券"};
  if ((market & 0x0F) < 6) list.title += kCategories[market & 0x0F];
  list.selectors.push_back(WireInstrument::fromCodeKey(market, ""));
  return list;
}

SortClass classifySort(int position, size_t rowCount, bool hasSelector) {
  if (position == 0 || position == 3 || position == 30) return SortClass::None;
  if (position == 31 || position == 35 || position == 40 || (position >= 54 && position <= 60) || position == 64)
    return SortClass::Local;
  if (rowCount < 26 || !hasSelector) return SortClass::AllRowsLocal;
  return SortClass::Server;
}

}  // namespace qz
