#pragma once
// User block files ("blk/" + stem + ".blk" in the terminal home): consecutive 10-byte entries,
// no header. Bytes 0..6 the instrument key; 7..8 securities: the instrument's stable number
// (CodeEntry offset 21, which survives a reorder of the code table), futures: the futures
// table index; byte 9 the series selector (0 this contract, 1..24 a continuous series, 240 a
// further series kind kept as it is, 255 the whole variety: all its current contracts). In
// memory byte 7..8 is the code-table index, as every CodeRef's.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "market/code_records.h"

namespace qz {

class CodeTables;

namespace BlockSelector {
constexpr uint8_t kContract = 0;
constexpr uint8_t kLastSeries = 24;
constexpr uint8_t kFurtherSeries = 240;
// In memory only: a contract a variety entry was expanded into. Saving drops these (the variety
// entry stands for them), and only these, so contracts the user added by hand stay.
constexpr uint8_t kExpanded = 254;
constexpr uint8_t kVariety = 255;
}  // namespace BlockSelector

// The selector of an entry (byte 9).
inline uint8_t blockSelector(const CodeRef& ref) { return ref.zero; }
inline void setBlockSelector(CodeRef& ref, uint8_t selector) { ref.zero = selector; }
// Whether a selector may be stored (0, 1..24, 240, 255).
bool isStorableSelector(uint8_t selector);

// The raw entries of a block file's bytes: length / 10 of them, a partial tail ignored.
std::vector<CodeRef> parseBlockEntries(std::string_view bytes);

// The file of a block stem: "blk/<stem>.blk" under the home; nullopt when the stem is not
// digits only (a stem never names a path).
std::optional<std::filesystem::path> blockFilePath(const std::filesystem::path& home, std::string_view stem);

enum class BlockUse { Display, Editing };

// Loads a block: securities by stable number and key, futures contracts by key; entries not in
// the code tables are dropped; for display, variety entries expand into the variety's current
// contracts (the first keeps the variety selector, the others are marked kExpanded). A file that
// cannot be opened gives no entries and logs "Open file error!" (200, 3300/110).
std::vector<CodeRef> loadBlock(const std::filesystem::path& file, const CodeTables& tables, BlockUse use,
                               int64_t now);
// The same over bytes already read.
std::vector<CodeRef> resolveBlockEntries(std::vector<CodeRef> entries, const CodeTables& tables, BlockUse use,
                                         int64_t now);

// The bytes a block is stored as: securities with their stable numbers, expansion products
// dropped, selectors that cannot be stored written as 0.
std::string blockFileBytes(const std::vector<CodeRef>& entries, const CodeTables& tables);
// Writes the block atomically; false (logged "Open file error!", 200, 3300/100) on failure.
bool saveBlock(const std::filesystem::path& file, const std::vector<CodeRef>& entries, const CodeTables& tables);

}  // namespace qz
