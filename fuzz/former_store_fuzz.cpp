// Fuzz target for the formula store files: former.idx (48-byte index entries) and former.con
// (the compiled blocks) in a scratch folder, loaded as the terminal loads its formula library.
// Every formula is then looked at the way the manager and the charts do (name, block, editor
// state, export text), and one user formula is deleted, which rewrites both files.
//
// Input: parts (see splitParts): former.idx, former.con, then a byte for the number of system
// formulas and a byte picking the formula to delete.
//
// Checks: every block the store hands out passes the loader's checks at its address, and after
// a deletion the rewritten files load as the store in memory: one entry fewer, the same blocks.
#include <cstdint>
#include <string>
#include <string_view>

#include "former/former_code.h"
#include "former/former_store.h"
#include "fuzz/fuzz_support.h"
#include "platform/diag_log.h"
#include "platform/file_util.h"

using qz::fuzz::require;

namespace {

// What a store shows of formula i: its block (empty when none) and its names.
std::string look(const qz::FormerStore& store, size_t i) {
  std::string out = store.nameUtf8(i) + '\n' + store.descriptionUtf8(i) + '\n';
  if (const auto code = store.code(i)) {
    require(qz::FormerCode::validate(code->bytes(), store.entry(i).base).empty());
    out += code->bytes();
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static qz::DiagLog quiet;
  static qz::ScopedDiagLog scoped(quiet);
  static qz::fuzz::ScratchDir scratch("former-store");
  const auto parts = qz::fuzz::splitParts(qz::fuzz::bytesOf(data, size), 4);
  if (parts.size() < 2) return 0;
  const auto folder = scratch.reset();
  require(qz::writeFileAtomic(folder / "former.idx", parts[0]));
  require(qz::writeFileAtomic(folder / "former.con", parts[1]));
  const int sysCount = parts.size() > 2 && !parts[2].empty() ? static_cast<uint8_t>(parts[2][0]) : 0;

  qz::FormerStore store(folder);
  if (!store.load(sysCount).ok) return 0;
  require(store.count() * sizeof(qz::FormerIndexEntry) <= parts[0].size());
  for (size_t i = 0; i < store.count(); ++i) {
    (void)look(store, i);
    (void)store.editorState(i);
    (void)store.exportText(i);
  }

  if (parts.size() < 4 || parts[3].empty() || store.count() == 0) return 0;
  const size_t gone = static_cast<uint8_t>(parts[3][0]) % store.count();
  const size_t before = store.count();
  if (!store.remove(gone).ok) return 0;
  require(store.count() == before - 1);
  qz::FormerStore reread(folder);
  require(reread.load(store.systemCount()).ok || store.count() == 0);
  require(reread.count() == store.count());
  for (size_t i = 0; i < store.count(); ++i) require(look(reread, i) == look(store, i));
  return 0;
}
