#pragma once
// The formula editor ("指标公式编辑器") without its window: the fields, the parameter table with
// its ranges, the display settings, "测试公式" with its report, "插入函数", the usage note and
// what OK writes into the store. The Qt dialog only shows these fields and calls test() and ok().
//
// Texts are UTF-8 here; the store keeps GBK. Sources are kept with CRLF line ends whatever the
// dialog hands over, so an unchanged source compares equal to the stored one.
#include "former/compile_report.h"
#include "former/former_records.h"
#include "former/former_store.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace qz {

class FormerConfig;
struct FormulaFunctionEntry;

// One row of the parameter table ("参数"): an empty name leaves the slot free.
struct FormerParamRow {
  std::string name;  // at most 9 bytes as GBK
  std::string note;  // at most 16 bytes as GBK
  float minimum = 0;
  float maximum = 0;
  float defaultValue = 0;

  friend bool operator==(const FormerParamRow&, const FormerParamRow&) = default;
};

struct FormerEditorFields {
  std::string name;
  std::string description;  // at most 21 bytes as GBK
  uint8_t type = 30;
  bool guarded = false;     // "密码保护": source scrambled, editing needs the manager password
  std::array<FormerParamRow, 6> params;
  int overlay = 0;          // "不叠加" 0, "蜡烛线" 1, "美国线" 2
  bool inverted = false;    // "纵向反转显示"
  std::string decimals;     // empty: automatic; "P": as the price; else one digit
  std::string lines;        // horizontal lines: "#n min max" evenly spaced, or up to seven values
  std::string yBounds;      // extra Y boundaries: up to four values
  std::string source;
  std::string note;         // "用法注释"
};

inline constexpr const char* kFormerEditorTitle = "指标公式编辑器";
inline constexpr const char* kFormerUnchanged = "公式未改变!";
inline constexpr const char* kFormerTestPassed = "测试通过!";
inline constexpr const char* kFormerTestHint = "测试结果";

class FormerEditorModel {
public:
  // A new formula of `type`.
  static FormerEditorModel newFormula(FormerStore& store, uint8_t type = 30);
  // The stored formula at `index` (its source already unscrambled).
  static FormerEditorModel existing(FormerStore& store, size_t index);

  FormerEditorFields& fields() { return m_fields; }
  const FormerEditorFields& fields() const { return m_fields; }
  bool isNew() const { return !m_index.has_value(); }
  std::optional<size_t> index() const { return m_index; }
  bool isSystem() const { return m_index && m_store.isSystem(*m_index); }

  // A system formula keeps its name, type and flags; a recompiled source is used only until the
  // program ends.
  bool identityEditable() const { return !isSystem(); }
  // Formulas of type 7 hide the overlay, scale and axis-line controls.
  bool showsDisplayControls() const { return m_fields.type != 7; }
  // The usage note's window: "<name> 指标用法注释".
  std::string noteWindowTitle() const;
  // The type choices of the category list ("趋向指标" 1, ...), the current type included even
  // when the file does not name it.
  std::vector<std::pair<std::string, int>> typeChoices(const FormerConfig& config) const;

  // The block header the fields give (parameters, display settings), or the reason they do not
  // make one ("参数2的缺省值超出范围!" ...).
  struct Header {
    std::optional<FormerCodeHeader> header;
    std::string message;
  };
  Header takeFields() const;

  // "测试公式": takes the fields, clears the report; an unchanged source shows "公式未改变!",
  // otherwise it is compiled, the hint becomes "测试结果" and a success adds "测试通过!".
  void test();
  // OK: takes the fields and saves through the store. On success the model now edits the saved
  // formula (its source is the new baseline).
  FormerStoreResult ok();

  const std::string& reportText() const { return m_reportText; }
  const std::string& hint() const { return m_hint; }
  const CompileReport& report() const { return m_report; }
  bool sourceChanged() const;

  // "插入函数": inserts "NAME()" at byte `cursor` of the source (clamped to a character start);
  // returns the cursor between the parentheses.
  size_t insertFunction(const FormulaFunctionEntry& function, size_t cursor);

private:
  FormerEditorModel(FormerStore& store, std::optional<size_t> index);
  FormerEditorState state(const FormerCodeHeader& header) const;

  FormerStore& m_store;
  std::optional<size_t> m_index;
  FormerEditorFields m_fields;
  FormerCodeHeader m_base{};        // the loaded header: what the fields do not show is kept
  std::string m_baselineSource;     // GBK, CRLF: as loaded or last saved
  CompileReport m_report;
  std::string m_reportText;
  std::string m_hint;
};

// LF, CR or CRLF line ends to CRLF.
std::string withCrLf(std::string_view text);

}  // namespace qz
