/*
 * Owns the terminal's formula store, its edit guard and the compound-field calculator, and
 * connects them to the main frame as a component. The constructor makes all three under the
 * terminal home. onLoad builds the store from the shipped system formulas when its index is
 * missing. It then loads the store with the recorded system count, the categories, the function
 * catalogue and the compound associations. m_loaded, set by that load, gates most commands, and
 * each later path that may change formulas calls forget() on the shared calculator.
 */
#include "app/formula_library.h"

#include <algorithm>

#include "app/formula_dialogs.h"
#include "app/main_frame.h"
#include "former/former_editor_model.h"
#include "former/former_manager_model.h"
#include "platform/diag_log.h"
#include "platform/file_util.h"
#include "platform/gbk_text.h"
#include "platform/host_services.h"
#include "platform/profile_file.h"
#include "platform/stored_password.h"

namespace qz {

namespace fs = std::filesystem;

namespace {
constexpr const char* kFormerFolder = "former";
// The store counts as built only while this index exists: onLoad rebuilds when it is missing, and
// a failed build deletes it.
constexpr const char* kIndexFile = "former.idx";
}  // namespace

// The calculator is built over *m_store, so the store is made first; m_calculator is declared
// after m_store and is therefore destroyed before it.
FormulaLibrary::FormulaLibrary(CMainFrame& frame, FormulaDialogs* dialogs) : m_frame(frame), m_dialogs(dialogs) {
  m_store = std::make_unique<FormerStore>(frame.home() / kFormerFolder);
  m_guard = std::make_unique<FormerEditGuard>(frame.home() / std::string(kStoredPasswordFileName), frame.host());
  m_calculator = std::make_unique<CompoundFieldCalculator>(*m_store);
}

FormulaLibrary::~FormulaLibrary() = default;

// Works in four steps, each ending the build with false on failure: read the whole text, create an
// empty store, import the text, then check the result. The import's messages replace whatever
// `messages` held.
bool FormulaLibrary::buildDefaultStore(const fs::path& formerDir, const fs::path& systemFormulas, ProfileFile& appProfile,
                                       std::vector<std::string>* messages) {
  const std::optional<std::string> text = readWholeFile(systemFormulas);
  if (!text) {
    if (messages) messages->push_back("cannot read " + systemFormulas.string());
    return false;
  }
  FormerStore store(formerDir);
  if (!store.createEmpty()) {
    if (messages) messages->push_back("cannot create " + formerDir.string());
    return false;
  }
  const FormerStore::ImportResult r = store.importText(*text);
  if (messages) *messages = r.messages;
  // Only the finishing line means every block was taken.
  const bool ok = r.err == 0 && r.messages.size() == 1 && r.ok > 0;
  if (!ok) {
    // A half-built store would pass for a whole one at the next start.
    std::error_code ec;
    // With the index gone the next start sees no store and builds again; a failed removal is
    // ignored through ec.
    fs::remove(formerDir / kIndexFile, ec);
    return false;
  }
  // Every formula in the fresh store is a system one, so the store's whole count becomes
  // SysTechObjCnt.
  appProfile.writeInt("System", kSysCountKey, static_cast<int>(store.count()));
  return true;
}

// A failed build is only logged; the load below still runs and reports its own failure in a
// message box.
void FormulaLibrary::onLoad(CMainFrame& frame) {
  const fs::path dir = frame.home() / kFormerFolder;
  std::error_code ec;
  if (!fs::exists(dir / kIndexFile, ec)) {
    std::vector<std::string> messages;
    if (!buildDefaultStore(dir, dir / kSystemFormulaFile, frame.appProfile(), &messages)) {
      std::string text = "cannot build the formula store:";
      for (const std::string& m : messages) text += " " + m;
      diagLog().diag(kDiagError, 330, 2, text);
    }
  }
  ProfileFile& profile = frame.appProfile();
  std::optional<int> sysCount;
  // Without the key the store is loaded with no recorded count, and the count it then reports is
  // written back below.
  if (profile.hasKey("System", kSysCountKey)) sysCount = profile.getInt("System", kSysCountKey);
  const FormerStoreResult r = m_store->load(sysCount);
  // Only this flag, not the config or catalogue loads, decides whether the formula commands run.
  m_loaded = r.ok;
  if (!r.ok) {
    frame.host().messageBox(r.message, "指标公式", MessageBoxButtons::Ok, MessageBoxIcon::Error);
  } else if (!sysCount || *sysCount != m_store->systemCount()) {
    // A missing or out-of-range count is corrected and written back.
    profile.writeInt("System", kSysCountKey, m_store->systemCount());
  }
  if (!m_config.load(dir / kFormerConfigFile))
    frame.host().messageBox(kFormerConfigMissing, "指标公式", MessageBoxButtons::Ok, MessageBoxIcon::Warning);
  if (!m_functions.load(dir / kFunctionCatalogueFile))
    diagLog().diag(kDiagError, 330, 3, "cannot read " + (dir / kFunctionCatalogueFile).string());
  // The compound associations load from the home whether or not the store loaded.
  m_compound.load(frame.home());
}

void FormulaLibrary::onClose() {
  // Each file is written only when it changed during the run.
  m_compound.save();
}

// Formula names and output lines stay in GBK while the dialogs show UTF-8: lines are converted for
// the chooser, and the chosen line is converted back. A cancelled manager, a row without a store
// index or a cancelled line choice gives nothing.
std::optional<CompoundPick> FormulaLibrary::pickCompoundField() {
  const auto row = openManager(FormerManagerMode::SelectCompound);
  if (!row || !row->index || !m_dialogs) return std::nullopt;
  const std::vector<std::string> lines = CompoundFieldCalculator::outputLines(*m_store, *row->index);
  std::vector<std::string> shown;
  for (const std::string& l : lines) shown.push_back(gbkToUtf8(l));
  const std::string formula = std::string(m_store->entry(*row->index).nameView());
  const auto chosen = m_dialogs->chooseCompoundLine(gbkToUtf8(formula), shown);
  if (!chosen) return std::nullopt;
  CompoundPick pick;
  pick.formula = formula;
  pick.line = utf8ToGbk(chosen->line);
  pick.decimals = chosen->decimals;
  return pick;
}

// Needs a loaded store, dialogs and the frame's code tables. The model lives only while the dialog
// runs, and its picker calls back into pickCompoundField, so the manager can open from inside the
// links dialog.
bool FormulaLibrary::openCompoundLinks() {
  const CodeTables* tables = m_frame.codeTables();
  if (!m_loaded || !m_dialogs || !tables) return false;
  CompoundLinkModel model(m_compound, *m_store, *tables, &m_frame.host(), [this] { return pickCompoundField(); });
  if (!m_dialogs->runCompoundLinks(model)) return false;
  // Written now as well as at exit: an association is not lost with the session.
  m_compound.save();
  // Posted, not sent: the boards hear of the change on a later turn of the message loop.
  m_frame.postNotify(kNotifyCompoundFieldsChanged);
  return true;
}

void FormulaLibrary::contributeMenus(MenuBarModel& menus) {
  auto& c = menus.menu("公式(&F)", "显示(&D)").children;
  c.push_back(MenuEntry::item("指标公式管理器...", kCmdFormulaManager));
  c.push_back(MenuEntry::item("新建指标公式...", kCmdFormulaNew));
  c.push_back(MenuEntry::item("公式批量导入...", kCmdFormulaImport));
  c.push_back(MenuEntry::separatorEntry());
  c.push_back(MenuEntry::item("口令设置...", kCmdFormulaPassword));
}

// Returns nothing without a loaded store or dialogs; the calculator forgets even when the window
// was cancelled.
std::optional<FormerListRow> FormulaLibrary::openManager(FormerManagerMode mode, bool tickChart) {
  if (!m_loaded || !m_dialogs) return std::nullopt;
  FormerManagerModel manager(*m_store, m_config, *m_guard, m_frame.host(), mode);
  manager.setTickChart(tickChart);
  auto picked = m_dialogs->runManager(manager, m_config, m_functions);
  // Formulas may have been edited, deleted or imported there.
  if (m_calculator) m_calculator->forget();
  return picked;
}

// Here the calculator forgets only when the editor closed with OK, since only then was the model
// saved.
bool FormulaLibrary::openNewFormula(uint8_t type) {
  if (!m_loaded || !m_dialogs) return false;
  FormerEditorModel editor = FormerEditorModel::newFormula(*m_store, type);
  const bool saved = m_dialogs->runEditor(editor, m_config, m_functions);
  if (saved && m_calculator) m_calculator->forget();
  return saved;
}

// Runs the manager model's import with no FormulaDialogs window, so it needs no dialogs; onCommand
// calls it only when the store loaded.
void FormulaLibrary::importFromFile() {
  FormerManagerModel manager(*m_store, m_config, *m_guard, m_frame.host());
  manager.importFile();
  if (m_calculator) m_calculator->forget();
}

// Each formula command returns true even when nothing opened, so the frame stops offering it to
// later components.
bool FormulaLibrary::onCommand(uint32_t command) {
  switch (command) {
    case kCmdFormulaManager: openManager(); return true;
    case kCmdFormulaNew: openNewFormula(); return true;
    case kCmdFormulaImport:
      if (m_loaded) importFromFile();
      return true;
    case kCmdFormulaPassword: m_guard->setPassword(); return true;
    case kCmdCompoundLinks: openCompoundLinks(); return true;
    default: return false;
  }
}

// The password command stays enabled without a store; compound links also need the frame's code
// tables, matching openCompoundLinks.
std::optional<CommandState> FormulaLibrary::commandState(uint32_t command) const {
  switch (command) {
    case kCmdFormulaManager:
    case kCmdFormulaNew: return CommandState{m_loaded && m_dialogs != nullptr, false};
    case kCmdFormulaImport: return CommandState{m_loaded, false};
    case kCmdFormulaPassword: return CommandState{true, false};
    case kCmdCompoundLinks:
      return CommandState{m_loaded && m_dialogs != nullptr && m_frame.codeTables() != nullptr, false};
    default: return std::nullopt;
  }
}

void FormulaLibrary::contributeCodeListRows(std::vector<CodeListRow>& rows) const {
  if (!m_loaded) return;
  // The charts put formula k of the formula menu list (the user formulas, after the system
  // ones) on command 35006 + k; the system formulas are reached through the chart menu's rows.
  const size_t system = static_cast<size_t>(std::max(0, m_store->systemCount()));
  // Example: 120 system formulas and 130 in all give rows for store entries 120 to 129 as
  // indicators 0 to 9, stopping earlier at kCodeListIndicatorRows; a negative system count counts
  // as 0.
  for (size_t i = system; i < m_store->count() && i - system < kCodeListIndicatorRows; ++i)
    rows.push_back(CodeList::indicatorRow(static_cast<uint32_t>(i - system), m_store->nameUtf8(i),
                                          m_store->descriptionUtf8(i)));
}

void FormulaLibrary::dumpState(std::vector<std::string>& lines) const {
  // Reports 0 for both counts when the store did not load.
  lines.push_back("formulas: " + std::to_string(m_loaded ? m_store->count() : 0) + " (system " +
                  std::to_string(m_loaded ? m_store->systemCount() : 0) + ")");
}

}  // namespace qz
