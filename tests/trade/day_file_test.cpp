// The day files: whole-file checks with ".bad" set-aside, atomic saves, the empty-list rule, the
// coalescing writer, and the book written and read back byte for byte (with the long ids).
#include "trade/day_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "order_book_fixture.h"
#include "platform/file_util.h"

namespace qz::test {
namespace {

// An absent file reads as "<missing>", so comparing it with expected bytes fails visibly instead
// of matching an empty string.
std::string bytesOf(const std::filesystem::path& file) { return readWholeFile(file).value_or("<missing>"); }

// The ASSERT in a void helper stops only this helper on failure, and gtest still marks the calling
// test as failed.
void writeBytes(const std::filesystem::path& file, const std::string& bytes) {
  ASSERT_TRUE(writeFileAtomic(file, bytes));
}

// A minimal stored order: SHFE rb2605, one lot, with the given state code and send time; every
// other field keeps OrderRecord's default.
OrderRecord storedOrder(char state, uint32_t time) {
  OrderRecord r;
  r.exchange = kExchangeShfe;
  std::memcpy(r.instrumentId, "rb2605", 6);
  r.serial = kSerial;
  r.state = state;
  r.sendTime = time;
  r.lots = 1;
  return r;
}

// Each case is one order file that must be refused as a whole: the load fails, the book stays
// empty, the file is renamed to ".bad" with its bytes unchanged, and the first log is an error
// naming the file.
TEST(DayFileTest, ABadFileIsSetAsideWholeAndNeverHalfLoaded) {
  const uint32_t today = static_cast<uint32_t>(kBookNoon);
  // 30 * 86400 = 2,592,000 seconds before noon of the book's day, so a record with this time
  // cannot belong to kBookDay.
  const uint32_t lastMonth = static_cast<uint32_t>(kBookNoon - 30 * 86400);
  struct Case {
    const char* name;
    std::string bytes;
  };
  // Every case starts with a valid record, so a loader that kept records one at a time would leave
  // one order; an order count of 0 shows that nothing was kept.
  const Case cases[] = {
      {"size not a whole number of records", dayBytesOf(std::vector<OrderRecord>{storedOrder('a', today)}) + "x"},
      {"unknown state code", dayBytesOf(std::vector<OrderRecord>{storedOrder('a', today), storedOrder('Z', today)})},
      {"another trading day", dayBytesOf(std::vector<OrderRecord>{storedOrder('c', today), storedOrder('c', lastMonth)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh directory for each case keeps the ".bad" file of one case out of the next.
    TempDir dir;
    const auto wt = dayFilePath(dir.path, kBookDay, "Wt");
    writeBytes(wt, c.bytes);
    BookFixture f(dir.path);
    EXPECT_FALSE(f.book->loadDayFiles());
    EXPECT_EQ(f.book->orderCount(), 0u);
    EXPECT_FALSE(std::filesystem::exists(wt));
    EXPECT_EQ(bytesOf(wt.string() + ".bad"), c.bytes);
    // ASSERT rather than EXPECT, so logs[0] is never read when nothing was logged.
    ASSERT_FALSE(f.listener.logs.empty());
    EXPECT_EQ(f.listener.logs[0].first, kMessageError);
    EXPECT_NE(f.listener.logs[0].second.find(wt.filename().string()), std::string::npos);
  }
}

// The four files are captured after a flush, reloaded by a second fixture, and written again; the
// bytes must match exactly, including ids too long for the numeric field.
TEST(DayFileTest, TheBookIsWrittenAndReadBackByteForByteWithItsLongIds) {
  TempDir dir;
  std::string wt, wtId, cj, cjId;
  {
    BookFixture f(dir.path);
    f.book->add(f.order("rb2605", kExchangeShfe, 0, 3500, 3));
    f.book->add(f.order("m2605", kExchangeDce, kOrderSell, 3100, 1));
    f.book->add(f.order("IF2606", kExchangeCffex, kOrderClose, 3900.2, 1));  // stays unconfirmed
    CThostFtdcOrderField o = orderReturn("rb2605", "SHFE", 101, '1', 3, 1, 11, 2);
    setText(o.OrderSysID, "123456789012345678");  // longer than any 4-byte number
    f.book->onOrderReturn(kAccount, o, false);
    f.book->onOrderReturn(kAccount, orderReturn("m2605", "DCE", 102, '5', 1, 0, 12, 3), false);
    CThostFtdcTradeField t = tradeReturn("rb2605", "SHFE", 101, "98765432109876543", 1, 11, 4);
    setText(t.OrderSysID, "123456789012345678");
    f.book->onTradeReturn(kAccount, t, false);
    ASSERT_TRUE(f.book->flushDayFiles());
    wt = bytesOf(dayFilePath(dir.path, kBookDay, "Wt"));
    wtId = bytesOf(dayFilePath(dir.path, kBookDay, "WtId"));
    cj = bytesOf(dayFilePath(dir.path, kBookDay, "Cj"));
    cjId = bytesOf(dayFilePath(dir.path, kBookDay, "CjId"));
    // All three orders are written, including the unconfirmed one, but only one trade record is
    // written.
    EXPECT_EQ(wt.size(), 3 * sizeof(OrderRecord));
    EXPECT_EQ(cj.size(), sizeof(TradeRecord));
  }
  // A restart on the same trading day.
  BookFixture f(dir.path);
  ASSERT_TRUE(f.book->loadDayFiles());
  ASSERT_EQ(f.book->orderCount(), 3u);
  ASSERT_EQ(f.book->fillCount(), 1u);
  // The full id comes back from the side file, while the order record itself keeps only its
  // number.
  EXPECT_EQ(f.book->orders()[0].systemId, "123456789012345678");
  // The unary plus makes a plain value of the record field before EXPECT_EQ takes its arguments by
  // reference.
  EXPECT_EQ(+f.book->orders()[0].record.systemNumber, systemNumberOf("123456789012345678"));
  EXPECT_EQ(f.book->fills()[0].tradeId, "98765432109876543");
  EXPECT_EQ(f.book->fills()[0].systemId, "123456789012345678");
  // Written again from memory, every file has the same bytes.
  for (const char* suffix : {"Wt", "WtId", "Cj", "CjId"}) std::filesystem::remove(dayFilePath(dir.path, kBookDay, suffix));
  ASSERT_TRUE(f.book->saveDayFiles());
  EXPECT_EQ(bytesOf(dayFilePath(dir.path, kBookDay, "Wt")), wt);
  EXPECT_EQ(bytesOf(dayFilePath(dir.path, kBookDay, "WtId")), wtId);
  EXPECT_EQ(bytesOf(dayFilePath(dir.path, kBookDay, "Cj")), cj);
  EXPECT_EQ(bytesOf(dayFilePath(dir.path, kBookDay, "CjId")), cjId);
  // The fill seen before the restart is known: its replay neither adds nor moves anything.
  CThostFtdcTradeField t = tradeReturn("rb2605", "SHFE", 101, "98765432109876543", 1, 11, 4);
  f.book->onTradeReturn(kAccount, t, false);
  EXPECT_EQ(f.book->fillCount(), 1u);
  // Nothing is adjusted and nothing is sent, so the replay is treated as a duplicate.
  EXPECT_TRUE(f.listener.adjustments.empty());
  EXPECT_TRUE(f.route.inserts.empty());
}

TEST(DayFileTest, ARestartLoadsTheSameBytesAndSendsNothingAgain) {
  TempDir dir;
  std::string wt;
  {
    BookFixture f(dir.path);
    f.book->add(f.order("rb2605", kExchangeShfe));  // sent, then the terminal stops
    // The order file already exists right after add, with no flush, so these bytes are what a
    // crash at this point would leave.
    wt = bytesOf(dayFilePath(dir.path, kBookDay, "Wt"));
  }
  BookFixture f(dir.path);
  ASSERT_TRUE(f.book->loadDayFiles());
  const BookOrder o = f.book->orders()[0];
  EXPECT_EQ(o.record.state, 'g');
  // The order ref survives the reload, and the confirmation below is matched by it (101).
  EXPECT_EQ(+o.record.orderRef, 101u);
  // Loaded and written back: the same bytes.
  std::filesystem::remove(dayFilePath(dir.path, kBookDay, "Wt"));
  ASSERT_TRUE(f.book->saveDayFiles());
  EXPECT_EQ(bytesOf(dayFilePath(dir.path, kBookDay, "Wt")), wt);
  // Every path that sends finds nothing to send.
  EXPECT_FALSE(f.book->send(o.id));
  f.status(kGroupShfe, kStatusOpen);
  f.book->releaseWaiting(kGroupShfe);
  f.book->watch();
  EXPECT_TRUE(f.route.inserts.empty());
  // The state moves from 'g' to 'U' with no insert made.
  EXPECT_EQ(f.book->orders()[0].record.state, 'U');
  // Its confirmation still finds it.
  f.book->onOrderReturn(kAccount, orderReturn("rb2605", "SHFE", 101, '3', 2, 0, 11, 1), false);
  EXPECT_EQ(f.book->orderCount(), 1u);
  EXPECT_EQ(f.book->orders()[0].record.state, 'a');
}

TEST(DayFileTest, AnEmptyListDeletesItsFile) {
  TempDir dir;
  BookFixture f(dir.path);
  // A non-zero insert result makes the route refuse the order.
  f.route.insertResult = -3;
  f.book->add(f.order("rb2605", kExchangeShfe));  // written before the insert, then refused
  EXPECT_EQ(f.book->orderCount(), 0u);
  // After the refusal both lists are empty, so the flush deletes their files instead of writing
  // empty ones.
  ASSERT_TRUE(f.book->flushDayFiles());
  EXPECT_FALSE(std::filesystem::exists(dayFilePath(dir.path, kBookDay, "Wt")));
  EXPECT_FALSE(std::filesystem::exists(dayFilePath(dir.path, kBookDay, "WtId")));
}

TEST(DayFileTest, ASideFileThatDoesNotMatchFallsBackToTheNumbers) {
  TempDir dir;
  {
    BookFixture f(dir.path);
    f.book->add(f.order("rb2605", kExchangeShfe));
    CThostFtdcOrderField o = orderReturn("rb2605", "SHFE", 101, '3', 2, 0, 11, 2);
    setText(o.OrderSysID, "123456789012345678");
    f.book->onOrderReturn(kAccount, o, false);
    ASSERT_TRUE(f.book->flushDayFiles());
  }
  std::string side = bytesOf(dayFilePath(dir.path, kBookDay, "WtId"));
  side[0] ^= 1;  // the number no longer matches the order file's
  writeBytes(dayFilePath(dir.path, kBookDay, "WtId"), side);
  BookFixture f(dir.path);
  ASSERT_TRUE(f.book->loadDayFiles());
  // With a side file that does not match, the id becomes the decimal text of the number stored in
  // the order record.
  EXPECT_EQ(f.book->orders()[0].systemId, std::to_string(systemNumberOf("123456789012345678")));
}

TEST(DayFileWriterTest, CoalescesChangesAndNeverWritesAnOlderListOverANewerOne) {
  TempDir dir;
  const auto file = dir.path / "list";
  DayFileWriter writer;
  writer.setFile(file);
  int snapshots = 0;
  // The second field ranks snapshots: 2 is written first, and the 1 offered later counts as older.
  DayFileWriter::Snapshot next{"new", 2};
  // The counter shows how many times the writer took a snapshot.
  auto source = [&] {
    ++snapshots;
    return next;
  };
  EXPECT_TRUE(writer.flush(source));  // not dirty: nothing taken, nothing written
  EXPECT_EQ(snapshots, 0);
  EXPECT_FALSE(std::filesystem::exists(file));
  // Two marks followed by two flushes take only one snapshot: the marks coalesce, and the first
  // flush clears the dirty state.
  writer.markDirty();
  writer.markDirty();
  EXPECT_TRUE(writer.flush(source));
  EXPECT_TRUE(writer.flush(source));
  EXPECT_EQ(snapshots, 1);
  EXPECT_EQ(bytesOf(file), "new");
  next = {"old", 1};
  // saveNow reports success but keeps the newer bytes rather than writing the older list over
  // them.
  EXPECT_TRUE(writer.saveNow(source));
  EXPECT_EQ(bytesOf(file), "new");
}

TEST(DayFileWriterTest, AFailedWriteStaysDirtyForTheNextTick) {
  TempDir dir;
  const auto file = dir.path / "list";
  // A directory at the file's path makes the atomic write fail.
  std::filesystem::create_directories(file / "in the way");  // a folder where the file should be
  DayFileWriter writer;
  writer.setFile(file);
  writer.markDirty();
  auto source = [] { return DayFileWriter::Snapshot{"x", 1}; };
  EXPECT_FALSE(writer.flush(source));
  EXPECT_TRUE(writer.dirty());
  // Once the obstacle is gone, the next flush writes the snapshot and clears dirty.
  std::filesystem::remove_all(file);
  EXPECT_TRUE(writer.flush(source));
  EXPECT_FALSE(writer.dirty());
  EXPECT_EQ(bytesOf(file), "x");
}

}  // namespace
}  // namespace qz::test
