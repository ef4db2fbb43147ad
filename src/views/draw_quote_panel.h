#pragma once
// The quote panel beside the minute and tick charts ("RightHq"): the instrument's name, then one
// line per catalogue position of its panel list with the column's header at the left and the
// value at the right, coloured against the column's comparison value. The values are those of the
// quote store: a push whose record generation changed repaints the panel. While the chart beside
// it shows its cursor the panel is in cursor mode: it shows the lines the page gives it for the
// cursor's bar instead, until the cursor hides and the live quote comes back.
#include <cstdint>
#include <string>
#include <vector>

#include "app/draw_obj.h"
#include "market/code_records.h"
#include "platform/canvas.h"
#include "views/column_value.h"

namespace qz {

class CSysControl;
class ColumnCatalogue;
class CodeTables;

class CDrawQuotePanel : public CDrawObj {
 public:
  // The catalogue positions the panel shows: the best ask and bid, the last price and its change,
  // the day's prices and volumes, then the futures' open interest and limits. Columns that do not
  // apply to the instrument are left out.
  static const std::vector<int>& defaultPositions();

  struct Line {
    std::string header;
    CellValue value;
  };

  CDrawQuotePanel(const CSysControl& colours, const ColumnCatalogue& catalogue, const CodeTables& tables,
                  const CodeRef& instrument);

  std::string_view runtimeClass() const override { return "CDrawQuotePanel"; }
  std::string_view name() const { return "RightHq"; }

  void setFont(const FontSpec& font) { m_font = font; }
  const CodeRef& instrument() const { return m_instrument; }
  // The name followed by the lines, as drawn now (the cursor's lines in cursor mode).
  std::string title() const;
  std::vector<Line> lines() const;

  // Cursor mode with `lines`; the panel repaints only when they differ from those shown.
  void showCursor(std::vector<Line> lines);
  // Back to the live quote.
  void showLive();
  bool cursorMode() const { return m_cursorMode; }
  // The height the name and every line need with `lineHeight`.
  int neededHeight(int lineHeight) const;

  void onPushUpdate(CBasePageView& page) override;
  void draw(Canvas& canvas, const Rect& clip) override;

 private:
  std::vector<Line> liveLines() const;

  const CSysControl& m_colours;
  const ColumnCatalogue& m_catalogue;
  const CodeTables& m_tables;
  mutable CodeRef m_instrument;
  uint32_t m_generation = 0;
  bool m_cursorMode = false;
  std::vector<Line> m_cursorLines;
  FontSpec m_font;
};

}  // namespace qz
