// The title store: news.dat loading and rewriting, the merge of title packets with its evictions
// and limits, the stored form of a title, and the lookup by sequence number.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <numeric>

#include "info/news_title_store.h"
#include "news_fixture.h"
#include "platform/file_util.h"

namespace qz {
namespace {

namespace fs = std::filesystem;

// Converts a fixture title to its stored form, with source id 1.
NewsTitleRecord storedTitle(uint32_t sequence, int16_t category = 1) {
  return NewsTitleStore::toStored(test::serverTitle(sequence, category), 1, defaultNewsCipher());
}

// Lays out news.dat bytes as stored records placed back to back.
std::string fileOf(const std::vector<uint32_t>& sequences) {
  std::string bytes;
  for (uint32_t s : sequences) {
    const NewsTitleRecord r = storedTitle(s);
    bytes.append(reinterpret_cast<const char*>(&r), sizeof r);
  }
  return bytes;
}

std::vector<uint32_t> sequencesOf(const NewsTitleStore& store) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < store.count(); ++i) out.push_back(store.sequenceAt(i));
  return out;
}

std::vector<uint32_t> range(uint32_t first, uint32_t last) {
  std::vector<uint32_t> out(last - first + 1);
  std::iota(out.begin(), out.end(), first);
  return out;
}

// Sends titles through a real live title packet and its parser, so merge sees what a connection
// would hand it.
NewsTitleStore::MergeResult mergePacket(NewsTitleStore& store, const std::vector<NewsTitleWire>& titles) {
  const std::string packet = test::titlePacket(titles);
  return store.merge(*parseNewsTitles(packet), 1, defaultNewsCipher());
}

// Fills a store directly from records. Every call must report Merged.
NewsTitleStore storeOf(const std::vector<uint32_t>& sequences) {
  NewsTitleStore store;
  std::vector<NewsTitleRecord> records;
  for (uint32_t s : sequences) records.push_back(storedTitle(s));
  EXPECT_EQ(store.mergeRecords(records), NewsTitleStore::MergeResult::Merged);
  return store;
}

class NewsFileTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(dir); }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir = fs::temp_directory_path() / ("qz_news_store_" + std::to_string(::getpid()));
  fs::path file = dir / kNewsFileName;
};

TEST_F(NewsFileTest, A3001RecordFileLoadsItsLast3000AndIsRewrittenFromRecord1) {
  std::string bytes = fileOf(range(1, 3001));
  // Record 0 is marked so the test sees that it stays as it was.
  bytes[0] = 'X';
  ASSERT_TRUE(writeFileAtomic(file, bytes));
  NewsTitleStore store;
  ASSERT_TRUE(store.load(file));
  // Load keeps only the last 3000 records. Because record 0 was skipped, writeOffset is 103, the
  // size of one record, and save rewrites from there on.
  EXPECT_EQ(store.count(), 3000u);
  EXPECT_EQ(store.oldestSequence(), 2u);
  EXPECT_EQ(store.newestSequence(), 3001u);
  EXPECT_EQ(store.writeOffset(), 103u);
  EXPECT_EQ(NewsTitleStore::titleText(store.at(0)), "标题2");

  ASSERT_EQ(mergePacket(store, {test::serverTitle(3002)}), NewsTitleStore::MergeResult::Merged);
  ASSERT_TRUE(store.save(file));
  const std::string after = *readWholeFile(file);
  // Record 0 is untouched, records 1..3000 are written back unchanged, and 3002 is appended.
  ASSERT_EQ(after.size(), 3002u * 103);
  EXPECT_EQ(after.substr(0, 103), bytes.substr(0, 103));
  EXPECT_EQ(after.substr(103, 3000 * 103), bytes.substr(103));
  NewsTitleStore again;
  ASSERT_TRUE(again.load(file));
  EXPECT_EQ(again.newestSequence(), 3002u);
}

TEST_F(NewsFileTest, BadRecordsAreDroppedAndTheRewrittenFileEndsWithTheLastRecordWritten) {
  std::vector<uint32_t> sequences = range(1, 10);
  sequences[4] = 0;        // no sequence number
  sequences[7] = 999999;   // out of order: larger than those after it
  // The trailing bytes are shorter than one record and are ignored.
  std::string bytes = fileOf(sequences) + "partial";
  ASSERT_TRUE(writeFileAtomic(file, bytes));
  NewsTitleStore store;
  ASSERT_TRUE(store.load(file));
  // Sequence 0 and the out-of-order 999999 are dropped, so 5 and 8 are missing.
  EXPECT_EQ(sequencesOf(store), (std::vector<uint32_t>{1, 2, 3, 4, 6, 7, 9, 10}));
  ASSERT_TRUE(store.save(file));
  EXPECT_EQ(readWholeFile(file)->size(), 8u * 103) << "nothing of the old, longer file is left behind";
}

TEST_F(NewsFileTest, AfterAnEvictionTheFileIsWrittenWhole) {
  ASSERT_TRUE(writeFileAtomic(file, fileOf(range(1, 3001))));
  NewsTitleStore store;
  ASSERT_TRUE(store.load(file));
  // The 3000 loaded titles plus 2002 new ones make 5002, over kCapacity. Two titles are evicted,
  // which resets writeOffset to 0, so save rewrites the whole file.
  ASSERT_EQ(mergePacket(store, test::serverTitles(3002, 5003)), NewsTitleStore::MergeResult::Merged);
  EXPECT_EQ(store.count(), NewsTitleStore::kCapacity);
  EXPECT_EQ(store.writeOffset(), 0u);
  ASSERT_TRUE(store.save(file));
  NewsTitleStore again;
  ASSERT_TRUE(again.load(file));
  // On reload, the 5000-record file again keeps only its last 3000, so writing resumes after 2000
  // records.
  EXPECT_EQ(again.writeOffset(), (5000u - 3000u) * 103);
  EXPECT_EQ(readWholeFile(file)->size(), 5000u * 103);
}

TEST(NewsTitleStore, MissingFileLeavesTheStoreEmpty) {
  NewsTitleStore store;
  EXPECT_FALSE(store.load(fs::temp_directory_path() / "qz_no_such_news.dat"));
  EXPECT_TRUE(store.empty());
  EXPECT_EQ(store.writeOffset(), 0u);
}

TEST(NewsTitleStore, ALivePacketAtFullEvictsExactlyTheExcess) {
  NewsTitleStore store = storeOf(range(1, 5000));
  std::vector<uint32_t> calls;
  store.setEvictionListener([&](uint32_t oldestKept) { calls.push_back(oldestKept); });
  ASSERT_EQ(mergePacket(store, test::serverTitles(5001, 5003)), NewsTitleStore::MergeResult::Merged);
  EXPECT_EQ(store.count(), 5000u);
  EXPECT_EQ(store.oldestSequence(), 4u);
  EXPECT_EQ(store.newestSequence(), 5003u);
  // The listener is told once per merge, with the oldest sequence kept.
  EXPECT_EQ(calls, std::vector<uint32_t>{4});
}

TEST(NewsTitleStore, MoreTitlesThanTheStoreHoldsAreRejected) {
  NewsTitleStore store = storeOf(range(1, 10));
  // A packet of 5001 titles can never fit in the store, so it is rejected whole and nothing
  // changes. With 5000 titles it fits, and the oldest titles make room.
  EXPECT_EQ(mergePacket(store, test::serverTitles(11, 5011)), NewsTitleStore::MergeResult::Rejected);
  EXPECT_EQ(sequencesOf(store), range(1, 10));
  EXPECT_EQ(mergePacket(store, test::serverTitles(11, 5010)), NewsTitleStore::MergeResult::Merged);
  EXPECT_EQ(store.count(), 5000u);
}

TEST(NewsTitleStore, OverlappingTitlesAreInsertedInOrderAndRepeatsOverwrite) {
  NewsTitleStore store = storeOf({10, 20, 30});
  std::vector<NewsTitleWire> titles = {test::serverTitle(5), test::serverTitle(20, 1, "更正后的标题"),
                                       test::serverTitle(25), test::serverTitle(40)};
  ASSERT_EQ(mergePacket(store, titles), NewsTitleStore::MergeResult::Merged);
  // 5 goes in front, 25 goes between 20 and 30, and 40 is appended. The title for 20 replaces the
  // one held.
  EXPECT_EQ(sequencesOf(store), (std::vector<uint32_t>{5, 10, 20, 25, 30, 40}));
  EXPECT_EQ(NewsTitleStore::titleText(*store.title(20)), "更正后的标题");
}

TEST(NewsTitleStore, InsertingIntoAStoreOneShortOfFullEvictsNothing) {
  std::vector<uint32_t> even;
  // This holds 4999 even titles from 2 to 9998. Adding 1001 makes exactly 5000, so nothing has to
  // go.
  for (uint32_t s = 2; s <= 2 * 4999; s += 2) even.push_back(s);
  NewsTitleStore store = storeOf(even);
  bool evicted = false;
  store.setEvictionListener([&](uint32_t) { evicted = true; });
  ASSERT_EQ(mergePacket(store, {test::serverTitle(1001)}), NewsTitleStore::MergeResult::Merged);
  EXPECT_EQ(store.count(), 5000u);
  EXPECT_FALSE(evicted);
  EXPECT_EQ(store.oldestSequence(), 2u);
  ASSERT_TRUE(store.find(1001));
}

TEST(NewsTitleStore, AFullStoreKeepsItsOrderWhenOldTitlesArriveAmongNewOnes) {
  std::vector<uint32_t> even;
  for (uint32_t s = 10; s < 10 + 2 * 5000; s += 2) even.push_back(s);
  NewsTitleStore store = storeOf(even);
  // 1 is older than every title held; 13 goes in after the oldest leaves; 10010 is appended.
  ASSERT_EQ(mergePacket(store, {test::serverTitle(1), test::serverTitle(13), test::serverTitle(10010)}),
            NewsTitleStore::MergeResult::Merged);
  EXPECT_EQ(store.count(), 5000u);
  EXPECT_FALSE(store.find(1));
  const auto s = sequencesOf(store);
  EXPECT_TRUE(std::is_sorted(s.begin(), s.end()));
  EXPECT_EQ(std::adjacent_find(s.begin(), s.end()), s.end());
  EXPECT_TRUE(store.find(13));
  EXPECT_EQ(store.newestSequence(), 10010u);
}

// The store holds 4001 titles (4000..8000). 1000 older ones would make 5001, so they are dropped
// whole. The 999 titles 1000..1998 make exactly 5000 and go in front.
TEST(NewsTitleStore, TitlesOlderThanAllGoInFrontOnlyWhenTheyFit) {
  NewsTitleStore store = storeOf(range(4000, 8000));
  EXPECT_EQ(mergePacket(store, test::serverTitles(1000, 1999)), NewsTitleStore::MergeResult::Dropped);
  EXPECT_EQ(store.oldestSequence(), 4000u);
  EXPECT_EQ(mergePacket(store, test::serverTitles(1000, 1998)), NewsTitleStore::MergeResult::Merged);
  EXPECT_EQ(store.count(), 5000u);
  EXPECT_EQ(store.oldestSequence(), 1000u);
}

TEST(NewsTitleStore, APacketOutOfOrderIsMergedInOrderWithoutItsInvalidTitles) {
  NewsTitleStore store = storeOf({10});
  // Titles are sorted by sequence before the merge, and sequence 0 is left out.
  ASSERT_EQ(mergePacket(store, {test::serverTitle(30), test::serverTitle(0), test::serverTitle(20)}),
            NewsTitleStore::MergeResult::Merged);
  EXPECT_EQ(sequencesOf(store), (std::vector<uint32_t>{10, 20, 30}));
  // A number repeated within an ascending packet is held once, with its last title.
  ASSERT_EQ(mergePacket(store, {test::serverTitle(40), test::serverTitle(40, 1, "第二个")}),
            NewsTitleStore::MergeResult::Merged);
  EXPECT_EQ(sequencesOf(store), (std::vector<uint32_t>{10, 20, 30, 40}));
  EXPECT_EQ(NewsTitleStore::titleText(*store.title(40)), "第二个");
}

TEST(NewsTitleStore, StoredTitlesAreUnscrambledTrimmedAndAlwaysTerminated) {
  const NewsTitleRecord plain = storedTitle(77, 5);
  EXPECT_EQ(NewsTitleStore::titleText(plain), "标题77");
  // The last byte of the title field is always NUL.
  EXPECT_EQ(plain.wire.title[81], '\0');
  EXPECT_EQ(plain.sourceId, 1);

  struct Case {
    const char* name;
    std::string utf8;
    std::string kept;
  };
  // 41 characters of 汇 take 82 bytes in GBK and 123 in UTF-8, so substr(0, 40 * 3) takes the first
  // 40 characters.
  const std::string chars41 = [] {
    std::string s;
    for (int i = 0; i < 41; ++i) s += "汇";
    return s;
  }();
  const Case cases[] = {
      // 82 bytes of double-byte characters: the last whole one that leaves room for the NUL is the 40th.
      {"double-byte text filling the field", chars41, chars41.substr(0, 40 * 3)},
      // "A", 40 characters, "B": byte 81 is "B", so the cut falls after the 40th character.
      {"one byte over", "A" + chars41.substr(0, 40 * 3) + "B", "A" + chars41.substr(0, 40 * 3)},
  };
  for (const Case& c : cases) {
    const NewsTitleWire wire = test::serverTitle(88, 2, c.utf8);
    const NewsTitleRecord r = NewsTitleStore::toStored(wire, 3, defaultNewsCipher());
    EXPECT_EQ(NewsTitleStore::titleText(r), c.kept) << c.name;
    EXPECT_EQ(r.wire.title[81], '\0') << c.name;
  }
}

TEST(NewsTitleStore, FindsEveryTitleByItsSequenceNumber) {
  std::vector<uint32_t> sparse;
  // The sequences are squares, plus 1 on multiples of 7 (49 becomes 50), which makes uneven gaps
  // for the lookup.
  for (uint32_t i = 1; i <= 300; ++i) sparse.push_back(i * i + (i % 7 == 0 ? 1 : 0));
  const NewsTitleStore store = storeOf(sparse);
  for (size_t i = 0; i < sparse.size(); ++i) {
    const auto at = store.find(sparse[i]);
    ASSERT_TRUE(at) << sparse[i];
    EXPECT_EQ(*at, i);
  }
  // 0, the neighbours of held values such as 49 and 51, and the numbers around 90000 (which is
  // held, since 300 is no multiple of 7) must all be missing.
  for (uint32_t missing : {0u, 2u, 3u, 49u, 51u, 90001u, 89999u}) EXPECT_FALSE(store.find(missing)) << missing;
}

}  // namespace
}  // namespace qz
