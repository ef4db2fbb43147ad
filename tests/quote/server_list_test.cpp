/*
 * Exercises ServerList against profile files written as GBK with CRLF line ends in a per-test
 * temporary folder. load reads the count key, the Name/Address/Port triples and the current index
 * from one section, and save writes back only the keys that differ. The editing calls return an
 * empty string on success or the refusal text otherwise. The fixture builds the folder in SetUp
 * and removes it in TearDown, so each test starts from nothing. The later tests use an in-memory
 * ProfileFile or no profile at all, and the last two call validate and parsePort directly.
 */
#include "quote/transport/server_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/file_util.h"
#include "platform/gbk_text.h"
#include "platform/profile_file.h"

namespace qz {
namespace {

constexpr const char* kSection = "行情主站";

class ServerListFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder name joins the run's random seed and the test name, so no two tests of one run
    // share a folder. remove_all first clears whatever an earlier run with the same seed left
    // behind.
    m_dir = std::filesystem::temp_directory_path() /
            ("qz_server_list_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(m_dir);
    std::filesystem::create_directories(m_dir);
    m_path = m_dir / "qzClient.ini";
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }

  // Writes `utf8Text` to the profile as GBK with CRLF line ends, as the shipped files are.
  void writeProfile(const std::string& utf8Text) {
    // ASSERT_TRUE in a void helper returns only from the helper, so a failed write is recorded but
    // the calling test goes on.
    ASSERT_TRUE(writeFileAtomic(m_path, utf8ToGbk(utf8Text)));
  }
  // A missing or unreadable file compares as an empty string instead of failing here.
  std::string fileBytes() const { return readWholeFile(m_path).value_or(std::string()); }

  std::filesystem::path m_dir;
  std::filesystem::path m_path;
};

// Port0 has a leading zero and still loads as 7709. The first test checks that these exact bytes,
// and the [System] and UID keys around the list, survive a save that changed only one name.
const char* const kThreeServers =
    "[System]\r\nX=1\r\n"
    "[行情主站]\r\n"
    "可选站数=3\r\n"
    "Name0=上海电信主站\r\nAddress0=10.0.0.1\r\nPort0=07709\r\n"
    "Name1=北京联通主站\r\nAddress1=quote.example.cn\r\nPort1=7711\r\n"
    "Name2=本机模拟主站\r\nAddress2=127.0.0.1\r\nPort2=7709\r\n"
    "当前站=1\r\nUID=张三\r\n";

TEST_F(ServerListFile, LoadsGbkEntriesAndSavesOnlyTheChangedKeys) {
  writeProfile(kThreeServers);
  ProfileFile profile(m_path);
  ServerList list;
  list.load(profile, kSection);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list.entries()[0], (ServerEntry{"上海电信主站", "10.0.0.1", 7709}));
  EXPECT_EQ(list.entries()[1], (ServerEntry{"北京联通主站", "quote.example.cn", 7711}));
  // current() is the 当前站 value 1, which is the second entry, and currentEntry points at that
  // entry.
  EXPECT_EQ(list.current(), 1u);
  ASSERT_NE(list.currentEntry(), nullptr);
  EXPECT_EQ(list.currentEntry()->name, "北京联通主站");

  // Nothing changed: nothing is written, and the file keeps its bytes ("07709" stays).
  EXPECT_FALSE(list.changed());
  // With nothing changed, save returns false and leaves the profile clean, so profile.save has
  // nothing to rewrite.
  EXPECT_FALSE(list.save(profile, kSection));
  EXPECT_FALSE(profile.dirty());

  // Renaming entry 2 is the only change, so Name2 should be the only key that differs afterwards.
  ASSERT_EQ(list.edit(2, {"本机主站", "127.0.0.1", 7709}), "");
  EXPECT_TRUE(list.changed());
  EXPECT_TRUE(list.save(profile, kSection));
  EXPECT_FALSE(list.changed());
  ASSERT_TRUE(profile.save());
  // The expected bytes are the original text with just that one name replaced. Any other rewritten
  // key, such as Port0 normalised to 7709, would make the comparison fail.
  const std::string expected = utf8ToGbk(std::string(kThreeServers).replace(
      std::string(kThreeServers).find("本机模拟主站"), std::string("本机模拟主站").size(), "本机主站"));
  EXPECT_EQ(fileBytes(), expected);

  // What was saved reads back the same.
  ServerList again;
  // The temporary ProfileFile lives until the end of the full expression, which is long enough for
  // load to read it.
  again.load(ProfileFile(m_path), kSection);
  EXPECT_EQ(again.entries(), list.entries());
  EXPECT_EQ(again.current(), 1u);
}

TEST_F(ServerListFile, RemovingEntriesDeletesTheirKeysAndKeepsTheCurrentServer) {
  writeProfile(kThreeServers);
  ProfileFile profile(m_path);
  ServerList list;
  list.load(profile, kSection);
  // Trace: removing index 0 leaves two entries and moves the current index from 1 to 0. The add
  // makes three entries, and removing indexes 2 and then 1 leaves only the current server.
  ASSERT_EQ(list.remove(0), "");
  ASSERT_EQ(list.add({"新主站", "192.168.1.9", 80}), "");
  ASSERT_EQ(list.remove(2), "");  // the one just added
  ASSERT_EQ(list.remove(1), "");  // 本机模拟主站
  EXPECT_TRUE(list.save(profile, kSection));
  ASSERT_TRUE(profile.save());

  const ProfileFile reread(m_path);
  // After the save, the survivor is renumbered to index 0 and 当前站 follows it from 1 to 0. The
  // count drops to 1.
  EXPECT_EQ(reread.getInt(kSection, "可选站数"), 1);
  EXPECT_EQ(reread.getString(kSection, "Name0"), "北京联通主站");
  EXPECT_EQ(reread.getString(kSection, "Address0"), "quote.example.cn");
  EXPECT_EQ(reread.getInt(kSection, "Port0"), 7711);
  EXPECT_EQ(reread.getInt(kSection, "当前站"), 0);
  // Keys for indexes past the new count are deleted rather than left stale in the file.
  for (const char* gone : {"Name1", "Address1", "Port1", "Name2", "Address2", "Port2"}) {
    EXPECT_FALSE(reread.hasKey(kSection, gone)) << gone;
  }
  // Keys outside the list, in the same section or in other sections, are kept.
  EXPECT_EQ(reread.getString(kSection, "UID"), "张三");
  EXPECT_EQ(reread.getInt("System", "X"), 1);
}

TEST_F(ServerListFile, MissingOrDamagedSectionReadsSafely) {
  // The count says 2 while only entry 0 exists, Port0 is not a number and 当前站 is out of range.
  writeProfile("[行情主站]\r\n可选站数=2\r\nName0=甲\r\nAddress0=1.2.3.4\r\nPort0=x\r\n当前站=9\r\n");
  ServerList list;
  list.load(ProfileFile(m_path), kSection);
  ASSERT_EQ(list.size(), 2u);  // the count rules; a missing entry reads empty
  // A port that does not parse loads as 0.
  EXPECT_EQ(list.entries()[0].port, 0);
  EXPECT_EQ(list.entries()[1], ServerEntry{});
  EXPECT_EQ(list.current(), 0u);  // out of range reads as the first, as the login dialog shows it
  EXPECT_FALSE(list.changed());   // and is not written back by itself

  // A negative count reads as an empty list, and with no entries currentEntry is null.
  writeProfile("[行情主站]\r\n可选站数=-4\r\n");
  list.load(ProfileFile(m_path), kSection);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(list.currentEntry(), nullptr);

  writeProfile("[行情主站]\r\n可选站数=99999999\r\n");
  list.load(ProfileFile(m_path), kSection);
  // An oversized count is clamped to kMaxServers, so load builds at most that many entries.
  EXPECT_EQ(list.size(), static_cast<size_t>(ServerList::kMaxServers));
}

// The current server is followed through each edit: the name of the chosen one after each step.
TEST(ServerListEditing, CurrentServerFollowsMovesAndRemovals) {
  // This profile is built in memory and never saved, so no fixture folder is needed.
  ProfileFile profile;
  profile.setInt(kSection, "可选站数", 4);
  for (int i = 0; i < 4; ++i) {
    profile.setString(kSection, "Name" + std::to_string(i), std::string(1, static_cast<char>('A' + i)));
    profile.setString(kSection, "Address" + std::to_string(i), "10.0.0." + std::to_string(i + 1));
    profile.setInt(kSection, "Port" + std::to_string(i), 7709);
  }
  profile.setInt(kSection, "当前站", 2);  // C
  ServerList list;
  list.load(profile, kSection);
  // "-" stands for no current server, so the table can state the empty-list step.
  auto currentName = [&] { return list.currentEntry() ? list.currentEntry()->name : std::string("-"); };
  ASSERT_EQ(currentName(), "C");

  // Each op returns the call's refusal text ("" on success). order is the names joined after the
  // step, and current is the chosen server's name.
  const struct {
    const char* step;
    std::function<std::string()> op;
    const char* order;
    const char* current;
  } steps[] = {
      {"move C up", [&] { return list.moveUp(2); }, "ACBD", "C"},
      {"move the one above C down", [&] { return list.moveDown(0); }, "CABD", "C"},
      {"move another one up past C", [&] { return list.moveUp(1); }, "ACBD", "C"},
      {"remove one before C", [&] { return list.remove(0); }, "CBD", "C"},
      {"remove one after C", [&] { return list.remove(2); }, "CB", "C"},
      {"add at the end", [&] { return list.add({"E", "e.example", 1}); }, "CBE", "C"},
      {"edit C", [&] { return list.edit(0, {"C2", "c.example", 2}); }, "C2BE", "C2"},
      {"remove C: its successor takes its place", [&] { return list.remove(0); }, "BE", "B"},
      {"choose the last", [&] { return list.setCurrent(1) ? std::string() : std::string("refused"); }, "BE", "E"},
      {"remove the last and chosen one", [&] { return list.remove(1); }, "B", "B"},
      {"remove the only one", [&] { return list.remove(0); }, "", "-"},
      {"add to an empty list", [&] { return list.add({"F", "f.example", 3}); }, "F", "F"},
  };
  // The steps run in sequence on one list, so each row's expected order and current name depend on
  // every row before it.
  for (const auto& s : steps) {
    EXPECT_EQ(s.op(), "") << s.step;
    std::string order;
    for (const auto& e : list.entries()) order += e.name;
    EXPECT_EQ(order, s.order) << s.step;
    EXPECT_EQ(currentName(), s.current) << s.step;
  }
}

TEST(ServerListEditing, RefusedEditsSayWhyAndChangeNothing) {
  ServerList list;
  ASSERT_EQ(list.add({"A", "10.0.0.1", 7709}), "");
  ASSERT_EQ(list.add({"B", "10.0.0.2", 7709}), "");
  // This snapshot lets the test check that none of the refused calls below altered the list.
  const auto before = list.entries();
  EXPECT_EQ(list.moveUp(0), "已经是第一个主站");
  EXPECT_EQ(list.moveDown(1), "已经是最后一个主站");
  // Index 2 is past the end of a two-entry list, and remove gives the same text as the
  // out-of-range edit.
  EXPECT_EQ(list.remove(2), "请先选择一个主站");
  EXPECT_EQ(list.edit(5, {"C", "10.0.0.3", 1}), "请先选择一个主站");
  // edit validates the new entry before storing it, so an empty address is refused and entry 0
  // keeps its old address.
  EXPECT_EQ(list.edit(0, {"A", "", 7709}), "主站地址不能为空");
  EXPECT_EQ(list.add({"C", "10.0.0.3", 0}), "端口必须在1到65535之间");
  EXPECT_FALSE(list.setCurrent(2));
  EXPECT_EQ(list.entries(), before);
  // No setCurrent succeeded, so the current index stays at 0, where the adds left it.
  EXPECT_EQ(list.current(), 0u);
}

TEST(ServerListValidation, EntryChecksGiveTheDialogTexts) {
  const struct {
    ServerEntry entry;
    const char* message;
  } cases[] = {
      {{"本机", "127.0.0.1", 7709}, ""},
      {{"主机名", "quote.example.cn", 1}, ""},
      {{"IPv6", "::1", 65535}, ""},
      {{"", "127.0.0.1", 7709}, "主站名称不能为空"},
      {{"两\r\n行", "127.0.0.1", 7709}, "主站名称不能包含换行符"},
      {{"本机", "", 7709}, "主站地址不能为空"},
      {{"本机", "127.0.0.1 ", 7709}, "主站地址不能包含空格"},
      {{"本机", "quote example", 7709}, "主站地址不能包含空格"},
      {{"本机", "a\tb", 7709}, "主站地址不能包含空格"},
      {{"本机", "127.0.0.1", 0}, "端口必须在1到65535之间"},
      {{"本机", "127.0.0.1", 65536}, "端口必须在1到65535之间"},
      {{"本机", "127.0.0.1", -1}, "端口必须在1到65535之间"},
  };
  // On failure, name|address|port is printed so the failing row can be found.
  for (const auto& c : cases) {
    EXPECT_EQ(ServerList::validate(c.entry), c.message) << c.entry.name << "|" << c.entry.address << "|" << c.entry.port;
  }
}

TEST(ServerListValidation, PortTextAsTyped) {
  EXPECT_EQ(ServerList::parsePort("7709"), 7709);
  // Surrounding spaces are trimmed, but a space inside the digits is refused ("77 09").
  EXPECT_EQ(ServerList::parsePort(" 1 "), 1);
  EXPECT_EQ(ServerList::parsePort("65535"), 65535);
  // parsePort takes at most five digits, so this is refused although its value fits. The profile's
  // "07709" above goes through load instead, which reads it as 7709.
  EXPECT_EQ(ServerList::parsePort("007709"), std::nullopt);  // more than five digits
  for (const char* bad : {"", "0", "65536", "99999", "-1", "77 09", "7709a", "0x1E"}) {
    EXPECT_EQ(ServerList::parsePort(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace qz
