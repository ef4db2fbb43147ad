// Fuzz target for the start-up data and the quote pushes: an input is a run of packets (see
// splitParts), each handed to the code tables or the quote store by its type as the start-up
// processor and the session hand them: securities 0x0102, futures 0x8101, replaced futures
// records 0x8106 and pushes 0x0500, in any order and repeated. After every packet the tables
// are walked the way pages look instruments up. Checks that a table never holds more entries
// than its packet had bytes for and that every entry is found again at its own index.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "market/code_tables.h"
#include "market/index_bar.h"
#include "market/quote_store.h"
#include "platform/diag_log.h"

using qz::fuzz::require;

namespace {

struct SilentHost : qz::QuoteStoreHost {
  bool sendRequest(std::string) override { return true; }
  bool sendRaw(std::string) override { return true; }
  uint16_t nextSerial() override { return ++serial; }
  void pushApplied() override {}
  void indexBarChanged() override {}
  void bigOrderTypeChanged() override {}
  uint16_t serial = 0;
};

uint16_t typeOf(std::string_view packet) {
  qz::ByteReader r(packet);
  return r.u16();
}

// Every entry whose market byte names its own table resolves through its key and index to
// itself, with a quote record beside it.
template <class Table>
void walk(qz::CodeTables& tables, const Table& table, bool futures) {
  for (size_t i = 0; i < table.size() && i < qz::kNoIndex; ++i) {
    const qz::CodeEntry* e = table.entry(i);
    require(e != nullptr);
    qz::CodeRef ref = qz::CodeRef::of(e->key, static_cast<uint16_t>(i));
    if (e->key.isFutures() == futures) require(tables.resolve(ref) == e);
    (void)tables.quoteRecordOf(ref);
    (void)tables.referencePriceOf(ref);
    (void)tables.search(e->key);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static qz::DiagLog quiet;
  static qz::ScopedDiagLog scoped(quiet);
  qz::CodeTables tables;
  qz::IndexBar indexBar;
  SilentHost host;
  qz::QuoteStore store(tables, indexBar, host);

  for (std::string_view packet : qz::fuzz::splitParts(qz::fuzz::bytesOf(data, size))) {
    switch (typeOf(packet)) {
      case qz::kPktZqInitData:
        if (tables.ProcZqInitData(packet) == qz::SecuritiesTable::Result::Rebuilt)
          require(tables.securities().size() * qz::ZqInitLayout::kCodeEntrySize <= packet.size());
        break;
      case qz::kPktQhInit:
        if (tables.ProcQhInitData(packet) == qz::FuturesTable::Result::Rebuilt)
          require(tables.futures().size() * qz::QhInitLayout::kFuturesRecordSize <= packet.size());
        break;
      case qz::kPktQhRecordUpdate: (void)tables.ProcQhRecordUpdate(packet); break;
      case qz::kPktPush: (void)store.OnPush(packet); break;
      default: continue;
    }
    walk(tables, tables.securities(), false);
    walk(tables, tables.futures(), true);
  }
  return 0;
}
