#pragma once
// The terminal home: the folder the old program called its program directory. It holds the
// application profile, the settings files, caches and local data. Chosen as: --home DIR, else
// $QZ_HOME, else $XDG_DATA_HOME/qzterm, else ~/.local/share/qzterm. On first start (and whenever a
// shipped file is missing) it is filled from the shipped defaults; a user's file is never
// overwritten.
#include <filesystem>
#include <string>
#include <vector>

namespace qz {

struct HomeChoice {
  std::filesystem::path path;
  std::string error;  // non-empty when no home can be named
};

// `option` is --home (may be empty); the environment is read through `getenv`.
HomeChoice chooseTerminalHome(const std::string& option, const char* (*getenv)(const char*) = nullptr);

struct PopulateResult {
  std::vector<std::filesystem::path> copied;  // relative paths copied from the defaults
  std::string error;                          // non-empty when the home could not be made
};

// Creates `home` if needed and copies every file of `defaults` that the home lacks.
PopulateResult populateTerminalHome(const std::filesystem::path& home, const std::filesystem::path& defaults);

// The shipped defaults of the installed program: <install prefix>/share/qzterm/data as the build
// was configured. Empty when the build names no install prefix.
std::filesystem::path installedDataDir();

// Where the shipped defaults are for a program started as `programPath` (its argv[0]): "data"
// beside the binary (a build tree), else "../share/qzterm/data" beside it (an installed prefix),
// else `installedData`. A name without a slash is looked up on $PATH, as the shell found it; a
// symbolic link is followed to the real binary. Empty when none exists.
std::filesystem::path findShippedDefaults(const std::filesystem::path& programPath,
                                          const char* (*getenv)(const char*) = nullptr,
                                          const std::filesystem::path& installedData = installedDataDir());

}  // namespace qz
