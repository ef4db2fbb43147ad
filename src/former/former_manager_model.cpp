/*
 * The model behind the formula manager and its selection dialogs. It builds the category tree and
 * list rows from the config's categories and the store's entries. New, edit, delete, import and
 * export go through it: the edit guard's mayEdit decides from an entry's flags whether a formula
 * may be changed or exported, the host shows choosers, confirmations and errors, and the store
 * does the actual change. One model serves all three modes, and the mode changes only the title
 * and whether rows() adds special formers.
 */
#include "former/former_manager_model.h"

#include "former/former_edit_guard.h"
#include "platform/file_util.h"
#include "platform/gbk_text.h"
#include "platform/host_services.h"

#include <algorithm>
#include <set>

namespace qz {

namespace {
constexpr const char* kCaption = "指标公式管理器";
}

// Store, config, guard and host are held by reference, so all four must outlive the model.
FormerManagerModel::FormerManagerModel(FormerStore& store, const FormerConfig& config, FormerEditGuard& guard,
                                       HostServices& host, FormerManagerMode mode)
    : m_store(store), m_config(config), m_guard(guard), m_host(host), m_mode(mode) {}

// The titles keep their trailing space; the empty fallback is reached only for a value outside the
// three enumerators.
std::string FormerManagerModel::titleOf(FormerManagerMode mode) {
  switch (mode) {
    case FormerManagerMode::Manage: return "指标公式管理器 ";
    case FormerManagerMode::SelectFormula: return "选择公式指标 ";
    case FormerManagerMode::SelectCompound: return "选择复合字段 ";
  }
  return {};
}

std::string FormerManagerModel::title() const { return titleOf(m_mode); }

// A type the config does not name gets a generated label, e.g. type 7 becomes "类型7".
std::string FormerManagerModel::typeName(int type) const {
  if (const std::optional<std::string> name = m_config.typeName(type)) return *name;
  return "类型" + std::to_string(type);
}

std::vector<FormerTreeNode> FormerManagerModel::tree() const {
  std::vector<FormerTreeNode> out;
  for (const FormerCategory& c : m_config.categories()) {
    FormerTreeNode node;
    node.text = c.name;
    // A category with sub-types keeps type -1 and its children carry the types; a plain category
    // carries its own type and has no children.
    if (c.hasSubTypes()) {
      for (const FormerSubType& s : c.subTypes) node.children.push_back(FormerTreeNode{s.name, s.type, {}});
    } else {
      node.type = c.type;
    }
    out.push_back(std::move(node));
  }
  // Formulas whose type no category names must still be reachable.
  const std::vector<int> known = m_config.knownTypes();
  // A std::set keeps the unnamed types sorted and once each, so "其他" lists every such type exactly
  // once and is appended last, only when at least one exists.
  std::set<int> unknown;
  for (size_t i = 0; i < m_store.count(); ++i) {
    const int t = m_store.entry(i).type;
    if (std::find(known.begin(), known.end(), t) == known.end()) unknown.insert(t);
  }
  if (!unknown.empty()) {
    FormerTreeNode other;
    other.text = "其他";
    for (int t : unknown) other.children.push_back(FormerTreeNode{typeName(t), t, {}});
    out.push_back(std::move(other));
  }
  return out;
}

FormerListRow FormerManagerModel::rowOf(size_t index) const {
  FormerListRow r;
  r.index = index;
  r.type = m_store.entry(index).type;
  r.name = m_store.nameUtf8(index);
  r.typeName = typeName(r.type);
  r.description = m_store.descriptionUtf8(index);
  r.system = m_store.isSystem(index);
  return r;
}

// A node's own type counts only when it is not -1, and only its direct children's types are added,
// so a parent category lists the union of its sub-types' formulas.
std::vector<FormerListRow> FormerManagerModel::rows(const FormerTreeNode& node) const {
  std::vector<int> types;
  if (node.type >= 0) types.push_back(node.type);
  for (const FormerTreeNode& child : node.children) types.push_back(child.type);
  std::vector<FormerListRow> out;
  for (size_t i = 0; i < m_store.count(); ++i)
    if (std::find(types.begin(), types.end(), m_store.entry(i).type) != types.end()) out.push_back(rowOf(i));
  // Special formers are appended after the stored formulas only when selecting a formula; they
  // leave index empty and are always marked system.
  if (m_mode == FormerManagerMode::SelectFormula) {
    for (const SpecialFormerRecord& s : m_config.specialFormers()) {
      if (std::find(types.begin(), types.end(), s.type) == types.end()) continue;
      FormerListRow r;
      r.specialKey = s.key;
      r.type = s.type;
      // The name and description are fixed-size fields, so they are converted with the size of the
      // array rather than by a terminator.
      r.name = fixedFieldUtf8(s.name, sizeof(s.name));
      r.typeName = typeName(s.type);
      r.description = fixedFieldUtf8(s.description, sizeof(s.description));
      r.system = true;
      out.push_back(std::move(r));
    }
  }
  return out;
}

std::vector<FormerListRow> FormerManagerModel::allRows() const {
  std::vector<FormerListRow> out;
  for (size_t i = 0; i < m_store.count(); ++i) out.push_back(rowOf(i));
  return out;
}

FormerEditorModel FormerManagerModel::newFormula(int type) const {
  // Types outside 0..255 fall back to kFormerUserType, e.g. -1 from a node without a type gives
  // 30, and so does 300.
  return FormerEditorModel::newFormula(m_store, static_cast<uint8_t>(type >= 0 && type <= 255 ? type : kFormerUserType));
}

// Returns nullopt both for an index past the store and when the guard refuses the entry's flags;
// the caller cannot tell which.
std::optional<FormerEditorModel> FormerManagerModel::edit(size_t index) {
  if (index >= m_store.count()) return std::nullopt;
  if (!m_guard.mayEdit(m_store.entry(index).flags)) return std::nullopt;
  return FormerEditorModel::existing(m_store, index);
}

// Checks run in order: range, system refusal with a warning, guard, then confirmation, so the user
// is asked only about a formula that may actually be removed.
bool FormerManagerModel::remove(size_t index) {
  if (index >= m_store.count()) return false;
  if (m_store.isSystem(index)) {
    m_host.messageBox("系统公式不能删除!", kCaption, MessageBoxButtons::Ok, MessageBoxIcon::Warning);
    return false;
  }
  if (!m_guard.mayEdit(m_store.entry(index).flags)) return false;
  const std::string question = "确定删除公式 " + m_store.nameUtf8(index) + " 吗?";
  if (m_host.messageBox(question, kCaption, MessageBoxButtons::YesNo, MessageBoxIcon::Question) != MessageBoxAnswer::Yes)
    return false;
  const FormerStoreResult r = m_store.remove(index);
  // A store failure is shown only when it carries a message; the store's ok is returned either
  // way.
  if (!r.ok && !r.message.empty()) m_host.messageBox(r.message, kCaption, MessageBoxButtons::Ok, MessageBoxIcon::Error);
  return r.ok;
}

FormerStore::ImportResult FormerManagerModel::importText(std::string_view text) {
  // A formula of the same name is replaced only when the user says so.
  const auto replace = [&](std::string_view nameGbk) {
    return m_host.messageBox("公式 " + gbkToUtf8(nameGbk) + " 已存在, 是否覆盖?", kCaption, MessageBoxButtons::YesNo,
                             MessageBoxIcon::Question) == MessageBoxAnswer::Yes;
  };
  FormerStore::ImportResult r = m_store.importText(text, replace);
  // Every import message is shown in its own plain box, one after another, before the result is
  // returned.
  for (const std::string& m : r.messages) m_host.messageBox(m, kCaption);
  return r;
}

std::optional<FormerStore::ImportResult> FormerManagerModel::importFile() {
  FileChooserRequest request;
  request.caption = "批量导入";
  request.filter = kFormerImportFilter;
  const std::optional<std::string> path = m_host.chooseOpenFile(request);
  // A cancelled chooser returns nullopt silently; an unreadable file shows an error and also
  // returns nullopt.
  if (!path) return std::nullopt;
  const std::optional<std::string> text = readWholeFile(*path);
  if (!text) {
    m_host.messageBox("无法读取文件 " + *path, kCaption, MessageBoxButtons::Ok, MessageBoxIcon::Error);
    return std::nullopt;
  }
  return importText(*text);
}

std::optional<std::string> FormerManagerModel::exportText(const std::vector<size_t>& indices) {
  std::string text;
  for (size_t index : indices) {
    // Any bad index aborts the whole export with nullopt, so no partial text is ever returned.
    if (index >= m_store.count()) return std::nullopt;
    const uint8_t flags = m_store.entry(index).flags;
    // A guarded source leaves the store only for someone who may edit it.
    if ((flags & (kFormerScrambled | kFormerLocked | kFormerLocked2)) && !m_guard.mayEdit(flags)) return std::nullopt;
    text += m_store.exportText(index);
  }
  return text;
}

bool FormerManagerModel::exportFormulas(const std::vector<size_t>& indices) {
  if (indices.empty()) return false;
  const std::optional<std::string> text = exportText(indices);
  if (!text) return false;
  FileChooserRequest request;
  request.caption = "导出公式";
  request.filter = kFormerImportFilter;
  // One formula suggests its own name, e.g. "MACD.txt"; several suggest "formulas.txt".
  request.fileName = (indices.size() == 1 ? m_store.nameUtf8(indices[0]) : std::string("formulas")) + ".txt";
  const std::optional<std::string> path = m_host.chooseSaveFile(request);
  if (!path) return false;
  if (!writeFileAtomic(*path, *text)) {
    m_host.messageBox("无法写入文件 " + *path, kCaption, MessageBoxButtons::Ok, MessageBoxIcon::Error);
    return false;
  }
  return true;
}

bool FormerManagerModel::setPassword() { return m_guard.setPassword(); }

// The tickChart argument, not the stored m_tickChart, decides; the warning is captioned with the
// current mode's title.
std::optional<FormerListRow> FormerManagerModel::pick(const FormerListRow& row, bool tickChart) {
  if (row.type == kFormerTickType && !tickChart) {
    m_host.messageBox(kFormerTickOnly, title(), MessageBoxButtons::Ok, MessageBoxIcon::Warning);
    return std::nullopt;
  }
  return row;
}

std::string FormerManagerModel::helpText() {
  return "指标公式管理器: 左侧按分类列出公式, 右侧为所选分类的公式。\n"
         "新建、修改、删除用户公式; 系统公式不能删除, 修改后只在本次运行中使用, 不写入文件。\n"
         "批量导入读取 #Former{ ... #Former} 格式的文本文件; 导出写出同样格式的文本。\n"
         "口令设置: 带密码保护标志的公式须先输入管理密码才能修改或导出。\n"
         "注意: 密码保护公式的源文件只是按字节简单变换(混淆), 并不是加密; 管理密码也只是取反存放。"
         "任何拿到这些文件的人都能还原公式源码和密码, 请不要把它当作保护手段。";
}

}  // namespace qz
