/*
 * Holds the state behind the indicator parameter and colour dialog, and converts it to and from
 * the 50-byte IndicatorParamData. The three factories build the parameter list for a formula, VOL
 * or MIKE2, and each ends with markOpened to snapshot values and colours. setValue,
 * restoreDefaults and the colour setters edit that state, and changed compares it with the
 * snapshot. paramData and parameterText produce what the chart stores and applies. The
 * IndicatorParamData accessors move four-byte slots with memcpy, so the packed layout is never
 * read through misaligned pointers.
 */
#include "chartview/indicator_param_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/gbk_text.h"
#include "platform/host_services.h"

namespace qz {

namespace {

// True only for finite whole numbers, such as 5.0. It is false for 2.5, and the isfinite test
// keeps infinity from passing the floor equality.
bool whole(double v) { return std::isfinite(v) && v == std::floor(v); }

// The name of a fixed GBK field, not terminated when full.
std::string fieldText(const char* field, size_t width) {
  return gbkToUtf8(std::string_view(field, ::strnlen(field, width)));
}

// Upper bounds used by the VOL and MIKE2 factories; incoming values beyond them are clamped, not
// refused.
constexpr int kVolumeMaxPeriod = 500;
constexpr int kMikeMaxN = 250;

}  // namespace

float IndicatorParamData::floatValue(int i) const {
  float v = 0;
  if (i >= 0 && i < kMaxParams) std::memcpy(&v, params + 4 * i, 4);
  return v;
}

int32_t IndicatorParamData::intValue(int i) const {
  int32_t v = 0;
  if (i >= 0 && i < kMaxParams) std::memcpy(&v, params + 4 * i, 4);
  return v;
}

// An out-of-range colour index reads as kNoColour, the same value a line holds when the user chose
// nothing.
Colour IndicatorParamData::colour(int i) const {
  Colour v = kNoColour;
  if (i >= 0 && i < kMaxColours) std::memcpy(&v, colours + 4 * i, 4);
  return v;
}

void IndicatorParamData::setFloatValue(int i, float v) {
  if (i >= 0 && i < kMaxParams) std::memcpy(params + 4 * i, &v, 4);
}

void IndicatorParamData::setIntValue(int i, int32_t v) {
  if (i >= 0 && i < kMaxParams) std::memcpy(params + 4 * i, &v, 4);
}

void IndicatorParamData::setColour(int i, Colour c) {
  if (i >= 0 && i < kMaxColours) std::memcpy(colours + 4 * i, &c, 4);
}

// Copies exactly sizeof(IndicatorParamData), asserted to be 50, so the caller must supply at least
// 50 bytes.
IndicatorParamData IndicatorParamData::fromBytes(const unsigned char* bytes50) {
  IndicatorParamData d;
  std::memcpy(static_cast<void*>(&d), bytes50, sizeof d);
  return d;
}

void IndicatorParamData::toBytes(unsigned char* bytes50) const { std::memcpy(bytes50, this, sizeof *this); }

// A raw byte comparison works because the asserted size of 50 equals the sum of the fields,
// leaving no padding. Floats therefore compare by their bits.
bool operator==(const IndicatorParamData& a, const IndicatorParamData& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

IndicatorParamModel IndicatorParamModel::forFormula(const std::string& name, const FormerCodeHeader& header,
                                                    const std::optional<IndicatorParamData>& stored,
                                                    std::vector<Line> lines) {
  IndicatorParamModel m;
  m.m_kind = Kind::Formula;
  m.m_name = name;
  // Used slots are contiguous from slot 0; the first empty name ends them.
  for (int i = 0; i < IndicatorParamData::kMaxParams; ++i) {
    const FormerParam& slot = header.params[i];
    if (slot.nameView().empty()) break;
    Param p;
    p.name = gbkToUtf8(slot.nameView());
    p.note = fieldText(slot.note, sizeof slot.note);
    // Packed fields are copied out before the standard algorithms take references to them.
    const double lo = slot.minimum;
    const double hi = slot.maximum;
    const double def = slot.defaultValue;
    const float current = slot.value;
    // Reversed bounds are swapped and the default is pulled inside them. For example, min 100, max
    // 1 and default 200 give the range 1..100 with default 100.
    p.minimum = std::min(lo, hi);
    p.maximum = std::max(lo, hi);
    p.defaultValue = std::clamp(def, p.minimum, p.maximum);
    p.integral = whole(p.minimum) && whole(p.maximum) && whole(p.defaultValue);
    // The slot's own value is used unless it is kFormerInvalid. A stored formula value for this
    // slot then overrides it. The default takes over when the result is not finite or lies outside
    // the range.
    p.value = current != kFormerInvalid ? current : p.defaultValue;
    if (stored && stored->formula() && i < stored->paramCount()) p.value = stored->floatValue(i);
    if (!std::isfinite(p.value) || p.value < p.minimum || p.value > p.maximum) p.value = p.defaultValue;
    m.m_params.push_back(std::move(p));
  }
  m.m_lines = std::move(lines);
  if (stored && stored->formula()) {
    // Stored colours go to lines by position. Surplus stored colours, or lines beyond them, are
    // left as they were.
    for (int k = 0; k < stored->colourCount() && k < static_cast<int>(m.m_lines.size()); ++k) {
      m.m_lines[static_cast<size_t>(k)].colour = stored->colour(k);
    }
  }
  // The snapshot is taken after the stored values are applied, so changed() reports only the
  // user's edits.
  m.markOpened();
  return m;
}

IndicatorParamModel IndicatorParamModel::forVolume(int first, int second, std::vector<Line> lines) {
  IndicatorParamModel m;
  m.m_kind = Kind::Volume;
  m.m_name = "VOL";
  const int values[2] = {first, second};
  const int defaults[2] = {5, 10};
  for (int i = 0; i < 2; ++i) {
    Param p;
    p.name = "MA" + std::to_string(i + 1);
    p.note = "均量周期";
    p.minimum = 0;
    p.maximum = kVolumeMaxPeriod;
    p.defaultValue = defaults[i];
    // The incoming periods are clamped to 0..500 while the defaults stay 5 and 10; integral keeps
    // its default of true.
    p.value = std::clamp(values[i], 0, kVolumeMaxPeriod);
    m.m_params.push_back(std::move(p));
  }
  m.m_lines = std::move(lines);
  m.markOpened();
  return m;
}

IndicatorParamModel IndicatorParamModel::forMike(int n) {
  IndicatorParamModel m;
  m.m_kind = Kind::Mike;
  m.m_name = "MIKE2";
  Param p;
  p.name = "N";
  p.note = "统计天数";
  p.minimum = 1;
  p.maximum = kMikeMaxN;
  p.defaultValue = 25;
  p.value = std::clamp(n, 1, kMikeMaxN);
  m.m_params.push_back(std::move(p));
  m.m_help =
      "MIKE指标以前N根K线(不含当根)的典型价TYP=(最高+最低+收盘)/3的平均、最高价HV与最低价LV为基础,"
      "给出三档压力与支撑:\r\n"
      "初级压力 = 2*TYP-LV        初级支撑 = 2*TYP-HV\r\n"
      "中级压力 = TYP+(HV-LV)     中级支撑 = TYP-(HV-LV)\r\n"
      "强力压力 = 2*HV-LV         强力支撑 = 2*LV-HV\r\n"
      "股价上行时看压力, 下行时看支撑; 突破一档后下一档成为新的参照。";
  m.markOpened();
  return m;
}

// Must run once params and lines are final. changed() indexes these snapshots with the current
// sizes, so they must keep the same length.
void IndicatorParamModel::markOpened() {
  m_openedValues.clear();
  for (const Param& p : m_params) m_openedValues.push_back(p.value);
  m_openedColours.clear();
  for (const Line& l : m_lines) m_openedColours.push_back(l.colour);
}

// A non-finite input keeps the current value. Integral parameters are rounded, then clamped, so
// 7.6 in a whole 1..5 range becomes 8 and then 5. An invalid index returns 0 and changes nothing.
double IndicatorParamModel::setValue(size_t index, double value) {
  if (index >= m_params.size()) return 0;
  Param& p = m_params[index];
  if (!std::isfinite(value)) value = p.value;
  if (p.integral) value = std::round(value);
  p.value = std::clamp(value, p.minimum, p.maximum);
  return p.value;
}

void IndicatorParamModel::restoreDefaults() {
  for (Param& p : m_params) p.value = p.defaultValue;
  // Lines are reset to kNoColour, not to their default colour, so paramData afterwards stores no
  // colours for them.
  for (Line& l : m_lines) l.colour = kNoColour;
}

bool IndicatorParamModel::chooseColour(size_t line, HostServices& host) {
  if (line >= m_lines.size()) return false;
  const auto chosen = host.chooseColour(m_lines[line].shown());
  // Choosing the colour already shown counts as no change.
  if (!chosen || *chosen == m_lines[line].shown()) return false;
  // Only the low 24 bits, 0x00BBGGRR, are kept from the chooser's result.
  m_lines[line].colour = *chosen & 0x00FFFFFFu;
  return true;
}

void IndicatorParamModel::setColour(size_t line, Colour colour) {
  if (line < m_lines.size()) m_lines[line].colour = colour;
}

bool IndicatorParamModel::changed() const {
  for (size_t i = 0; i < m_params.size(); ++i) {
    if (m_params[i].value != m_openedValues[i]) return true;
  }
  for (size_t i = 0; i < m_lines.size(); ++i) {
    if (m_lines[i].colour != m_openedColours[i]) return true;
  }
  return false;
}

IndicatorParamData IndicatorParamModel::paramData() const {
  IndicatorParamData d;
  const int n = static_cast<int>(std::min<size_t>(m_params.size(), IndicatorParamData::kMaxParams));
  if (m_kind != Kind::Formula) {
    // Unused places of a built-in indicator hold -1 (its parameters are never negative).
    for (int i = 0; i < IndicatorParamData::kMaxParams; ++i) d.setIntValue(i, -1);
    for (int i = 0; i < n; ++i) d.setIntValue(i, static_cast<int32_t>(std::lround(m_params[static_cast<size_t>(i)].value)));
    return d;
  }
  // The head stores the count plus one, so a formula with no parameters still has head 1 and reads
  // back as a formula.
  d.paramHead = static_cast<uint8_t>(1 + n);
  for (int i = 0; i < n; ++i) d.setFloatValue(i, static_cast<float>(m_params[static_cast<size_t>(i)].value));
  // Colours are kept only up to the last line the user recoloured, so an untouched indicator
  // keeps none and follows later palette changes.
  int used = 0;
  for (size_t i = 0; i < m_lines.size() && i < IndicatorParamData::kMaxColours; ++i) {
    if (m_lines[i].colour != kNoColour) used = static_cast<int>(i) + 1;
  }
  d.colourHead = static_cast<uint8_t>(1 + used);
  for (int i = 0; i < used; ++i) d.setColour(i, m_lines[static_cast<size_t>(i)].colour);
  return d;
}

std::vector<int> IndicatorParamModel::integerValues() const {
  std::vector<int> out;
  for (const Param& p : m_params) out.push_back(static_cast<int>(std::lround(p.value)));
  return out;
}

// Whole values print without a decimal point, and others use %g with six significant digits. For
// example, values 12, 2.5 and 9 give "12,2.5,9".
std::string IndicatorParamModel::parameterText() const {
  std::string out;
  if (m_kind == Kind::Volume) {
    for (int v : integerValues()) out += std::to_string(v) + "PMA;";
    return out;
  }
  for (size_t i = 0; i < m_params.size(); ++i) {
    if (i) out += ",";
    const double v = m_params[i].value;
    if (whole(v)) {
      out += std::to_string(static_cast<long long>(v));
    } else {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%g", v);
      out += buf;
    }
  }
  return out;
}

}  // namespace qz
