#include "app/terminal_home.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>

#include "platform/file_util.h"

namespace qz {
namespace {

namespace fs = std::filesystem;

std::map<std::string, std::string> g_env;
const char* fakeGetenv(const char* name) {
  auto it = g_env.find(name);
  return it == g_env.end() ? nullptr : it->second.c_str();
}

TEST(TerminalHome, ChoiceFollowsOptionThenEnvironment) {
  struct Case {
    std::string option;
    std::map<std::string, std::string> env;
    std::string expect;
  };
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

}  // namespace
}  // namespace qz
