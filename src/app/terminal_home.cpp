#include "app/terminal_home.h"

#include <cstdlib>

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
    choice.path = fs::path(h) / ".local" / "share" / "qzterm";
  } else {
    choice.error = "no terminal home: give --home DIR or set QZ_HOME";
  }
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
  if (defaults.empty() || !fs::is_directory(defaults)) return result;
  for (auto it = fs::recursive_directory_iterator(defaults, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    const fs::path rel = fs::relative(it->path(), defaults);
    const fs::path target = home / rel;
    if (fs::exists(target)) continue;  // never overwrite what the user has
    auto bytes = readWholeFile(it->path());
    if (!bytes || !writeFileAtomic(target, *bytes)) {
      result.error = "cannot copy " + rel.string() + " into the terminal home";
      continue;
    }
    result.copied.push_back(rel);
  }
  return result;
}

fs::path findShippedDefaults(const fs::path& programPath) {
  std::error_code ec;
  const fs::path dir = fs::canonical(programPath, ec).parent_path();
  if (ec) return {};
  for (const fs::path& candidate : {dir / "data", dir / ".." / "share" / "qzterm" / "data"})
    if (fs::is_directory(candidate)) return candidate.lexically_normal();
  return {};
}

}  // namespace qz
