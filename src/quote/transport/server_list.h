#pragma once
// The quote servers of the profile section "行情主站": "可选站数" entries "Name%d", "Address%d",
// "Port%d" (0-based) and the chosen one, "当前站". The transport reads it at every connect; the
// communications-options dialog edits it through the operations here, which keep "当前站" on the
// same server while entries are added, moved and removed.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qz {

class ProfileFile;

struct ServerEntry {
  std::string name;     // UTF-8
  std::string address;  // host name or numeric address
  int port = 0;

  bool operator==(const ServerEntry&) const = default;
};

class ServerList {
 public:
  // More entries than this in "可选站数" are taken as a damaged file.
  static constexpr int kMaxServers = 1000;

  // Replaces the list with the section's entries. A current index outside the list reads as 0,
  // as the login dialog shows it.
  void load(const ProfileFile& profile, std::string_view section);
  // Writes into `profile` (memory only; the caller saves the file) the keys whose values differ
  // from what load() or the last save() saw, and deletes the keys of entries that were removed.
  // Returns whether the list differed.
  bool save(ProfileFile& profile, std::string_view section);
  // Whether the list or the current index differs from what was loaded or last saved.
  bool changed() const;

  const std::vector<ServerEntry>& entries() const { return m_entries; }
  size_t size() const { return m_entries.size(); }
  bool empty() const { return m_entries.empty(); }
  // Index of the chosen server; 0 for an empty list.
  size_t current() const { return m_current; }
  const ServerEntry* currentEntry() const { return m_entries.empty() ? nullptr : &m_entries[m_current]; }
  bool setCurrent(size_t index);

  // The editing operations return the text to show the user when the change is refused, or an
  // empty string when it was made.
  std::string add(const ServerEntry& entry);
  std::string edit(size_t index, const ServerEntry& entry);
  std::string remove(size_t index);
  std::string moveUp(size_t index);
  std::string moveDown(size_t index);

  // The dialog's checks of one entry: empty when it may be stored, otherwise the text to show
  // ("主站地址不能为空", "主站地址不能包含空格", "端口必须在1到65535之间", ...).
  static std::string validate(const ServerEntry& entry);
  // Reads the port as typed into the dialog; nullopt unless it is a number 1..65535.
  static std::optional<int> parsePort(std::string_view text);

 private:
  std::string checkIndex(size_t index) const;
  void swapEntries(size_t a, size_t b);

  std::vector<ServerEntry> m_entries;
  size_t m_current = 0;
  // What the profile holds, so save() touches only what changed.
  std::vector<ServerEntry> m_stored;
  size_t m_storedCurrent = 0;
};

}  // namespace qz
