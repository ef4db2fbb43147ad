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

// Where the shipped defaults are for a program at `programPath`: "data" beside the binary, else
// "../share/qzterm/data" (an installed layout). Empty when neither exists.
std::filesystem::path findShippedDefaults(const std::filesystem::path& programPath);

}  // namespace qz
