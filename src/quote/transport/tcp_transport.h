#pragma once
// The transport over TCP with our framing (docs/protocol.md). One connection at a time, worked by
// one I/O thread (standalone Asio) that only posts "QZ Message"s with a TransportEvent payload to
// the window named at connect; all public calls come from the UI thread.
//
// Event kind 256 (idle) is never posted: under Qt the event loop runs idle work itself. Nor is
// kind 64 (close request): nothing in this transport asks the main frame to close.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/message_loop.h"
#include "quote/transport/transport.h"

namespace qz {

class CommOptionsEditor;

class TcpTransport final : public Transport {
 public:
  // Registers "QZ Message" with `loop`; construct on the UI thread. `loop` must outlive this.
  explicit TcpTransport(MessageLoop& loop);
  ~TcpTransport() override;
  TcpTransport(const TcpTransport&) = delete;
  TcpTransport& operator=(const TcpTransport&) = delete;

  bool init(const std::filesystem::path& profilePath) override;
  bool connect(const ConnectParams& params) override;
  void sendData(uint32_t connection, std::string_view packet) override;
  void disconnect(uint32_t connection) override;
  void closeAll() override;
  void sendAliveSign() override;
  bool setCommOptions(const std::string& section) override;
  MessageLoop* messageLoop() const override { return &m_loop; }

  // The dialog that setCommOptions() shows; none (nullptr) makes it report no change.
  void setCommOptionsEditor(CommOptionsEditor* editor) { m_editor = editor; }
  // The registered number of "QZ Message".
  uint32_t messageId() const { return m_messageId; }

  // Limits for the TCP connect (resolving included) and for the server's answer to LOGIN; tests
  // shorten them. Applies to later connects.
  void setTimeouts(std::chrono::milliseconds connect, std::chrono::milliseconds login);

 private:
  class Connection;  // one attempt and, after ACCEPT, one session; worked on the I/O thread
  struct Io;         // the Asio context, what keeps it running, and its thread

  void ensureIoThread();

  MessageLoop& m_loop;
  uint32_t m_messageId;
  std::filesystem::path m_profilePath;
  CommOptionsEditor* m_editor = nullptr;
  std::chrono::milliseconds m_connectTimeout{10'000};
  std::chrono::milliseconds m_loginTimeout{30'000};

  // Declared before m_current so it outlives the connections, whose sockets and timers belong to it.
  std::unique_ptr<Io> m_io;
  std::shared_ptr<Connection> m_current;
};

}  // namespace qz
