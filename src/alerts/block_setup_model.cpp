/*
 * Backs the dialog that edits user blocks. Block names are the keys of kUserBlockSection in the
 * attributes profile, each mapped to a file stem; m_current is a position in the order blocks()
 * returns, and its file is loaded for editing into m_entries. Edits stay in memory, with m_changed
 * marking unsaved ones, until save writes the file. selectBlock and create ask through the host
 * whether to save pending edits before they switch. create and deleteCurrent also change the
 * profile, save it, and call blocksChanged.
 */
#include "alerts/block_setup_model.h"

#include "app/quote_menus.h"
#include "market/block_file.h"
#include "market/code_tables.h"
#include "platform/gbk_text.h"
#include "platform/host_services.h"
#include "platform/profile_file.h"

namespace qz {

namespace {

// A byte of 0x81 or above is counted as the lead of a two-byte character. Five CJK characters (10
// bytes) keep 4 (8 bytes); "A" followed by four CJK characters (9 bytes) keeps 7 bytes, because
// the last character would need bytes 8 and 9.
constexpr size_t kMaxNameBytes = 8;

// The name cut to at most 8 GBK bytes without halving a character.
std::string fittedName(const std::string& utf8) {
  std::string gbk = utf8ToGbk(utf8);
  // A name that already fits is returned in its original UTF-8 form.
  if (gbk.size() <= kMaxNameBytes) return utf8;
  size_t keep = 0;
  while (keep < kMaxNameBytes) {
    const size_t width = static_cast<unsigned char>(gbk[keep]) >= 0x81 ? 2 : 1;
    if (keep + width > kMaxNameBytes) break;
    keep += width;
  }
  return gbkToUtf8(gbk.substr(0, keep));
}

}  // namespace

BlockSetupModel::BlockSetupModel(BlockSetupServices services) : m_services(std::move(services)) {
  // The first block, if there is one, is opened at once.
  if (!blocks().empty()) {
    m_current = 0;
    load();
  }
}

std::vector<std::string> BlockSetupModel::blocks() const {
  return m_services.blockAttributes ? m_services.blockAttributes->keys(kUserBlockSection) : std::vector<std::string>{};
}

std::optional<std::filesystem::path> BlockSetupModel::fileOf(size_t index) const {
  const auto names = blocks();
  if (index >= names.size() || !m_services.blockAttributes) return std::nullopt;
  // The name is looked up to get its stem, then turned into a path; blockFilePath may give none.
  return blockFilePath(m_services.home, m_services.blockAttributes->getString(kUserBlockSection, names[index]));
}

void BlockSetupModel::load() {
  // The list and the changed flag are reset first, so a missing selection, missing tables or an
  // unknown file all leave an empty, unchanged list.
  m_entries.clear();
  m_changed = false;
  if (!m_current || !m_services.tables) return;
  if (const auto file = fileOf(*m_current))
    m_entries = loadBlock(*file, *m_services.tables, BlockUse::Editing, m_services.now);
}

std::vector<std::string> BlockSetupModel::lines() const {
  std::vector<std::string> out;
  for (const CodeRef& e : m_entries) {
    CodeRef ref = e;
    std::string name;
    if (m_services.tables)
      if (const CodeEntry* entry = m_services.tables->resolve(ref)) {
        // The name field has a fixed size; its NUL padding becomes spaces before the GBK
        // conversion.
        std::string raw(entry->name, sizeof entry->name);
        for (char& c : raw)
          if (c == '\0') c = ' ';
        name = gbkToUtf8(raw);
      }
    std::string line = std::string(e.key.codeText()) + "\t" + name;
    // A selector is appended only for a futures entry whose selector is not 0.
    if (e.key.isFutures() && blockSelector(e) != 0) line += "  " + std::to_string(blockSelector(e));
    out.push_back(std::move(line));
  }
  return out;
}

bool BlockSetupModel::askSave(bool withCancel, bool& cancelled) {
  cancelled = false;
  // With nothing changed or no host to ask, the caller may go ahead.
  if (!m_changed || !m_services.host) return true;
  const MessageBoxAnswer a = m_services.host->messageBox(
      kBlockChangedQuestion, kBlockCaption, withCancel ? MessageBoxButtons::YesNoCancel : MessageBoxButtons::YesNo,
      MessageBoxIcon::Question);
  if (a == MessageBoxAnswer::Cancel) {
    cancelled = true;
    return false;
  }
  // Answering No goes ahead without saving, so the edits are lost at the next load.
  if (a == MessageBoxAnswer::Yes) save();
  return true;
}

void BlockSetupModel::selectBlock(size_t index) {
  // Choosing the block that is already current does nothing, so its edits stay.
  if (index >= blocks().size() || (m_current && *m_current == index)) return;
  bool cancelled = false;
  // Without a Cancel button the switch always happens, whatever the answer.
  askSave(false, cancelled);
  m_current = index;
  load();
}

void BlockSetupModel::add(const CodeRef& instrument, uint8_t selector) {
  CodeRef ref = instrument;
  if (!m_current || !m_services.tables || !m_services.tables->resolve(ref)) return;
  // A selector is kept only for a futures instrument with a storable value; every other entry
  // stores 0.
  setBlockSelector(ref, ref.key.isFutures() && isStorableSelector(selector) ? selector : 0);
  m_entries.push_back(ref);
  m_changed = true;
}

void BlockSetupModel::remove(size_t line) {
  if (line >= m_entries.size()) return;
  m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(line));
  m_changed = true;
}

void BlockSetupModel::clear() {
  if (m_entries.empty() || !m_services.host) return;
  if (m_services.host->messageBox(kBlockClearQuestion, kBlockCaption, MessageBoxButtons::YesNo,
                                  MessageBoxIcon::Question) != MessageBoxAnswer::Yes)
    return;
  m_entries.clear();
  m_changed = true;
}

bool BlockSetupModel::move(size_t line, int direction) {
  if (line >= m_entries.size()) return false;
  const size_t to = direction < 0 ? line - 1 : line + 1;
  if ((direction < 0 && line == 0) || to >= m_entries.size()) return false;
  std::swap(m_entries[line], m_entries[to]);
  m_changed = true;
  return true;
}

bool BlockSetupModel::save() {
  if (!m_current || !m_services.tables || !m_services.blockAttributes) return false;
  const auto names = blocks();
  // m_current has to be a valid position in names here.
  const std::string name = names[*m_current];
  const std::string stem = m_services.blockAttributes->getString(kUserBlockSection, name);
  const auto file = blockFilePath(m_services.home, stem);
  if (!file || !saveBlock(*file, m_entries, *m_services.tables)) return false;
  m_services.blockAttributes->setString(kUserBlockSection, name, stem);
  m_services.blockAttributes->save();
  // The changed flag is cleared only after the file and the profile have been written.
  m_changed = false;
  if (m_services.blocksChanged) m_services.blocksChanged();
  return true;
}

bool BlockSetupModel::create(const std::string& typed) {
  ProfileFile* attributes = m_services.blockAttributes;
  HostServices* host = m_services.host;
  if (!attributes || !host || !m_services.takeNewBlockId) return false;
  const std::string name = fittedName(typed);
  // Names that are empty or all spaces after fitting are refused.
  if (name.empty() || name.find_first_not_of(' ') == std::string::npos) return false;
  if (attributes->hasKey(kUserBlockSection, name)) {
    host->messageBox(kBlockNameTaken, kBlockCaption);
    return false;
  }
  bool cancelled = false;
  askSave(true, cancelled);
  if (cancelled) return false;
  if (host->messageBox(std::string("要新添加板块\"") + name + "\"吗?", kBlockCaption, MessageBoxButtons::OkCancel,
                       MessageBoxIcon::Question) != MessageBoxAnswer::Ok)
    return false;
  const auto names = blocks();
  // After the save and confirm dialogs, the name is checked again against the current block list.
  for (const std::string& n : names)
    if (n == name) {
      host->messageBox(name + "已经存在!", kBlockCaption);
      return false;
    }
  // The new stem is the number takeNewBlockId returns, and it is recorded under the name before
  // the file is made.
  const std::string stem = std::to_string(m_services.takeNewBlockId());
  attributes->setString(kUserBlockSection, name, stem);
  attributes->save();
  // An empty file is written so the new block has a file to load.
  if (const auto file = blockFilePath(m_services.home, stem); file && m_services.tables)
    saveBlock(*file, {}, *m_services.tables);
  // The last name in blocks() is taken as the new block, and it starts with an empty, unchanged
  // list.
  m_current = blocks().size() - 1;
  m_entries.clear();
  m_changed = false;
  if (m_services.blocksChanged) m_services.blocksChanged();
  return true;
}

bool BlockSetupModel::deleteCurrent() {
  ProfileFile* attributes = m_services.blockAttributes;
  if (!m_current || !attributes || !m_services.host) return false;
  const std::string name = blocks()[*m_current];
  if (m_services.host->messageBox(name + "将被删除!", kBlockCaption, MessageBoxButtons::YesNo, MessageBoxIcon::Question) !=
      MessageBoxAnswer::Yes)
    return false;
  // Both the name's key and a section with the same name are removed.
  attributes->deleteKey(kUserBlockSection, name);
  attributes->deleteSection(name);
  attributes->save();
  // The first remaining block, or none, becomes current; load then drops any edits made to the
  // deleted block.
  m_current = blocks().empty() ? std::nullopt : std::optional<size_t>(0);
  load();
  if (m_services.blocksChanged) m_services.blocksChanged();
  return true;
}

}  // namespace qz
