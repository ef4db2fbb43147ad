/*
 * type and key edit the input and call refresh, which runs search again and puts the selection and
 * scroll back at the top. search ranks every row, sorts the hits and cuts them to the limit. draw
 * stores the popup's geometry in mutable members, and matchAt and click read it, so mouse hits
 * work only after a draw; close clears input, matches and geometry together.
 */
#include "app/code_finder.h"

#include <algorithm>
#include <cctype>

#include "app/sys_control.h"
#include "market/code_tables.h"
#include "platform/virtual_keys.h"

namespace qz {

namespace {

// Uppercases one byte; the comparisons below use it to ignore the case of ASCII letters.
char folded(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

bool startsWith(std::string_view text, std::string_view prefix) {
  // An empty prefix never matches, so an empty exchange id or abbreviation cannot rank a row.
  if (prefix.empty() || prefix.size() > text.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (folded(text[i]) != folded(prefix[i])) return false;
  return true;
}

bool contains(std::string_view text, std::string_view part) {
  if (part.empty() || part.size() > text.size()) return false;
  for (size_t at = 0; at + part.size() <= text.size(); ++at)
    if (startsWith(text.substr(at), part)) return true;
  return false;
}

bool equalsNoCase(std::string_view a, std::string_view b) { return a.size() == b.size() && startsWith(a, b); }

// Removes the last UTF-8 character.
void eraseLastCharacter(std::string& s) {
  if (s.empty()) return;
  size_t end = s.size() - 1;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  s.erase(end);
}

}  // namespace

namespace {

// The exchange id of a futures entry: its record text up to the first NUL (the fixed range keeps
// 14 bytes for it).
std::string exchangeId(const FuturesTable& futures, size_t index) {
  std::string_view text = futures.textOf(index);
  if (index < futures.fixedRangeSize() && text.size() > 14) text = text.substr(0, 14);
  const size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  // Any control or non-ASCII byte makes the id empty, and the row then shows and matches by its
  // code alone.
  for (char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x80) return {};
  return std::string(text);
}

}  // namespace

std::vector<FinderMatch> CodeFinder::search(const CodeTables& tables, std::string_view text, size_t limit) {
  struct Ranked {
    int rank;
    size_t order;
    FinderMatch match;
  };
  std::vector<Ranked> found;
  if (text.empty()) return {};
  const auto& rows = tables.codeList().rows();
  const size_t futuresCount = tables.futures().size();
  for (size_t i = 0; i < rows.size(); ++i) {
    const CodeListRow& r = rows[i];
    std::string id;
    // A futures row's value is kCodeListFutures plus its index in the futures table; the bound is
    // checked before the subtraction, so smaller values never wrap.
    if (r.value >= kCodeListFutures && r.value - kCodeListFutures < futuresCount)
      id = exchangeId(tables.futures(), r.value - kCodeListFutures);
    int rank = -1;
    // Only the first rule that holds sets the rank: typing "60" ranks code "600000" at 1, even
    // when its name also contains "60".
    if (equalsNoCase(r.code, text) || (!id.empty() && equalsNoCase(id, text))) rank = 0;
    else if (startsWith(r.code, text) || startsWith(id, text)) rank = 1;
    else if (startsWith(r.abbreviation, text)) rank = 2;
    else if (startsWith(r.name, text)) rank = 3;
    else if (contains(r.name, text)) rank = 4;
    if (rank < 0) continue;
    FinderMatch m;
    m.code = id.empty() ? r.code : id;
    m.name = r.name;
    // The letters are kept only when they differ from the shown code, the list code and the name.
    if (!equalsNoCase(r.abbreviation, m.code) && !equalsNoCase(r.abbreviation, r.code) &&
        !equalsNoCase(r.abbreviation, r.name))
      m.letters = r.abbreviation;
    m.value = r.value;
    found.push_back(Ranked{rank, i, std::move(m)});
  }
  // The sort runs before the limit, so the best matches survive the cut; within one rank "rb2601"
  // and "rb2605" tie on length, sort by text and both come before any longer code.
  std::stable_sort(found.begin(), found.end(), [](const Ranked& a, const Ranked& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    if (a.match.code.size() != b.match.code.size()) return a.match.code.size() < b.match.code.size();
    if (a.match.code != b.match.code) return a.match.code < b.match.code;
    return a.order < b.order;
  });
  std::vector<FinderMatch> out;
  for (size_t i = 0; i < found.size() && i < limit; ++i) out.push_back(std::move(found[i].match));
  return out;
}

void CodeFinder::refresh(const CodeTables* tables) {
  // With no tables the list is left empty.
  m_matches = tables ? search(*tables, m_input) : std::vector<FinderMatch>{};
  m_selected = 0;
  m_first = 0;
}

void CodeFinder::type(std::string_view text, const CodeTables* tables) {
  std::string clean;
  // Drops control bytes and DEL; bytes from 0x80 up are kept, so UTF-8 text stays whole.
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) clean += c;
  if (clean.empty()) return;
  // The finder opens even when the length check below then drops the text, and text that does not
  // fit is dropped whole rather than cut.
  m_open = true;
  if (m_input.size() + clean.size() > kMaxInputBytes) return;
  m_input += clean;
  refresh(tables);
}

std::optional<size_t> CodeFinder::matchAt(const Point& p) const {
  if (!m_open || m_lineHeight <= 0 || !m_drawn.contains(p) || p.y < m_rowsTop) return std::nullopt;
  // Example: rows top 40, line height 18, first visible 3, y 75 gives 3 + 35 / 18 = 4. Before any
  // draw the line height is 0 and nothing is hit.
  const size_t i = m_first + static_cast<size_t>((p.y - m_rowsTop) / m_lineHeight);
  if (i >= m_matches.size() || i >= m_first + kVisibleRows) return std::nullopt;
  return i;
}

bool CodeFinder::click(const Point& p) {
  if (!m_open || !m_drawn.contains(p)) return false;
  // Returns true for any point inside the popup, even on the input line or an empty row, so the
  // page does not act on that click.
  if (const auto i = matchAt(p)) m_selected = *i;
  return true;
}

bool CodeFinder::close() {
  const bool wasOpen = m_open;
  m_open = false;
  m_input.clear();
  m_matches.clear();
  m_selected = 0;
  m_first = 0;
  m_drawn = Rect{};
  return wasOpen;
}

void CodeFinder::move(int delta) {
  if (m_matches.empty()) return;
  const long last = static_cast<long>(m_matches.size()) - 1;
  // The clamp keeps the selection inside the list, so Home and End can move by the whole count.
  const long to = std::clamp(static_cast<long>(m_selected) + delta, 0L, last);
  m_selected = static_cast<size_t>(to);
  if (m_selected < m_first) m_first = m_selected;
  // Keeps the selection among the ten visible rows: with first 0 and the selection moving to 10,
  // first becomes 10 + 1 - 10 = 1.
  if (m_selected >= m_first + kVisibleRows) m_first = m_selected + 1 - kVisibleRows;
}

CodeFinder::KeyResult CodeFinder::key(uint32_t key, const CodeTables* tables) {
  if (!m_open) return KeyResult::Pass;
  switch (key) {
    case vk::kUp: move(-1); return KeyResult::Handled;
    case vk::kDown: move(+1); return KeyResult::Handled;
    case vk::kPrior: move(-static_cast<int>(kVisibleRows)); return KeyResult::Handled;
    case vk::kNext: move(static_cast<int>(kVisibleRows)); return KeyResult::Handled;
    case vk::kHome: move(-static_cast<int>(m_matches.size())); return KeyResult::Handled;
    case vk::kEnd: move(static_cast<int>(m_matches.size())); return KeyResult::Handled;
    case vk::kEscape: close(); return KeyResult::Handled;
    case vk::kBack:
      eraseLastCharacter(m_input);
      if (m_input.empty()) close();
      else refresh(tables);
      return KeyResult::Handled;
    case vk::kReturn: return KeyResult::Choose;
    default: return KeyResult::Pass;
  }
}

std::optional<uint32_t> CodeFinder::chosenValue() const {
  if (!m_open || m_selected >= m_matches.size()) return std::nullopt;
  return m_matches[m_selected].value;
}

std::string CodeFinder::rowText(const FinderMatch& match) {
  // Menu rows have no code: their text leads.
  std::string line = match.code;
  for (const std::string* part : {&match.name, &match.letters}) {
    if (part->empty()) continue;
    if (!line.empty()) line += "  ";
    line += *part;
  }
  return line;
}

Rect CodeFinder::popupRect(const Rect& area, int lineHeight) const {
  const int width = std::min(300, std::max(0, area.right - area.left));
  const int rowsShown = static_cast<int>(std::min(kVisibleRows, std::max<size_t>(1, m_matches.size())));
  // One extra row for the input line, each row lineHeight + 2 high, plus 6 for the margins, capped
  // at the area height: line height 14 with 3 matches gives 4 * 16 + 6 = 70. With no matches one
  // row is kept for the no-match line.
  const int height = std::min(area.bottom - area.top, (rowsShown + 1) * (lineHeight + 2) + 6);
  return Rect{area.right - width, area.bottom - height, area.right, area.bottom};
}

void CodeFinder::draw(Canvas& canvas, const Rect& area, const CSysControl& sys) const {
  if (!m_open) return;
  CanvasStateSaver saver(canvas);
  canvas.setFont(sys.pageFont(0));
  canvas.setBackgroundMode(BackgroundMode::Transparent);
  const int line = canvas.fontMetrics().height + 2;
  // popupRect adds the 2 back, so its rows are as high as the drawn lines.
  const Rect box = popupRect(area, line - 2);
  m_drawn = box;
  m_lineHeight = line;
  m_rowsTop = box.top + 3 + line;
  const Colour back = sys.colour(colour_id::kBackground);
  const Colour fore = sys.colour(colour_id::kFirstColumn);
  const Colour text = sys.colour(colour_id::kLevel);
  canvas.pushClip(box);
  canvas.fillRect(box, back);
  canvas.frameRect(box, Pen{fore, 1, PenStyle::Solid});
  // The input line, then the matches.
  Rect row{box.left + 4, box.top + 3, box.right - 4, box.top + 3 + line};
  canvas.setTextColour(fore);
  canvas.drawText(row, "代码: " + m_input, TextFlags::Left | TextFlags::VCentre | TextFlags::SingleLine);
  canvas.line(Point{box.left, row.bottom}, Point{box.right, row.bottom}, Pen{fore, 1, PenStyle::Solid});
  if (m_matches.empty()) {
    row = row.offset(0, line);
    canvas.setTextColour(text);
    canvas.drawText(row, "无匹配的代码", TextFlags::Left | TextFlags::VCentre | TextFlags::SingleLine);
  }
  for (size_t i = m_first; i < m_matches.size() && i < m_first + kVisibleRows; ++i) {
    row = row.offset(0, line);
    // The selected row is drawn inverted: filled with the frame colour, its text in the background
    // colour.
    if (i == m_selected) {
      canvas.fillRect(Rect{box.left + 1, row.top, box.right - 1, row.bottom}, fore);
      canvas.setTextColour(back);
    } else {
      canvas.setTextColour(text);
    }
    canvas.drawText(row, rowText(m_matches[i]), TextFlags::Left | TextFlags::VCentre | TextFlags::SingleLine);
  }
}

}  // namespace qz
