/*
 * Keeps two copies of the server list: the working list and current index that the editing
 * operations change, and a snapshot of what the profile holds. load() fills both copies. add,
 * edit, remove and the moves change only the working list and return the text to show when they
 * refuse. save() writes only the keys that differ from the snapshot, then takes the working list
 * as the new snapshot. Through swaps and removals the current index follows the server it points
 * to.
 */
#include "quote/transport/server_list.h"

#include <utility>

#include "platform/profile_file.h"

namespace qz {

namespace {

// Keys are 0-based, so key("Address", 2) gives "Address2".
std::string key(const char* name, size_t index) { return name + std::to_string(index); }

}  // namespace

void ServerList::load(const ProfileFile& profile, std::string_view section) {
  m_entries.clear();
  // A damaged count is clamped to 0..kMaxServers: -5 reads as 0 entries and 5000 as 1000.
  int count = profile.getInt(section, "可选站数", 0);
  if (count < 0) count = 0;
  if (count > kMaxServers) count = kMaxServers;
  for (size_t i = 0; i < static_cast<size_t>(count); ++i) {
    m_entries.push_back(ServerEntry{profile.getString(section, key("Name", i)),
                                    profile.getString(section, key("Address", i)),
                                    profile.getInt(section, key("Port", i), 0)});
  }
  const int current = profile.getInt(section, "当前站", 0);
  // An out-of-range or negative current index becomes 0, and so does any index for an empty list,
  // which keeps currentEntry() from indexing past the end.
  m_current = current >= 0 && static_cast<size_t>(current) < m_entries.size() ? static_cast<size_t>(current) : 0;
  // The snapshot lets save() and changed() compare against exactly what was read.
  m_stored = m_entries;
  m_storedCurrent = m_current;
}

bool ServerList::changed() const { return m_entries != m_stored || m_current != m_storedCurrent; }

bool ServerList::save(ProfileFile& profile, std::string_view section) {
  // An unchanged list leaves the profile untouched.
  if (!changed()) return false;
  // The count key is written only when the number of entries changed.
  if (m_entries.size() != m_stored.size()) profile.setInt(section, "可选站数", static_cast<int>(m_entries.size()));
  for (size_t i = 0; i < m_entries.size(); ++i) {
    const ServerEntry& e = m_entries[i];
    // An index past the old size has no stored entry, so all three of its keys are written.
    const ServerEntry* old = i < m_stored.size() ? &m_stored[i] : nullptr;
    if (!old || old->name != e.name) profile.setString(section, key("Name", i), e.name);
    if (!old || old->address != e.address) profile.setString(section, key("Address", i), e.address);
    if (!old || old->port != e.port) profile.setInt(section, key("Port", i), e.port);
  }
  // Indices that were in use before but are no longer are deleted: 5 stored and 3 now deletes the
  // keys for 3 and 4. Entries that moved up after a removal were already rewritten by the loop
  // above.
  for (size_t i = m_entries.size(); i < m_stored.size(); ++i) {
    profile.deleteKey(section, key("Name", i));
    profile.deleteKey(section, key("Address", i));
    profile.deleteKey(section, key("Port", i));
  }
  if (m_current != m_storedCurrent) profile.setInt(section, "当前站", static_cast<int>(m_current));
  // The profile is changed only in memory here, and the snapshot now matches it, so the next
  // save() writes only later edits.
  m_stored = m_entries;
  m_storedCurrent = m_current;
  return true;
}

bool ServerList::setCurrent(size_t index) {
  if (index >= m_entries.size()) return false;
  m_current = index;
  return true;
}

// The checks run in order and the first failure's text is returned, so an empty name is reported
// before a bad address.
std::string ServerList::validate(const ServerEntry& entry) {
  if (entry.name.empty()) return "主站名称不能为空";
  for (const char c : entry.name) {
    if (c == '\r' || c == '\n' || c == '\0') return "主站名称不能包含换行符";
  }
  if (entry.address.empty()) return "主站地址不能为空";
  for (const char c : entry.address) {
    // A blank or control character cannot be part of a host name and would not survive the profile.
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7F) return "主站地址不能包含空格";
  }
  if (entry.port < 1 || entry.port > 65535) return "端口必须在1到65535之间";
  return {};
}

std::optional<int> ServerList::parsePort(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  // After blanks and tabs are trimmed, at most five digits remain, so the value cannot exceed
  // 99999 and cannot overflow. For example, " 7709 " gives 7709, while "0", "70000" and "+80" give
  // nullopt.
  if (text.empty() || text.size() > 5) return std::nullopt;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > 65535) return std::nullopt;
  return value;
}

std::string ServerList::checkIndex(size_t index) const {
  return index < m_entries.size() ? std::string() : std::string("请先选择一个主站");
}

std::string ServerList::add(const ServerEntry& entry) {
  if (auto error = validate(entry); !error.empty()) return error;
  // The entry is validated before the limit is checked, so an invalid entry reports its own error
  // even when the list is full.
  if (m_entries.size() >= static_cast<size_t>(kMaxServers)) return "主站数目已达上限";
  m_entries.push_back(entry);
  return {};
}

std::string ServerList::edit(size_t index, const ServerEntry& entry) {
  if (auto error = checkIndex(index); !error.empty()) return error;
  if (auto error = validate(entry); !error.empty()) return error;
  m_entries[index] = entry;
  return {};
}

std::string ServerList::remove(size_t index) {
  if (auto error = checkIndex(index); !error.empty()) return error;
  m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(index));
  // The servers after the removed one move up by one; when the chosen one goes, its successor
  // (or the new last one) takes its place.
  if (m_current > index || m_current >= m_entries.size()) {
    // With four entries and current 3, removing 1 makes current 2. Removing 2 leaves current at 2,
    // which is now the old 3. Removing the last entry while it is current moves current to the new
    // last entry. An emptied list keeps 0.
    m_current = m_current > 0 ? m_current - 1 : 0;
  }
  return {};
}

void ServerList::swapEntries(size_t a, size_t b) {
  // No bounds check here: the move operations have already checked both indices.
  std::swap(m_entries[a], m_entries[b]);
  if (m_current == a) {
    m_current = b;
  } else if (m_current == b) {
    m_current = a;
  }
}

std::string ServerList::moveUp(size_t index) {
  if (auto error = checkIndex(index); !error.empty()) return error;
  if (index == 0) return "已经是第一个主站";
  swapEntries(index, index - 1);
  return {};
}

std::string ServerList::moveDown(size_t index) {
  if (auto error = checkIndex(index); !error.empty()) return error;
  // Written as index + 1 so that no size is subtracted from.
  if (index + 1 >= m_entries.size()) return "已经是最后一个主站";
  swapEntries(index, index + 1);
  return {};
}

}  // namespace qz
