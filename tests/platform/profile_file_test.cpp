/*
 * Tests ProfileFile, which reads and edits INI-style settings while keeping the file's own lines.
 * Lookups ignore case and surrounding space. Edits change only the touched lines and follow the
 * file's line ends, and an untouched file saves byte for byte. Text is GBK on disk unless a UTF-8
 * byte order mark is present, and values a line cannot hold are refused. Saves replace the whole
 * file, so a failed save leaves the old file and the pending changes. The fixture gives each test
 * a fresh folder, with helpers that write and read whole files.
 */
#include "platform/profile_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <csignal>
#include <string>
#include <vector>

#include "platform/file_util.h"

namespace qz {
namespace {

namespace fs = std::filesystem;

// A fresh folder per test, removed afterwards.
class ProfileFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id plus a shared counter keeps folder names distinct between tests and between
    // test processes running at once.
    static std::atomic<int> counter{0};
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    m_dir = fs::temp_directory_path() / ("qz_profile_" + std::to_string(::getpid()) + "_" +
                                         std::to_string(counter++) + "_" + info->name());
    fs::create_directories(m_dir);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(m_dir, ec);
  }

  fs::path write(const std::string& name, std::string_view bytes) {
    const fs::path p = m_dir / name;
    EXPECT_TRUE(writeFileAtomic(p, bytes));
    return p;
  }
  // A missing file reads as a marker string, so it shows up as a mismatch rather than looking like
  // an empty file.
  static std::string read(const fs::path& p) { return readWholeFile(p).value_or("<unreadable>"); }

  fs::path m_dir;
};

// The fixture covers keys above any header, comment lines, padding and tabs, matched and
// mismatched quotes, empty values, keys repeated with different case, a line without '=', a
// section header repeated in another case, a header with text after ']', and integers at and
// beyond the int range.
constexpr std::string_view kReadFixture =
    "top=above every section\n"
    "; comment = not a key\n"
    "[General]\n"
    "Name = Alpha  \n"
    " Spaced\t=\t tabbed value\t\n"
    "Quoted=\"  padded  \"\n"
    "Single='x'\n"
    "Mismatched=\"y'\n"
    "Inner=\"a\"b\"\n"
    "Empty=\n"
    "Dup=first\n"
    "dup=second\n"
    "a line without an equals sign\n"
    "#Hidden=1\n"
    "[Numbers]\n"
    "plain=42\n"
    "neg=-17\n"
    "plus=+5\n"
    "lead=  12abc\n"
    "alpha=abc\n"
    "empty=\n"
    "quotedEmpty=\"\"\n"
    "big=99999999999\n"
    "small=-99999999999\n"
    "huge=123456789012345678901234567890\n"
    "intMax=2147483647\n"
    "intMin=-2147483648\n"
    "justMinus=-\n"
    "[general]\n"
    "Later=from the second header\n"
    "DUP=third\n"
    "[ Trimmed Section ]  a note [about] it\n"
    "k=v\n";

TEST_F(ProfileFileTest, ReadsNamesValuesAndIntegersLikeTheOldFunctions) {
  ProfileFile f(write("read.ini", kReadFixture));

  struct StringCase {
    std::string_view section, key, expected;
  };
  // Values are trimmed unless wrapped in a matching pair of quotes. Only that outer pair is
  // removed, so Inner reads a"b and Mismatched keeps both quote marks. For a repeated key, the
  // first line wins.
  const StringCase strings[] = {
      {"GENERAL", "name", "Alpha"},
      {"general", "SPACED", "tabbed value"},
      {"General", "Quoted", "  padded  "},
      {"General", "Single", "x"},
      {"General", "Mismatched", "\"y'"},
      {"General", "Inner", "a\"b"},
      {"General", "Empty", ""},  // present but empty: not the default
      {"General", "dup", "first"},
      {"General", "later", "from the second header"},  // repeated section joins the first
      {"trimmed section", "K", "v"},
      {"  Trimmed Section\t", " k ", "v"},
      {"General", "top", "<def>"},  // keys above the first header belong to no section
      {"General", "#Hidden", "<def>"},
      {"General", "; comment", "<def>"},
      {"General", "a line without an equals sign", "<def>"},
      {"Missing", "name", "<def>"},
  };
  for (const auto& c : strings)
    EXPECT_EQ(f.getString(c.section, c.key, "<def>"), c.expected) << c.section << "/" << c.key;

  struct IntCase {
    std::string_view key;
    int expected;
  };
  // getInt reads a leading signed number and ignores what follows (lead gives 12). No digits give
  // 0, while a missing, empty or quoted-empty value gives the default 7. Values beyond int clamp
  // to INT_MAX or INT_MIN.
  const IntCase ints[] = {
      {"plain", 42},       {"neg", -17},         {"plus", 5},           {"lead", 12},
      {"alpha", 0},        {"empty", 7},         {"quotedEmpty", 7},    {"big", INT_MAX},
      {"small", INT_MIN},  {"huge", INT_MAX},  {"intMax", INT_MAX},  {"intMin", INT_MIN},   {"justMinus", 0},
      {"missing", 7},
  };
  for (const auto& c : ints) EXPECT_EQ(f.getInt("numbers", c.key, 7), c.expected) << c.key;

  EXPECT_TRUE(f.hasSection("NUMBERS"));
  // A section's name is the whole trimmed text between the brackets, so "Trimmed" alone is not a
  // section, and text after ']' is ignored.
  EXPECT_FALSE(f.hasSection("Trimmed"));
  EXPECT_TRUE(f.hasKey("general", "EMPTY"));
  EXPECT_FALSE(f.hasKey("general", "top"));
  // Each section is listed once, in the spelling of its first header, in file order; the later
  // [general] joins General.
  EXPECT_EQ(f.sections(), (std::vector<std::string>{"General", "Numbers", "Trimmed Section"}));
  // keys lists each name once, in its first spelling, so the three Dup lines give one entry.
  EXPECT_EQ(f.keys("GENERAL"), (std::vector<std::string>{"Name", "Spaced", "Quoted", "Single", "Mismatched",
                                                          "Inner", "Empty", "Dup", "Later"}));
  const auto entries = f.entries("general");
  std::vector<std::pair<std::string, std::string>> dups;
  for (const auto& e : entries)
    if (e.first == "Dup" || e.first == "dup" || e.first == "DUP") dups.push_back(e);
  // entries keeps every key line in file order with its own spelling: 9 distinct keys plus the
  // repeated dup and DUP give 11.
  EXPECT_EQ(dups, (std::vector<std::pair<std::string, std::string>>{{"Dup", "first"}, {"dup", "second"}, {"DUP", "third"}}));
  EXPECT_EQ(entries.size(), 11u);
  EXPECT_TRUE(f.keys("missing").empty());
  // Reading never marks the file as changed.
  EXPECT_FALSE(f.dirty());
}

TEST_F(ProfileFileTest, UntouchedFilesRoundTripByteForByte) {
  // Untouched files must save exactly as read, including CRLF, trailing blank lines, a missing
  // final line end, mixed line ends, a byte order mark, GBK with broken bytes, and an empty file.
  const std::string files[] = {
      "; comment\r\n[A]\r\nx = 1 \r\n\r\n[B]\r\ny=2\r\n",
      "top=1\n\n[A]\n  x=1\n# note\n\n\n",
      "[A]\nx=1",                             // no final line end
      "[A]\r\nx=1\ny=2\r\n\n",                // mixed line ends
      "\xEF\xBB\xBF[A]\nx=\xE4\xB8\x8A\n",  // UTF-8 with a mark
      "[\xD0\xD0\xC7\xE9]\r\n\x81=\xFF\xFE\r\n[\x81\x5D]\r\n",  // GBK, broken bytes, ']' as a trail byte
      "",
      "\n\n",
  };
  for (size_t i = 0; i < std::size(files); ++i) {
    ProfileFile f(write("in" + std::to_string(i), files[i]));
    const fs::path out = m_dir / ("out" + std::to_string(i));
    ASSERT_TRUE(f.saveAs(out));
    EXPECT_EQ(read(out), files[i]) << "file " << i;
    // saveAs also makes the new path the file's own path.
    EXPECT_EQ(f.path(), out);
  }
}

TEST_F(ProfileFileTest, ChangesTouchOnlyTheirLinesAndKeepTheLineEnds) {
  // Each run uses one line end throughout, and every written or added line must use the same one.
  for (const std::string eol : {"\n", "\r\n"}) {
    auto lines = [&eol](std::initializer_list<std::string_view> ls) {
      std::string s;
      for (auto l : ls) (s += l) += eol;
      return s;
    };
    const fs::path p = write("change.ini", lines({"; settings", "[A]", "x = 1", "# note", "", "", "[B]", "y=2"}));
    ProfileFile f(p);
    // Section and key match ignoring case; the existing "x = 1" keeps its spelling and spacing up
    // to the value, which becomes "x = 10".
    EXPECT_TRUE(f.setString("a", "X", "10"));
    // The new key goes after the last non-blank line of [A], after the comment but before the
    // blank lines that lead into [B].
    EXPECT_TRUE(f.setString("A", "new", "v"));
    // Leading and trailing spaces would be trimmed on reading, so the value is written in quotes.
    EXPECT_TRUE(f.setString("b", "y", " sp "));
    // Reading strips one outer pair of quotes, so a value that already starts and ends with a
    // quote gets one more pair.
    EXPECT_TRUE(f.setString("C", "k", "\"quoted\""));
    EXPECT_TRUE(f.dirty());
    ASSERT_TRUE(f.save());
    EXPECT_FALSE(f.dirty());
    // New section [C] is added after a blank line at the end of the file.
    EXPECT_EQ(read(p), lines({"; settings", "[A]", "x = 10", "# note", "new=v", "", "", "[B]", "y=\" sp \"", "",
                              "[C]", "k=\"\"quoted\"\""}))
        << (eol == "\n" ? "LF" : "CRLF");

    // Loading again shows the quoted values read back unchanged.
    ProfileFile again(p);
    EXPECT_EQ(again.getString("B", "Y"), " sp ");
    EXPECT_EQ(again.getString("C", "k"), "\"quoted\"");
    EXPECT_EQ(again.sections(), (std::vector<std::string>{"A", "B", "C"}));
  }
}

TEST_F(ProfileFileTest, NewKeysGoToTheEndOfTheirSection) {
  struct Case {
    std::string_view before;
    std::string_view section, key, value;
    std::string_view after;
  };
  const Case cases[] = {
      // A new file (no line ends to follow) takes CRLF.
      {"", "S", "k", "v", "[S]\r\nk=v\r\n"},
      // After a last line without a line end.
      {"[A]\nx=1", "A", "y", "2", "[A]\nx=1\ny=2\n"},
      // A repeated section: at the end of its last part, keeping the first spelling of the name.
      {"[A]\nx=1\n[B]\n[a]\ny=2\n\n", "A", "z", "3", "[A]\nx=1\n[B]\n[a]\ny=2\nz=3\n\n"},
      // A new section after a blank line; none added when the file already ends with one.
      {"[A]\nx=1\n", "B", "k", "v", "[A]\nx=1\n\n[B]\nk=v\n"},
      {"[A]\nx=1\n\n", "B", "k", "v", "[A]\nx=1\n\n[B]\nk=v\n"},
      // Keys above the first section stay where they are.
      {"orphan=1\n", "S", "orphan", "2", "orphan=1\n\n[S]\norphan=2\n"},
      // An existing empty value gets its value straight after '='.
      {"[A]\nx =\n", "A", "x", "1", "[A]\nx =1\n"},
      {"[A]\nx = 1\n", "A", "x", "", "[A]\nx =\n"},
  };
  int i = 0;
  for (const auto& c : cases) {
    const fs::path p = m_dir / ("new" + std::to_string(i++) + ".ini");
    // An empty "before" writes no file, so the case starts from a path that does not exist yet.
    if (!c.before.empty()) write(p.filename().string(), c.before);
    ProfileFile f(p);
    ASSERT_TRUE(f.setString(c.section, c.key, c.value)) << c.before;
    ASSERT_TRUE(f.save());
    EXPECT_EQ(read(p), c.after) << c.before;
  }
}

TEST_F(ProfileFileTest, UnchangedValuesNeverTouchTheFile) {
  const fs::path p = write("same.ini", "[Setup]\r\nNewsNum=120\r\nName=abc\r\n");
  // Backdate it so a rewrite would show in the modification time whatever its granularity.
  fs::last_write_time(p, fs::last_write_time(p) - std::chrono::hours(1));
  struct stat before {};
  ASSERT_EQ(::stat(p.c_str(), &before), 0);

  ProfileFile f(p);
  // Setting a value equal to the stored one returns false and leaves the file not dirty; key and
  // section match ignoring case here too.
  EXPECT_FALSE(f.setInt("SETUP", "newsnum", 120));
  EXPECT_FALSE(f.setString("Setup", "NAME", "abc"));
  EXPECT_FALSE(f.deleteKey("Setup", "missing"));
  EXPECT_FALSE(f.deleteSection("Missing"));
  EXPECT_FALSE(f.dirty());
  // save with nothing pending succeeds without writing.
  EXPECT_TRUE(f.save());
  // The write-through forms return true for unchanged values, yet the stat check below shows they
  // do not write.
  EXPECT_TRUE(f.writeInt("Setup", "NewsNum", 120));
  EXPECT_TRUE(f.writeString("Setup", "Name", "abc"));

  struct stat after {};
  ASSERT_EQ(::stat(p.c_str(), &after), 0);
  // A save replaces the file with a new inode, so an unchanged inode and modification time show
  // that nothing was written at all.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

  // A changed value is written at once by the write-through form, replacing the file.
  EXPECT_TRUE(f.writeInt("Setup", "NewsNum", 121));
  EXPECT_FALSE(f.dirty());
  ASSERT_EQ(::stat(p.c_str(), &after), 0);
  // A new inode shows the file was replaced whole rather than edited in place.
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_EQ(ProfileFile(p).getInt("Setup", "NewsNum"), 121);
  // Only the changed value differs; the rest of the file, CRLF included, is kept.
  EXPECT_EQ(read(p), "[Setup]\r\nNewsNum=121\r\nName=abc\r\n");
}

TEST_F(ProfileFileTest, DeletesKeysAndSections) {
  const fs::path p = write("del.ini",
                           "; head\n[A]\nx=1\ny=2\nX=3\n; inside A\n\n[B]\nb=1\n\n[a]\nx=4\nz=5\n[C]\nc=1\n");
  ProfileFile f(p);
  // deleteKey removes every line of the key in all parts of the section, ignoring case: x=1 and
  // X=3 under [A] and x=4 under [a].
  EXPECT_TRUE(f.deleteKey("a", "X"));
  // Every line of the key goes, so a repeated one does not come back.
  EXPECT_FALSE(f.hasKey("A", "x"));
  EXPECT_EQ(f.getString("A", "x", "gone"), "gone");
  // The merged section keeps y from [A] and z from [a].
  EXPECT_EQ(f.keys("A"), (std::vector<std::string>{"y", "z"}));
  EXPECT_FALSE(f.deleteKey("A", "x"));
  EXPECT_FALSE(f.deleteKey("Nowhere", "x"));
  ASSERT_TRUE(f.save());
  // Comment and blank lines stay; only the key lines are gone.
  EXPECT_EQ(read(p), "; head\n[A]\ny=2\n; inside A\n\n[B]\nb=1\n\n[a]\nz=5\n[C]\nc=1\n");

  // deleteSection removes every header of the section together with all its lines, including the
  // comment and blank lines inside it. The comment above the first header stays.
  EXPECT_TRUE(f.deleteSection("A"));
  EXPECT_FALSE(f.hasSection("a"));
  EXPECT_FALSE(f.hasKey("A", "z"));
  EXPECT_EQ(f.sections(), (std::vector<std::string>{"B", "C"}));
  EXPECT_FALSE(f.deleteSection("A"));
  ASSERT_TRUE(f.save());
  EXPECT_EQ(read(p), "; head\n[B]\nb=1\n\n[C]\nc=1\n");

  // A deleted section comes back as a new one at the end.
  EXPECT_TRUE(f.setString("a", "y", "9"));
  // A section added anew takes the spelling given now, "a", and is placed last.
  EXPECT_EQ(f.sections(), (std::vector<std::string>{"B", "C", "a"}));
  ASSERT_TRUE(f.save());
  EXPECT_EQ(read(p), "; head\n[B]\nb=1\n\n[C]\nc=1\n\n[a]\ny=9\n");
}

TEST_F(ProfileFileTest, ReadsAndWritesGbkOnDisk) {
  // "行情主站" and "可选站数" as GBK bytes.
  const std::string section = "\xD0\xD0\xC7\xE9\xD6\xF7\xD5\xBE";
  const std::string key = "\xBF\xC9\xD1\xA1\xD5\xBE\xCA\xFD";
  // "丄" (81 41) and "乤" (81 61) differ only in the case of an ASCII-looking trail byte, and the
  // trail byte of "乚" (81 5D) is ']'.
  const std::string disk = "; " + section + "\r\n[" + section + "]\r\n" + key + "=3\r\nUID=" + section +
                           "\r\n[\x81\x41]\r\nk=upper\r\n[\x81\x61]\r\nk=lower\r\n[\x81\x5D]\r\nk=bracket\r\n";
  const fs::path p = write("gbk.ini", disk);
  ProfileFile f(p);
  // Section names come back from GBK as UTF-8, so callers use UTF-8 strings throughout.
  EXPECT_EQ(f.sections(), (std::vector<std::string>{"行情主站", "丄", "乤", "乚"}));
  EXPECT_EQ(f.getInt("行情主站", "可选站数"), 3);
  // "uid" finds "UID" because ASCII case is ignored.
  EXPECT_EQ(f.getString("行情主站", "uid"), "行情主站");
  // These sections are found separately, so a GBK trail byte is not case-folded like an ASCII
  // letter, and a ']' trail byte does not end a header.
  EXPECT_EQ(f.getString("丄", "k"), "upper");
  EXPECT_EQ(f.getString("乤", "k"), "lower");
  EXPECT_EQ(f.getString("乚", "k"), "bracket");

  // The UTF-8 arguments are written back as GBK, and the new key goes after UID, the last line of
  // its section.
  EXPECT_TRUE(f.setString("行情主站", "当前站", "上海"));
  EXPECT_TRUE(f.setInt("行情主站", "可选站数", 4));
  ASSERT_TRUE(f.save());
  // "当前站" = B5 B1 C7 B0 D5 BE, "上海" = C9 CF BA A3.
  EXPECT_EQ(read(p), "; " + section + "\r\n[" + section + "]\r\n" + key + "=4\r\nUID=" + section +
                         "\r\n\xB5\xB1\xC7\xB0\xD5\xBE=\xC9\xCF\xBA\xA3\r\n[\x81\x41]\r\nk=upper\r\n[\x81\x61]\r\nk=lower\r\n"
                         "[\x81\x5D]\r\nk=bracket\r\n");
  EXPECT_EQ(ProfileFile(p).getString("行情主站", "当前站"), "上海");
}

TEST_F(ProfileFileTest, AFileWithAByteOrderMarkIsReadAndWrittenAsUtf8) {
  const fs::path p = write("bom.ini", "\xEF\xBB\xBF[行情主站]\n可选站数=5\n");
  ProfileFile f(p);
  EXPECT_EQ(f.sections(), (std::vector<std::string>{"行情主站"}));
  EXPECT_EQ(f.getInt("行情主站", "可选站数"), 5);
  EXPECT_TRUE(f.setString("行情主站", "当前站", "上海"));
  ASSERT_TRUE(f.save());
  // With the mark present, new text is written as UTF-8 without conversion, and the mark stays.
  EXPECT_EQ(read(p), "\xEF\xBB\xBF[行情主站]\n可选站数=5\n当前站=上海\n");
}

TEST_F(ProfileFileTest, RefusesWhatALineCannotHoldAndQuotesWhatWouldNotReadBack) {
  const std::string original = "[A]\r\nx=1\r\n";
  const fs::path p = write("refuse.ini", original);
  ProfileFile f(p);
  using namespace std::string_literals;
  struct Case {
    std::string section, key, value;
  };
  // Refused are line breaks or NUL anywhere, an empty or blank key, a key holding '=' or starting
  // with '[', ';' or '#', and a section name holding ']'. Each of these would change how the line
  // reads back.
  const Case refused[] = {
      {"A", "x", "1\n[B]"},  {"A", "x", "1\r"},     {"A", "x", "a\0b"s},  {"A\nB", "x", "1"},
      {"A", "x\ny", "1"},    {"A", "x\0"s, "1"},    {"A", "", "1"},       {"A", "  ", "1"},
      {"A", "a=b", "1"},     {"A", "[B]", "1"},     {"A", ";c", "1"},     {"A", "#c", "1"},     {"A]B", "x", "1"},
  };
  for (const auto& c : refused) {
    EXPECT_FALSE(f.setString(c.section, c.key, c.value)) << c.key << "=" << c.value;
    EXPECT_FALSE(f.writeString(c.section, c.key, c.value)) << c.key << "=" << c.value;
  }
  // Refused calls change nothing in memory or on disk.
  EXPECT_FALSE(f.dirty());
  EXPECT_EQ(f.getString("A", "x"), "1");
  EXPECT_EQ(f.sections(), (std::vector<std::string>{"A"}));
  EXPECT_EQ(read(p), original);

  // Each value here needs quoting or careful handling to survive a reload, and every one must read
  // back equal.
  const std::string_view values[] = {" lead", "trail\t", "\"q\"", "'s'", "", "a=b", "x\"", "\"", "'a\"", "中 文 "};
  int i = 0;
  for (auto v : values) EXPECT_TRUE(f.setString("Values", "v" + std::to_string(i++), v)) << v;
  ASSERT_TRUE(f.save());
  ProfileFile again(p);
  i = 0;
  for (auto v : values) EXPECT_EQ(again.getString("Values", "v" + std::to_string(i++), "<missing>"), v);
}

// Limits the size of files this process may write, so that even root cannot write the new file.
class FileSizeLimit {
 public:
  // Lowers only the soft limit on file size for this process, so the save cannot write its new
  // file.
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &m_old);
    // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of ending the
    // process; the old handler and limit come back in the destructor.
    m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = m_old;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &m_old);
    std::signal(SIGXFSZ, m_oldHandler);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit m_old{};
  void (*m_oldHandler)(int) = nullptr;
};

TEST_F(ProfileFileTest, AFailedSaveKeepsTheOldFileAndTheChanges) {
  const std::string original = "[A]\nx=1\n";
  const fs::path p = write("fail.ini", original);
  ProfileFile f(p);
  // A 200-byte value makes the new file bigger than the 64-byte limit set below.
  EXPECT_TRUE(f.setString("A", "x", std::string(200, 'y')));
  {
    FileSizeLimit limit(64);
    EXPECT_FALSE(f.save());
    // writeString also fails to write, yet the later reload still finds z=1, so its change stays
    // pending in memory.
    EXPECT_FALSE(f.writeString("A", "z", "1"));
  }
  EXPECT_EQ(read(p), original);
  size_t filesInDir = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(m_dir)) ++filesInDir;
  // The failed save leaves only the original file in the folder.
  EXPECT_EQ(filesInDir, 1u);  // no temporary file left behind
  // The changes stay pending after the failure, so a save without the limit writes them all.
  EXPECT_TRUE(f.dirty());
  ASSERT_TRUE(f.save());
  EXPECT_EQ(ProfileFile(p).getString("A", "x"), std::string(200, 'y'));
  EXPECT_EQ(ProfileFile(p).getInt("A", "z"), 1);

  ProfileFile noPath;
  // A file with no path and no changes has nothing to write, so save succeeds; after a change it
  // fails, with nowhere to write.
  EXPECT_TRUE(noPath.save());  // nothing to write
  EXPECT_TRUE(noPath.setInt("A", "x", 1));
  EXPECT_FALSE(noPath.save());
}

TEST_F(ProfileFileTest, LoadingWhatCannotBeReadLeavesAnEmptyFileWithItsPath) {
  const fs::path p = write("some.ini", "[A]\nx=1\n");
  ProfileFile f(p);
  ASSERT_TRUE(f.hasSection("A"));

  const fs::path missing = m_dir / "sub" / "missing.ini";
  // A load that fails clears the content but keeps the new path, so later writes go there.
  EXPECT_FALSE(f.load(missing));
  EXPECT_EQ(f.path(), missing);
  EXPECT_TRUE(f.sections().empty());
  EXPECT_FALSE(f.dirty());
  EXPECT_TRUE(f.writeInt("S", "k", 5));
  // The write creates the file, with the CRLF lines a new file takes.
  EXPECT_EQ(read(missing), "[S]\r\nk=5\r\n");

  // A folder cannot be loaded either, and the load again leaves no sections.
  EXPECT_FALSE(f.load(m_dir));
  EXPECT_TRUE(f.sections().empty());
}

TEST_F(ProfileFileTest, ALargeFileIsIndexed) {
  constexpr int kSections = 500;
  // 500 sections, each a header plus 99 keys, give 50,000 lines.
  constexpr int kKeys = 99;  // 50,000 lines with the headers
  std::string text;
  for (int s = 0; s < kSections; ++s) {
    text += "[Sec" + std::to_string(s) + "]\r\n";
    for (int k = 0; k < kKeys; ++k) text += "Key" + std::to_string(k) + "=" + std::to_string(s * 1000 + k) + "\r\n";
  }
  const fs::path p = write("large.ini", text);
  ProfileFile f(p);
  EXPECT_EQ(f.sections().size(), static_cast<size_t>(kSections));
  // Samples every 37th section and 13th key, with names spelled in a different case than in the
  // file.
  for (int s = 0; s < kSections; s += 37)
    for (int k = 0; k < kKeys; k += 13)
      EXPECT_EQ(f.getInt("SEC" + std::to_string(s), "key" + std::to_string(k)), s * 1000 + k);
  EXPECT_EQ(f.keys("sec250").size(), static_cast<size_t>(kKeys));

  EXPECT_TRUE(f.setString("Sec250", "Added", "x"));
  EXPECT_TRUE(f.setInt("Sec250", "Key5", 1));
  ASSERT_TRUE(f.save());
  const std::string saved = read(p);
  // The added key lands after Key98, the last key of Sec250, right before the next header.
  const std::string added = "Key98=250098\r\nAdded=x\r\n[Sec251]\r\n";
  EXPECT_NE(saved.find(added), std::string::npos);
  EXPECT_NE(saved.find("Key4=250004\r\nKey5=1\r\nKey6=250006\r\n"), std::string::npos);
  // The size grows by "Added=x\r\n" (9 bytes), and "250005" (6 bytes) becomes "1" (1 byte): 9 - 6
  // + 1 = 4 bytes in all, so no other line changed.
  EXPECT_EQ(saved.size(), text.size() + std::string("Added=x\r\n").size() - std::string("250005").size() + 1);
}

}  // namespace
}  // namespace qz
