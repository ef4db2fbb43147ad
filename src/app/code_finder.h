#pragma once
// The keyboard code finder: a small popup over the page that opens when a code or its letters are
// typed on any page. It searches the code list (codes, letters and names of securities and
// futures, the formulas and the menu entries) and the futures' exchange ids ("rb2601"), lists the
// best matches, lets the arrow keys pick one and answers the chosen row's value; Esc closes it
// and clears what was typed.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "market/code_list.h"
#include "platform/canvas.h"

namespace qz {

class CodeTables;
class CSysControl;

// One match as the finder lists it.
struct FinderMatch {
  std::string code;     // futures: the exchange id when the table has one, else the code
  std::string name;
  std::string letters;  // the search letters, empty when they only repeat the code
  uint32_t value = 0;   // the code list's row value
};

class CodeFinder {
 public:
  static constexpr size_t kMaxMatches = 60;
  static constexpr size_t kVisibleRows = 10;
  // Typed text longer than this is ignored: no code, id or name is longer.
  static constexpr size_t kMaxInputBytes = 24;

  enum class KeyResult { Pass, Handled, Choose };

  bool isOpen() const { return m_open; }
  const std::string& input() const { return m_input; }
  const std::vector<FinderMatch>& matches() const { return m_matches; }
  size_t selected() const { return m_selected; }
  size_t firstVisible() const { return m_first; }

  // Typed text opens the finder and extends the input; the matches follow it.
  void type(std::string_view text, const CodeTables* tables);
  // Closes the finder and clears its input; false when it was not open.
  bool close();
  // Keys while the finder is open: arrows and page keys move, Backspace erases (the finder closes
  // when nothing is left), Enter chooses, Esc closes. Other keys pass to the page.
  KeyResult key(uint32_t key, const CodeTables* tables);
  // The value of the chosen row (CodeList row values), nullopt when nothing matches.
  std::optional<uint32_t> chosenValue() const;
  // Where the popup was drawn last (empty before it was drawn), and the match under a point in it.
  const Rect& drawnRect() const { return m_drawn; }
  std::optional<size_t> matchAt(const Point& p) const;
  // A click picks the match under it; false when the point is outside the popup.
  bool click(const Point& p);

  // Where the popup lies in `area` (the page area): its bottom-right corner.
  Rect popupRect(const Rect& area, int lineHeight) const;
  void draw(Canvas& canvas, const Rect& area, const CSysControl& sys) const;
  // One line of the list: code, name and the letters or exchange id when they add something.
  static std::string rowText(const FinderMatch& match);

  // The rows that match `text`, best first: the exact code or exchange id, codes and exchange ids
  // starting with it, letters starting with it, names starting with it, names containing it.
  // Within a rank shorter codes come first, then the code order, then the list order. ASCII
  // letters compare without case.
  static std::vector<FinderMatch> search(const CodeTables& tables, std::string_view text,
                                         size_t limit = kMaxMatches);

 private:
  void refresh(const CodeTables* tables);
  void move(int delta);

  bool m_open = false;
  std::string m_input;
  std::vector<FinderMatch> m_matches;
  size_t m_selected = 0;
  size_t m_first = 0;
  // The geometry of the last drawing, for the mouse.
  mutable Rect m_drawn;
  mutable int m_rowsTop = 0;
  mutable int m_lineHeight = 0;
};

}  // namespace qz
