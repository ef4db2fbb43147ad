/*
 * Tests GBK conversion, fixed-width GBK fields, atomic file writes, joining outside names under a
 * base folder, and the names of virtual keys. Each test stands alone, and the file test uses a
 * temporary folder named by the process id, which it removes at the end.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include <filesystem>
#include <string>

#include "platform/file_util.h"
#include "platform/gbk_text.h"
#include "platform/virtual_keys.h"

namespace qz {
namespace {

namespace fs = std::filesystem;

TEST(GbkText, RoundTripsChineseAndKeepsWhatGbkLacks) {
  const std::string utf8 = "行情主站 ABC 期货 €";
  const std::string gbk = utf8ToGbk(utf8);
  EXPECT_EQ(gbk.substr(0, 4), "\xD0\xD0\xC7\xE9");  // 行情 in GBK
  // The round trip gives back the exact UTF-8, the euro sign and ASCII included.
  EXPECT_EQ(gbkToUtf8(gbk), utf8);
  // A character outside GBK survives as a GB18030 four-byte sequence.
  const std::string rare = "\xF0\x9F\x98\x80";  // U+1F600
  EXPECT_EQ(gbkToUtf8(utf8ToGbk(rare)), rare);
}

TEST(GbkText, BadBytesBecomeReplacementsWithoutLosingTheRest) {
  // A byte that is not valid GBK becomes U+FFFD (EF BF BD in UTF-8), and decoding carries on with
  // "B".
  EXPECT_EQ(gbkToUtf8(std::string("A\xFF" "B", 3)), "A\xEF\xBF\xBD" "B");
  EXPECT_EQ(gbkToUtf8(std::string("A\xD0", 2)), "A\xEF\xBF\xBD");  // cut-off double-byte char
  // Going the other way, a bad UTF-8 byte becomes '?'.
  EXPECT_EQ(utf8ToGbk(std::string("x\xC3(y", 4)), "x?(y");
}

TEST(GbkText, FixedFieldsNeverSplitADoubleByteCharacter) {
  const std::string gbk = utf8ToGbk("A期货");  // 1 + 2 + 2 bytes
  struct Case {
    size_t width;
    bool terminated;
    std::string expect;
  };
  const Case cases[] = {
      {6, true, gbk},                    // fits with its NUL
      {5, true, gbk.substr(0, 3)},       // room for 4 bytes: "A期", not half of 货
      {5, false, gbk},                   // no terminator needed: all five bytes
      {4, false, gbk.substr(0, 3)},
      {2, true, "A"},
      {1, true, ""},
  };
  // With terminated set, one byte of the width is kept for the NUL, and a double-byte character
  // that would not fit whole is dropped. So width 5 with a terminator holds "A期" (3 bytes), and
  // width 1 holds only the NUL.
  for (const auto& c : cases) {
    char field[8];
    std::memset(field, 'Z', sizeof field);
    setFixedField(field, c.width, gbk, c.terminated);
    EXPECT_EQ(std::string(fixedField(field, c.width)), c.expect) << c.width << c.terminated;
    // The field starts filled with 'Z', so the byte just past the width shows any overrun.
    EXPECT_EQ(field[c.width], 'Z') << "wrote past the field";
  }
  // A limit past the end gives the whole length.
  EXPECT_EQ(gbkSafePrefixLength(gbk, 100), gbk.size());
}

TEST(FileUtil, AtomicWriteReplacesWholeAndHonoursOwnerOnly) {
  const fs::path dir = fs::temp_directory_path() / ("qz_fileutil_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  const fs::path file = dir / "sub" / "a.dat";
  ASSERT_TRUE(writeFileAtomic(file, "first"));
  // The third argument asks for owner-only mode, checked as 0600 below, and the embedded NUL is
  // written as it is.
  ASSERT_TRUE(writeFileAtomic(file, std::string("sec\0nd", 6), true));
  EXPECT_EQ(*readWholeFile(file), std::string("sec\0nd", 6));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // No temporary files are left behind.
  size_t entries = 0;
  // Only a.dat should be left in sub.
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(file.parent_path())) ++entries;
  EXPECT_EQ(entries, 1u);
  // The write fails and the earlier content stays.
  EXPECT_FALSE(writeFileAtomic(dir / "sub" / "a.dat" / "x", "y"));  // parent is a file
  EXPECT_EQ(*readWholeFile(file), std::string("sec\0nd", 6));
  EXPECT_FALSE(readWholeFile(dir / "missing").has_value());
  fs::remove_all(dir);
}

TEST(FileUtil, SafeJoinKeepsOutsideNamesInsideTheirFolder) {
  const fs::path base = "/home/u/qz";
  struct Case {
    const char* name;
    const char* expect;  // nullptr = refused
  };
  const Case cases[] = {
      {"blk\\zxg.blk", "/home/u/qz/blk/zxg.blk"},
      {"former/MACD.sr", "/home/u/qz/former/MACD.sr"},
      {"a/./b", "/home/u/qz/a/b"},
      {"../etc/passwd", nullptr},
      {"blk\\..\\..\\x", nullptr},
      {"/etc/passwd", nullptr},
      {"\\\\server\\share", nullptr},
      {"C:\\Windows", nullptr},
      {"", nullptr},
      {".", nullptr},
  };
  // safeJoin treats backslashes as separators and drops "." parts. A name that climbs above base
  // with "..", is absolute, names a share or a drive, or is empty or "." gives nothing.
  for (const auto& c : cases) {
    const auto got = safeJoin(base, c.name);
    if (c.expect)
      EXPECT_EQ(got, fs::path(c.expect)) << c.name;
    else
      EXPECT_FALSE(got.has_value()) << c.name;
  }
}

TEST(VirtualKeys, NamesMapBothWays) {
  EXPECT_EQ(keyCodeFromName("esc"), vk::kEscape);
  EXPECT_EQ(keyCodeFromName("PgDn"), vk::kNext);
  EXPECT_EQ(keyCodeFromName("F12"), vk::kF1 + 11);
  // Names match regardless of case, and a letter gives the code of its upper-case form.
  EXPECT_EQ(keyCodeFromName("q"), uint32_t('Q'));
  EXPECT_EQ(keyCodeFromName("7"), uint32_t('7'));
  EXPECT_FALSE(keyCodeFromName("F13").has_value());
  EXPECT_FALSE(keyCodeFromName("").has_value());
  // keyName gives back the canonical spelling, so each of these names round-trips.
  for (const char* name : {"Esc", "Enter", "PgUp", "PgDn", "Home", "End", "Left", "Up", "Right", "Down", "F1", "F10", "A"})
    EXPECT_EQ(keyName(*keyCodeFromName(name)), name);
}

}  // namespace
}  // namespace qz
