/*
 * The constructor records each palette row and the display settings as they are when the dialog
 * opens; setRowColour and the public settings are edited while it is open; apply compares both
 * against those records and writes only what changed to the palette and the colour file.
 */
#include "app/colour_dialog_model.h"

#include "platform/profile_file.h"

namespace qz {

ColourDialogModel::ColourDialogModel(const CSysControl& sys, std::string colourFilePath)
    : settings(sys.settings()), m_path(std::move(colourFilePath)), m_openedSettings(sys.settings()) {
  for (const InitColour& c : sys.initColours()) {
    Row row{c.name, c.id, sys.colour(c.id)};
    // The cursor row starts from its shown colour, not the XOR value the palette holds.
    if (c.id == colour_id::kCursor) row.shown = sys.cursorColourShown();
    row.shown = shownColour(row.shown);
    m_rows.push_back(row);
    m_opened.push_back(row.shown);
  }
}

std::string ColourDialogModel::title() const { return "颜色设置, 当前颜色文件:" + m_path; }

bool ColourDialogModel::setRowColour(size_t index, Colour shown) {
  if (index >= m_rows.size()) return false;
  // Only the low 24 bits count, so a top byte never makes a colour differ.
  shown &= 0x00FFFFFFu;
  if (m_rows[index].shown == shown) return false;
  m_rows[index].shown = shown;
  return true;
}

Colour ColourDialogModel::background() const {
  for (const Row& r : m_rows)
    if (r.id == colour_id::kBackground) return r.shown;
  return 0;
}

ColourDialogModel::Result ColourDialogModel::apply(CSysControl& sys, ProfileFile& colourFile) const {
  Result result;
  bool anyDiffers = false;
  for (size_t i = 0; i < m_rows.size(); ++i) anyDiffers = anyDiffers || m_rows[i].shown != m_opened[i];
  if (anyDiffers) {
    const Colour dialogBackground = background();
    // The section is emptied first, so a colour set back to its InitColor.cfg value drops out of
    // the file.
    colourFile.deleteSection(kColourSection);
    for (const Row& row : m_rows) {
      // Id 39 goes back into its XOR form against the background the dialog ends with.
      const Colour stored = row.id == colour_id::kCursor ? (row.shown ^ dialogBackground) & 0x00FFFFFFu : row.shown;
      sys.setColour(row.id, stored, true);  // changes only a colour that differs from the palette
      const InitColour* def = sys.initColour(row.id);
      if (!def || def->colour != stored)
        colourFile.setString(kColourSection, row.name, formatColourFileValue(row.id, stored));
    }
    // Runs once, after every row is set.
    sys.paletteChanged();
    result.coloursChanged = true;
  }
  auto writeSetting = [&](const char* key, int value) {
    colourFile.setInt(kSetupSection, key, value);
    result.settingsChanged = true;
  };
  // The setter runs only for a setting that changed, and the file is written only when the setter
  // reports a change.
  if (settings.simpleStyle != m_openedSettings.simpleStyle && sys.setSimpleStyle(settings.simpleStyle))
    writeSetting(kKeySimpleStyle, settings.simpleStyle ? 1 : 0);
  if (settings.oddEvenBackDiff != m_openedSettings.oddEvenBackDiff && sys.setOddEvenBackDiff(settings.oddEvenBackDiff))
    writeSetting(kKeyOddEven, settings.oddEvenBackDiff ? 1 : 0);
  if (settings.refreshWay != m_openedSettings.refreshWay && sys.setRefreshWay(settings.refreshWay))
    writeSetting(kKeyRefreshWay, static_cast<int>(settings.refreshWay));
  if (settings.grid != m_openedSettings.grid && sys.setGrid(settings.grid))
    writeSetting(kKeyGrid, static_cast<int>(settings.grid));
  return result;
}

}  // namespace qz
