#pragma once
// Whole-file reads and writes, and names from outside kept inside their folder.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qz {

// Reads a whole file as bytes; nullopt when it cannot be opened or read.
std::optional<std::string> readWholeFile(const std::filesystem::path& path);

// Writes bytes to a temporary file beside `path`, flushes it and renames it into place, so a
// reader never sees a half-written file. `ownerOnly` creates the file with mode 0600 (secrets).
// Without `durable` the data is not forced to disk before the rename: after a power failure the
// file may hold its older content, never a mix (for small files rewritten very often whose older
// content is still correct, only less current). Returns false (and leaves the old file untouched)
// on any failure.
bool writeFileAtomic(const std::filesystem::path& path, std::string_view bytes, bool ownerOnly = false,
                     bool durable = true);

// Joins `name` (a file name or relative path that came from outside: a server, a user, a
// downloaded file) to `folder` and returns the result only if it stays inside `folder`:
// no absolute paths, no "..", no empty names. "\" is taken as a separator, as in the old paths.
std::optional<std::filesystem::path> safeJoin(const std::filesystem::path& folder, std::string_view name);

}  // namespace qz
