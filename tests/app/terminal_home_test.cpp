/*
 * Tests where the terminal keeps its writable home and where it finds the defaults that fill it.
 * chooseTerminalHome takes an explicit option or reads the environment through a getenv-like
 * function, which the tests replace with fakeGetenv over the map g_env. populateTerminalHome
 * copies the defaults into the home, and findShippedDefaults locates them from the program path,
 * $PATH and an installed folder. The file tests work in a temporary folder named after the process
 * id and remove it at the end.
 */
#include "app/terminal_home.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>

#include "platform/file_util.h"

namespace qz {
namespace {

namespace fs = std::filesystem;

// The fake environment: a name absent from the map reads as unset, while a name mapped to an empty
// string reads as empty.
std::map<std::string, std::string> g_env;
const char* fakeGetenv(const char* name) {
  auto it = g_env.find(name);
  // The returned pointer stays valid only until g_env is next assigned or cleared.
  return it == g_env.end() ? nullptr : it->second.c_str();
}

TEST(TerminalHome, ChoiceFollowsOptionThenEnvironment) {
  struct Case {
    std::string option;
    std::map<std::string, std::string> env;
    std::string expect;
  };
  // One case per step of precedence: the option, then QZ_HOME, then XDG_DATA_HOME plus qzterm (an
  // empty QZ_HOME is passed over), then HOME plus .local/share/qzterm.
  const Case cases[] = {
      {"/opt/h", {{"QZ_HOME", "/q"}, {"XDG_DATA_HOME", "/x"}}, "/opt/h"},
      {"", {{"QZ_HOME", "/q"}, {"XDG_DATA_HOME", "/x"}}, "/q"},
      {"", {{"QZ_HOME", ""}, {"XDG_DATA_HOME", "/x"}, {"HOME", "/home/u"}}, "/x/qzterm"},
      {"", {{"HOME", "/home/u"}}, "/home/u/.local/share/qzterm"},
  };
  for (const auto& c : cases) {
    g_env = c.env;
    const auto choice = chooseTerminalHome(c.option, fakeGetenv);
    EXPECT_TRUE(choice.error.empty());
    EXPECT_EQ(choice.path, fs::path(c.expect));
  }
  g_env.clear();
  // With none of these set there is no home, and an error is returned.
  EXPECT_FALSE(chooseTerminalHome("", fakeGetenv).error.empty());
}

TEST(TerminalHome, FilledFromDefaultsWithoutOverwritingTheUsersFiles) {
  const fs::path root = fs::temp_directory_path() / ("qz_home_" + std::to_string(::getpid()));
  fs::remove_all(root);
  const fs::path defaults = root / "data";
  const fs::path home = root / "home";
  ASSERT_TRUE(writeFileAtomic(defaults / "qzterm.ini", "[System]\r\n"));
  ASSERT_TRUE(writeFileAtomic(defaults / "blk" / "zxg.blk", "600000"));
  ASSERT_TRUE(writeFileAtomic(home / "qzterm.ini", "users own"));

  // The user's qzterm.ini is already in place, so only blk/zxg.blk is copied, and copied holds
  // paths relative to the home.
  const auto r = populateTerminalHome(home, defaults);
  EXPECT_TRUE(r.error.empty());
  ASSERT_EQ(r.copied.size(), 1u);
  EXPECT_EQ(r.copied[0], fs::path("blk/zxg.blk"));
  EXPECT_EQ(*readWholeFile(home / "qzterm.ini"), "users own");
  EXPECT_EQ(*readWholeFile(home / "blk" / "zxg.blk"), "600000");
  // A second start copies nothing.
  EXPECT_TRUE(populateTerminalHome(home, defaults).copied.empty());
  // A home that cannot be made is reported.
  EXPECT_FALSE(populateTerminalHome(home / "qzterm.ini" / "x", defaults).error.empty());
  fs::remove_all(root);
}

// A program file with the mode given; its folder is made.
void makeProgram(const fs::path& path, fs::perms mode) {
  ASSERT_TRUE(writeFileAtomic(path, "#!/bin/sh\n"));
  // The mode is set after writing so it is exactly the one asked for; the noexec case relies on it
  // lacking execute bits.
  fs::permissions(path, mode);
}

TEST(TerminalHome, ShippedDefaultsFoundBesideTheBinaryOnThePathOrUnderThePrefix) {
  const fs::path root = fs::temp_directory_path() / ("qz_defaults_" + std::to_string(::getpid()));
  fs::remove_all(root);
  // Read, write and run for the owner; read and run for the group.
  const auto exe = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec;
  // A build tree, an installed prefix (also reached through a link), a program with no data
  // near it, a same-named file that is not executable, and the prefix the build names.
  makeProgram(root / "build/bin/qzterm", exe);
  fs::create_directories(root / "build/bin/data");
  makeProgram(root / "prefix/bin/qzterm", exe);
  fs::create_directories(root / "prefix/share/qzterm/data");
  fs::create_directories(root / "links");
  fs::create_symlink(root / "prefix/bin/qzterm", root / "links/qzterm");
  makeProgram(root / "bare/qzterm", exe);
  makeProgram(root / "noexec/qzterm", fs::perms::owner_read | fs::perms::owner_write);
  fs::create_directories(root / "usr/share/qzterm/data");
  const fs::path installed = root / "usr/share/qzterm/data";

  struct Case {
    const char* what;
    fs::path program;
    std::string path;  // $PATH
    fs::path installed;
    fs::path expect;
  };
  const std::string r = root.string();
  // Per the cases, data beside the binary wins over the installed folder, a bin folder leads to
  // its sibling share/qzterm/data, a link is followed to the real binary, and a bare name is
  // searched along $PATH past missing and non-executable entries. When nothing is found the
  // installed folder is returned, and an empty installed folder gives an empty path.
  const Case cases[] = {
      {"build tree", root / "build/bin/qzterm", "", "", root / "build/bin/data"},
      {"build tree before prefix", root / "build/bin/qzterm", "", installed, root / "build/bin/data"},
      {"installed prefix", root / "prefix/bin/qzterm", "", installed, root / "prefix/share/qzterm/data"},
      {"link to the prefix", root / "links/qzterm", "", "", root / "prefix/share/qzterm/data"},
      {"name on PATH", "qzterm", r + "/missing:" + r + "/noexec:" + r + "/prefix/bin", "", root / "prefix/share/qzterm/data"},
      {"name on PATH, link", "qzterm", r + "/links", "", root / "prefix/share/qzterm/data"},
      {"name on PATH, nothing beside it", "qzterm", r + "/bare", installed, installed},
      {"name not on PATH", "qzterm", r + "/missing", installed, installed},
      {"name not on PATH, no prefix", "qzterm", r + "/noexec", "", ""},
      {"nothing beside the binary", root / "bare/qzterm", "", installed, installed},
      {"nothing anywhere", root / "bare/qzterm", r + "/prefix/bin", "", ""},
      {"missing binary", root / "gone/qzterm", "", installed, installed},
  };
  for (const auto& c : cases) {
    // Each case sees only its own PATH.
    g_env = {{"PATH", c.path}};
    EXPECT_EQ(findShippedDefaults(c.program, fakeGetenv, c.installed), c.expect) << c.what;
  }
  g_env.clear();
  fs::remove_all(root);
}

}  // namespace
}  // namespace qz
