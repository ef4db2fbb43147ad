#pragma once
// "复合字段关联设置" without its window: the list of associations ("记录号", "合约A", "代码",
// "相对合约"), the four instrument rows of the association being edited (合约A and three relative
// contracts, each with a series choice), its fields ("公式ID", "字段名", "小数位") and OK. Picking
// the instrument of 合约A makes the association with that instrument current ("修改关联") or
// starts a new one ("新产生关联"); OK asks before anything is written and writes nothing when
// nothing changed.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "former/compound_field_file.h"
#include "market/code_records.h"

namespace qz {

class CodeTables;
class FormerStore;
class HostServices;

constexpr uint32_t kCmdCompoundLinks = 35319;  // "复合字段关联设置" (board row menu)
inline constexpr const char* kCompoundLinksTitle = "复合字段关联设置";
inline constexpr const char* kCompoundTooManyFields = "一个合约的复合字段不超过5个";
inline constexpr const char* kCompoundAskSave = "复合字段关联设置已经改变。\n保存设定吗?";
inline constexpr const char* kCompoundModify = "修改关联";
inline constexpr const char* kCompoundNew = "新产生关联";
inline constexpr const char* kCompoundFieldListTitle = "复合字段(左键双击参数设置,右键双击删除)";
inline constexpr const char* kCompoundAllText = "全部合约";
// The main frame's notification that the associations changed: the boards lay out again.
inline constexpr int kNotifyCompoundFieldsChanged = 265;

// What the formula picker ("选择复合字段 ") answers: the formula, the output line and the decimals
// text (empty: not given).
struct CompoundPick {
  std::string formula;  // GBK
  std::string line;     // GBK
  std::string decimals;
};

class CompoundLinkModel {
 public:
  using Picker = std::function<std::optional<CompoundPick>()>;
  CompoundLinkModel(CompoundFieldFile& file, const FormerStore& store, const CodeTables& tables, HostServices* host,
                    Picker picker);

  // The association list, UTF-8.
  struct ListRow {
    std::string number, nameA, code, relative;
  };
  std::vector<ListRow> associations() const;
  // "" for 0, "全部合约" for 255, "C%d" otherwise.
  static std::string relativeText(uint8_t selector);
  void selectAssociation(size_t index);
  std::optional<size_t> current() const { return m_current; }
  // "修改关联" or "新产生关联".
  std::string caption() const { return m_current ? kCompoundModify : kCompoundNew; }

  // The series choices of an instrument row: an empty entry, "C1".."C6", "全部合约".
  static std::vector<std::string> selectorChoices();
  // Fills an instrument row; for row 0 the association with that instrument becomes current.
  void pickInstrument(size_t slot, const CodeRef& ref);
  // The same from a typed code: false when no instrument has it.
  bool pickInstrumentByCode(size_t slot, std::string_view code);
  void clearInstrument(size_t slot);
  void setSelectorChoice(size_t slot, int choice);
  int selectorChoice(size_t slot) const;
  std::string slotName(size_t slot) const;  // UTF-8
  std::string slotCode(size_t slot) const;

  struct FieldRow {
    std::string formula, field, decimals;  // UTF-8
  };
  std::vector<FieldRow> fields() const;
  // "增加": refused with kCompoundTooManyFields when five exist; otherwise the picker's formula
  // and line with the formula's default parameters.
  bool addField();
  // Right double click.
  void removeField(size_t index);
  // Left double click: the parameter names (UTF-8) and values of a field, and their change.
  std::vector<std::pair<std::string, float>> parameters(size_t index) const;
  bool setParameters(size_t index, const std::vector<float>& values);

  // OK: true when the association was written (the caller tells the main frame).
  bool ok();
  // The record the dialog would store now.
  FmFldRecord edited() const;

 private:
  void load(const FmFldRecord& record);

  CompoundFieldFile& m_file;
  const FormerStore& m_store;
  const CodeTables& m_tables;
  HostServices* m_host;
  Picker m_picker;
  std::optional<size_t> m_current;
  std::array<std::optional<CodeRef>, kCompoundSlots> m_slots;
  std::array<uint8_t, kCompoundSlots> m_selectors{};
  std::vector<FmFldDefinition> m_fields;
  uint16_t m_tag = 0;
};

}  // namespace qz
