/*
 * Turns the arguments after the program name into a CommandLine: the help and version flags set
 * booleans, --home and --script take a value after '=' or from the next argument, and the first
 * problem stops parsing with a one-line reason in error.
 */
#include "app/command_line.h"

#include "app/app_constants.h"

namespace qz {

CommandLine parseCommandLine(const std::vector<std::string>& args) {
  CommandLine cl;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Reads the option's value into `into`; with no '=' it consumes the next argument whatever it
    // looks like, so "--home --help" makes "--help" the home.
    auto value = [&](std::string& into) {
      const auto eq = a.find('=');
      if (eq != std::string::npos) {
        into = a.substr(eq + 1);
      } else if (i + 1 < args.size()) {
        into = args[++i];
      } else {
        cl.error = "option " + a + " needs a value";
        return;
      }
      // An empty value is an error too: "--script=" gives "option --script needs a value".
      if (into.empty()) cl.error = "option " + a.substr(0, eq) + " needs a value";
    };
    if (a == "--help" || a == "-h") {
      cl.help = true;
    } else if (a == "--version" || a == "-v") {
      cl.version = true;
    } else if (a == "--home" || a.rfind("--home=", 0) == 0) {
      value(cl.home);
    } else if (a == "--script" || a.rfind("--script=", 0) == 0) {
      value(cl.script);
    } else {
      cl.error = "unknown option " + a + " (see --help)";
    }
    if (!cl.error.empty()) break;
  }
  return cl;
}

std::string commandLineHelp() {
  return "Usage: qzterm [options]\n"
         "The futures and securities trading terminal.\n\n"
         "  --home DIR      terminal home (settings, caches, data); default $QZ_HOME,\n"
         "                  else $XDG_DATA_HOME/qzterm (~/.local/share/qzterm)\n"
         "  --script FILE   run the commands in FILE after start-up (see docs/script.md)\n"
         "  --version       print the version and exit\n"
         "  --help          print this help and exit\n\n"
         "Without a display, run with QT_QPA_PLATFORM=offscreen.\n";
}

std::string versionText() { return std::string("qzterm ") + kVersionText + " (client version " +
                                   std::to_string(kClientVersion) + ")\n"; }

}  // namespace qz
