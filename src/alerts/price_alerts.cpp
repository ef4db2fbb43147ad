/*
 * Keeps the price-alert list and its on/off switch for the main frame. Both are loaded in onLoad,
 * and onClose writes each back only when it changed. Every quote push runs Check, which asks the
 * list for the alerts that fired and turns each into a window row through rowOf. For each row it
 * shows the window, sounds, shows a notice and posts the fired message. Settings come in through
 * the dialog callback and applySettings. On some notifications the list's instruments are added to
 * the store's watch list so that pushes keep arriving for them.
 */
#include "alerts/price_alerts.h"

#include <cstdio>

#include "alerts/alert_settings_model.h"
#include "app/app_constants.h"
#include "app/main_frame.h"
#include "app/market_data.h"
#include "app/quote_connection.h"
#include "market/number_text.h"
#include "platform/china_time.h"
#include "platform/host_services.h"
#include "platform/profile_file.h"
#include "views/column_value.h"

namespace qz {

namespace {

// wParam and lParam of message 1165.
constexpr uint64_t kAlertFiredWParam = 330;
constexpr int64_t kAlertFiredLParam = 100;

}  // namespace

PriceAlerts::PriceAlerts(CMainFrame& frame, QuoteConnection& quote) : m_frame(frame), m_quote(quote) {}

void PriceAlerts::onLoad(CMainFrame& frame) {
  m_list.load(frame.home() / kAlertFileName);
  ProfileFile settings;
  settings.load(frame.home() / kMainSettingsName);
  // The switch defaults to off. m_storedOn remembers the value on disk, so onClose writes
  // qzClient.cfg only when the switch was toggled.
  m_on = m_storedOn = settings.getInt("Setup", kAlertSwitchKey, 0) != 0;
}

void PriceAlerts::onClose() {
  // m_changed is set only by applySettings, so only a list replaced through the settings dialog is
  // written again here.
  if (m_changed) m_list.save(m_frame.home() / kAlertFileName);
  if (m_on != m_storedOn) {
    ProfileFile settings;
    settings.load(m_frame.home() / kMainSettingsName);
    // The file is read first and only this one key is set before saving.
    settings.setInt("Setup", kAlertSwitchKey, m_on ? 1 : 0);
    settings.save();
    m_storedOn = m_on;
  }
}

void PriceAlerts::contributeMenus(MenuBarModel& menus) {
  MenuEntry alerts;
  alerts.text = "预警";
  alerts.children = {MenuEntry::item("预警开关", kCmdAlertSwitch, true), MenuEntry::item("预警设置", kCmdAlertSetup),
                     MenuEntry::item("预警列表", kCmdAlertWindow)};
  menus.menu("分析(&A)").children.push_back(std::move(alerts));
}

void PriceAlerts::setSwitch(bool on) {
  m_on = on;
  // Turning the switch off also hides the alert window, while turning it on leaves the window as
  // it is. Either way notification 265 is posted, and onNotify then watches the list's instruments
  // again.
  if (!on && m_windowShown) showWindow(false);
  m_frame.postNotify(kNotifyAlertsChanged);
}

void PriceAlerts::showWindow(bool shown) {
  // Calls that repeat the current state return early, so the front end is told only of real
  // changes.
  if (m_windowShown == shown) return;
  m_windowShown = shown;
  windowChanged();
}

void PriceAlerts::clearFired() {
  m_fired.clear();
  windowChanged();
}

void PriceAlerts::applySettings(const AlertSettingsModel& model) {
  // A model equal to the current list changes nothing: no save, no notification and no question.
  if (!model.differsFrom(m_list.entries())) return;
  m_list.entries() = model.entries();
  m_changed = true;
  // Saved now as well as at exit: a crash must not lose what the user set.
  m_list.save(m_frame.home() / kAlertFileName);
  // With the switch on, only the watch list needs updating. With it off and a non-empty list, the
  // user is asked, and Ok turns the switch on through setSwitch, which posts the same
  // notification.
  if (m_on) {
    m_frame.postNotify(kNotifyAlertsChanged);
  } else if (!m_list.entries().empty() &&
             m_frame.host().messageBox(kAlertSwitchQuestion, "预警设置", MessageBoxButtons::OkCancel) == MessageBoxAnswer::Ok) {
    setSwitch(true);
  }
}

FiredAlert PriceAlerts::rowOf(const AlertEvent& event) const {
  FiredAlert row;
  MarketData* market = m_quote.market();
  // Without market data the row stays default: empty strings and item data 0.
  if (!market) return row;
  const CodeTables& tables = market->tables();
  CodeRef ref = event.instrument;
  row.name = instrumentName(tables, ref);
  // Kind 1 is an upper break and kind 2 a lower one. Any other kind leaves the text empty, and
  // Check shows that as 价位上下破.
  row.kind = event.kind == 1 ? kAlertUpperText : event.kind == 2 ? kAlertLowerText : "";
  const QuoteRecordView record = tables.quoteRecordOf(ref);
  int minuteOfDay = 0;
  // Futures keep a clock time in the time word. Securities keep a trading minute, which is
  // converted through their market's category. An unknown category leaves minute 0, shown as
  // 00:00.
  if (ref.key.isFutures()) {
    const ChinaDateTime t = toChinaTime(record.word(QuoteWord::kTime));
    minuteOfDay = t.hour * 60 + t.minute;
  } else if (const CategoryRecord* c = tables.securities().categoryOf(ref.key.market)) {
    minuteOfDay = clockMinuteOfTradingMinute(*c, record.word(QuoteWord::kTime));
  }
  char time[8];
  // Hours wrap at 24, so minute 1500 (25:00) prints as 01:00.
  std::snprintf(time, sizeof time, "%02d:%02d", (minuteOfDay / 60) % 24, minuteOfDay % 60);
  row.time = time;
  const PriceScale scale = priceScaleOf(tables, ref);
  std::string price = numberText(event.price, event.price, scale.divisor, scale.decimals);
  // A leading blank from numberText is dropped, but the no-value text is kept as it is.
  if (!price.empty() && price[0] == ' ' && price != kNoValueText) price.erase(0, 1);
  row.price = price;
  row.volume = std::to_string(record.word(QuoteWord::kLastVolume));
  // Example: table index 42 is stored as 42 for futures and as 10042 for a security.
  row.itemData = ref.key.isFutures() ? ref.index : ref.index + 10000u;
  return row;
}

void PriceAlerts::Check() {
  MarketData* market = m_quote.market();
  if (!m_on || m_list.entries().empty() || !market) return;
  const std::vector<AlertEvent> events = m_list.Check(market->tables());
  for (const AlertEvent& event : events) {
    FiredAlert row = rowOf(event);
    // The window is shown before the row is added, so the front end is called once for the show
    // and once more for the new row.
    if (!m_windowShown) showWindow(true);
    m_fired.push_back(row);
    windowChanged();
    if (m_sound) m_sound();
    m_frame.notices().show("预警: " + row.name + " " + (row.kind.empty() ? std::string("价位上下破") : row.kind) + " " +
                           row.price);
    Message m;
    m.id = kMsgAlertFired;
    m.wparam = kAlertFiredWParam;
    m.lparam = kAlertFiredLParam;
    // One message is posted per fired alert; onFrameMessage answers each with 0.
    m_frame.loop().post(m_frame.handle(), std::move(m));
  }
}

void PriceAlerts::watchAlertInstruments() {
  MarketData* market = m_quote.market();
  if (!market || m_list.entries().empty()) return;
  // Pushes come only for instruments someone watches: the alerts' instruments are watched too.
  bool added = false;
  // The watch list is copied once, and a watched instrument counts as known when its key matches,
  // whatever its index.
  const auto watched = market->store().watchList();
  for (const AlertEntry& e : m_list.entries()) {
    CodeRef ref = CodeRef::of(e.key, e.index);
    if (!market->tables().resolve(ref)) continue;
    bool known = false;
    for (const CodeRef& w : watched) known = known || w.key == ref.key;
    if (!known && market->store().AddToWatchList(ref)) added = true;
  }
  // A subscription is sent only when at least one instrument was newly added.
  if (added) market->store().Subscribe(2);
}

bool PriceAlerts::onNotify(int code) {
  if (code == kNotifyFirstFuturesData || code == kNotifyRequestAgain) {
    watchAlertInstruments();
    return false;  // others act on these too
  }
  if (code == kNotifyAlertsChanged) {
    // Notification 265 comes from setSwitch and applySettings and is consumed here.
    watchAlertInstruments();
    return true;
  }
  return false;
}

bool PriceAlerts::onFrameMessage(const Message& message, int64_t& result) {
  if (message.id != kMsgAlertFired) return false;
  // The frame's part: the alert window is on show (the check showed it already).
  result = 0;
  return true;
}

bool PriceAlerts::onCommand(uint32_t command) {
  switch (command) {
    case kCmdAlertSwitch: setSwitch(!m_on); return true;
    case kCmdAlertSetup: {
      // Without a dialog callback the command is left unhandled, which matches the disabled state
      // that commandState reports.
      if (!m_settingsDialog) return false;
      AlertSettingsModel model(m_quote.market() ? &m_quote.market()->tables() : nullptr, m_list.entries());
      if (m_settingsDialog(model)) applySettings(model);
      return true;
    }
    case kCmdAlertWindow: showWindow(true); return true;
    case kCmdAlertWindowToggle: showWindow(!m_windowShown); return true;
    case kCmdAlertClear: clearFired(); return true;
    default: return false;
  }
}

std::optional<CommandState> PriceAlerts::commandState(uint32_t command) const {
  switch (command) {
    case kCmdAlertSwitch: return CommandState{true, m_on};
    // Set-up is enabled only with a dialog set and market data; the switch item is checked while
    // the switch is on.
    case kCmdAlertSetup: return CommandState{m_settingsDialog != nullptr && m_quote.market() != nullptr, false};
    case kCmdAlertWindow:
    case kCmdAlertWindowToggle:
    case kCmdAlertClear: return CommandState{true, false};
    default: return std::nullopt;
  }
}

void PriceAlerts::dumpState(std::vector<std::string>& lines) const {
  // One summary line comes first, then one line per fired row with its fields joined by " | ".
  lines.push_back("alerts " + std::string(m_on ? "on" : "off") + " entries " + std::to_string(m_list.entries().size()) +
                  " fired " + std::to_string(m_fired.size()) + " window " + (m_windowShown ? "shown" : "hidden"));
  for (const FiredAlert& f : m_fired)
    lines.push_back("alert " + f.name + " | " + f.kind + " | " + f.time + " | " + f.price + " | " + f.volume);
}

}  // namespace qz
