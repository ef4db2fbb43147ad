#pragma once
// The colour and display commands of the main frame: loading the palette and the display settings
// at start-up, the colour styles of Menu.Cfg ("颜色风格", commands 34900 + n), the colour dialog,
// saving and reading colour files, grid lines, alternate rows, table spacing and the maximum rows
// of a quote table. Every change redraws the pages; the one-second tick has the pages check their
// change highlights.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/frame_component.h"
#include "app/sys_control.h"

namespace qz {

class CMainFrame;
class DisplayDialogs;

constexpr uint32_t kCmdSpacing = 33128;         // "报价/列表间隔设置"
constexpr uint32_t kCmdColourDialog = 33129;    // "颜色设置"
constexpr uint32_t kCmdSaveColours = 33132;     // "另存颜色"
constexpr uint32_t kCmdLoadColours = 33133;     // "读取颜色"
constexpr uint32_t kCmdGridNone = 33134;        // "无光栅"; 33135..33137 the other grid styles
constexpr uint32_t kCmdGridBoth = 33137;
constexpr uint32_t kCmdOddEven = 33138;         // "奇偶行背景不同色"
constexpr uint32_t kCmdMaxRows = 35406;         // "报价表最大行数设置"
constexpr uint32_t kCmdFirstColourStyle = 34900;  // items of "颜色风格"
constexpr uint32_t kMaxColourStyles = 30;       // command numbers up to 34929 stay free of others

inline constexpr const char* kInitColourFile = "InitColor.cfg";
inline constexpr const char* kDefaultColourFile = "default.clr";
inline constexpr const char* kMenuFile = "Menu.Cfg";
inline constexpr const char* kColourStyleSection = "颜色风格";
inline constexpr const char* kColourFileKey = "颜色文件";

class DisplayCommands : public FrameComponent {
 public:
  // `dialogs` may be null (no colour or spacing dialog then).
  DisplayCommands(CMainFrame& frame, CSysControl& sys, DisplayDialogs* dialogs);

  // The colour file in use.
  const std::filesystem::path& colourFilePath() const { return m_colourFile; }
  const std::vector<std::pair<std::string, std::string>>& colourStyles() const { return m_styles; }
  // Makes `path` the current colour file (stored as "颜色文件"), loads the palette from it and
  // redraws the pages. Nothing happens when it is the current file already.
  bool useColourFile(const std::filesystem::path& path);

  // FrameComponent
  void onLoad(CMainFrame& frame) override;
  void contributeMenus(MenuBarModel& menus) override;
  void onSecondTick(int64_t now) override;
  bool onCommand(uint32_t command) override;
  std::optional<CommandState> commandState(uint32_t command) const override;
  void dumpState(std::vector<std::string>& lines) const override;

 private:
  std::filesystem::path resolve(const std::string& name) const;
  std::string storedName(const std::filesystem::path& path) const;
  void loadPalette();
  void redrawPages();
  void writeColourSetting(const char* key, int value);
  void writeMainSetting(const char* key, int value);
  void colourDialog();
  void saveColours();
  void loadColours();
  void spacing();
  void maxRows();

  CMainFrame& m_frame;
  CSysControl& m_sys;
  DisplayDialogs* m_dialogs;
  std::filesystem::path m_colourFile;
  std::vector<std::pair<std::string, std::string>> m_styles;  // menu text, colour file
};

}  // namespace qz
