#pragma once
// The formula store: every system and user formula in one folder ("former/" of the terminal home):
//   former.idx  48-byte FormerIndexEntry records, the record number is the formula's index
//   former.con  the compiled blocks back to back, each at its entry's offset
//   NAME.sr     the source (GBK), scrambled when flag bit 0 is set
//   NAME.exp    the usage note
// The first SysTechObjCnt entries are system formulas. The store is loaded once and every save
// writes through to the files at once.
//
// The scrambling of guarded sources (each byte XOR-ed with one fixed byte) is obfuscation only:
// anyone with the file can read the source. It keeps the file format, nothing more.
#include "former/compile_report.h"
#include "former/former_code.h"
#include "platform/packed.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qz {

struct QZ_PACKED FormerIndexEntry {
  uint8_t type;          // category code: 30 new without category; 5, 6, 7 arbitrage; 26 tick charts only
  uint8_t flags;         // bit 0 scrambled + password; bits 1, 2 not editable; bit 1 also: not relocated
  char name[9];
  char description[21];
  uint32_t offset;       // in former.con
  uint32_t size;
  uint32_t base;         // the block's address when it was written
  uint32_t privateCopy;  // in memory only; 0 in the file

  std::string_view nameView() const;
  std::string_view descriptionView() const;
};
static_assert(sizeof(FormerIndexEntry) == 48);

inline constexpr uint8_t kFormerScrambled = 1;
inline constexpr uint8_t kFormerLocked = 2;
inline constexpr uint8_t kFormerLocked2 = 4;
// The one-byte mask of scrambled sources.
inline constexpr uint8_t kFormerSourceMask = 0x5A;
// Where blocks live in the store's (virtual) address space: block addresses are this + offset.
inline constexpr uint32_t kFormerStoreBase = 0x00400000;

// What the editor (or the import) hands to a save. Texts are GBK.
struct FormerEditorState {
  uint8_t type = 30;
  uint8_t flags = 0;
  std::string name;
  std::string description;
  FormerCodeHeader settings{};  // parameters and display settings (bytes 0..302)
  std::string source;
  std::string note;
};

struct FormerStoreResult {
  bool ok = false;
  std::string message;   // the message box text (UTF-8), empty when none
  CompileReport report;  // when the compilation failed
};

class FormerStore {
public:
  explicit FormerStore(std::filesystem::path folder);

  // Reads former.idx and former.con; `sysCount` is SysTechObjCnt from the profile (nullopt when
  // missing): corrected to the number of entries when missing or out of range.
  FormerStoreResult load(std::optional<int> sysCount = std::nullopt);
  // A new, empty store in the folder (created when missing).
  bool createEmpty();

  const std::filesystem::path& folder() const { return m_folder; }
  size_t count() const { return m_entries.size(); }
  int systemCount() const { return m_sysCount; }
  void setSystemCount(int n) { m_sysCount = n; }
  const FormerIndexEntry& entry(size_t index) const { return m_entries[index]; }
  // Compares the first 9 bytes of the names; -1 when absent.
  int find(std::string_view nameGbk) const;
  // The same for a UTF-8 name ("MACD", "C.MA").
  int findUtf8(std::string_view name) const;
  bool isSystem(size_t index) const { return static_cast<int>(index) < m_sysCount; }
  // The formulas of one type (category code), in store order: system formulas first.
  std::vector<size_t> indicesOfType(uint8_t type) const;
  // The formula's name and description as UTF-8.
  std::string nameUtf8(size_t index) const;
  std::string descriptionUtf8(size_t index) const;
  // The block in use (the private copy of a recompiled system formula, else the stored block).
  std::optional<FormerCode> code(size_t index) const;

  std::string loadSource(std::string_view name, bool scrambled) const;
  bool saveSource(std::string_view name, std::string_view text, bool scrambled) const;
  std::string loadNote(std::string_view name) const;
  bool saveNote(std::string_view name, std::string_view text) const;

  // Why a formula name (GBK) cannot be used, as the message to show; empty when it can. A name
  // is also the stem of NAME.sr and NAME.exp, so nothing that makes a path is allowed.
  static std::string nameProblem(std::string_view nameGbk);

  FormerStoreResult saveNew(const FormerEditorState& state);
  FormerStoreResult save(size_t index, const FormerEditorState& state);
  // Deletes a user formula: its entry, its block (later blocks move up), NAME.sr and NAME.exp.
  // System formulas are never deleted.
  FormerStoreResult remove(size_t index);
  // The editor's starting state for a formula.
  FormerEditorState editorState(size_t index) const;

  // "Translate Finish, Ok:%d Err:%d" and the messages shown on the way ("Error!", ...).
  struct ImportResult {
    int ok = 0;
    int err = 0;
    std::vector<std::string> messages;
  };
  // A block whose name is taken replaces that formula only when `replace` says so for the name
  // (GBK); without `replace` it is refused. Either way it is never overwritten silently.
  ImportResult importText(std::string_view text, const std::function<bool(std::string_view)>& replace = {});
  // One formula as an import block (CRLF line ends).
  std::string exportText(size_t index) const;

  // The manager password in the password file at byte 20 (inverted, at most 19 bytes).
  static bool setManagerPassword(const std::filesystem::path& passwordFile, std::string_view password);
  static std::string managerPassword(const std::filesystem::path& passwordFile);

private:
  FormerStoreResult writeIndex();
  FormerStoreResult writeBlocks();
  FormerStoreResult saveCompiled(std::optional<size_t> index, const FormerEditorState& state, const FormerCode& code);

  std::filesystem::path m_folder;
  std::vector<FormerIndexEntry> m_entries;
  std::string m_blocks;  // former.con
  std::map<size_t, FormerCode> m_private;
  int m_sysCount = 0;
};

}  // namespace qz
