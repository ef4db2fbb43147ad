/*
 * Finds and prepares the folder the program keeps its files in. chooseTerminalHome() picks the
 * path from the --home option or the environment. populateTerminalHome() creates that folder and
 * copies in missing shipped files, which findShippedDefaults() locates from argv[0] or the
 * build-configured directory. The environment is read through a getenv pointer that callers may
 * replace.
 */
#include "app/terminal_home.h"

#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "platform/file_util.h"

namespace qz {

namespace fs = std::filesystem;

namespace {
const char* systemGetenv(const char* name) { return std::getenv(name); }
}  // namespace

HomeChoice chooseTerminalHome(const std::string& option, const char* (*getenv)(const char*)) {
  if (!getenv) getenv = systemGetenv;
  auto nonEmpty = [&](const char* name) -> std::string {
    const char* v = getenv(name);
    return v ? std::string(v) : std::string();
  };
  HomeChoice choice;
  if (!option.empty()) {
    choice.path = fs::absolute(option);
  } else if (auto v = nonEmpty("QZ_HOME"); !v.empty()) {
    choice.path = fs::absolute(v);
  } else if (auto x = nonEmpty("XDG_DATA_HOME"); !x.empty()) {
    choice.path = fs::absolute(fs::path(x) / "qzterm");
  } else if (auto h = nonEmpty("HOME"); !h.empty()) {
    // Unlike the other branches, this path does not go through fs::absolute, so it is only as
    // absolute as $HOME is.
    choice.path = fs::path(h) / ".local" / "share" / "qzterm";
  } else {
    choice.error = "no terminal home: give --home DIR or set QZ_HOME";
  }
  // This also runs on the error branch, where the empty path stays empty, so callers must check
  // `error`.
  choice.path = choice.path.lexically_normal();
  return choice;
}

PopulateResult populateTerminalHome(const fs::path& home, const fs::path& defaults) {
  PopulateResult result;
  std::error_code ec;
  fs::create_directories(home, ec);
  if (ec || !fs::is_directory(home)) {
    result.error = "cannot create the terminal home " + home.string() + ": " + ec.message();
    return result;
  }
  // Missing defaults are not an error: the home is made and nothing is copied.
  if (defaults.empty() || !fs::is_directory(defaults)) return result;
  // An iteration error ends the walk without an error message and keeps what was already copied.
  for (auto it = fs::recursive_directory_iterator(defaults, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    const fs::path rel = fs::relative(it->path(), defaults);
    const fs::path target = home / rel;
    if (fs::exists(target)) continue;  // never overwrite what the user has
    auto bytes = readWholeFile(it->path());
    // A failed copy records its message and the walk goes on. A later failure replaces the
    // message, so `error` names the last file that failed.
    if (!bytes || !writeFileAtomic(target, *bytes)) {
      result.error = "cannot copy " + rel.string() + " into the terminal home";
      continue;
    }
    result.copied.push_back(rel);
  }
  return result;
}

fs::path installedDataDir() {
#ifdef QZ_INSTALLED_DATA_DIR
  return fs::path(QZ_INSTALLED_DATA_DIR);
#else
  return {};
#endif
}

namespace {

// The program file the shell ran for `name` (no slash): the first executable of that name on $PATH.
fs::path lookUpOnPath(const fs::path& name, const char* (*getenv)(const char*)) {
  const char* path = getenv("PATH");
  if (!path) return {};
  std::string_view rest(path);
  // With PATH "/usr/bin::/bin" this tries /usr/bin/NAME, then ./NAME, then /bin/NAME.
  while (true) {
    const size_t colon = rest.find(':');
    const std::string_view entry = rest.substr(0, colon);
    // An empty entry is the current directory, as for execvp.
    const fs::path candidate = (entry.empty() ? fs::path(".") : fs::path(entry)) / name;
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) return {};
    rest.remove_prefix(colon + 1);
  }
}

}  // namespace

fs::path findShippedDefaults(const fs::path& programPath, const char* (*getenv)(const char*),
                             const fs::path& installedData) {
  if (!getenv) getenv = systemGetenv;
  // Started through $PATH (a desktop menu's "Exec=qzterm"), argv[0] is only the name.
  const fs::path program =
      programPath.empty() || programPath.has_parent_path() ? programPath : lookUpOnPath(programPath, getenv);
  std::error_code ec;
  if (!program.empty()) {
    // canonical() follows symbolic links to the real binary's directory. A relative argv[0] that
    // contains a slash resolves against the current directory.
    const fs::path dir = fs::canonical(program, ec).parent_path();
    if (!ec)
      for (const fs::path& candidate : {dir / "data", dir / ".." / "share" / "qzterm" / "data"})
        if (fs::is_directory(candidate, ec)) return candidate.lexically_normal();
  }
  // The build-configured directory is tried only after both places beside the binary.
  if (!installedData.empty() && fs::is_directory(installedData, ec)) return installedData.lexically_normal();
  return {};
}

}  // namespace qz
