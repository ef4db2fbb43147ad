/*
 * FinancialNews connects the news title store, the category list and the quote session for the
 * main frame. onLoad must run first: it loads the store and the categories, restores the highest
 * sequence seen, chooses the status-bar list, registers the news page type and installs the
 * session sinks, and only then sets m_loaded, which gates onCommand, commandState, dumpState and
 * onClose. Title packets are merged into the store, passed to every open news page and refresh the
 * status line. A text request records its serial and sequence so that onTextPacket shows only the
 * matching answer. m_firstLive and m_lastLive track the live titles of one connection until
 * foldLiveNews or onClose folds them into m_highest, which onClose writes back to the profile.
 */
#include "info/financial_news.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/app_constants.h"
#include "app/main_frame.h"
#include "app/page_types.h"
#include "app/quote_connection.h"
#include "info/news_page_view.h"
#include "platform/china_time.h"
#include "platform/diag_log.h"
#include "platform/gbk_text.h"
#include "platform/profile_file.h"
#include "quote/news_packets.h"
#include "quote/packets.h"

namespace qz {

namespace {

// Turns a seconds value into China time and prints it as "YYYY-MM-DD HH:MM", the timeLine of the
// text window.
std::string dateTimeText(uint32_t time) {
  const ChinaDateTime t = toChinaTime(time);
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", t.year, t.month, t.day, t.hour, t.minute);
  return text;
}

uint32_t parseSequence(const std::string& text) {
  // Text with no leading digits gives 0, and so does a value above 32 bits instead of wrapping:
  // "4294967296" gives 0, and "-1" becomes ULLONG_MAX under strtoull and so also gives 0.
  const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
  return value > 0xFFFFFFFFull ? 0 : static_cast<uint32_t>(value);
}

}  // namespace

FinancialNews::FinancialNews(CMainFrame& frame, QuoteConnection& quote, NewsWindows* windows, const NewsCipher& cipher)
    : m_frame(frame), m_quote(quote), m_windows(windows), m_cipher(cipher) {}

FinancialNews::~FinancialNews() = default;

void FinancialNews::onLoad(CMainFrame& frame) {
  m_newsFile = frame.home() / kNewsFileName;
  m_store.load(m_newsFile);
  // When the store drops its oldest titles, each open news page is told the oldest sequence still
  // kept.
  m_store.setEvictionListener([this](uint32_t oldestKept) {
    forEachNewsPage([oldestKept](CNewsPageView& page) { page.titlesEvicted(oldestKept); });
  });
  // A missing category file only warns; load has then cleared the items, so list 0 (all titles) is
  // the only list.
  if (!m_categories.load(frame.home() / kNewsCategoryFileName))
    frame.host().messageBox(kNewsCategoryFileMissing, frame.caption(), MessageBoxButtons::Ok, MessageBoxIcon::Warning);
  m_highest = parseSequence(frame.appProfile().getString("System", kNewsNumKey, "0"));
  ProfileFile settings;
  settings.load(frame.home() / kMainSettingsName);
  const int care = settings.getInt("Setup", kNewsTypeCareKey, 0);
  // A care value of 0..items().size() is a valid list number (list k is item k-1); anything else
  // falls back to 0. With 3 items, care 3 picks the third item and care 4 picks 0.
  m_lineList = care < 0 || static_cast<size_t>(care) > m_categories.items().size() ? 0 : static_cast<size_t>(care);
  frame.pageFactory().add(page_type::kNews, [this](const PageRequest& request) { return makePage(request); });
  // The sinks are installed only if a session exists at load time; without one, no title or text
  // packet reaches this component.
  if (QuoteSession* session = m_quote.session()) {
    session->sinks().newsTitles = [this](const std::string& packet) { onTitlePacket(packet); };
    session->sinks().newsText = [this](const std::string& packet) { onTextPacket(packet); };
    session->sinks().foldLiveNews = [this] { foldLiveNews(); };
  }
  m_loaded = true;
  // Shows the newest stored title that passes the chosen list, before any packet arrives.
  updateNewsLine();
}

void FinancialNews::contributeMenus(MenuBarModel& menus) {
  // The second top-level menu.
  const auto& bar = menus.menus();
  // The news menu goes before the second top-level menu; with fewer than two menus an empty name
  // is passed.
  const std::string before = bar.size() > 1 ? bar[1].text : std::string();
  menus.menu(kNewsMenuTitle, before).children = m_categories.menuEntries();
}

bool FinancialNews::onNotify(int code) {
  // The catch-up code is reported as handled even when no session is connected; in that case no
  // request is sent.
  if (code != kNotifyNewsCatchUp) return false;
  QuoteSession* session = m_quote.session();
  if (session && session->connected())
    session->sendRaw(buildNewsCatchUpRequest(session->nextSerial(), m_highest, m_firstLive));
  return true;
}

bool FinancialNews::onCommand(uint32_t command) {
  // No command is handled before onLoad has run or after onClose has run.
  if (!m_loaded) return false;
  if (const auto list = m_categories.listOfCommand(command)) {
    openList(*list);
    return true;
  }
  if (command != kCmdNewsSupplement) return false;
  // The supplement command counts as handled even when there are no news windows to show its
  // dialog.
  if (!m_windows) return true;
  NewsSupplementModel model(m_categories, m_frame.now());
  if (!m_windows->runSupplementDialog(model)) return true;
  if (const std::string problem = model.problem(); !problem.empty()) {
    m_frame.host().messageBox(problem, kNewsSupplementCaption, MessageBoxButtons::Ok, MessageBoxIcon::Warning);
    return true;
  }
  QuoteSession* session = m_quote.session();
  // Without a session the requests are dropped silently; they are sent with no window handle.
  for (std::string& request : model.requests())
    if (session) session->sendRequest(std::move(request), kNoWindow);
  return true;
}

std::optional<CommandState> FinancialNews::commandState(uint32_t command) const {
  if (!m_loaded) return std::nullopt;
  // Every list command is enabled and never checked.
  if (m_categories.listOfCommand(command)) return CommandState{true, false};
  if (command == kCmdNewsSupplement) {
    const QuoteSession* session = m_quote.session();
    // The supplement is enabled only when windows exist, at least one category item exists and the
    // session is connected.
    return CommandState{m_windows != nullptr && !m_categories.items().empty() && session && session->connected(), false};
  }
  return std::nullopt;
}

bool FinancialNews::openList(size_t list) {
  PageRequest request = PageRequest::ofType(page_type::kNews);
  request.parameter = static_cast<uint32_t>(list);
  return m_frame.navigation().Navigate(request);
}

std::unique_ptr<CBasePageView> FinancialNews::makePage(const PageRequest& request) {
  // An out-of-range list number becomes 0. With 3 items (listCount 4), parameter 7 opens the
  // all-titles list, and the page keeps the normalised request.
  const size_t list = request.parameter < m_categories.listCount() ? request.parameter : 0;
  NewsPageServices services;
  services.store = &m_store;
  // The filter captures the list number, so each page keeps filtering by the list it was opened
  // with.
  services.passes = [this, list](int16_t category) { return m_categories.passes(list, category); };
  services.caption = m_categories.caption(list);
  services.openTitle = [this](uint32_t sequence) { requestText(sequence); };
  PageRequest normalised = request;
  normalised.parameter = static_cast<uint32_t>(list);
  return std::make_unique<CNewsPageView>(m_frame.loop(), normalised, m_frame.pageEnvironment(), std::move(services));
}

void FinancialNews::forEachNewsPage(const std::function<void(CNewsPageView&)>& visit) {
  // Only views that are news pages are visited, among all the document's pages.
  m_frame.document().forEachPage([&](CView& v) {
    if (auto* page = dynamic_cast<CNewsPageView*>(&v)) visit(*page);
  });
}

// ---------------------------------------------------------------- titles

void FinancialNews::onTitlePacket(const std::string& packet) {
  const auto run = parseNewsTitles(packet);
  if (!run) {
    diagLog().write("Error: news title packet of " + std::to_string(packet.size()) + " bytes whose count does not fit, dropped");
    return;
  }
  QuoteSession* session = m_quote.session();
  // The title is tagged with the current server's id (0 without a session); requestText later
  // compares this id to choose between the locator request and the sequence request.
  const uint16_t source = session ? session->sourceId() : 0;
  // A rejected run reaches neither the pages, nor the live tracking, nor the status line.
  if (m_store.merge(*run, source, m_cipher) == NewsTitleStore::MergeResult::Rejected) return;
  forEachNewsPage([&run](CNewsPageView& page) { page.titlesArrived(*run); });
  // Only packets of type kPktNewsTitles count as live pushes. m_firstLive is set once per
  // connection, and m_lastLive follows the last title of each run. Runs 501..505 and then 506..508
  // give first 501 and last 508.
  if (run->count > 0 && readPacketType(packet) == kPktNewsTitles) {
    if (m_firstLive == 0) m_firstLive = run->at(0).sequence;
    m_lastLive = run->at(run->count - 1).sequence;
  }
  updateNewsLine();
}

void FinancialNews::foldLiveNews() {
  // max keeps a smaller last-live value from lowering the highest seen. Zeroing both values lets
  // the next connection record its own first live title.
  m_highest = std::max(m_highest, m_lastLive);
  m_firstLive = 0;
  m_lastLive = 0;
}

void FinancialNews::updateNewsLine() {
  // Walks backwards from the last record; `i-- > 0` stops after index 0 without unsigned wrap. The
  // first record the chosen list passes becomes the line; if none passes, the line is left
  // unchanged.
  for (size_t i = m_store.count(); i-- > 0;) {
    const NewsTitleRecord& r = m_store.at(i);
    if (!m_categories.passes(m_lineList, r.wire.category)) continue;
    // When the newest passing title is already shown, nothing changes: updates is not counted
    // again and arrival is not reset.
    if (r.wire.sequence == m_line.sequence) return;
    m_line.sequence = r.wire.sequence;
    m_line.text = NewsTitleStore::titleText(r);
    m_line.arrival = m_frame.now();
    ++m_line.updates;
    m_line.state = 100;
    m_frame.setStatusText(kPaneMessage, m_line.text);
    return;
  }
}

// ---------------------------------------------------------------- texts

void FinancialNews::requestText(uint32_t sequence) {
  const NewsTitleRecord* title = m_store.title(sequence);
  // A sequence the store no longer knows only warns; no request is sent.
  if (!title) {
    m_frame.host().messageBox(kNewsTitleUnknownText, kNewsTextCaption, MessageBoxButtons::Ok, MessageBoxIcon::Warning);
    return;
  }
  QuoteSession* session = m_quote.session();
  if (!session) return;
  const uint16_t serial = session->nextSerial();
  // The locator request is used only when the session is connected and the title came from this
  // same server; otherwise the text is asked for by sequence and category.
  const bool sameSource = session->connected() && title->sourceId == session->sourceId();
  std::string request = sameSource ? buildNewsTextRequest(serial, title->wire.locator, title->wire.locator2)
                                   : buildNewsTextBySequenceRequest(serial, sequence, title->wire.category);
  CView* page = m_frame.activeView();
  // Answers are addressed to the active view. Serial and sequence are recorded only after a
  // successful send, so a failed send leaves the previous request as the one awaited.
  if (!session->sendRequest(std::move(request), page ? page->handle() : kNoWindow)) return;
  m_textSerial = serial;
  m_textSequence = sequence;
}

void FinancialNews::onTextPacket(const std::string& packet) {
  const auto answer = parseNewsText(packet);
  if (!answer) {
    diagLog().write("Error: news text packet of " + std::to_string(packet.size()) + " bytes whose length does not fit, dropped");
    return;
  }
  // Only the answer to the text asked for last; an older one would show the wrong title's text.
  if (m_textSequence == 0 || answer->serial != m_textSerial) return;
  const NewsTitleRecord* title = m_store.title(m_textSequence);
  std::string text(answer->text);
  // The copy is unscrambled in place, keyed by the title's sequence, then cut at the first NUL and
  // shortened to gbkSafePrefixLength's prefix before it is converted to UTF-8.
  scrambleNewsText(m_cipher, std::span<char>(text.data(), text.size()), m_textSequence);
  text.resize(strnlen(text.data(), text.size()));
  text.resize(gbkSafePrefixLength(text, text.size()));
  NewsTextContent content;
  content.sequence = m_textSequence;
  content.text = gbkToUtf8(text);
  // The title may have been evicted since the request; the window then gets only the sequence and
  // the text.
  if (title) {
    content.title = NewsTitleStore::titleText(*title);
    content.timeLine = dateTimeText(title->wire.time);
    content.flags = title->wire.flags & kNewsTextFlagsMask;
  }
  // Clearing the sequence makes any later packet with the same serial be ignored.
  m_textSequence = 0;
  if (m_windows) m_windows->showNewsText(content);
}

// ---------------------------------------------------------------- state and close

void FinancialNews::dumpState(std::vector<std::string>& lines) const {
  if (!m_loaded) return;
  lines.push_back("news titles " + std::to_string(m_store.count()) + " newest " + std::to_string(m_store.newestSequence()) +
                  " highest-seen " + std::to_string(m_highest) + " live " + std::to_string(m_firstLive) + ".." +
                  std::to_string(m_lastLive));
}

void FinancialNews::onClose() {
  if (!m_loaded) return;
  // When live titles arrived on this connection, the last one is used, otherwise the store's
  // newest; max keeps NewsNum from going down.
  const uint32_t newest = m_lastLive != 0 ? m_lastLive : m_store.newestSequence();
  m_highest = std::max(m_highest, newest);
  m_frame.appProfile().setString("System", kNewsNumKey, std::to_string(m_highest));
  // A failed save is only logged. Clearing m_loaded makes a second onClose do nothing.
  if (!m_store.save(m_newsFile)) diagLog().write("Error: cannot write " + m_newsFile.string());
  m_loaded = false;
}

}  // namespace qz
