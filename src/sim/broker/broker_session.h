#pragma once
// The broker's side of one trader connection: the trade wire's framing (a peer that breaks it is
// dropped on the bad header), the topic subscription, authentication and login, the requests
// and queries answered from the engine, the replay of the flows at login and the live returns
// through the fault switches. Lives on the server's I/O thread; every call below is made there.
#ifndef ASIO_STANDALONE
#define ASIO_STANDALONE
#endif
#include <asio.hpp>

#include <array>
#include <deque>
#include <memory>
#include <string>

#include "sim/broker/return_pipeline.h"
#include "sim/sim_session.h"
#include "trade/api/trader_wire.h"

namespace qz {

class BrokerFront;

class BrokerSession final : public SimSession, public std::enable_shared_from_this<BrokerSession> {
 public:
  // `front` must outlive the session.
  BrokerSession(asio::ip::tcp::socket socket, std::string peer, BrokerFront& front);

  void start() override;
  void close() override;  // the server stops
  void drop(const std::string& reason);

  // A live return of the account's private flow or of the public flow.
  void deliver(const FlowEntry& entry, FlowTopic topic);
  // The withhold switch went off.
  void releaseWithheld() { m_pipeline.releaseWithheld(); }

  bool isClosed() const { return m_closed; }
  bool loggedIn() const { return m_loggedIn && !m_closed; }
  const std::string& account() const { return m_account; }
  const std::string& peer() const { return m_peer; }
  int32_t sessionId() const { return m_sessionId; }

 private:
  void readMore();
  void onBytes(size_t size);
  void onMessage(const TraderMessage& message);
  void onSubscribe(const TraderMessage& message);
  void onNameServerQuery(const TraderMessage& message);
  void onAuthenticate(const TraderMessage& message);
  void onLogin(const TraderMessage& message);
  void onLogout(const TraderMessage& message);
  void onRequest(const TraderMessage& message);  // after login
  void onQuery(const TraderMessage& message);
  void replayFlows();

  // Frames of answers: one record, or a list ending with bIsLast, or an empty answer (no
  // record, bIsLast). `error` adds the error record.
  void answerFrame(TraderMsg id, int32_t requestId, std::string_view record, const CThostFtdcRspInfoField* error,
                   bool isLast = true);
  template <class T>
  void answer(TraderMsg id, int32_t requestId, const T* record, const CThostFtdcRspInfoField* error = nullptr,
              bool isLast = true);
  template <class T>
  void answerList(TraderMsg id, int32_t requestId, const std::vector<T>& records);
  void sendEntry(const FlowEntry& entry, FlowTopic topic);

  void queue(std::string frame);
  void writeNext();
  void finish(const std::string& reason);
  std::string who() const;

  asio::ip::tcp::socket m_socket;
  std::string m_peer;
  BrokerFront& m_front;
  ReturnPipeline m_pipeline;
  TraderFrameDecoder m_decoder;
  std::array<char, 16 * 1024> m_readBuffer{};
  std::deque<std::string> m_outgoing;
  size_t m_queuedBytes = 0;
  bool m_writing = false;
  bool m_closed = false;

  // Subscription (before login): modes and sequences of the two topics.
  TraderSubscribeField m_subscription{};
  bool m_subscribed = false;
  bool m_authenticated = false;
  bool m_loggedIn = false;
  std::string m_account;     // UTF-8, as configured, once logged in (or authenticated)
  std::string m_brokerId;
  int32_t m_sessionId = 0;
};

}  // namespace qz
