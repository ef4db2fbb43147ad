#pragma once
// The rules of the block set-up dialog ("板块设定"), tested without a window: the user blocks of
// "UserBlock" (BlkAttr.cfg) in file order, the entries of the block being edited (variety entries
// unexpanded), adding, removing, emptying and reordering entries, saving, switching, creating
// and deleting blocks with the dialog's questions. Stems come from "NewBlkId", written when a
// block is made; block files and BlkAttr.cfg are written atomically.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "market/code_records.h"

namespace qz {

class CodeTables;
class HostServices;
class ProfileFile;

inline constexpr const char* kBlockChangedQuestion = "板块已经改变。\n保存设定吗？";
inline constexpr const char* kBlockClearQuestion = "一定要删除本板块所有被选合约(或股票、品种)吗？";
inline constexpr const char* kBlockNameTaken = "本名字已存在，\n请换一个板块名。";
inline constexpr const char* kBlockCaption = "板块设定";

struct BlockSetupServices {
  ProfileFile* blockAttributes = nullptr;  // BlkAttr.cfg
  const CodeTables* tables = nullptr;
  std::filesystem::path home;
  int64_t now = 0;
  HostServices* host = nullptr;            // the questions and messages
  std::function<int()> takeNewBlockId;     // the next stem ("NewBlkId", written at once)
  std::function<void()> blocksChanged;     // the main frame rebuilds its block menus
};

class BlockSetupModel {
 public:
  explicit BlockSetupModel(BlockSetupServices services);

  // The block names ("UserBlock" keys) in file order and the one being edited.
  std::vector<std::string> blocks() const;
  std::optional<size_t> current() const { return m_current; }
  const std::vector<CodeRef>& entries() const { return m_entries; }
  // Each entry as the list shows it: code, tab, the 8-byte name (NULs as blanks) and, for a
  // futures entry with a selector, two blanks and the selector.
  std::vector<std::string> lines() const;
  bool changed() const { return m_changed; }

  // Switches to another block; a changed block asks whether to save it first.
  void selectBlock(size_t index);
  void add(const CodeRef& instrument, uint8_t selector = 0);
  void remove(size_t line);
  // Empties the list after "一定要删除..." (Yes/No).
  void clear();
  // Moves an entry one place up (-1) or down (+1); false at the ends.
  bool move(size_t line, int direction);
  // Writes the block file and its "UserBlock" key; false when nothing was written.
  bool save();
  // Creates a block with an empty list; false when refused or cancelled.
  bool create(const std::string& name);
  // Deletes the current block after name + "将被删除!" (Yes/No); its file stays.
  bool deleteCurrent();

 private:
  std::optional<std::filesystem::path> fileOf(size_t index) const;
  void load();
  bool askSave(bool withCancel, bool& cancelled);

  BlockSetupServices m_services;
  std::optional<size_t> m_current;
  std::vector<CodeRef> m_entries;
  bool m_changed = false;
};

}  // namespace qz
