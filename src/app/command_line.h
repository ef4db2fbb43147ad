#pragma once
// qzterm's command line.
#include <optional>
#include <string>
#include <vector>

namespace qz {

struct CommandLine {
  bool help = false;
  bool version = false;
  std::string home;        // --home DIR
  std::string script;      // --script FILE
  std::string error;       // non-empty: a one-line reason, exit 2
};

CommandLine parseCommandLine(const std::vector<std::string>& args);  // args without the program name
std::string commandLineHelp();
std::string versionText();

}  // namespace qz
