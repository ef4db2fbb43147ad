#pragma once
// The quote server's side of one terminal connection: the framing of docs/protocol.md, the
// login, the start-up requests, keep-alive, server messages and the faults the control port
// injects. Lives on the server's I/O thread; every call below is made there.
//
// Outgoing bytes queue in order. A frame larger than the chunk threshold goes out in pieces of
// the chunk size with a short pause between them, so the terminal shows its progress as over a
// slow line; frames queued meanwhile wait behind it.
#ifndef ASIO_STANDALONE
#define ASIO_STANDALONE
#endif
#include <asio.hpp>

#include <array>
#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "quote/transport/frame_codec.h"
#include "sim/big_order_watches.h"
#include "sim/push_subscription.h"
#include "sim/sim_bar_history.h"
#include "sim/sim_session.h"

namespace qz {

class QuoteHub;

class QuoteServerSession final : public SimSession,
                                 public std::enable_shared_from_this<QuoteServerSession> {
 public:
  // `peer` is the printable remote endpoint; `hub` must outlive the session.
  QuoteServerSession(asio::ip::tcp::socket socket, std::string peer, QuoteHub& hub);

  void start() override;
  // The server stops: closes at once.
  void close() override;

  // Control operations.
  void drop();                                 // closes at once
  // The hub's total send limit was passed and this session has the most waiting: closes at once.
  void dropSlowest(const std::string& reason);
  // What waits to be sent, each item counted with a little bookkeeping.
  size_t queuedBytes() const { return m_queuedBytes; }
  void sendBytes(std::string bytes);           // queued as they are, even broken frames
  void sendBytesThenClose(std::string bytes);  // then closes once they are out
  void sendPacket(std::string_view packet);    // one PACKET frame

  // The market's publication, after each of its steps: a new trade date's replaced futures
  // records (0x8106, none when empty) and full snapshots of everything pushed; the pushes.
  void startNewDay(const std::string& recordUpdate);
  void pushStep();
  const PushSubscription& pushes() const { return m_push; }

  bool isOpen() const { return m_phase == Phase::AwaitingLogin || m_phase == Phase::LoggedIn; }
  bool isClosed() const { return m_phase == Phase::Closed; }
  bool loggedIn() const { return m_phase == Phase::LoggedIn; }
  // Live news titles go to the clients that asked for the news they missed (0x6A10).
  bool wantsNews() const { return m_wantsNews; }

 private:
  enum class Phase {
    AwaitingLogin,
    LoggedIn,
    Closing,  // writing its last bytes, then lingering for the peer to close
    Closed,
  };

  void readMore();
  void onBytes(std::string_view bytes);
  // Whether a frame of `type` may come now (LOGIN first, then PACKET and KEEPALIVE), and the
  // reason logged when it may not.
  bool allowedNow(uint8_t type) const;
  std::string refusalOf(uint8_t type) const;
  void onFrame(FrameType type, const std::string& body);
  void onLogin(const std::string& body);
  void onRequest(const std::string& packet);
  void answer(const std::string& request, const std::string& table, const std::string& what);
  void onPushRequest(uint16_t type, const std::string& packet, const std::string& what);
  void onSortedListRequest(const std::string& packet, const std::string& what);
  void sendPushes(const std::vector<std::string>& packets);
  // Bar requests (0x0900 / 0x8900 forms) and the history-information request 0x0B20.
  void onNewsRequest(uint16_t type, const std::string& packet, const std::string& what);
  void onHistoryRequest(uint16_t type, const std::string& packet, const std::string& what);
  // Rankings (0x0801..0x080A), big-order deals (0x0010, and the type change 0x0001) and the
  // two-index page (0x0D00).
  void onQuotePageRequest(uint16_t type, const std::string& packet, const std::string& what);
  // The instruments an answer listed are the page's rows from now on, as after a row request.
  void pushPageRows(const std::vector<InstrumentRef>& rows, const std::string& request);

  void queue(std::string bytes);
  void writeNext();
  void closeAfterWrites();
  void shutdownAndLinger();
  void watchIdle();

  void finish(const std::string& reason);
  // "127.0.0.1:5555", with " (user)" once a user logged in.
  std::string who() const;

  asio::ip::tcp::socket m_socket;
  asio::steady_timer m_idleTimer;
  asio::steady_timer m_pauseTimer;
  asio::steady_timer m_lingerTimer;
  std::string m_peer;
  QuoteHub& m_hub;
  FrameDecoder m_decoder;
  std::array<char, 16 * 1024> m_readBuffer{};
  std::chrono::steady_clock::time_point m_lastHeard;
  Phase m_phase = Phase::AwaitingLogin;
  std::string m_user;  // UTF-8, printable, for the log
  PushSubscription m_push;
  SimBarHistory::Paging m_barPaging;
  bool m_wantsNews = false;
  BigOrderWatches m_bigOrderPages;

  std::deque<std::string> m_outgoing;
  size_t m_frontWritten = 0;  // bytes of the front item already written
  size_t m_queuedBytes = 0;   // what the queue holds, with a little per item
  bool m_writing = false;     // a write or the pause after a piece is under way
};

}  // namespace qz
