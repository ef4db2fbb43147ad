#pragma once
// The transport to the quote servers: one TCP connection at a time, our framing (docs/protocol.md),
// server choice from the profile section "行情主站". It runs its own I/O thread, which only posts
// TransportEvents to the window named at connect; every call here is made on the UI thread.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/message_loop.h"
#include "quote/transport/transport_event.h"

namespace qz {

struct ConnectParams {
  std::string section = "行情主站";   // profile section of the server list
  std::string protocol = "TCP/IP";
  std::string userId;                 // UTF-8
  std::string password;               // UTF-8; never logged
  uint16_t connectionKind = 11;
  WindowHandle window = kNoWindow;    // receives "QZ Message" with the events
  // Where the transport stores the connection handle: written by connect() before it returns,
  // so it is in place before event 4 arrives. The caller clears it on events 1 and 2.
  uint32_t* connectionHandle = nullptr;
  uint32_t clientVersion = 436;       // hundredths
};

class Transport {
 public:
  virtual ~Transport() = default;

  // Reads the application profile; false stops the main frame's start-up.
  virtual bool init(const std::filesystem::path& profilePath) = 0;
  // Starts a connection attempt to the current server; false when it failed at once.
  virtual bool connect(const ConnectParams& params) = 0;
  // Queues one packet; the bytes are copied before the call returns.
  virtual void sendData(uint32_t connection, std::string_view packet) = 0;
  // Closes the connection; event 2 follows.
  virtual void disconnect(uint32_t connection) = 0;
  // Closes everything and stops the I/O thread; no events follow. Called once at close.
  virtual void closeAll() = 0;
  // Sends a keep-alive on the open connection.
  virtual void sendAliveSign() = 0;
  // Lets the user edit the server list of `section`; true when it changed (the caller re-reads it).
  virtual bool setCommOptions(const std::string& section) = 0;
  // The loop this transport posts through, which the speed test of the login dialog posts
  // through too; none for a transport without one (the speed test is then unavailable).
  virtual MessageLoop* messageLoop() const { return nullptr; }
};

}  // namespace qz
