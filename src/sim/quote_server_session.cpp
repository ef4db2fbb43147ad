/*
 * Serves one terminal connection from the first byte to the close. readMore() feeds bytes to the
 * frame decoder, onFrame() admits only LOGIN first and packets or keep-alives after it, and
 * onRequest() routes each packet by type to the start-up tables, the push subscription, lists,
 * pages, news or history. Every answer goes through queue(), which counts its bytes against the
 * per-client and hub limits. writeNext() sends one item at a time, splitting large ones into
 * pieces with pauses between them. The phase moves from AwaitingLogin to LoggedIn, then to Closing
 * (flush, half-close, linger) and Closed, which finish() sets and every handler checks.
 */
#include "sim/quote_server_session.h"

#include <algorithm>
#include <cstdio>

#include "platform/byte_reader.h"
#include "platform/diag_log.h"
#include "platform/gbk_text.h"
#include "quote/minute_packets.h"
#include "quote/news_packets.h"
#include "quote/packet_header.h"
#include "quote/packets.h"
#include "sim/quote_hub.h"
#include "sim/report_list_responder.h"
#include "sim/server_packets.h"
#include "sim/sim_deal_answer.h"
#include "sim/sim_ranking_answer.h"
#include "sim/sim_two_index_answer.h"
#include "sim/sim_minute_answer.h"
#include "sim/startup_data.h"

namespace qz {

namespace {

constexpr uint16_t kSecuritiesFullRequest = 0x0101;
constexpr uint16_t kSecuritiesIfChangedRequest = 0x0111;
constexpr uint16_t kFuturesRequest = 0x8101;
constexpr uint16_t kSubscriptionRequest = 0x0340;
constexpr uint16_t kRowsRequest = 0x0300;
constexpr uint16_t kAllRowsRequest = 0x03A0;
constexpr uint16_t kBigOrderPageBit = 0x0008;
constexpr uint16_t kPageIdsNotice = 0x5000;
// Where a start-up request carries the data time of the tables the terminal holds.
constexpr size_t kRequestDataTimeOffset = 13;

// How long a closing connection waits for the peer to close after its last bytes: closing at
// once could reset the connection and lose a REFUSE the peer has not read yet.
constexpr auto kLingerTime = std::chrono::seconds(5);

// Each queued item is counted with this much bookkeeping against the send limits.
constexpr size_t kQueueItemOverhead = 64;

// For example, hex(0x340, 4) gives "0x0340". The digit count is a minimum, so wider values print
// in full.
std::string hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

// A user id as the log shows it: UTF-8, control characters replaced.
std::string printable(std::string_view gbk) {
  // Bytes are replaced only after conversion. UTF-8 lead and continuation bytes are all 0x80 or
  // above, so multibyte characters survive, and only bytes below 0x20 and 0x7f become '?'.
  std::string utf8 = gbkToUtf8(gbk);
  for (char& c : utf8) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  return utf8;
}

}  // namespace

// The timers share the socket's executor, so their handlers run on the same thread as the reads
// and writes.
QuoteServerSession::QuoteServerSession(asio::ip::tcp::socket socket, std::string peer, QuoteHub& hub)
    : m_socket(std::move(socket)),
      m_idleTimer(m_socket.get_executor()),
      m_pauseTimer(m_socket.get_executor()),
      m_lingerTimer(m_socket.get_executor()),
      m_peer(std::move(peer)),
      m_hub(hub),
      m_push(hub.market()) {}

void QuoteServerSession::start() {
  // Answers are small and wanted at once: do not hold them back to coalesce with later ones.
  asio::error_code ignored;
  m_socket.set_option(asio::ip::tcp::no_delay(true), ignored);
  // shared_from_this needs the session to be owned by a shared_ptr, so this cannot run from the
  // constructor. Registering lets control commands and the hub's queue limit reach the session.
  m_hub.add(shared_from_this());
  // The idle clock starts at connect, so a peer that never sends anything is also closed after the
  // idle timeout.
  m_lastHeard = std::chrono::steady_clock::now();
  watchIdle();
  readMore();
}

void QuoteServerSession::close() { finish("server stopping"); }

void QuoteServerSession::drop() { finish("dropped by control"); }

void QuoteServerSession::dropSlowest(const std::string& reason) { finish(reason); }

std::string QuoteServerSession::who() const {
  return m_user.empty() ? m_peer : m_peer + " user '" + m_user + "'";
}

// ---- reading ------------------------------------------------------------------------------

void QuoteServerSession::readMore() {
  m_socket.async_read_some(asio::buffer(m_readBuffer),
                           [self = shared_from_this()](const asio::error_code& error, size_t size) {
                             if (self->m_phase == Phase::Closed) return;
                             if (error) {
                               // An orderly close by the peer (eof) is logged without a reason.
                               self->finish(error == asio::error::eof ? std::string() : error.message());
                               return;
                             }
                             self->onBytes(std::string_view(self->m_readBuffer.data(), size));
                             // The next read is posted only after this buffer's frames were
                             // handled, so frames are processed in order, one buffer at a time.
                             if (self->m_phase != Phase::Closed) self->readMore();
                           });
}

void QuoteServerSession::onBytes(std::string_view bytes) {
  m_lastHeard = std::chrono::steady_clock::now();
  if (!isOpen()) return;  // closing: what the peer still sends is read and dropped
  m_decoder.feed(bytes);
  FrameType type{};
  std::string body;
  // Frames are drained only while the session stays open. A frame handler may close it, and
  // anything after that in the buffer is ignored.
  while (isOpen()) {
    const auto state = m_decoder.next(type, body);
    if (state == FrameDecoder::State::NeedMore) break;
    if (state == FrameDecoder::State::Error) {
      finish("framing error: " + m_decoder.error());
      return;
    }
    onFrame(type, body);
  }
  // A frame that is not allowed now is refused from its header, before its body is stored.
  if (isOpen() && m_decoder.bodyInProgress() && !allowedNow(m_decoder.pendingType())) {
    finish(refusalOf(m_decoder.pendingType()));
  }
}

bool QuoteServerSession::allowedNow(uint8_t type) const {
  if (m_phase == Phase::AwaitingLogin) return type == static_cast<uint8_t>(FrameType::Login);
  // Past login, only packets and keep-alives are allowed, so a second LOGIN is refused here too.
  return type == static_cast<uint8_t>(FrameType::Packet) || type == static_cast<uint8_t>(FrameType::KeepAlive);
}

std::string QuoteServerSession::refusalOf(uint8_t type) const {
  if (m_phase == Phase::AwaitingLogin) return "first frame is not LOGIN but type " + hex(type, 2);
  if (type == static_cast<uint8_t>(FrameType::Login)) return "second LOGIN";
  return "frame type " + hex(type, 2) + " is not sent by clients";
}

void QuoteServerSession::onFrame(FrameType type, const std::string& body) {
  if (!allowedNow(static_cast<uint8_t>(type))) {
    finish(refusalOf(static_cast<uint8_t>(type)));
  } else if (type == FrameType::Login) {
    onLogin(body);
  } else if (type == FrameType::Packet) {
    onRequest(body);
  } else {
    // The only other type allowed is KeepAlive, which is answered with an empty ack.
    queue(encodeFrame(FrameType::KeepAliveAck, {}));
  }
}

void QuoteServerSession::onLogin(const std::string& body) {
  const auto login = decodeLogin(body);
  if (!login) {
    finish("LOGIN body does not add up");
    return;
  }
  m_user = printable(login->userId);
  if (m_user.empty()) m_user = "?";  // an empty user id still shows that a LOGIN came
  // The password is not kept, and never logged.
  const LoginAnswer answer = m_hub.answerLogin(*login);
  if (!answer.accepted) {
    m_hub.log().write("login " + who() + " refused: " + answer.reason);
    // The REFUSE text is queued before the close. closeAfterWrites() waits for the queue to drain,
    // then half-closes and lingers.
    queue(encodeFrame(FrameType::Refuse, answer.refuseText));
    closeAfterWrites();
    return;
  }
  // The phase changes before ACCEPT is queued, so the requests that follow it are served.
  m_phase = Phase::LoggedIn;
  m_hub.log().write("login " + who() + " accepted, client version " + std::to_string(login->clientVersion) +
                    ", announced " + std::to_string(answer.accept.minimumVersion) + "/" +
                    std::to_string(answer.accept.blockingVersion));
  queue(encodeFrame(FrameType::Accept, encodeAccept(answer.accept)));
  // The welcome packet, when configured, follows ACCEPT in the same queue, so the terminal always
  // gets it after ACCEPT.
  if (!m_hub.welcomePacket().empty()) queue(encodeFrame(FrameType::Packet, m_hub.welcomePacket()));
}

void QuoteServerSession::onRequest(const std::string& packet) {
  // A packet too short to carry a type is treated as type 0.
  const uint16_t type = readPacketType(packet).value_or(0);
  const std::string what = "request " + hex(type, 4) + " from " + who();
  const bool startup = type == kSecuritiesFullRequest || type == kSecuritiesIfChangedRequest ||
                       type == kFuturesRequest;
  // Clearing bit 0x0008 folds the big-order forms into their plain types: 0x0308 becomes 0x0300
  // and 0x03A8 becomes 0x03A0.
  const uint16_t rowsType = type & ~kBigOrderPageBit;
  if (type == kSubscriptionRequest || rowsType == kRowsRequest || rowsType == kAllRowsRequest ||
      type == kPageIdsNotice) {
    onPushRequest(type, packet, what);
    return;
  }
  if (isSortedListRequestType(type)) {
    onSortedListRequest(packet, what);
    return;
  }
  if (type == kPktListInsert || type == kPktListAppend) {
    // List insertion needs no answer: the board asks for its rows again.
    std::string note;
    const bool ok = parseListInsertion(m_hub.market(), packet, note).has_value();
    m_hub.log().write(what + (ok ? ": " : ": malformed, ignored (") + note + (ok ? "" : ")"));
    return;
  }
  if (type == kPktBigOrderColumnsOn || type == kPktBigOrderColumnsOff) {
    // The big-order column switches need no answer.
    m_hub.log().write(what + ": noted");
    return;
  }
  if (type == kPktNewsCatchUp || type == kPktNewsSupplement || type == kPktNewsText || type == kPktNewsTextExt) {
    onNewsRequest(type, packet, what);
    return;
  }
  if ((type >= kPktRankingFirst && type <= kPktNinePanelRanking) || type == kPktBigOrderDeals ||
      type == kPktBigOrderType || type == kPktTwoIndex) {
    onQuotePageRequest(type, packet, what);
    return;
  }
  if (isKLineAnswerType(type) || isLegKLineType(type) || type == kPktHistoryInfo || type == kPktHistoryMinutes || type == kPktDealList ||
      type == kPktMinuteTable) {
    onHistoryRequest(type, packet, what);
    return;
  }
  if (!startup) {
    m_hub.log().write(what + ": not served");
    return;
  }
  // Only start-up requests get here. One shorter than 17 bytes (13 plus a 4-byte time) cannot hold
  // the data time and is ignored.
  ByteReader reader(packet);
  reader.seek(kRequestDataTimeOffset);
  const uint32_t heldTime = reader.u32();
  if (!reader.ok()) {
    m_hub.log().write(what + ": " + std::to_string(packet.size()) + " bytes, too short, ignored");
    return;
  }
  // Withholding leaves the terminal waiting on its start-up request, with no answer and no close.
  if (m_hub.switches().withholdStartup) {
    m_hub.log().write(what + ": withheld (fault switch)");
    return;
  }
  const StartupData& data = m_hub.startup();
  // The futures table comes last in start-up. Pushing turns on after it, and everything subscribed
  // so far gets its first full snapshot.
  if (type == kFuturesRequest) {
    answer(packet, data.futuresPacket(), what);
    // The terminal now holds both tables and can place what is pushed.
    m_push.start();
    sendPushes(m_push.fullSnapshots());
    return;
  }
  // The terminal asks with 0x0111 after a reconnect on the same trade date. When its tables are
  // still ours it has already closed its connecting dialog and carries on, so no answer is due.
  if (type == kSecuritiesIfChangedRequest && heldTime == data.securitiesDataTime()) {
    m_hub.log().write(what + ": tables unchanged, no answer");
    return;
  }
  // 0x0101, and 0x0111 with a different data time, both get the full securities table.
  answer(packet, data.securitiesPacket(), what);
}

void QuoteServerSession::answer(const std::string& request, const std::string& table, const std::string& what) {
  // A copy of the shared table, so that mirroring this request's fields does not change it for
  // other sessions.
  std::string packet = table;
  mirrorRequest(packet, request);
  m_hub.log().write(what + ": answered " + hex(readPacketType(packet).value_or(0), 4) + ", " +
                    std::to_string(packet.size()) + " bytes");
  queue(encodeFrame(FrameType::Packet, packet));
}

void QuoteServerSession::onHistoryRequest(uint16_t type, const std::string& packet, const std::string& what) {
  // Built per request from the market and the options' seed. m_barPaging belongs to this session
  // and is handed to each K-line answer.
  const SimBarHistory history(m_hub.market(), m_hub.options().seed);
  std::string note = "answered";
  // Chosen by type: history info, history minutes, deal list or minute table, and otherwise K-line
  // bars.
  const auto answer = type == kPktHistoryInfo      ? SimBarHistory::historyInfoAnswer(packet)
                      : type == kPktHistoryMinutes ? historyMinutesAnswer(history, m_hub.market(), packet, note)
                      : type == kPktDealList || type == kPktMinuteTable
                          ? dealTableAnswer(history, m_hub.market(), packet, note)
                          : history.answer(packet, m_barPaging, note);
  if (!answer) {
    // History info gives no note of its own, so its failure is logged as malformed.
    m_hub.log().write(what + ": " + (type == kPktHistoryInfo ? "malformed" : note) + ", ignored");
    return;
  }
  m_hub.log().write(what + ": " + note);
  queue(encodeFrame(FrameType::Packet, *answer));
}

void QuoteServerSession::onNewsRequest(uint16_t type, const std::string& packet, const std::string& what) {
  const SimNews* news = m_hub.news();
  if (!news) {
    m_hub.log().write(what + ": not served");
    return;
  }
  // The plain text request looks a title up by locator; the extended form looks it up by sequence
  // number.
  if (type == kPktNewsText || type == kPktNewsTextExt) {
    const auto request = parseNewsTextRequest(packet);
    std::optional<std::string> text;
    if (request)
      text = type == kPktNewsText ? news->textByLocator(request->value, request->value2)
                                  : news->textBySequence(request->value, static_cast<int16_t>(request->value2));
    if (!request || !text) {
      m_hub.log().write(what + (request ? ": no such title, ignored" : ": malformed, ignored"));
      return;
    }
    m_hub.log().write(what + ": text of " + std::to_string(text->size()) + " bytes");
    queue(encodeFrame(FrameType::Packet, buildNewsTextAnswer(packet, *text)));
    return;
  }
  std::vector<NewsTitleWire> titles;
  if (type == kPktNewsCatchUp) {
    const auto request = parseNewsCatchUpRequest(packet);
    if (!request) {
      m_hub.log().write(what + ": malformed, ignored");
      return;
    }
    titles = news->catchUp(request->highestSeen, request->firstLive);
    // Only a valid catch-up makes this session receive the live titles sent by
    // QuoteHub::publishNews.
    m_wantsNews = true;
  } else {
    const auto request = parseNewsSupplementRequest(packet);
    if (!request) {
      m_hub.log().write(what + ": malformed, ignored");
      return;
    }
    titles = news->supplement(request->category, request->start, request->end);
  }
  m_hub.log().write(what + ": " + std::to_string(titles.size()) + " titles");
  // In packets of at most 100 titles, the oldest first, each mirroring the request.
  for (size_t at = 0; at < titles.size(); at += SimNews::kTitlesPerPacket) {
    const size_t n = std::min(SimNews::kTitlesPerPacket, titles.size() - at);
    queue(encodeFrame(FrameType::Packet,
                      buildNewsTitlesPacket(kPktNewsTitlesMore, std::span(titles).subspan(at, n), packet)));
  }
}

// ---- pushes -------------------------------------------------------------------------------

void QuoteServerSession::onPushRequest(uint16_t type, const std::string& packet, const std::string& what) {
  std::string note;
  if (type == kPageIdsNotice) {
    // A malformed page-id notice is dropped without a log line.
    if (m_push.keepPages(packet, note)) m_hub.log().write(what + ": " + note);
    return;
  }
  if (type == kSubscriptionRequest) {
    if (!m_push.subscribe(packet, note)) {
      m_hub.log().write(what + ": malformed, ignored (" + note + ")");
      return;
    }
    m_hub.log().write(what + ": " + note);
    // A valid subscription turns pushing on, then sends full snapshots of the instruments that
    // have not had one yet.
    m_push.start();
    sendPushes(m_push.fullSnapshots());
    return;
  }
  const auto snapshots = m_push.requestRows(packet, note);
  if (!snapshots) {
    m_hub.log().write(what + ": malformed, ignored (" + note + ")");
    return;
  }
  m_hub.log().write(what + ": " + note + ", answered with full snapshots");
  m_push.start();
  // The requested rows' snapshots go first, then any other instrument still waiting for its first
  // full snapshot.
  sendPushes(*snapshots);
  sendPushes(m_push.fullSnapshots());
  if ((type & ~kBigOrderPageBit) == kAllRowsRequest) {
    // After the values: the page sorts all its rows when this arrives.
    std::string done(kPacketHeaderSize, '\0');
    writePacketHeader(done, QuotePacketHeader{type, 0, 0, 0, 0});
    mirrorRequest(done, packet);
    queue(encodeFrame(FrameType::Packet, done));
  }
}

void QuoteServerSession::onSortedListRequest(const std::string& packet, const std::string& what) {
  std::string note;
  const auto reply = answerSortedList(m_hub.market(), packet, note);
  if (!reply) {
    m_hub.log().write(what + ": malformed, ignored (" + note + ")");
    return;
  }
  m_hub.log().write(what + ": " + note);
  queue(encodeFrame(FrameType::Packet, reply->answer));
  // The rows the board shows now are its page rows from here on, as after a row request.
  std::vector<WireInstrument> wires;
  // Each visible row becomes a wire instrument: futures by index, securities by code, each with
  // its market id.
  for (const InstrumentRef& r : reply->visible) {
    const uint8_t market = m_hub.market().marketOf(r);
    wires.push_back(r.futures ? WireInstrument::fromFuturesIndex(market, r.index)
                              : WireInstrument::fromCodeKey(market, m_hub.market().universe().securities()[r.index].code));
  }
  std::string rows = buildReportRowsRequest(false, false, 0, wires);
  // An empty row request leaves the pushed page rows as they were.
  if (rows.empty()) return;
  mirrorRequest(rows, packet);
  // Fed through requestRows() as if the terminal had sent it, carrying the sorted-list request's
  // mirrored fields. A failure here is neither logged nor answered.
  const auto snapshots = m_push.requestRows(rows, note);
  if (!snapshots) return;
  m_push.start();
  sendPushes(*snapshots);
}

void QuoteServerSession::onQuotePageRequest(uint16_t type, const std::string& packet, const std::string& what) {
  std::string note;
  if (type == kPktBigOrderType) {
    // Big-order type and deal requests are served from this session's own page state and the hub's
    // tape, not from the bar history.
    const bool ok = m_bigOrderPages.setType(packet, note);
    m_hub.log().write(what + (ok ? ": " : ": malformed, ignored (") + note + (ok ? "" : ")"));
    return;
  }
  if (type == kPktBigOrderDeals) {
    const auto answer = m_bigOrderPages.request(m_hub.bigOrders(), packet, note);
    m_hub.log().write(what + (answer ? ": " : ": malformed, ignored (") + note + (answer ? "" : ")"));
    if (answer) queue(encodeFrame(FrameType::Packet, *answer));
    return;
  }
  const SimBarHistory history(m_hub.market(), m_hub.options().seed);
  if (type == kPktTwoIndex) {
    const auto answers = twoIndexAnswers(m_hub.market(), history, packet, note);
    m_hub.log().write(what + (answers ? ": " : ": malformed, ignored (") + note + (answers ? "" : ")"));
    if (answers)
      for (const std::string& a : *answers) queue(encodeFrame(FrameType::Packet, a));
    return;
  }
  // Ranking pages: every answer packet is queued, then the rows shown become pushed page rows.
  const auto reply = answerRanking(m_hub.market(), history, packet, note);
  m_hub.log().write(what + (reply ? ": " : ": malformed, ignored (") + note + (reply ? "" : ")"));
  if (!reply) return;
  for (const std::string& a : reply->answers) queue(encodeFrame(FrameType::Packet, a));
  pushPageRows(reply->shown, packet);
}

void QuoteServerSession::pushPageRows(const std::vector<InstrumentRef>& rows, const std::string& request) {
  std::vector<WireInstrument> wires;
  for (const InstrumentRef& r : rows) {
    // The same conversion as for sorted lists, so ranking rows are then pushed like rows the
    // terminal asked for.
    const uint8_t market = m_hub.market().marketOf(r);
    wires.push_back(r.futures ? WireInstrument::fromFuturesIndex(market, r.index)
                              : WireInstrument::fromCodeKey(market, m_hub.market().universe().securities()[r.index].code));
  }
  std::string rowsRequest = buildReportRowsRequest(false, false, 0, wires);
  if (rowsRequest.empty()) return;
  mirrorRequest(rowsRequest, request);
  std::string note;
  const auto snapshots = m_push.requestRows(rowsRequest, note);
  if (!snapshots) return;
  m_push.start();
  sendPushes(*snapshots);
}

void QuoteServerSession::sendPushes(const std::vector<std::string>& packets) {
  for (const std::string& packet : packets) queue(encodeFrame(FrameType::Packet, packet));
}

void QuoteServerSession::startNewDay(const std::string& recordUpdate) {
  if (!loggedIn()) return;
  // The futures record update is queued before the snapshots are marked for resending, so the full
  // snapshots of the next step follow it.
  if (!recordUpdate.empty()) queue(encodeFrame(FrameType::Packet, recordUpdate));
  m_push.resendAll();
}

void QuoteServerSession::pushStep() {
  if (!loggedIn()) return;
  sendPushes(m_push.step());
  // Big-order page updates follow the instrument pushes of the same step.
  sendPushes(m_bigOrderPages.step(m_hub.bigOrders()));
}

// ---- control operations -------------------------------------------------------------------

void QuoteServerSession::sendBytes(std::string bytes) {
  // Raw bytes, not framed, so the malformed and truncated frame faults go out exactly as built.
  if (isOpen()) queue(std::move(bytes));
}

void QuoteServerSession::sendBytesThenClose(std::string bytes) {
  if (!isOpen()) return;
  queue(std::move(bytes));
  closeAfterWrites();
}

void QuoteServerSession::sendPacket(std::string_view packet) {
  // Framed here and sent only to logged-in sessions, so server messages never reach a terminal
  // that is still logging in.
  if (loggedIn()) queue(encodeFrame(FrameType::Packet, packet));
}

// ---- writing ------------------------------------------------------------------------------

void QuoteServerSession::queue(std::string bytes) {
  // Nothing is queued once closing starts, so a REFUSE or a truncated frame stays the last item.
  if (!isOpen()) return;
  // A client that stops reading while it keeps asking, or while it is pushed to, would make the
  // queue grow without end: past its own limit it is dropped; past the limit of all clients
  // together the hub drops the one with the most waiting.
  const size_t counted = bytes.size() + kQueueItemOverhead;
  m_queuedBytes += counted;
  m_hub.addQueued(counted);
  if (m_queuedBytes > m_hub.options().queueLimitPerClient) {
    // The bytes just counted go back to the hub in finish(), which releases the whole of
    // m_queuedBytes.
    finish("does not read its answers");
    return;
  }
  m_outgoing.push_back(std::move(bytes));
  writeNext();
  // Checked after queuing, so this session's own growth can make the hub drop this session or
  // another one.
  m_hub.limitQueues();
}

void QuoteServerSession::writeNext() {
  // Only one async_write is in flight at a time; its handler calls this again.
  if (m_writing || m_phase == Phase::Closed) return;
  if (m_outgoing.empty()) {
    // An empty queue while closing means the last bytes are out, and only then is the send side
    // shut.
    if (m_phase == Phase::Closing) shutdownAndLinger();
    return;
  }
  const SimOptions& options = m_hub.options();
  const std::string& front = m_outgoing.front();
  // For example, with a 64 KiB threshold and 16 KiB pieces, a 100000-byte frame goes as 7 pieces:
  // six of 16384 bytes and one of 1696.
  const bool inPieces = front.size() > options.chunkThreshold;
  if (inPieces && m_frontWritten == 0) {
    const size_t pieces = (front.size() + options.chunkSize - 1) / options.chunkSize;
    m_hub.log().write("sending " + std::to_string(front.size()) + " bytes to " + who() + " in " +
                      std::to_string(pieces) + " pieces");
  }
  const size_t left = front.size() - m_frontWritten;
  // Items at or below the threshold are written whole in one call.
  const size_t size = inPieces ? std::min<size_t>(left, options.chunkSize) : left;
  m_writing = true;
  // The deque keeps its elements in place as more are queued, so the buffer stays valid.
  asio::async_write(
      m_socket, asio::buffer(front.data() + m_frontWritten, size),
      [self = shared_from_this(), size](const asio::error_code& error, size_t) {
        if (self->m_phase == Phase::Closed) return;
        if (error) {
          self->finish(error.message());
          return;
        }
        // Advanced by the requested size, because async_write completes only when all of it is
        // written or an error occurs.
        self->m_frontWritten += size;
        const bool frontDone = self->m_frontWritten == self->m_outgoing.front().size();
        if (frontDone) {
          const size_t counted = self->m_outgoing.front().size() + kQueueItemOverhead;
          // An item's bytes leave both counters only when its last piece is out.
          self->m_queuedBytes -= counted;
          self->m_hub.releaseQueued(counted);
          self->m_outgoing.pop_front();
          self->m_frontWritten = 0;
        }
        const uint32_t pauseMs = self->m_hub.options().chunkPauseMs;
        // The pause applies only between pieces of one item, never after an item completes.
        if (frontDone || pauseMs == 0) {
          self->m_writing = false;
          self->writeNext();
          return;
        }
        self->m_pauseTimer.expires_after(std::chrono::milliseconds(pauseMs));
        self->m_pauseTimer.async_wait([self](const asio::error_code& waitError) {
          // m_writing stays true during the pause, so queue() cannot start another write in
          // between.
          if (waitError || self->m_phase == Phase::Closed) return;
          self->m_writing = false;
          self->writeNext();
        });
      });
}

void QuoteServerSession::closeAfterWrites() {
  if (!isOpen()) return;
  m_phase = Phase::Closing;
  writeNext();
}

void QuoteServerSession::shutdownAndLinger() {
  asio::error_code ignored;
  // Half-close: after the last bytes the peer sees end of stream, while this side can still read.
  m_socket.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
  // The read loop goes on until the peer closes; this timer ends the wait for one that does not.
  m_lingerTimer.expires_after(kLingerTime);
  m_lingerTimer.async_wait([self = shared_from_this()](const asio::error_code& error) {
    // finish() cancels this when the peer closes first, since its eof ends the read loop.
    if (!error) self->finish("peer did not close");
  });
}

// ---- idle and end -------------------------------------------------------------------------

void QuoteServerSession::watchIdle() {
  const uint32_t timeoutSeconds = m_hub.options().idleTimeoutSeconds;
  // A timeout of 0 turns the idle watch off.
  if (timeoutSeconds == 0) return;
  const auto timeout = std::chrono::seconds(timeoutSeconds);
  m_idleTimer.expires_at(m_lastHeard + timeout);
  m_idleTimer.async_wait([self = shared_from_this(), timeout, timeoutSeconds](const asio::error_code& error) {
    if (error || !self->isOpen()) return;
    // The wait ends at last-heard plus the timeout, and bytes that arrived meanwhile move
    // m_lastHeard, so the check is repeated. For example, with 60 s and a peer last heard at 10 s,
    // the wait ends at 70 s. If bytes came at 50 s, the timer is re-armed for 110 s instead of
    // closing.
    if (std::chrono::steady_clock::now() - self->m_lastHeard >= timeout) {
      self->finish("silent for " + std::to_string(timeoutSeconds) + " s");
      return;
    }
    self->watchIdle();
  });
}

void QuoteServerSession::finish(const std::string& reason) {
  // Every way out (errors, control, limits, timers) comes through here; only the first call logs
  // and closes.
  if (m_phase == Phase::Closed) return;
  m_phase = Phase::Closed;
  // The peer alone: the login line already tied it to its user.
  std::string line = "connection closed " + m_peer;
  if (!reason.empty()) line += " (" + reason + ")";
  m_hub.log().write(line);
  m_idleTimer.cancel();
  m_pauseTimer.cancel();
  m_lingerTimer.cancel();
  asio::error_code ignored;
  // Closing the socket ends the pending reads and writes, and their handlers see Closed and
  // return.
  m_socket.close(ignored);
  // What was waiting goes now, not when the last handler lets the session go. A write under way
  // still points into the front item, which stays until its handler has run.
  m_hub.releaseQueued(m_queuedBytes);
  m_queuedBytes = 0;
  if (m_writing && !m_outgoing.empty()) m_outgoing.erase(m_outgoing.begin() + 1, m_outgoing.end());
  else m_outgoing.clear();
}

}  // namespace qz
