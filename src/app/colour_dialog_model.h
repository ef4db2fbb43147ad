#pragma once
// The colour dialog "颜色设置" as data: one row per colour of InitColor.cfg with the colour the user
// sees (id 39 in its real colour, not its XOR form), the four table settings, and what OK does to
// the palette and the colour file. The Qt dialog shows it; its rules are tested here.
#include <cstddef>
#include <string>
#include <vector>

#include "app/sys_control.h"

namespace qz {

class ProfileFile;

class ColourDialogModel {
 public:
  struct Row {
    std::string name;  // the display name
    uint32_t id = 0;
    Colour shown = 0;  // as the user sees it
  };
  struct Result {
    bool coloursChanged = false;
    bool settingsChanged = false;
  };

  ColourDialogModel(const CSysControl& sys, std::string colourFilePath);

  // "颜色设置, 当前颜色文件:" followed by the colour file's path.
  std::string title() const;
  const std::vector<Row>& rows() const { return m_rows; }
  // The user chose `shown` for row `index`; false when it is the row's colour already.
  bool setRowColour(size_t index, Colour shown);
  // The colour of id 1 as the dialog has it now (the background the rows are shown on).
  Colour background() const;

  DisplaySettings settings;  // preset from the current settings; the four colour-file ones count

  // OK: changed colours go to the palette and the colour file's "颜色" section is rewritten with the
  // colours that differ from InitColor.cfg; changed settings are stored and written to "Setup".
  // The caller saves `colourFile`.
  Result apply(CSysControl& sys, ProfileFile& colourFile) const;

 private:
  std::string m_path;
  std::vector<Row> m_rows;
  std::vector<Colour> m_opened;  // the rows' colours when the dialog opened
  DisplaySettings m_openedSettings;
};

}  // namespace qz
