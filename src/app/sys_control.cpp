/*
 * Implements the process-wide palette, font table and table display settings declared in the
 * header. Colour and font lookups are linear searches over vectors of (id, value) pairs, so the
 * order of insertion is the palette position that position() and colourAt() report. The palette is
 * filled in two steps: loadInitColours() reads the defaults, then loadColourFile() lays a colour
 * file over a copy of them, writes the result into the palette and bumps the generation counter.
 * Page fonts share the font table under ids offset by kPageFontBase; allocatePageFontNumber()
 * hands them out and dropPageFonts() drops them together.
 */
#include "app/sys_control.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/profile_file.h"

namespace qz {

namespace {

// Splits `value` at blanks and reads up to `count` numbers, the first in `firstBase` and the others
// in `restBase`. Every field must be a whole number that fits 32 bits, so a damaged line is skipped
// rather than half read.
std::optional<std::vector<uint32_t>> readNumbers(std::string_view value, size_t count, int firstBase,
                                                 int restBase) {
  // Fields are read one at a time until `count` are taken, and text after the last wanted field is
  // not looked at, so "1a 255 0 0 extra" still gives four numbers. Commas count as blanks, so
  // "1a,255,0,0" reads the same. Running out of text first fails the whole line.
  std::vector<uint32_t> out;
  size_t pos = 0;
  const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == ','; };
  while (out.size() < count) {
    while (pos < value.size() && isBlank(value[pos])) ++pos;
    if (pos >= value.size()) return std::nullopt;
    size_t end = pos;
    while (end < value.size() && !isBlank(value[end])) ++end;
    const std::string field(value.substr(pos, end - pos));
    const int base = out.empty() ? firstBase : restBase;
    char* stop = nullptr;
    const unsigned long long v = std::strtoull(field.c_str(), &stop, base);
    // Rejects a field with no digits, trailing characters such as "12x", a leading minus (strtoull
    // would wrap "-1" to a huge value) and anything past 32 bits. In base 16 strtoull also accepts
    // an optional "0x" prefix.
    if (stop == field.c_str() || *stop != '\0' || field[0] == '-' || v > 0xFFFFFFFFull) return std::nullopt;
    out.push_back(static_cast<uint32_t>(v));
    pos = end;
  }
  return out;
}

}  // namespace

RefreshWay refreshWayFromInt(int value) {
  return (value >= 0 && value <= 2) ? static_cast<RefreshWay>(value) : RefreshWay::HighlightText;
}

GridStyle gridStyleFromInt(int value) {
  return (value >= 0 && value <= 3) ? static_cast<GridStyle>(value) : GridStyle::None;
}

std::optional<std::pair<uint32_t, Colour>> parseInitColourValue(std::string_view value) {
  // The id is hex and the channels decimal, so "1a 255 128 0" gives id 26 with red 255, green 128
  // and blue 0. Each channel keeps only its low byte, so 300 becomes 44.
  const auto n = readNumbers(value, 4, 16, 10);
  if (!n) return std::nullopt;
  const auto& v = *n;
  return std::make_pair(v[0], rgb(static_cast<int>(v[1] & 0xFF), static_cast<int>(v[2] & 0xFF),
                                  static_cast<int>(v[3] & 0xFF)));
}

std::optional<std::pair<uint32_t, Colour>> parseColourFileValue(std::string_view value) {
  const auto n = readNumbers(value, 2, 16, 16);
  if (!n) return std::nullopt;
  return std::make_pair((*n)[0], (*n)[1]);
}

std::string formatColourFileValue(uint32_t id, Colour colour) {
  char buf[32];
  // Writes the lower-case hex "%x %x" form that parseColourFileValue reads, so id 26 with colour
  // 0xff becomes "1a ff" and parses back to the same pair.
  std::snprintf(buf, sizeof buf, "%x %x", id, colour);
  return buf;
}

CSysControl::CSysControl() { createBuiltInFonts(); }

CSysControl& CSysControl::instance() {
  static CSysControl sys;
  return sys;
}

// ---------------------------------------------------------------- palette

Colour CSysControl::colour(uint32_t id) const {
  // The first matching id wins. setColour() only appends an id it did not find, so each id appears
  // at most once.
  for (const auto& [i, c] : m_palette)
    if (i == id) return c;
  // A missing id falls back to id 84 through one recursive call. That call does not recurse again
  // because its id is 84, so it answers kNoColour when 84 is absent too.
  if (id != colour_id::kFallback) return colour(colour_id::kFallback);
  return kNoColour;
}

uint16_t CSysControl::position(uint32_t id) const {
  // The scan stops before index 0xFFFF, so a real position never equals kNoPosition. An id stored
  // at or beyond that index reads as absent.
  for (size_t i = 0; i < m_palette.size() && i < kNoPosition; ++i)
    if (m_palette[i].first == id) return static_cast<uint16_t>(i);
  return kNoPosition;
}

bool CSysControl::hasColour(uint32_t id) const { return position(id) != kNoPosition; }

Colour CSysControl::colourAt(size_t position) const {
  return position < m_palette.size() ? m_palette[position].second : kNoColour;
}

void CSysControl::appendColour(uint32_t id, Colour colour) {
  // The list grows by an eighth of its size, at least 4 and at most 1024 entries at a time.
  if (m_palette.size() == m_palette.capacity()) {
    // With 40 entries the step is 5, with 0 entries it is 4, and from 8192 entries on it is capped
    // at 1024.
    const size_t step = std::clamp<size_t>(m_palette.size() / 8, 4, 1024);
    m_palette.reserve(m_palette.size() + step);
  }
  m_palette.emplace_back(id, colour);
}

bool CSysControl::setColour(uint32_t id, Colour colour, bool add) {
  if (colour == kNoColour) return false;
  for (auto& [i, c] : m_palette) {
    if (i != id) continue;
    if (c == colour) return false;
    c = colour;
    return true;
  }
  if (!add) return false;
  appendColour(id, colour);
  return true;
}

Colour CSysControl::cursorColourShown() const {
  // XOR is its own inverse: storing shown XOR background gives shown back here. With background
  // 0x000000 and stored 0xFFFFFF, the shown colour is 0xFFFFFF.
  return (colour(colour_id::kCursor) ^ colour(colour_id::kBackground)) & 0x00FFFFFFu;
}

// ---------------------------------------------------------------- fonts

FontSpec CSysControl::makeFont(std::string_view face, int pixelHeight, bool bold) {
  FontSpec f;
  if (face.empty()) {
    f.face = "宋体";
    f.height = -kDefaultFontHeight;
    f.weight = kFontWeightNormal;
    return f;
  }
  f.face = std::string(face);
  // Fonts are made with a negative height: the character height in pixels, not the cell height.
  f.height = -std::abs(pixelHeight);
  f.weight = bold ? kFontWeightBold : kFontWeightNormal;
  return f;
}

void CSysControl::createBuiltInFonts() {
  // The faces are kept as the table always named them, misspellings ("楷体_GB321", "GB321")
  // included. The canvas maps each face to an installed font (gui/font_faces): the GB2312 faces
  // "宋体" and "楷体_GB2312" to the monospaced WenQuanYi Micro Hei, and the misspelt ones, which the
  // old system replaced by its default font, to the same family as "宋体".
  struct BuiltIn {
    uint32_t id;
    const char* face;
    int pixels;
    bool bold;
  };
  // Font 6 was given as 12 points; at the 96 dpi the layouts assume that is 16 pixels.
  static constexpr BuiltIn kFonts[] = {
      {1, "楷体_GB2312", 28, true}, {2, "楷体_GB2312", 24, true}, {3, "宋体", 15, false},
      {4, "宋体", 15, false},       {5, "楷体_GB2312", 22, true}, {6, "宋体", 16, false},
      {7, "宋体", 20, true},        {8, "楷体_GB321", 20, false}, {9, "宋体", 15, false},
      {16, "宋体", 15, false},      {17, "宋体", 15, false},      {18, "宋体", 15, false},
      {19, "宋体", 15, false},      {20, "宋体", 13, false},      {21, "宋体", 12, false},
      {22, "GB321", 12, false},     {23, "宋体", 13, false},      {24, "宋体", 14, false},
      {25, "宋体", 14, false},      {26, "楷体_GB321", 14, false},
  };
  // setFont() replaces existing ids, so running this again adds no duplicates. Ids 10 to 15 are
  // not made, and font() answers null for them.
  for (const BuiltIn& b : kFonts) setFont(b.id, makeFont(b.face, b.pixels, b.bold));
}

const FontSpec* CSysControl::font(uint32_t id) const {
  for (const auto& [i, f] : m_fonts)
    if (i == id) return &f;
  return nullptr;
}

void CSysControl::setFont(uint32_t id, const FontSpec& font) {
  for (auto& [i, f] : m_fonts) {
    if (i == id) {
      f = font;
      return;
    }
  }
  m_fonts.emplace_back(id, font);
}

bool CSysControl::hasPageFont(uint16_t fontNumber) const { return font(kPageFontBase + fontNumber) != nullptr; }

FontSpec CSysControl::pageFont(uint16_t fontNumber) const {
  if (const FontSpec* f = font(kPageFontBase + fontNumber)) return *f;
  if (const FontSpec* f = font(kDefaultPageFont)) return *f;
  return makeFont({}, 0, false);
}

uint16_t CSysControl::allocatePageFontNumber() {
  // Skip numbers whose font is still there (a page restored from a screen file keeps its number).
  while (hasPageFont(m_nextPageFontNumber)) ++m_nextPageFontNumber;
  return m_nextPageFontNumber++;
}

void CSysControl::dropPageFonts() {
  // Built-in fonts have ids below kPageFontBase and survive. Numbering restarts, so
  // allocatePageFontNumber() hands out the freed numbers again.
  std::erase_if(m_fonts, [](const auto& p) { return p.first > kPageFontBase; });
  m_nextPageFontNumber = kFirstPageFontNumber;
}

// ---------------------------------------------------------------- files

bool CSysControl::loadInitColours(const std::filesystem::path& path) {
  // Cleared first, so a file that cannot be read leaves the defaults empty rather than holding
  // those of an earlier load.
  m_initColours.clear();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  ProfileFile file;
  if (!file.load(path)) return false;
  for (const auto& [name, value] : file.entries(kColourSection)) {
    const auto parsed = parseInitColourValue(value);
    if (!parsed) continue;
    // A repeated id keeps its first entry: the palette holds one colour per id.
    if (initColour(parsed->first)) continue;
    m_initColours.push_back(InitColour{name, parsed->first, parsed->second});
  }
  return true;
}

const InitColour* CSysControl::initColour(uint32_t id) const {
  for (const InitColour& c : m_initColours)
    if (c.id == id) return &c;
  return nullptr;
}

void CSysControl::loadColourFile(const ProfileFile& colourFile) {
  // Works on a copy, so the defaults stay untouched and every load starts again from them. A
  // colour-file entry whose id is not among the defaults finds no match below and is dropped; a
  // repeated id overwrites the earlier one.
  std::vector<InitColour> list = m_initColours;
  for (const auto& [name, value] : colourFile.entries(kColourSection)) {
    const auto parsed = parseColourFileValue(value);
    if (!parsed) continue;
    for (InitColour& c : list) {
      if (c.id == parsed->first) {
        c.colour = parsed->second;
        break;
      }
    }
  }
  // The palette is updated, not rebuilt: ids already present are overwritten in place, new ones
  // are appended in default order, and a colour of -1 is skipped by setColour().
  for (const InitColour& c : list) setColour(c.id, c.colour, true);
  m_settings.simpleStyle = colourFile.getInt(kSetupSection, kKeySimpleStyle, 0) != 0;
  m_settings.oddEvenBackDiff = colourFile.getInt(kSetupSection, kKeyOddEven, 0) != 0;
  m_settings.refreshWay = refreshWayFromInt(colourFile.getInt(kSetupSection, kKeyRefreshWay, 0));
  m_settings.grid = gridStyleFromInt(colourFile.getInt(kSetupSection, kKeyGrid, 0));
  paletteChanged();
}

void CSysControl::loadMainSettings(const ProfileFile& mainSettings) {
  const DisplaySettings defaults;
  // Each value is checked on its own, so a row spacing of 30 falls back to 2 while the other two
  // keep what the file says.
  const int row = mainSettings.getInt(kSetupSection, kKeyRowSpace, defaults.rowSpace);
  const int col = mainSettings.getInt(kSetupSection, kKeyColSpace, defaults.colSpace);
  const int rows = mainSettings.getInt(kSetupSection, kKeyMaxRows, defaults.maxRows);
  m_settings.rowSpace = (row >= 0 && row <= kMaxRowSpace) ? row : defaults.rowSpace;
  m_settings.colSpace = (col >= 0 && col <= kMaxColSpace) ? col : defaults.colSpace;
  m_settings.maxRows = (rows >= kMinMaxRows && rows <= kMaxMaxRows) ? rows : defaults.maxRows;
}

// ---------------------------------------------------------------- settings

namespace {
template <typename T>
bool change(T& field, const T& value) {
  if (field == value) return false;
  field = value;
  return true;
}
}  // namespace

bool CSysControl::setSimpleStyle(bool on) { return change(m_settings.simpleStyle, on); }
bool CSysControl::setOddEvenBackDiff(bool on) { return change(m_settings.oddEvenBackDiff, on); }
bool CSysControl::setRefreshWay(RefreshWay way) {
  // An enum class can hold any int through a cast, so values outside the named ones are refused
  // before they are stored.
  if (static_cast<int>(way) < 0 || static_cast<int>(way) > 2) return false;
  return change(m_settings.refreshWay, way);
}
bool CSysControl::setGrid(GridStyle grid) {
  if (static_cast<int>(grid) < 0 || static_cast<int>(grid) > 3) return false;
  return change(m_settings.grid, grid);
}
bool CSysControl::setRowSpace(int value) {
  if (value < 0 || value > kMaxRowSpace) return false;
  return change(m_settings.rowSpace, value);
}
bool CSysControl::setColSpace(int value) {
  if (value < 0 || value > kMaxColSpace) return false;
  return change(m_settings.colSpace, value);
}
bool CSysControl::setMaxRows(int value) {
  if (value < kMinMaxRows || value > kMaxMaxRows) return false;
  return change(m_settings.maxRows, value);
}

}  // namespace qz
