/*
 * Parses the column catalogue and the header sets from profile text, and writes a header set back.
 * Each catalogue value is seven numbers read by nextNumber in a fixed order of decimal and
 * hexadecimal bases. load() keeps the catalogue only when every entry's position equals its index
 * in file order, so at() can index the vector directly. HeaderSets falls back to the shipped
 * profile text when the main settings lack the sets. It remembers that fallback, so the first
 * store() writes every set.
 */
#include "views/column_catalogue.h"

#include <charconv>
#include <cstdlib>

#include "platform/profile_file.h"

namespace qz {

namespace {

// Reads the next whitespace-separated number in `base`; false when there is none.
bool nextNumber(std::string_view& text, int base, long long& out) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  // Only spaces and tabs are skipped. On failure the blanks are already gone from the view, and
  // the caller discards the value anyway.
  text.remove_prefix(i);
  if (text.empty()) return false;
  const char* first = text.data();
  const char* last = first + text.size();
  bool negative = false;
  // The sign is read here and applied after an unsigned parse, so "-5" yields -5 in either base.
  if (*first == '-' || *first == '+') {
    negative = *first == '-';
    ++first;
  }
  // The prefix is skipped only in base 16 and only when more characters follow it, so "0x1F" reads
  // as 31.
  if (base == 16 && last - first > 2 && first[0] == '0' && (first[1] == 'x' || first[1] == 'X')) first += 2;
  unsigned long long v = 0;
  const auto r = std::from_chars(first, last, v, base);
  if (r.ec != std::errc()) return false;
  out = negative ? -static_cast<long long>(v) : static_cast<long long>(v);
  // The view is advanced past exactly the digits consumed, so the next call resumes after this
  // number.
  text.remove_prefix(static_cast<size_t>(r.ptr - text.data()));
  return true;
}

}  // namespace

bool ColumnDef::appliesTo(uint8_t market, uint8_t marketFlags) const {
  // Markets below 0x30 accept a column only when its applicability is 0 or has bit 0x80 set. For
  // example, 0x81 applies to those markets and to no other, because the switch below has no case
  // for it.
  if (market < 0x30) return applicability == 0 || (applicability & 0x80) != 0;
  switch (applicability) {
    case 0: return true;
    case 1: return market >= 0x30 && market <= 0x3F;
    case 2: return (marketFlags & MarketFlags::kVarietyMember) != 0;
    default: return false;
  }
}

std::optional<ColumnDef> parseColumnValue(std::string_view header, std::string_view value) {
  static constexpr int kBases[7] = {10, 10, 16, 16, 16, 10, 16};
  long long v[7];
  for (int i = 0; i < 7; ++i)
    if (!nextNumber(value, kBases[i], v[i])) return std::nullopt;
  ColumnDef c;
  c.header = std::string(header);
  c.position = static_cast<int>(v[0]);
  c.type = static_cast<uint16_t>(v[1]);
  c.format = static_cast<uint8_t>(v[2]);
  c.applicability = static_cast<uint8_t>(v[3]);
  c.alignFlags = static_cast<uint16_t>(v[4]);
  // A width outside 1..199 falls back to 8. The colour keeps its low 24 bits (0x00BBGGRR).
  c.width = v[5] > 0 && v[5] < 200 ? static_cast<int>(v[5]) : 8;
  c.colour = static_cast<uint32_t>(v[6]) & 0x00FFFFFF;
  return c;
}

bool ColumnCatalogue::load(const ProfileFile& file, std::string* error) {
  m_columns.clear();
  if (!file.hasSection(kColumnSection)) {
    if (error) *error = "no section";
    return false;
  }
  for (const auto& [key, value] : file.entries(kColumnSection)) {
    auto c = parseColumnValue(key, value);
    // A failed parse, a gap or a duplicate position empties the whole catalogue, so no partial
    // catalogue is ever kept.
    if (!c || c->position != static_cast<int>(m_columns.size())) {
      if (error) *error = "entry " + key;
      m_columns.clear();
      return false;
    }
    m_columns.push_back(std::move(*c));
  }
  return true;
}

bool ColumnCatalogue::load(std::string_view fileBytes, std::string* error) {
  ProfileFile file;
  file.loadFromBytes(fileBytes);
  return load(file, error);
}

std::vector<int> parsePositionList(std::string_view text, size_t catalogueSize) {
  std::vector<int> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == ',' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r'))
      ++i;
    size_t j = i;
    while (j < text.size() && !(text[j] == ' ' || text[j] == ',' || text[j] == '\t' || text[j] == '\n' || text[j] == '\r'))
      ++j;
    // A token counts only if it parses completely, is not negative and is below catalogueSize.
    // With a size of 50, "3,x,99" gives {3}.
    if (j > i) {
      int v = 0;
      const auto r = std::from_chars(text.data() + i, text.data() + j, v);
      if (r.ec == std::errc() && r.ptr == text.data() + j && v >= 0 && static_cast<size_t>(v) < catalogueSize)
        out.push_back(v);
    }
    i = j;
  }
  return out;
}

std::string_view shippedHeaderSetsProfile() {
  // Kept equal to data/qzClient.cfg (a test compares them); UTF-8 after its byte-order mark.
  return "\xEF\xBB\xBF"
         "[抬头]\n"
         "期货=40 7 42 43 10 11 16 17 8 3 32 44 4 5 6 33 41 35 37 30\n"
         "证券=40 7 42 43 10 16 8 3 9 4 5 6 31 49 53 63 47 61 30\n"
         "期权=40 7 42 43 10 11 16 17 8 32 44 33 65 66 30\n"
         "黄金=40 7 42 43 10 16 8 4 5 6 33 30\n"
         "外汇=40 7 42 43 10 16 4 5 6 31 30\n"
         "[Setup]\n"
         "大单抬头=40 7 42 43 67 68 69 70 71 72 73 74 75 76\n";
}

void HeaderSets::load(const ProfileFile& mainSettings, size_t catalogueSize) {
  ProfileFile shipped;
  shipped.loadFromBytes(shippedHeaderSetsProfile());
  m_sets.clear();
  auto sets = mainSettings.entries(kHeaderSetSection);
  // An empty "抬头" section in the main settings selects the shipped sets. The flag stays set until
  // store() writes them out.
  m_shipped = sets.empty();
  if (m_shipped) sets = shipped.entries(kHeaderSetSection);
  for (const auto& [key, value] : sets) m_sets.push_back(HeaderSet{key, parsePositionList(value, catalogueSize)});
  std::string bigOrder = mainSettings.getString("Setup", kBigOrderHeaderKey, "");
  // The big-order header falls back separately from the sets, so a file that has sets but no
  // "大单抬头" still gets the shipped one.
  if (bigOrder.empty()) bigOrder = shipped.getString("Setup", kBigOrderHeaderKey, "");
  m_bigOrder = parsePositionList(bigOrder, catalogueSize);
}

std::optional<int> HeaderSets::find(std::string_view name) const {
  for (size_t i = 0; i < m_sets.size(); ++i)
    if (m_sets[i].name == name) return static_cast<int>(i);
  return std::nullopt;
}

void HeaderSets::store(ProfileFile& mainSettings, int index) const {
  // An index out of range writes nothing, even while the sets still come from the shipped profile.
  if (!set(index)) return;
  const auto write = [&](const HeaderSet& s) {
    std::string value;
    for (int p : s.positions) {
      if (!value.empty()) value += ' ';
      value += std::to_string(p);
    }
    mainSettings.setString(kHeaderSetSection, s.name, value);
  };
  if (m_shipped) {
    // The file has no sets yet: write them all in order, or the stored set would become set 0.
    m_shipped = false;
    for (const HeaderSet& s : m_sets) write(s);
    return;
  }
  write(*set(index));
}

int defaultHeaderSet(const std::vector<CodeRef>& rows) {
  // Any row with a market byte of 0x30..0x3F returns 0 at once. Each other row maps to a set, rows
  // mapping to 0 are ignored, and the smallest nonzero set wins. Rows of 'G' and 0x11 therefore
  // give 1.
  int best = 0;
  for (const CodeRef& r : rows) {
    const uint8_t m = r.key.market;
    if (m >= 0x30 && m <= 0x3F) return 0;
    int set = 0;
    if (m < 0x30 || (m >= 'P' && m <= 'S')) set = 1;
    else if (m >= '`' && m <= 'd') set = 2;
    else if (m == 'G') set = 3;
    else if (m == 'u') set = 4;
    if (set != 0 && (best == 0 || set < best)) best = set;
  }
  return best;
}

}  // namespace qz
