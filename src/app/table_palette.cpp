/*
 * Turns the display settings into concrete colours for the two table kinds, reading everything
 * through the CSysControl passed in. Only quote boards use the alternate fill, the change
 * highlight and the simple style; only list tables draw grid lines.
 */
#include "app/table_palette.h"

namespace qz {

Colour tableBackground(const CSysControl& sys, TableKind kind) {
  return sys.colour(kind == TableKind::QuoteBoard ? colour_id::kBoardBackground : colour_id::kBackground);
}

std::optional<Colour> alternateRowFill(const CSysControl& sys, TableKind kind, size_t row) {
  // Rows 1, 3, 5 and so on are filled, while row 0 and the other even rows keep the background.
  if (kind != TableKind::QuoteBoard || !sys.settings().oddEvenBackDiff || row % 2 == 0) return std::nullopt;
  const Colour fill = sys.colour(colour_id::kOddRowBack);
  if (fill == tableBackground(sys, kind)) return std::nullopt;
  return fill;
}

bool drawsRowLines(const CSysControl& sys, TableKind kind) {
  const GridStyle g = sys.settings().grid;
  return kind == TableKind::List && (g == GridStyle::Rows || g == GridStyle::Both);
}

bool drawsColumnLines(const CSysControl& sys, TableKind kind) {
  const GridStyle g = sys.settings().grid;
  return kind == TableKind::List && (g == GridStyle::Columns || g == GridStyle::Both);
}

CellColours valueCellColours(const CSysControl& sys, TableKind kind, char marker, bool highlighted) {
  const DisplaySettings& s = sys.settings();
  // The change highlight is checked first and beats both the simple style and the markers.
  // NoHighlight falls through to them, and list tables ignore `highlighted`.
  if (highlighted && kind == TableKind::QuoteBoard) {
    if (s.refreshWay == RefreshWay::HighlightText) return {sys.colour(colour_id::kChangedText), std::nullopt};
    if (s.refreshWay == RefreshWay::HighlightBack)
      return {sys.colour(colour_id::kChangedText), sys.colour(colour_id::kChangedBack)};
  }
  if (kind == TableKind::QuoteBoard && s.simpleStyle) return {sys.colour(colour_id::kSimpleValue), std::nullopt};
  switch (marker) {
    case '+': return {sys.colour(colour_id::kRising), std::nullopt};
    case '-': return {sys.colour(colour_id::kFalling), std::nullopt};
    default: return {sys.colour(colour_id::kLevel), std::nullopt};
  }
}

}  // namespace qz
