#pragma once
// The one process-wide store of colours and fonts every page and drawing object draws with: the
// palette (colours numbered by an id), the font table (fonts numbered by an id) and the display
// settings of the quote tables. The palette is built from InitColor.cfg (which colours exist, their
// order and defaults) and the current colour file (".clr": the colours that differ from those
// defaults, and the table settings of its "Setup" section).
//
// Pages reach it through CSysControl::instance(); tests make their own and hand it to the pages.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/canvas.h"
#include "platform/geometry.h"

namespace qz {

class ProfileFile;

// Palette ids whose role the program fixes.
namespace colour_id {
constexpr uint32_t kBackground = 1;        // page background, list tables; base of id 39's XOR form
constexpr uint32_t kFirstColumn = 5;       // text of the fixed first column of grid lists
constexpr uint32_t kRising = 16;           // a value above its comparison value ('+')
constexpr uint32_t kLevel = 17;            // equal (' ')
constexpr uint32_t kFalling = 18;          // below ('-')
constexpr uint32_t kCursor = 39;           // chart cursor lines, kept in XOR form
constexpr uint32_t kChangedText = 40;      // text of recently changed cells
constexpr uint32_t kChangedBack = 42;      // their background in the "高亮背景" mode
constexpr uint32_t kIndicatorLine = 49;    // indicator line n is 49 + n, volume average n is 50 + n
constexpr uint32_t kReferenceLine = 65;    // reference lines of indicators
constexpr uint32_t kOddRowBack = 82;       // every second row with "OddEvenBackDiff"
constexpr uint32_t kFallback = 84;         // answered for any id missing from the palette
constexpr uint32_t kSimpleValue = 86;      // value cells in the simple table style
constexpr uint32_t kBoardBackground = 87;  // quote-board tables and board-like pages
}  // namespace colour_id

inline constexpr uint32_t kPageFontBase = 0x10000;  // page font k has id 0x10000 + k
inline constexpr uint32_t kDefaultPageFont = 18;    // the font of a page without its own
inline constexpr uint16_t kFirstPageFontNumber = 16;
inline constexpr uint16_t kNoPosition = 0xFFFF;

// One colour of InitColor.cfg: its display name, id and default.
struct InitColour {
  std::string name;  // UTF-8
  uint32_t id = 0;
  Colour colour = 0;

  friend bool operator==(const InitColour&, const InitColour&) = default;
};

// How quote tables show a field that changed ("RefreshWay").
enum class RefreshWay : int { HighlightText = 0, HighlightBack = 1, NoHighlight = 2 };
// Grid lines of list tables ("Grid").
enum class GridStyle : int { None = 0, Rows = 1, Columns = 2, Both = 3 };

// The display settings of quote tables and lists. The first four live in "Setup" of the colour
// file, the other three in "Setup" of qzClient.cfg.
struct DisplaySettings {
  bool simpleStyle = false;      // "简洁风格"
  bool oddEvenBackDiff = false;  // "OddEvenBackDiff"
  RefreshWay refreshWay = RefreshWay::HighlightText;
  GridStyle grid = GridStyle::None;
  int rowSpace = 2;              // "行间隔", 0..20
  int colSpace = 8;              // "ColSpace", 0..80
  int maxRows = 50;              // "最大行数", 25..99

  friend bool operator==(const DisplaySettings&, const DisplaySettings&) = default;
};

inline constexpr int kMaxRowSpace = 20;
inline constexpr int kMaxColSpace = 80;
inline constexpr int kMinMaxRows = 25;
inline constexpr int kMaxMaxRows = 99;

// Keys of the settings.
inline constexpr const char* kKeySimpleStyle = "简洁风格";
inline constexpr const char* kKeyOddEven = "OddEvenBackDiff";
inline constexpr const char* kKeyRefreshWay = "RefreshWay";
inline constexpr const char* kKeyGrid = "Grid";
inline constexpr const char* kKeyRowSpace = "行间隔";
inline constexpr const char* kKeyColSpace = "ColSpace";
inline constexpr const char* kKeyMaxRows = "最大行数";
inline constexpr const char* kColourSection = "颜色";
inline constexpr const char* kSetupSection = "Setup";

// Out-of-range values of the colour file read as 0, as they always did.
RefreshWay refreshWayFromInt(int value);
GridStyle gridStyleFromInt(int value);

// "%x%u%u%u" of InitColor.cfg (id in hex, red, green, blue); nullopt unless all four are there.
std::optional<std::pair<uint32_t, Colour>> parseInitColourValue(std::string_view value);
// "%x %x" of a colour file (id and 0x00BBGGRR, both hex); nullopt unless both are there.
std::optional<std::pair<uint32_t, Colour>> parseColourFileValue(std::string_view value);
// The value a colour file stores for (id, colour).
std::string formatColourFileValue(uint32_t id, Colour colour);

class CSysControl {
 public:
  // Creates the built-in fonts; the palette starts empty (every colour answers -1).
  CSysControl();
  CSysControl(const CSysControl&) = delete;
  CSysControl& operator=(const CSysControl&) = delete;

  // The process-wide object.
  static CSysControl& instance();

  // ---- palette
  // The colour of `id`; the colour of id 84 when `id` is absent; -1 (kNoColour) when that is too.
  Colour colour(uint32_t id) const;
  // The index of `id` in the palette, or 0xFFFF when absent.
  uint16_t position(uint32_t id) const;
  // Replaces the colour of `id`; appends it when absent only with `add`. -1 changes nothing.
  // True when the palette changed.
  bool setColour(uint32_t id, Colour colour, bool add);
  bool hasColour(uint32_t id) const;
  // The colour at a palette position (indicator lines take successive positions); -1 past the end.
  Colour colourAt(size_t position) const;
  const std::vector<std::pair<uint32_t, Colour>>& palette() const { return m_palette; }
  // Id 39 as shown to the user: its stored value XOR colour 1, 24 bits.
  Colour cursorColourShown() const;
  // Counts palette loads and dialog changes, so tables that cache colours know to fetch them again.
  uint64_t paletteGeneration() const { return m_generation; }
  void paletteChanged() { ++m_generation; }

  // ---- font table
  // The font of `id`, or none.
  const FontSpec* font(uint32_t id) const;
  // Replaces the font of `id` or appends a new pair.
  void setFont(uint32_t id, const FontSpec& font);
  // The font a page with font number `k` uses: its own (0x10000 + k) when there is one, else
  // font 18.
  FontSpec pageFont(uint16_t fontNumber) const;
  bool hasPageFont(uint16_t fontNumber) const;
  // A font number for a page that gets its own font; counting restarts at 16 with dropPageFonts.
  uint16_t allocatePageFontNumber();
  // Drops the fonts of pages (ids above 0x10000), as loading a screen file does.
  void dropPageFonts();
  size_t fontCount() const { return m_fonts.size(); }
  // A font as the table makes them: face, pixel height (stored as a negative character height),
  // bold or regular. A font asked for without a face is "宋体" 15 px regular whatever the height.
  static FontSpec makeFont(std::string_view face, int pixelHeight, bool bold);

  // ---- files
  // Reads section "颜色" of InitColor.cfg as the defaults; false when the file cannot be read (the
  // defaults are then empty). Entries that do not parse are skipped.
  bool loadInitColours(const std::filesystem::path& path);
  void setInitColours(std::vector<InitColour> colours) { m_initColours = std::move(colours); }
  const std::vector<InitColour>& initColours() const { return m_initColours; }
  const InitColour* initColour(uint32_t id) const;
  // Builds the palette from the defaults and the colour file's "颜色" (ids the defaults do not list
  // are ignored) and reads its four "Setup" settings. A missing colour file leaves the defaults and
  // the settings read as 0.
  void loadColourFile(const ProfileFile& colourFile);
  // The three settings of qzClient.cfg; values outside their ranges keep the defaults.
  void loadMainSettings(const ProfileFile& mainSettings);

  // ---- display settings
  const DisplaySettings& settings() const { return m_settings; }
  // Setters return true when the value changed; out-of-range values are refused (false).
  bool setSimpleStyle(bool on);
  bool setOddEvenBackDiff(bool on);
  bool setRefreshWay(RefreshWay way);
  bool setGrid(GridStyle grid);
  bool setRowSpace(int value);
  bool setColSpace(int value);
  bool setMaxRows(int value);

 private:
  void appendColour(uint32_t id, Colour colour);
  void createBuiltInFonts();

  std::vector<std::pair<uint32_t, Colour>> m_palette;
  std::vector<std::pair<uint32_t, FontSpec>> m_fonts;
  std::vector<InitColour> m_initColours;
  DisplaySettings m_settings;
  uint16_t m_nextPageFontNumber = kFirstPageFontNumber;
  uint64_t m_generation = 0;
};

}  // namespace qz
