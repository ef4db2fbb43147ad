// Fuzz target for profile (INI) files: the bytes are a profile as the terminal reads its
// qzterm.ini, menus and templates. The profile is read, written to a file and read again; then a
// value (section, key and value from the input, seven-bit text) is set, saved and read back.
//
// Checks: a profile written back reads as the same sections, keys and values; a value the
// setter accepted reads back exactly as given; integer reads never fail.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/profile_file.h"

using qz::fuzz::require;

namespace {

using Snapshot = std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>;

Snapshot snapshot(const qz::ProfileFile& p) {
  Snapshot out;
  for (const std::string& section : p.sections()) {
    auto& lines = out.emplace_back(section, p.entries(section)).second;
    for (const std::string& key : p.keys(section)) {
      require(p.hasKey(section, key));
      lines.emplace_back(key, p.getString(section, key));
      (void)p.getInt(section, key, -1);
    }
  }
  return out;
}

// Seven-bit text: the line-breaking bytes the setter refuses stay possible.
std::string sevenBit(std::string_view bytes) {
  std::string out(bytes);
  for (char& c : out) c = static_cast<char>(c & 0x7F);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static qz::fuzz::ScratchDir scratch("profile");
  const auto parts = qz::fuzz::splitParts(qz::fuzz::bytesOf(data, size), 4);
  if (parts.empty()) return 0;
  const auto path = scratch.reset() / "test.ini";

  qz::ProfileFile profile;
  profile.loadFromBytes(parts[0]);
  const Snapshot before = snapshot(profile);
  require(profile.saveAs(path));
  qz::ProfileFile reread(path);
  require(snapshot(reread) == before);

  if (parts.size() < 4) return 0;
  const std::string section = sevenBit(parts[1]), key = sevenBit(parts[2]), value = sevenBit(parts[3]);
  if (!reread.writeString(section, key, value)) return 0;
  qz::ProfileFile changed(path);
  require(changed.getString(section, key, "\x01missing") == value);
  (void)snapshot(changed);
  return 0;
}
