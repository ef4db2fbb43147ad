/*
 * Loads and changes the terminal's palette and display settings as a frame component. onLoad reads
 * the initial colours, finds the colour file named in the application profile, loads the palette
 * and the main settings, and collects the colour styles of the menu file. Later commands arrive
 * through onCommand, and their check marks come from commandState. m_colourFile is the shared
 * state: grid and alternate-row settings are written into it, while spacing and maximum rows go to
 * the main settings file, and each change that takes effect ends with redrawPages.
 */
#include "app/display_commands.h"

#include <cstdlib>

#include "app/app_constants.h"
#include "app/base_page_view.h"
#include "app/colour_dialog_model.h"
#include "app/display_dialogs.h"
#include "app/main_frame.h"
#include "platform/diag_log.h"
#include "platform/file_util.h"
#include "platform/host_services.h"
#include "platform/profile_file.h"

namespace qz {

namespace fs = std::filesystem;

namespace {

constexpr const char* kColourFilter = "颜色文件 (*.clr)";

// Compares paths as written, ignoring "." and ".." steps and a trailing separator.
fs::path normalised(const fs::path& p) {
  // For "a/b/" lexically_normal keeps an empty filename, so the parent is taken to give "a/b"; a
  // bare root such as "/" has no relative path and stays as it is.
  fs::path n = p.lexically_normal();
  if (!n.has_filename() && n.has_relative_path()) n = n.parent_path();
  return n;
}

bool samePath(const fs::path& a, const fs::path& b) { return normalised(a) == normalised(b); }

}  // namespace

DisplayCommands::DisplayCommands(CMainFrame& frame, CSysControl& sys, DisplayDialogs* dialogs)
    : m_frame(frame), m_sys(sys), m_dialogs(dialogs) {}

// Maps a stored or chosen name to a path after turning backslashes into slashes. An empty name
// means the default colour file in the home, and an absolute path is kept only when it is an
// existing regular file. Anything else is looked up in the home, so "styles\dark.clr" becomes
// home/styles/dark.clr.
fs::path DisplayCommands::resolve(const std::string& name) const {
  std::string n = name;
  for (char& c : n)
    if (c == '\\') c = '/';
  if (n.empty()) return m_frame.home() / kDefaultColourFile;
  const fs::path p(n);
  std::error_code ec;
  // An absolute path that no longer exists, such as /old/home/blue.clr, falls through and becomes
  // home/blue.clr.
  if (p.is_absolute() && fs::is_regular_file(p, ec)) return p;
  // A name that does not name an existing file is taken from the terminal home.
  return (m_frame.home() / (p.is_absolute() ? p.filename() : p)).lexically_normal();
}

std::string DisplayCommands::storedName(const fs::path& path) const {
  // Files in the home are stored by name, so a moved home keeps its colours.
  if (samePath(path.parent_path(), m_frame.home())) return path.filename().string();
  return path.string();
}

void DisplayCommands::onLoad(CMainFrame& frame) {
  const fs::path& home = frame.home();
  // A failed read is only logged; loading goes on with the rest of the settings.
  if (!m_sys.loadInitColours(home / kInitColourFile))
    diagLog().error("cannot read " + (home / kInitColourFile).string() + ": every colour is drawn as missing");
  m_colourFile = resolve(frame.appProfile().getString("System", kColourFileKey, kDefaultColourFile));
  loadPalette();
  m_sys.loadMainSettings(ProfileFile(home / kMainSettingsName));
  m_styles.clear();
  const ProfileFile menu(home / kMenuFile);
  // Styles keep the menu file's order, and entries past kMaxColourStyles are dropped, so style
  // commands stay within 34900..34929.
  for (const auto& entry : menu.entries(kColourStyleSection)) {
    if (m_styles.size() >= kMaxColourStyles) break;
    m_styles.push_back(entry);
  }
}

void DisplayCommands::loadPalette() {
  // A missing colour file leaves the defaults, with the settings read as 0.
  m_sys.loadColourFile(ProfileFile(m_colourFile));
}

void DisplayCommands::redrawPages() {
  m_frame.document().forEachPage([](CView& v) {
    if (auto* page = dynamic_cast<CBasePageView*>(&v)) page->displaySettingsChanged();
    else v.invalidate();
  });
}

bool DisplayCommands::useColourFile(const fs::path& path) {
  // Returns false without writing or reloading when the path, compared after normalisation, is
  // already the current file.
  if (samePath(path, m_colourFile)) return false;
  m_colourFile = path.lexically_normal();
  if (!m_frame.appProfile().writeString("System", kColourFileKey, storedName(m_colourFile)))
    diagLog().error("cannot store the colour file in " + m_frame.appProfile().path().string());
  loadPalette();
  redrawPages();
  return true;
}

void DisplayCommands::contributeMenus(MenuBarModel& menus) {
  MenuEntry& display = menus.menu("显示(&D)", "帮助(&H)");
  MenuEntry styles;
  styles.text = "颜色风格";
  // Style i gets command kCmdFirstColourStyle + i, which onCommand and commandState map back to
  // the same entry of m_styles.
  for (size_t i = 0; i < m_styles.size(); ++i)
    styles.children.push_back(MenuEntry::item(m_styles[i].first, kCmdFirstColourStyle + static_cast<uint32_t>(i), true));
  if (!styles.children.empty()) display.children.push_back(std::move(styles));
  auto& c = display.children;
  c.push_back(MenuEntry::item("颜色设置...", kCmdColourDialog));
  c.push_back(MenuEntry::item("另存颜色...", kCmdSaveColours));
  c.push_back(MenuEntry::item("读取颜色...", kCmdLoadColours));
  c.push_back(MenuEntry::separatorEntry());
  static constexpr const char* kGridTexts[] = {"无光栅", "横向光栅", "纵向光栅", "网格光栅"};
  // The four grid items take kCmdGridNone through kCmdGridBoth; subtracting kCmdGridNone gives the
  // grid style number 0..3 that onCommand uses.
  for (uint32_t i = 0; i < 4; ++i) c.push_back(MenuEntry::item(kGridTexts[i], kCmdGridNone + i, true));
  c.push_back(MenuEntry::item("奇偶行背景不同色", kCmdOddEven, true));
  c.push_back(MenuEntry::separatorEntry());
  c.push_back(MenuEntry::item("报价/列表间隔设置...", kCmdSpacing));
  c.push_back(MenuEntry::item("报价表最大行数设置...", kCmdMaxRows));
  c.push_back(MenuEntry::separatorEntry());
  c.push_back(MenuEntry::item("当前窗口字体设置...", kCmdPageFont));
  c.push_back(MenuEntry::item("当前窗口字体扩大", kCmdPageFontLarger));
  c.push_back(MenuEntry::item("当前窗口字体缩小", kCmdPageFontSmaller));
  c.push_back(MenuEntry::item("联动", kCmdLinking, true));
  MenuEntry keys;
  keys.text = "功能键";
  keys.children = {MenuEntry::item("后退(Esc)", kCmdKeyEsc),     MenuEntry::item("PgUp", kCmdKeyPageUp),
                   MenuEntry::item("PgDn", kCmdKeyPageDown),    MenuEntry::item("Home", kCmdKeyHome),
                   MenuEntry::item("End", kCmdKeyEnd),          MenuEntry::item("F5", kCmdKeyF5),
                   MenuEntry::item("F8", kCmdKeyF8),            MenuEntry::item("个股资料(F10)", kCmdKeyF10)};
  c.push_back(std::move(keys));
}

void DisplayCommands::onSecondTick(int64_t now) {
  m_frame.document().forEachPage([now](CView& v) {
    if (auto* page = dynamic_cast<CBasePageView*>(&v)) page->checkHighlights(now);
  });
}

// Reads the current colour file afresh, sets one key in its setup section and saves it, so these
// settings travel with the palette.
void DisplayCommands::writeColourSetting(const char* key, int value) {
  ProfileFile file(m_colourFile);
  file.setInt(kSetupSection, key, value);
  if (!file.save()) diagLog().error("cannot write " + m_colourFile.string());
}

void DisplayCommands::writeMainSetting(const char* key, int value) {
  // Read again before writing: other parts of the terminal keep settings in the same file.
  ProfileFile file(m_frame.home() / kMainSettingsName);
  file.setInt(kSetupSection, key, value);
  if (!file.save()) diagLog().error("cannot write " + file.path().string());
}

bool DisplayCommands::onCommand(uint32_t command) {
  // The style range ends at the number of styles loaded, so a style command with no entry falls
  // through to the switch and is not taken.
  if (command >= kCmdFirstColourStyle && command < kCmdFirstColourStyle + m_styles.size()) {
    useColourFile(resolve(m_styles[command - kCmdFirstColourStyle].second));
    return true;
  }
  if (command >= kCmdGridNone && command <= kCmdGridBoth) {
    const int grid = static_cast<int>(command - kCmdGridNone);
    // The setting is written and the pages are redrawn only when setGrid reports a change; the
    // command counts as handled either way.
    if (m_sys.setGrid(static_cast<GridStyle>(grid))) {
      writeColourSetting(kKeyGrid, grid);
      redrawPages();
    }
    return true;
  }
  switch (command) {
    case kCmdOddEven:
      m_sys.setOddEvenBackDiff(!m_sys.settings().oddEvenBackDiff);
      writeColourSetting(kKeyOddEven, m_sys.settings().oddEvenBackDiff ? 1 : 0);
      redrawPages();
      return true;
    case kCmdColourDialog: colourDialog(); return true;
    case kCmdSaveColours: saveColours(); return true;
    case kCmdLoadColours: loadColours(); return true;
    case kCmdSpacing: spacing(); return true;
    case kCmdMaxRows: maxRows(); return true;
    default: return false;
  }
}

// Gives the checked state for the grid items, the alternate-row item and the style whose resolved
// file is the current colour file; nullopt for every other command.
std::optional<CommandState> DisplayCommands::commandState(uint32_t command) const {
  if (command >= kCmdGridNone && command <= kCmdGridBoth)
    return CommandState{true, static_cast<int>(m_sys.settings().grid) == static_cast<int>(command - kCmdGridNone)};
  if (command == kCmdOddEven) return CommandState{true, m_sys.settings().oddEvenBackDiff};
  if (command >= kCmdFirstColourStyle && command < kCmdFirstColourStyle + m_styles.size())
    return CommandState{true, samePath(resolve(m_styles[command - kCmdFirstColourStyle].second), m_colourFile)};
  return std::nullopt;
}

void DisplayCommands::colourDialog() {
  if (!m_dialogs) return;
  ColourDialogModel model(m_sys, m_colourFile.string());
  if (!m_dialogs->runColourDialog(model)) return;
  ProfileFile file(m_colourFile);
  const auto result = model.apply(m_sys, file);
  // The file is saved only when apply reports a change, but the pages are redrawn after every OK.
  if ((result.coloursChanged || result.settingsChanged) && !file.save())
    diagLog().error("cannot write " + m_colourFile.string());
  redrawPages();
}

void DisplayCommands::saveColours() {
  FileChooserRequest request;
  request.caption = "另存颜色, 当前颜色文件为:" + m_colourFile.string();
  request.directory = m_frame.home().string();
  request.filter = kColourFilter;
  const auto chosen = m_frame.host().chooseSaveFile(request);
  if (!chosen || chosen->empty()) return;
  fs::path target(*chosen);
  // A name without an extension gets ".clr", and a relative one is placed in the home, so "dark"
  // becomes home/dark.clr.
  if (target.extension().empty()) target += ".clr";
  if (target.is_relative()) target = m_frame.home() / target;
  if (samePath(target, m_colourFile)) return;
  // Copies the current colour file's bytes as they are on disk; on a read or write failure an
  // error box is shown and the current file stays as it was.
  const auto bytes = readWholeFile(m_colourFile);
  if (!bytes || !writeFileAtomic(target, *bytes)) {
    m_frame.host().messageBox("另存颜色失败！", "错误", MessageBoxButtons::Ok, MessageBoxIcon::Error);
    return;
  }
  // The copy becomes the current colour file; the palette is not reloaded, since the copy holds
  // the bytes of the file in use.
  m_colourFile = target.lexically_normal();
  m_frame.appProfile().writeString("System", kColourFileKey, storedName(m_colourFile));
}

void DisplayCommands::loadColours() {
  FileChooserRequest request;
  request.caption = "读取颜色, 当前颜色文件为:" + m_colourFile.string();
  request.directory = m_frame.home().string();
  request.filter = kColourFilter;
  const auto chosen = m_frame.host().chooseOpenFile(request);
  if (!chosen || chosen->empty()) return;
  fs::path path(*chosen);
  // A relative choice is taken from the home; choosing the current file changes nothing, as
  // useColourFile returns early.
  if (path.is_relative()) path = m_frame.home() / path;
  useColourFile(path);
}

void DisplayCommands::spacing() {
  if (!m_dialogs) return;
  const DisplaySettings& s = m_sys.settings();
  const auto answer = m_dialogs->askSpacing(s.rowSpace, s.colSpace);
  if (!answer) return;
  // Row and column spacing are written separately, each only when its setter reports a change, and
  // the pages are redrawn once if either changed.
  bool changed = false;
  if (m_sys.setRowSpace(answer->first)) {
    writeMainSetting(kKeyRowSpace, answer->first);
    changed = true;
  }
  if (m_sys.setColSpace(answer->second)) {
    writeMainSetting(kKeyColSpace, answer->second);
    changed = true;
  }
  if (changed) redrawPages();
}

void DisplayCommands::maxRows() {
  InputRequest request;
  request.caption = "报价表最大行数设置";
  request.prompt = "最大行数";
  request.initial = std::to_string(m_sys.settings().maxRows);
  const auto answer = m_frame.host().inputText(request);
  if (!answer) return;
  char* end = nullptr;
  // The number is read in base 10 and trailing text is ignored: "50x" gives 50, while "abc" leaves
  // end at the start and is dropped.
  const long value = std::strtol(answer->c_str(), &end, 10);
  if (end == answer->c_str() || value < kMinMaxRows || value > kMaxMaxRows) return;
  if (m_sys.setMaxRows(static_cast<int>(value))) {
    writeMainSetting(kKeyMaxRows, static_cast<int>(value));
    redrawPages();
  }
}

void DisplayCommands::dumpState(std::vector<std::string>& lines) const {
  lines.push_back("colours " + storedName(m_colourFile) + " background " +
                  formatRgb(m_sys.colour(colour_id::kBackground)));
}

}  // namespace qz
