/*
 * Maps broker instrument ids to terminal code entries. rebuild scans the futures table, takes each
 * entry's leading id, records the entry's exchange group by table index, and resolves the first
 * entry of each id through resolveFuturesInstrument. The new map is built without the lock and
 * swapped in under m_mutex. So find, add, size and the lookups built on find see either the whole
 * old map or the whole new one.
 */
#include "tradeview/trade_instruments.h"

#include <cstring>

#include "market/futures_table.h"
#include "trade/exchange_status.h"

namespace qz {

namespace {

// The broker id at the start of an entry's text (the long name may follow it).
std::string_view leadingId(std::string_view text) {
  // The id is the leading run of ASCII letters and digits, capped at 30. Example: "cu2405 long
  // name" gives "cu2405".
  size_t n = 0;
  while (n < text.size() && n < 30) {
    const char c = text[n];
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) break;
    ++n;
  }
  return text.substr(0, n);
}

}  // namespace

size_t TradeInstruments::rebuild(const FuturesTable& table) {
  std::map<std::string, Info, std::less<>> byId;
  // An index with no id, no entry or no exchange group keeps -1.
  m_groups.assign(table.size(), -1);
  for (size_t i = 0; i < table.size(); ++i) {
    const std::string_view id = leadingId(table.textOf(i));
    if (id.empty()) continue;
    if (const CodeEntry* e = table.entry(i))
      if (const auto group = exchangeGroupOf(static_cast<char>(e->key.market), id)) m_groups[i] = static_cast<int8_t>(*group);
    // For a duplicate id the first table entry wins, though each duplicate still gets its group.
    if (byId.count(id)) continue;
    Info info;
    info.position = resolveFuturesInstrument(table, id);
    // Ids without a system code stay out of the map, so find returns nullopt for them.
    if (info.position.status == PositionInstrument::Status::NoSystemCode) continue;
    if (const CodeEntryExt* ext = table.ext(info.position.code.index)) {
      const int d = ext->decimals;
      // Decimals outside 0..6 are stored as 0.
      info.decimals = static_cast<uint8_t>(d >= 0 && d <= 6 ? d : 0);
    }
    byId.emplace(std::string(id), info);
  }
  const size_t n = byId.size();
  std::lock_guard lock(m_mutex);
  m_byId = std::move(byId);
  return n;
}

std::optional<TradeInstruments::Info> TradeInstruments::find(std::string_view brokerInstrument) const {
  std::lock_guard lock(m_mutex);
  const auto it = m_byId.find(brokerInstrument);
  if (it == m_byId.end()) return std::nullopt;
  return it->second;
}

void TradeInstruments::add(std::string brokerInstrument, const Info& info) {
  std::lock_guard lock(m_mutex);
  m_byId[std::move(brokerInstrument)] = info;
}

size_t TradeInstruments::size() const {
  std::lock_guard lock(m_mutex);
  return m_byId.size();
}

std::optional<BookInstrument> TradeInstruments::bookInstrument(char exchange, std::string_view brokerInstrument) const {
  const auto info = find(brokerInstrument);
  // The instrument's exchange must equal `exchange`; otherwise the result is nullopt.
  if (!info || info->position.exchange != exchange) return std::nullopt;
  BookInstrument out;
  std::memcpy(out.code, info->position.code.key.code, sizeof out.code);
  out.codeIndex = info->position.code.index;
  out.decimals = info->decimals;
  return out;
}

PositionInstrument TradeInstruments::positionInstrument(std::string_view brokerInstrument) const {
  const auto info = find(brokerInstrument);
  // An unknown id gives a default-constructed PositionInstrument.
  return info ? info->position : PositionInstrument{};
}

}  // namespace qz
