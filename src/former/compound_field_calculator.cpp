/*
 * Evaluates a compound field by preparing the named formula once per formula, field name and
 * parameter set, caching the prepared interpreter, then running it over each row's bars.
 * prepared() either fills a cache entry or records a failure reason, which evaluate() returns and
 * logs. barLegs() reports the extra legs the prepared program reads, so callers can supply their
 * bars before evaluating. forget() drops both the cache and the set of logged reasons, so the next
 * call prepares again and may log again.
 */
#include "former/compound_field_calculator.h"

#include <cmath>
#include <cstring>

#include "former/former_interpreter.h"
#include "former/former_store.h"
#include "platform/diag_log.h"
#include "platform/gbk_text.h"

namespace qz {

namespace {

constexpr int kDiagLocation = 300;  // formula evaluation

}  // namespace

// One cache entry: the prepared interpreter, the index of the chosen output line, the formula's
// decimals and the bitmask of legs it reads. These are meaningful only while failure is empty.
struct CompoundFieldCalculator::Prepared {
  FormerInterpreter interpreter;
  int output = -1;
  int decimals = -1;
  uint8_t barLegs = 0;
  std::string failure;  // UTF-8; empty when the formula can be calculated
};

CompoundFieldCalculator::CompoundFieldCalculator(const FormerStore& store) : m_store(store) {}
CompoundFieldCalculator::~CompoundFieldCalculator() = default;

void CompoundFieldCalculator::forget() {
  m_prepared.clear();
  m_logged.clear();
}

void CompoundFieldCalculator::log(const std::string& key, const std::string& reason) {
  // The same field failing the same way on every row and every push is one log line.
  if (!m_logged.insert(key + '\n' + reason).second) return;
  diagLog().diag(kDiagWarning, kDiagLocation, 0, "复合字段 " + key + ": " + reason);
}

CompoundFieldCalculator::Prepared& CompoundFieldCalculator::prepared(const FmFldDefinition& field) {
  const std::string formula = field.formulaName();
  const size_t n = std::min<size_t>(field.paramCount, kCompoundParamsMax);
  // The key joins formula name, field name and the raw bytes of the first n parameters, separated
  // by NUL bytes. Fields that differ only in parameter values therefore get separate entries.
  std::string key = formula + '\0' + field.fieldName() + '\0';
  key.append(reinterpret_cast<const char*>(field.params), n * sizeof(float));
  // operator[] inserts an empty pointer on first use. The entry is kept even when preparation
  // fails, so a failing formula is not prepared again until forget().
  auto& slot = m_prepared[key];
  if (slot) return *slot;
  slot = std::make_unique<Prepared>();
  Prepared& p = *slot;
  const std::string shown = gbkToUtf8(formula);
  const int index = m_store.find(formula);
  if (index < 0) {
    p.failure = "公式" + shown + "不存在";
    return p;
  }
  const std::optional<FormerCode> code = m_store.code(static_cast<size_t>(index));
  if (!code) {
    p.failure = "公式" + shown + "无法装入";
    return p;
  }
  // The stored values replace the formula's own for the parameters the field has; the rest keep
  // the formula's current values (a parameter added to the formula after the field was made).
  std::array<float, 6> params{};
  const auto own = code->params();
  // With paramCount 2, for example, slots 0 and 1 come from the field and slots 2 to 5 from the
  // formula's stored parameter values.
  for (size_t i = 0; i < 6; ++i) params[i] = i < n ? field.params[i] : own[i].value;
  FormerColourSetup colours;
  colours.firstPosition = 0;
  if (!p.interpreter.prepare(*code, formula, colours, params)) {
    p.failure = "公式" + shown + "无法计算";
    return p;
  }
  const std::string line = field.fieldName();
  const auto& outputs = p.interpreter.outputs();
  for (size_t i = 0; i < outputs.size(); ++i)
    if (outputs[i].name == line && (outputs[i].kind & kOutDrawing) == 0) {
      p.output = static_cast<int>(i);
      break;
    }
  if (p.output < 0) {
    p.failure = "公式" + shown + "没有输出线" + gbkToUtf8(line);
    return p;
  }
  // The legs whose bars the formula reads: leaves of the series kind with a leg prefix.
  const auto note = [&p](const TypedValue& v) {
    if (v.kind == kKindSeries && v.leg() >= 1 && v.leg() <= 5) p.barLegs |= static_cast<uint8_t>(1u << v.leg());
  };
  for (const FormerProgramNode& n : p.interpreter.program().nodes) {
    if (n.kind < 1000) continue;
    // A call node's own value is skipped; only its arguments are examined.
    if (n.kind != kKindCall) note(n.value);
    for (const TypedValue& a : n.args) note(a);
  }
  const char d = code->header().decimals;
  // The header's decimals character maps '0'..'9' to 0..9 and 'P' to -2 (the instrument's price);
  // anything else, such as the blank a new formula starts with, gives -1 (automatic).
  p.decimals = d >= '0' && d <= '9' ? d - '0' : d == 'P' ? -2 : -1;
  return p;
}

uint8_t CompoundFieldCalculator::barLegs(const FmFldDefinition& field) {
  const Prepared& p = prepared(field);
  // A formula that cannot be prepared reports no legs, so callers fetch no extra bars for it.
  return p.failure.empty() ? p.barLegs : 0;
}

std::vector<std::string> CompoundFieldCalculator::outputLines(const FormerStore& store, size_t index) {
  std::vector<std::string> out;
  if (index >= store.count()) return out;
  const std::optional<FormerCode> code = store.code(index);
  FormerInterpreter interpreter;
  FormerColourSetup colours;
  colours.firstPosition = 0;
  // Prepared with the formula's own parameters; an index whose code cannot be loaded or prepared
  // gives an empty list.
  if (!code || !interpreter.prepare(*code, store.entry(index).nameView(), colours)) return out;
  for (const FormerOutputDescriptor& o : interpreter.outputs())
    if (!o.name.empty() && (o.kind & kOutDrawing) == 0) out.push_back(o.name);
  return out;
}

CompoundValue CompoundFieldCalculator::evaluate(const FmFldDefinition& field, const FormerInput& input) {
  CompoundValue out;
  Prepared& p = prepared(field);
  // The log key uses UTF-8 names, e.g. "formula.line".
  const std::string key = gbkToUtf8(field.formulaName()) + "." + gbkToUtf8(field.fieldName());
  if (!p.failure.empty()) {
    out.reason = p.failure;
    log(key, out.reason);
    return out;
  }
  // A field decimals value of 255 means "not given" and defers to the formula's digit.
  out.decimals = field.decimals != kCompoundDecimalsNotGiven ? field.decimals : p.decimals;
  const FormerBars* bars = input.main();
  // This reason is not logged, since it depends on the row's data rather than on the field.
  if (!bars || bars->size() == 0) {
    out.reason = "没有K线";
    return out;
  }
  const size_t last = bars->size();
  // Each leg the formula reads must have at least as many bars as the main leg. With 100 main bars
  // and 80 on leg 2, the result is reason "B.没有K线" with missingLeg 2, since 'A' + 2 - 1 is 'B'.
  for (int leg = 1; leg <= 5; ++leg) {
    if (!(p.barLegs & (1u << leg))) continue;
    const FormerBars* b = input.legs[static_cast<size_t>(leg)];
    if (!b || b->size() < last) {
      // The interpreter would read zeros or a quote's previous close instead.
      out.reason = std::string(1, static_cast<char>('A' + leg - 1)) + ".没有K线";
      out.missingLeg = leg;
      return out;
    }
  }
  // Fewer bars calculated than requested counts as a failure of the field and is logged.
  if (p.interpreter.calculate(input, 0, last) != last) {
    out.reason = "计算失败";
    log(key, out.reason);
    return out;
  }
  // Only the value at the last bar is kept.
  const float v = p.interpreter.values(static_cast<size_t>(p.output))[last - 1];
  // The invalid marker, NaN or infinity all mean too little data; this is per row and not logged.
  if (v == kFormerInvalid || !std::isfinite(v)) {
    out.reason = "数据不足";
    return out;
  }
  out.value = v;
  return out;
}

}  // namespace qz
