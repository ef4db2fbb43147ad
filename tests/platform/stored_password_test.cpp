/*
 * Tests the stored-password file. A password is saved with every byte inverted and one zero byte
 * after it, and it may be at most 19 bytes long. A password that could not be read back is
 * refused, and saves go owner-only through writeFileAtomic. Each test works in a fresh directory
 * from mkdtemp, which TearDown removes. The same inversion, written as upper-case hex, is tested
 * for profile values.
 */
#include "platform/stored_password.h"

#include "platform/file_util.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace qz {
namespace {

namespace fs = std::filesystem;

class StoredPasswordTest : public testing::Test {
protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, so the buffer ends up holding the new directory's
    // name.
    std::string pattern = (fs::temp_directory_path() / "qz_pw_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_dir = pattern;
    m_path = m_dir / kStoredPasswordFileName;
  }
  void TearDown() override { fs::remove_all(m_dir); }

  mode_t modeOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    // Only the permission bits are compared; the file-type bits are masked off.
    return st.st_mode & 0777;
  }

  fs::path m_dir;
  fs::path m_path;
};

TEST_F(StoredPasswordTest, SavesInvertedBytesAndOneZeroAndReadsThemBack) {
  const std::string passwords[] = {
      "",
      "a",
      "abc123",
      std::string("\x01\x80\xFE", 3),
      std::string("a\0b", 3),           // a zero inside is stored as 0xFF, not as the end
      "1234567890123456789",            // 19 bytes, the longest that is saved
  };
  for (const auto& pw : passwords) {
    SCOPED_TRACE(pw);
    ASSERT_TRUE(writeStoredPassword(m_path, pw));
    // For "abc" below, the file holds 0x9E 0x9D 0x9C, each the complement of its letter, and then
    // the zero.
    EXPECT_EQ(readWholeFile(m_path), invertBytes(pw) + std::string(1, '\0'));
    EXPECT_EQ(readStoredPassword(m_path), pw);
  }
  ASSERT_TRUE(writeStoredPassword(m_path, "abc"));
  EXPECT_EQ(readWholeFile(m_path), std::string("\x9E\x9D\x9C\0", 4));
}

TEST_F(StoredPasswordTest, RefusesPasswordsItCouldNotReadBackAndWritesNothing) {
  EXPECT_FALSE(writeStoredPassword(m_path, "12345678901234567890"));  // 20 bytes
  EXPECT_FALSE(fs::exists(m_path));

  ASSERT_TRUE(writeStoredPassword(m_path, "kept"));
  EXPECT_FALSE(writeStoredPassword(m_path, std::string(40, 'x')));
  // 0xFF inverts to zero, which a read would take for the end, so the whole password is refused
  // and the earlier one stays.
  EXPECT_FALSE(writeStoredPassword(m_path, "ab\xFF"));  // 0xFF would be stored as the terminator
  EXPECT_EQ(readStoredPassword(m_path), "kept");
  EXPECT_EQ(fs::directory_iterator(m_dir)->path(), m_path);  // no temporary left behind
}

TEST_F(StoredPasswordTest, FileIsOwnerOnlyAndAWiderOneIsTightenedOnSave) {
  // With no umask the mode comes from the code alone.
  struct UmaskGuard {
    // With the umask at 0, the 0600 check sees only the mode the code asks for; the destructor
    // puts the old mask back.
    mode_t old = ::umask(0);
    ~UmaskGuard() { ::umask(old); }
  } umaskGuard;
  ASSERT_TRUE(writeStoredPassword(m_path, "secret"));
  EXPECT_EQ(modeOf(m_path), 0600u);

  ASSERT_EQ(::chmod(m_path.c_str(), 0666), 0);
  // A file left at 0666 is brought back to 0600 by the next save.
  ASSERT_TRUE(writeStoredPassword(m_path, "secret2"));
  EXPECT_EQ(modeOf(m_path), 0600u);
}

TEST_F(StoredPasswordTest, ReadsAtMostNineteenBytesUpToTheFirstStoredZero) {
  struct Case {
    const char* name;
    std::string file;
    std::string password;
  };
  const Case cases[] = {
      {"empty file", "", ""},
      {"zero first", std::string("\0\x9E", 2), ""},
      {"no terminator", invertBytes("ab"), "ab"},
      {"junk after the terminator", invertBytes("abc") + std::string("\0zzzz", 5), "abc"},
      {"longer file without zero", invertBytes("ABCDEFGHIJKLMNOPQRSTUVWXY"), "ABCDEFGHIJKLMNOPQRS"},
      {"zero as the 20th byte", invertBytes("ABCDEFGHIJKLMNOPQRS") + std::string(1, '\0'), "ABCDEFGHIJKLMNOPQRS"},
      {"0xFF stored is a zero byte of the password", std::string("\x9E\xFF\x9D\0", 4), std::string("a\0b", 3)},
  };
  // Reading stops at the first zero byte or after 19 bytes, whichever comes first. So 25 inverted
  // bytes with no zero read as their first 19 letters, and an empty file or a leading zero reads
  // as the empty password.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(writeFileAtomic(m_path, c.file));
    EXPECT_EQ(readStoredPassword(m_path), c.password);
    // decodeStoredPassword applies the same rule to bytes already in memory.
    EXPECT_EQ(decodeStoredPassword(c.file), c.password);
  }
}

TEST_F(StoredPasswordTest, MissingFileOrFolderReadsAsNothing) {
  EXPECT_EQ(readStoredPassword(m_path), std::nullopt);
  // A directory where the file should be reads as no password, just like a missing file.
  EXPECT_EQ(readStoredPassword(m_dir), std::nullopt);
}

TEST(InvertedProfileValue, IsUpperCaseHexOfTheInvertedBytesAndRoundTripsEveryByte) {
  // Each byte is inverted and then written as two upper-case hex digits; decoding accepts either
  // case.
  EXPECT_EQ(encodeInverted("abc"), "9E9D9C");
  EXPECT_EQ(encodeInverted(""), "");
  EXPECT_EQ(decodeInverted("9e9D9c"), "abc");

  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  const std::string encoded = encodeInverted(all);
  EXPECT_EQ(encoded.size(), 512u);
  // Byte 0 inverts to FF and byte 1 to FE.
  EXPECT_EQ(encoded.substr(0, 4), "FFFE");
  EXPECT_EQ(decodeInverted(encoded), all);

  for (const char* bad : {"9", "9E9", "9G", "zz", "9E 9D", "-1"}) {
    SCOPED_TRACE(bad);
    // An odd length, non-hex characters, spaces and signs all make decoding return nothing.
    EXPECT_EQ(decodeInverted(bad), std::nullopt);
  }
}

}  // namespace
}  // namespace qz
