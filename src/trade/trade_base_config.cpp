/*
 * Loads and saves the trade terminal's base settings: a byte array of switches kept in its own
 * file under the home folder, and number and text keys in the "System" section of a profile.
 * load() reads both; saveSwitches and saveKeys compare with the held copies and replace them only
 * after the write succeeds, so after a failed save the next save compares against the old values
 * again. Keys read from the profile are range-checked, and values outside the range are replaced
 * by fallbacks.
 */
#include "trade/trade_base_config.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "platform/diag_log.h"
#include "platform/file_util.h"
#include "platform/profile_file.h"

namespace qz {
namespace {

constexpr const char* kSection = "System";
// Switch indices that move with Simplest: setting Simplest sets all four, and clearing any one of
// them clears Simplest.
constexpr size_t kSimplestGroup[] = {16, 23, 24, 25};
constexpr size_t kOnekeyHotLength = 6;

bool allDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// An integer key: missing or not a number gives `def`; outside [lo, hi] gives `fallback`.
int rangedInt(const ProfileFile& p, const char* key, int def, int lo, int hi, int fallback) {
  // A key that is present but empty counts as missing, so it gives `def` rather than whatever
  // getInt makes of "".
  if (!p.hasKey(kSection, key) || p.getString(kSection, key).empty()) return def;
  const int v = p.getInt(kSection, key, def);
  // E.g. PriceMaskDigtals=12 is outside 0..9 and gives kPriceMaskDigitsDefault, not the default
  // passed as `def`.
  return v >= lo && v <= hi ? v : fallback;
}

std::string doubleText(double v) {
  char buf[32];
  // to_chars with no format gives the shortest text that reads back as the same double, e.g. 0.5
  // becomes "0.5".
  const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
  return std::string(buf, end);
}

}  // namespace

TradeSwitches TradeSwitches::fromBytes(std::string_view bytes) {
  TradeSwitches s;
  // A short or missing file gives a default-constructed set instead of a partly filled one; bytes
  // past kCount are ignored.
  if (bytes.size() < kCount) return s;
  for (size_t i = 0; i < kCount; ++i) s.m_bytes[i] = static_cast<uint8_t>(bytes[i]);
  return s;
}

std::string TradeSwitches::toBytes() const { return std::string(m_bytes.begin(), m_bytes.end()); }

void TradeSwitches::set(TradeSwitch s, bool on) {
  const auto i = static_cast<size_t>(s);
  m_bytes[i] = on ? 1 : 0;
  if (s == TradeSwitch::Simplest) {
    for (size_t k : kSimplestGroup) m_bytes[k] = on ? 1 : 0;
  } else if (!on && std::find(std::begin(kSimplestGroup), std::end(kSimplestGroup), i) != std::end(kSimplestGroup)) {
    m_bytes[static_cast<size_t>(TradeSwitch::Simplest)] = 0;
  }
}

void TradeSwitches::setRiskFormula(int formula) {
  m_bytes[static_cast<size_t>(TradeSwitch::RiskFormula)] = formula == 1 ? 1 : 0;
}

void TradeSwitches::setListFontSize(int size) {
  m_bytes[static_cast<size_t>(TradeSwitch::ListFontSize)] = static_cast<uint8_t>(size >= 0 && size <= 2 ? size : 0);
}

// Any stored byte of 1 or more reads as formula 1.
int TradeSwitches::riskFormula() const { return value(TradeSwitch::RiskFormula) >= 1 ? 1 : 0; }

int TradeSwitches::listFontSize() const {
  const uint8_t v = value(TradeSwitch::ListFontSize);
  // Stored bytes above 2 read as size 0, the same as setListFontSize stores for bad sizes.
  return v <= 2 ? v : 0;
}

TradeBaseConfig::TradeBaseConfig(std::filesystem::path home) : m_path(std::move(home) / kTradeBaseConfigFileName) {}

void TradeBaseConfig::load(const ProfileFile& profile) {
  const auto bytes = readWholeFile(m_path);
  m_switches = TradeSwitches::fromBytes(bytes ? *bytes : std::string());
  m_keys = readKeys(profile);
}

bool TradeBaseConfig::saveSwitches(const TradeSwitches& switches) {
  // Unchanged switches cause no write.
  if (switches == m_switches) return true;
  if (!writeFileAtomic(m_path, switches.toBytes())) {
    diagLog().error("cannot write TaBaseCfg.dat");
    return false;
  }
  // Stored only after the write, so a failed write leaves the old copy and the next call tries
  // again.
  m_switches = switches;
  return true;
}

bool TradeBaseConfig::saveKeys(ProfileFile& profile, const TradeSystemKeys& keys) {
  // Only keys that differ from the held copy are touched, but the profile is saved whether or not
  // any did.
  writeChangedKeys(profile, m_keys, keys);
  if (!profile.save()) {
    diagLog().error("cannot write TqTrade.ini");
    return false;
  }
  m_keys = keys;
  return true;
}

TradeSystemKeys TradeBaseConfig::readKeys(const ProfileFile& p) {
  TradeSystemKeys k;
  k.priceMaskDigits = rangedInt(p, "PriceMaskDigtals", k.priceMaskDigits, 0, 9, TradeSystemKeys::kPriceMaskDigitsDefault);
  k.onekeyWtAutoDelSecs = rangedInt(p, "OnekeyWtAutoDelSecs", k.onekeyWtAutoDelSecs, 1, 100,
                                    TradeSystemKeys::kOnekeyWtAutoDelSecsDefault);
  k.priceMoreDots = rangedInt(p, "PriceMoreDots", 0, 0, 100, 0);
  k.guajiaMoreDots = rangedInt(p, "GuajiaMoreDots", 0, 0, 100, 0);
  k.wtFocus = rangedInt(p, "WtFocus", 0, 0, 7, 0);
  k.varitySmlKbdDefault = p.getString(kSection, "VaritySmlKbdDefault");
  const std::string hot = p.getString(kSection, "OnekeyHot");
  // Anything other than exactly six digits leaves the default.
  if (hot.size() == kOnekeyHotLength && allDigits(hot)) k.onekeyHot = hot;
  const std::string cof = p.getString(kSection, "Cof2ListsTrade");
  if (!cof.empty()) {
    char* end = nullptr;
    const double v = std::strtod(cof.c_str(), &end);
    // strtod accepts a leading number, so "0.5x" gives 0.5; only values strictly between 0.1 and
    // 0.9 are kept.
    if (end != cof.c_str() && v > 0.1 && v < 0.9) k.cof2ListsTrade = v;
  }
  k.taIndex = static_cast<uint16_t>(rangedInt(p, "TaIndex", 0, 0, 0xFFFF, 0));
  const int height = p.getInt(kSection, "TaHeigt", TradeSystemKeys::kTaHeightDefault);
  // Only a lower bound: any height at or above kTaHeightMin is kept as read.
  k.taHeight = height < TradeSystemKeys::kTaHeightMin ? TradeSystemKeys::kTaHeightFallback : height;
  k.taBidAsk2WtPrice = p.getString(kSection, "TaBidAsk2WtPrice");
  k.selTradeWay = rangedInt(p, "SelTradeWay", 1, 1, 3, 1);
  k.expiryWarnDays = rangedInt(p, "ExpiryWarnDays", 0, 0, TradeSystemKeys::kExpiryWarnDaysMax, 0);
  return k;
}

bool TradeBaseConfig::writeChangedKeys(ProfileFile& p, const TradeSystemKeys& before, const TradeSystemKeys& now) {
  bool changed = false;
  auto setInt = [&](const char* key, int a, int b) {
    if (a != b) changed |= p.setInt(kSection, key, b);
  };
  auto setText = [&](const char* key, const std::string& a, const std::string& b) {
    if (a == b) return;
    // An empty new text deletes the key instead of writing an empty value.
    changed |= b.empty() ? p.deleteKey(kSection, key) : p.setString(kSection, key, b);
  };
  setInt("PriceMaskDigtals", before.priceMaskDigits, now.priceMaskDigits);
  setInt("OnekeyWtAutoDelSecs", before.onekeyWtAutoDelSecs, now.onekeyWtAutoDelSecs);
  setInt("PriceMoreDots", before.priceMoreDots, now.priceMoreDots);
  setInt("GuajiaMoreDots", before.guajiaMoreDots, now.guajiaMoreDots);
  setInt("WtFocus", before.wtFocus, now.wtFocus);
  setText("VaritySmlKbdDefault", before.varitySmlKbdDefault, now.varitySmlKbdDefault);
  setText("OnekeyHot", before.onekeyHot, now.onekeyHot);
  // An unset value deletes the key; a set one is written with doubleText.
  if (before.cof2ListsTrade != now.cof2ListsTrade)
    changed |= now.cof2ListsTrade ? p.setString(kSection, "Cof2ListsTrade", doubleText(*now.cof2ListsTrade))
                                  : p.deleteKey(kSection, "Cof2ListsTrade");
  setInt("TaIndex", before.taIndex, now.taIndex);
  setInt("TaHeigt", before.taHeight, now.taHeight);
  setText("TaBidAsk2WtPrice", before.taBidAsk2WtPrice, now.taBidAsk2WtPrice);
  setInt("SelTradeWay", before.selTradeWay, now.selTradeWay);
  setInt("ExpiryWarnDays", before.expiryWarnDays, now.expiryWarnDays);
  // True when any profile call reported a change; saveKeys ignores this result.
  return changed;
}

}  // namespace qz
