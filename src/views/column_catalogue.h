#pragma once
// The column catalogue "报价表列" of TblCol.cfg and the header sets of qzClient.cfg. Every quote
// column is defined by data: its catalogue position, header, a numeric type that the board
// interprets, a format byte, which instruments it applies to, alignment and display flags, width
// and colour. Header sets ("抬头") choose which positions a board shows after its fixed first
// column.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "market/code_records.h"

namespace qz {

class ProfileFile;

inline constexpr const char* kColumnFileName = "TblCol.cfg";
inline constexpr const char* kColumnSection = "报价表列";
inline constexpr const char* kHeaderSetSection = "抬头";
inline constexpr const char* kBigOrderHeaderKey = "大单抬头";
inline constexpr const char* kCatalogueOrderError = "行情字段配置文件有误!";

// Format byte: high nibble chooses the scaling, bit 0x01 compares with the reference price.
namespace ColumnFormat {
constexpr uint8_t kPrice = 0x10;
constexpr uint8_t kHundredths = 0x20;
constexpr uint8_t kLots = 0x40;
constexpr uint8_t kAgainstReference = 0x01;
}  // namespace ColumnFormat

// High byte of the alignment word.
namespace ColumnDisplay {
constexpr uint8_t kUpDownSign = 0x01;  // the change flags' up/down sign before the text
constexpr uint8_t kTradeSide = 0x08;   // '+' outer, '-' inner, ' ' otherwise
}  // namespace ColumnDisplay

enum class ColumnAlign : uint8_t { Default = 0, Left = 1, Centre = 2, Right = 3, RightPadded = 4 };

struct ColumnDef {
  std::string header;  // UTF-8
  int position = 0;
  uint16_t type = 0;
  uint8_t format = 0;
  uint8_t applicability = 0;
  uint16_t alignFlags = 0;  // low byte alignment code, high byte display flags
  int width = 8;            // in half-width characters
  uint32_t colour = 0;      // 0x00BBGGRR; 0 = the default colour

  ColumnAlign align() const {
    const uint8_t a = alignFlags & 0xFF;
    return a <= 4 ? static_cast<ColumnAlign>(a) : ColumnAlign::Default;
  }
  uint8_t display() const { return static_cast<uint8_t>(alignFlags >> 8); }
  // Whether the column shows anything for an instrument of `market` whose MarketFlags are
  // `marketFlags` (futures only).
  bool appliesTo(uint8_t market, uint8_t marketFlags) const;
};

// "%d%d%x%x%x%d%x": position, type, format, applicability, alignment and flags, width, colour.
std::optional<ColumnDef> parseColumnValue(std::string_view header, std::string_view value);

class ColumnCatalogue {
 public:
  // Reads the section in file order. False when a position is out of order (the caller shows
  // kCatalogueOrderError and closes) or the section is missing; `error` says which entry.
  bool load(const ProfileFile& file, std::string* error = nullptr);
  bool load(std::string_view fileBytes, std::string* error = nullptr);

  size_t size() const { return m_columns.size(); }
  const ColumnDef* at(int position) const {
    return position >= 0 && static_cast<size_t>(position) < m_columns.size() ? &m_columns[static_cast<size_t>(position)]
                                                                             : nullptr;
  }
  const std::vector<ColumnDef>& columns() const { return m_columns; }

 private:
  std::vector<ColumnDef> m_columns;
};

// Positions from a text separated by spaces, commas, tabs or newlines; positions at or beyond
// `catalogueSize` and text that is not a number are left out.
std::vector<int> parsePositionList(std::string_view text, size_t catalogueSize);

struct HeaderSet {
  std::string name;  // UTF-8
  std::vector<int> positions;
};

// The header sets and the big-order header the terminal ships in qzClient.cfg, as profile text.
// A home made before they existed keeps its old qzClient.cfg, and the board falls back to these.
std::string_view shippedHeaderSetsProfile();

// The sets of "抬头" in file order (sets 0..4 are the system sets) and the big-order header.
class HeaderSets {
 public:
  static constexpr int kSystemSets = 5;

  // Sets missing from `mainSettings` (no "抬头" section, or no "大单抬头") are taken from the
  // shipped ones; the first store() then writes every set so that the file keeps their order.
  void load(const ProfileFile& mainSettings, size_t catalogueSize);
  bool usingShippedSets() const { return m_shipped; }
  const std::vector<HeaderSet>& sets() const { return m_sets; }
  std::vector<HeaderSet>& sets() { return m_sets; }
  const HeaderSet* set(int index) const {
    return index >= 0 && static_cast<size_t>(index) < m_sets.size() ? &m_sets[static_cast<size_t>(index)] : nullptr;
  }
  std::optional<int> find(std::string_view name) const;
  const std::vector<int>& bigOrderHeader() const { return m_bigOrder; }
  // Writes set `index` back to "抬头" (the caller saves the file).
  void store(ProfileFile& mainSettings, int index) const;

 private:
  std::vector<HeaderSet> m_sets;
  std::vector<int> m_bigOrder;
  mutable bool m_shipped = false;  // the sets came from the shipped profile, not yet written
};

// The set a board opens with when its request carries -1: 0 for a futures row of market bytes
// 0x30..0x3F; otherwise the smallest of 1 (securities or 'P'..'S'), 2 ('`'..'d'), 3 ('G'),
// 4 ('u') among the rows; 0 when none occurs.
int defaultHeaderSet(const std::vector<CodeRef>& rows);

}  // namespace qz
