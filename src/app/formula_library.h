#pragma once
// The terminal's formulas: the store in former/ of the terminal home, its categories (former.cfg)
// and function catalogue (FormFun.cfg), the manager password guard, and the menu commands of the
// editor and the manager. On the first start (no former/former.idx yet) the store is built by
// compiling the shipped system formulas (former/sysformer.txt), and SysTechObjCnt is recorded.
#include <filesystem>
#include <memory>
#include <string>

#include "app/formula_compound_links.h"
#include "app/frame_component.h"
#include "former/compound_field_calculator.h"
#include "former/compound_field_file.h"
#include "former/former_config.h"
#include "former/former_edit_guard.h"
#include "former/former_manager_model.h"
#include "former/former_store.h"
#include "former/function_catalogue.h"

namespace qz {

class CMainFrame;
class FormulaDialogs;
class ProfileFile;

constexpr uint32_t kCmdFormulaManager = 33180;   // "指标公式管理器"
constexpr uint32_t kCmdFormulaNew = 33181;       // "新建指标公式" (the editor)
constexpr uint32_t kCmdFormulaImport = 33182;    // "公式批量导入"
constexpr uint32_t kCmdFormulaPassword = 33183;  // "公式管理口令设置"

inline constexpr const char* kSystemFormulaFile = "sysformer.txt";
inline constexpr const char* kSysCountKey = "SysTechObjCnt";

class FormulaLibrary : public FrameComponent {
 public:
  // `dialogs` may be null (no editor or manager window then).
  FormulaLibrary(CMainFrame& frame, FormulaDialogs* dialogs);
  ~FormulaLibrary() override;

  // Builds the default store in `formerDir` from the import text `systemFormulas` and records
  // SysTechObjCnt in `appProfile`; the import's messages are returned in `messages`. False
  // when the folder cannot be made or a system formula does not compile.
  static bool buildDefaultStore(const std::filesystem::path& formerDir, const std::filesystem::path& systemFormulas,
                                ProfileFile& appProfile, std::vector<std::string>* messages = nullptr);

  bool loaded() const { return m_loaded; }
  FormerStore& store() { return *m_store; }
  const FormerStore& store() const { return *m_store; }
  const FormerConfig& config() const { return m_config; }
  const FormulaFunctionCatalogue& functions() const { return m_functions; }
  FormerEditGuard& guard() { return *m_guard; }

  // The manager window in one of its modes; the picked row when selecting (for a tick chart
  // when `tickChart`).
  std::optional<FormerListRow> openManager(FormerManagerMode mode = FormerManagerMode::Manage, bool tickChart = false);
  // The editor for a new formula.
  bool openNewFormula(uint8_t type = 30);

  // The compound fields: their associations (FmFld.dat, FmFldBlk.dat in the home) and the
  // calculator the boards share.
  CompoundFieldFile& compoundFields() { return m_compound; }
  CompoundFieldCalculator& compoundCalculator() { return *m_calculator; }
  // The picker of a compound field: the manager in "选择复合字段 " mode, then the output line.
  std::optional<CompoundPick> pickCompoundField();
  // "复合字段关联设置"; true when an association was saved (the boards are told).
  bool openCompoundLinks();

  // FrameComponent
  void onLoad(CMainFrame& frame) override;
  void onClose() override;
  void contributeMenus(MenuBarModel& menus) override;
  void contributeCodeListRows(std::vector<CodeListRow>& rows) const override;
  bool onCommand(uint32_t command) override;
  std::optional<CommandState> commandState(uint32_t command) const override;
  void dumpState(std::vector<std::string>& lines) const override;

 private:
  void importFromFile();

  CMainFrame& m_frame;
  FormulaDialogs* m_dialogs;
  std::unique_ptr<FormerStore> m_store;
  std::unique_ptr<FormerEditGuard> m_guard;
  FormerConfig m_config;
  FormulaFunctionCatalogue m_functions;
  CompoundFieldFile m_compound;
  std::unique_ptr<CompoundFieldCalculator> m_calculator;
  bool m_loaded = false;
};

}  // namespace qz
