// The market data's hot paths: applying quote pushes (against a plain copy of the same bytes)
// and building the code tables from start-up data.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "market/code_tables.h"
#include "market/index_bar.h"
#include "market/quote_store.h"
#include "platform/byte_writer.h"

namespace qz {
namespace {

// Every callback does nothing: both senders report success and nextSerial always returns 1, so
// applying a push touches only the store, its tables and the index bar.
struct NullHost : QuoteStoreHost {
  bool sendRequest(std::string) override { return true; }
  bool sendRaw(std::string) override { return true; }
  uint16_t nextSerial() override { return 1; }
  void pushApplied() override {}
  void indexBarChanged() override {}
  void bigOrderTypeChanged() override {}
};

// Securities start-up data: `perExchange` stocks in category 1 of each exchange.
std::string securitiesPacket(uint16_t perExchange) {
  ByteWriter w;
  w.u16(0x0102);
  w.u16(0);
  w.u32(0);
  w.u16(0);
  w.u32(1765584000);
  // There are two blocks of six category records each. In category 1 the first count field carries
  // perExchange, in categories 2 to 5 the second one does, and category 0 has both at zero.
  for (int block = 0; block < 2; ++block) {
    w.i32(20251213);
    for (int c = 0; c < 6; ++c) {
      w.u16(0);
      w.u16(c == 1 ? perExchange : 0);
      w.u16(c <= 1 ? 0 : perExchange);
      w.u16(100);
      w.u16(240);
      w.u16(0);
      w.u16(570);
      w.u16(690);
      w.u16(780);
      w.u16(900);
    }
  }
  w.u16(0);
  w.u16(0);
  w.u32(0);
  w.u32(0);
  // Records come exchange 0 first, each tagged by its leading byte. Both exchanges get the same
  // codes, 600000 to 602499 for 2500, and six digits always fit because a 16-bit count stays below
  // 665536.
  for (int exchange = 0; exchange < 2; ++exchange) {
    for (uint32_t i = 0; i < perExchange; ++i) {
      w.u8(exchange == 0 ? 0x11 : 0x21);
      char code[8];
      std::snprintf(code, sizeof code, "%06u", 600000 + i);
      w.bytes(std::string_view(code, 6));
      w.fixedString("name", 8, false);
      w.u16(100);
      w.i32(static_cast<int32_t>(1000 + i));
      w.u16(0);
      w.fixedString("ABCD", 4, false);
      w.u32(0);
    }
  }
  return w.release();
}

// Futures start-up data: `n` contracts of 100 varieties on the Shanghai futures exchange.
std::string futuresPacket(uint16_t n) {
  ByteWriter w;
  w.u16(0x8101);
  w.u16(0);
  w.u32(0);
  w.u16(0);
  w.u32(1765584000);
  const uint16_t varieties = 100;
  w.u16(n);
  w.u16(1);
  w.u16(varieties);
  w.u16(0);
  // Contracts go round-robin over the varieties: contract i is number i/100 of variety i%100. For
  // i = 1234, v = 34 gives the letters "bi", so the code is "bi0012" and the id "bi2012",
  // zero-padded to 16 bytes.
  for (uint16_t i = 0; i < n; ++i) {
    const int v = i % varieties;
    char code[8], id[24] = {};
    std::snprintf(code, sizeof code, "%c%c%c%03d", 'a' + v / 26 % 26, 'a' + v % 26, '0', i / varieties);
    std::snprintf(id, sizeof id, "%c%c2%03d", 'a' + v / 26 % 26, 'a' + v % 26, i / varieties);
    w.u8('0');
    w.bytes(std::string_view(code, 6));
    w.u8(0);
    w.bytes(std::string_view(id, 16));
    w.fixedString("name", 8, false);
    w.u8(0x02);   // variety member
    w.u16(i);
    w.u8(0x01);   // futures contract
    w.u8(0);
    w.i32(3000 + i);
    w.u32(1000);
    w.u32(0);
  }
  w.u8('0');
  w.fixedString("SHFE", 8, false);
  w.zeros(9);
  for (int v = 0; v < varieties; ++v) {
    char key[4] = {'0', static_cast<char>('a' + v / 26 % 26), static_cast<char>('a' + v % 26), '0'};
    w.bytes(std::string_view(key, 4));
    w.zeros(6);
  }
  w.u16(0);
  w.u16(0);
  w.u16(0);
  w.u16(0);
  return w.release();
}

// A push of `items` incremental items (half securities, half futures), four values each.
std::string pushPacket(int items, uint16_t securities, uint16_t futures, int round) {
  ByteWriter w;
  w.u16(0x0500);
  w.u16(static_cast<uint16_t>(items / 2));
  w.u16(static_cast<uint16_t>(items - items / 2));
  for (int k = 0; k < items; ++k) {
    const bool isFutures = k >= items / 2;
    // The first half of the items are securities, alternating between the two exchange tags, and
    // the rest are futures. Indices wrap at half of securities or at futures, so securities must
    // be at least 2 and futures nonzero. For k = 3 in round 1, (111 + 101) % 2500 = 212.
    const uint16_t index = static_cast<uint16_t>((k * 37 + round * 101) % (isFutures ? futures : securities / 2));
    w.u8(0);
    w.u8(isFutures ? '0' : (k % 2 ? 0x11 : 0x21));
    w.u16(index);
    w.u32((1u << 4) | (1u << 5) | (1u << 6) | (1u << 31));  // last, volume, amount, time
    w.i32(1000 + round % 7);
    w.i32(100 * round + k);
    w.i32(100000 * round + k);
    w.i32(round);
  }
  return w.release();
}

// Members are built in declaration order, so tables, bar and host exist before the store binds to
// them. The 5000 given to pushPacket halves back to 2500 per exchange, and all 64 packets are
// built here so that only their application is timed.
struct PushFixture {
  CodeTables tables;
  IndexBar bar;
  NullHost host;
  QuoteStore store{tables, bar, host};
  std::vector<std::string> packets;
  PushFixture() {
    tables.ProcZqInitData(securitiesPacket(2500));
    tables.ProcQhInitData(futuresPacket(2000));
    for (int round = 1; round <= 64; ++round) packets.push_back(pushPacket(100, 5000, 2000, round));
  }
};

void BM_PushApply(benchmark::State& state) {
  PushFixture f;
  size_t k = 0;
  for (auto _ : state) {
    const bool ok = f.store.OnPush(f.packets[k++ % f.packets.size()]);
    benchmark::DoNotOptimize(ok);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 100);
  // Every packet is a 6-byte header plus 100 items of 24 bytes, 2406 bytes in all, so the first
  // packet's size holds for each.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.packets[0].size()));
}
BENCHMARK(BM_PushApply);

// The floor: copying the same packet bytes.
void BM_PushCopy(benchmark::State& state) {
  PushFixture f;
  std::vector<char> target(f.packets[0].size() + 64);
  size_t k = 0;
  for (auto _ : state) {
    const std::string& p = f.packets[k++ % f.packets.size()];
    std::memcpy(target.data(), p.data(), p.size());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 100);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.packets[0].size()));
}
BENCHMARK(BM_PushCopy);

void BM_ProcQhInitData2000(benchmark::State& state) {
  const std::string packet = futuresPacket(2000);
  for (auto _ : state) {
    CodeTables tables;
    benchmark::DoNotOptimize(tables.ProcQhInitData(packet));
  }
}
BENCHMARK(BM_ProcQhInitData2000)->Unit(benchmark::kMillisecond);

void BM_ProcZqInitData10000(benchmark::State& state) {
  // 5000 per exchange over two exchanges makes the 10,000 records in the name. A fresh CodeTables
  // per iteration means each parse starts empty.
  const std::string packet = securitiesPacket(5000);
  for (auto _ : state) {
    CodeTables tables;
    benchmark::DoNotOptimize(tables.ProcZqInitData(packet));
  }
}
BENCHMARK(BM_ProcZqInitData10000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qz
