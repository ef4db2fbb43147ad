/*
 * Maps indicator numbers and names to new chart indicator objects. Reserved numbers build the
 * built-in classes directly. Any other number in range indexes the formula store and wraps that
 * formula's code in a CTechObjFormer. The name overload tests the built-in names first, then
 * resolves a formula name to its number and delegates to the number overload. Formula names are
 * kept in GBK, so lookups convert UTF-8 on the way in and results convert back on the way out.
 */
#include "chartview/indicator_factory.h"

#include <algorithm>
#include <cctype>

#include "chartview/tech_analysis_fenshi.h"
#include "chartview/tech_analysis_mike.h"
#include "chartview/tech_analysis_tow.h"
#include "chartview/tech_analysis_volfs.h"
#include "chartview/tech_analysis_volume.h"
#include "chartview/tech_obj_former.h"
#include "former/former_store.h"
#include "platform/gbk_text.h"

namespace qz {

namespace {
// Byte-by-byte case folding with matching lengths, so "vol" equals "VOL" but "VOLS" does not.
bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}
}  // namespace

// Without a store there are no formulas, so every formula number is out of range.
int IndicatorFactory::formulaCount() const { return m_store ? static_cast<int>(m_store->count()) : 0; }

std::string IndicatorFactory::formulaName(int number) const {
  if (number < 0 || number >= formulaCount()) return {};
  return gbkToUtf8(m_store->entry(static_cast<size_t>(number)).nameView());
}

// The name is converted to GBK once and matched in store order. The first match wins, so duplicate
// names resolve to the lowest index.
int IndicatorFactory::formulaNumber(std::string_view name) const {
  if (!m_store) return -1;
  const std::string gbk = utf8ToGbk(name);
  for (size_t i = 0; i < m_store->count(); ++i)
    if (sameName(m_store->entry(i).nameView(), gbk)) return static_cast<int>(i);
  return -1;
}

std::unique_ptr<CTechAnalysisObj> IndicatorFactory::create(int number) const {
  // The reserved numbers are tested before the store is consulted, so they take precedence over
  // any formula at the same index.
  if (number == kIndicatorTow) return std::make_unique<CTechAnalysisTow>();
  if (number == kIndicatorVolume) return std::make_unique<CTechAnalysisVolume>(false);
  if (number == kIndicatorMike) return std::make_unique<CTechAnalysisMIKE>();
  if (number == kIndicatorFenShi) return std::make_unique<CTechAnalysisFenShi>();
  if (number == kIndicatorVolFs) return std::make_unique<CTechAnalysisVolFs>();
  if (number < 0 || number >= formulaCount()) return nullptr;
  auto code = m_store->code(static_cast<size_t>(number));
  // A formula whose code cannot be loaded yields null instead of an empty indicator.
  if (!code) return nullptr;
  auto f = std::make_unique<CTechObjFormer>(std::move(*code), formulaName(number), number, m_colours);
  // The kind is the formula's type (expert formulas are type 20).
  f->setKind(m_store->entry(static_cast<size_t>(number)).type);
  return f;
}

std::unique_ptr<CTechAnalysisObj> IndicatorFactory::create(std::string_view name) const {
  if (sameName(name, "MIKE2")) return create(kIndicatorMike);
  if (sameName(name, "FenShiTu")) return create(kIndicatorFenShi);
  if (sameName(name, "VOLFS")) return create(kIndicatorVolFs);
  // VOLTICK has no number of its own: it is the volume indicator built with true instead of false.
  if (sameName(name, "VOLTICK")) return std::make_unique<CTechAnalysisVolume>(true);
  if (sameName(name, "VOL")) return create(kIndicatorVolume);
  if (sameName(name, "Tow")) return create(kIndicatorTow);
  const int number = formulaNumber(name);
  if (number < 0) return nullptr;
  // A locked formula can still be created by number; only lookup by name refuses it.
  if (m_store->entry(static_cast<size_t>(number)).flags & kFormerLocked) return nullptr;
  return create(number);
}

}  // namespace qz
