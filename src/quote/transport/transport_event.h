#pragma once
// What the transport tells the main frame, delivered as the registered window message
// "QZ Message" with the event as the message's payload.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace qz {

enum TransportEventKind : uint32_t {
  kEventConnectFailed = 1,
  kEventDisconnected = 2,
  kEventConnecting = 4,
  kEventConnected = 8,
  kEventData = 16,
  kEventCloseRequest = 64,
  kEventStatus = 128,
  kEventIdle = 256,  // not used: under Qt the event loop runs idle work itself
};

// Completion of a data event: 4 = the whole packet; anything else reports progress.
constexpr uint32_t kCompletionWhole = 4;
constexpr uint32_t kCompletionPartial = 1;

struct TransportEvent {
  uint32_t kind = 0;
  uint32_t connection = 0;  // the connection handle the event belongs to

  // kind 1: the server's refusal text (UTF-8), or none.
  std::optional<std::string> errorText;

  // kind 8: the four values of the server's acceptance.
  uint16_t updaterFlags = 0;
  uint16_t sourceId = 0;
  uint32_t minimumVersion = 0;   // above the client's version: start the program update
  uint32_t blockingVersion = 0;  // above it too: the terminal may not be used until updated

  // kind 16: completion, total length, bytes present, and the bytes: the whole packet when
  // completion is 4; while it arrives, only its first bytes (up to the 12-byte header).
  uint32_t completion = 0;
  uint32_t totalLength = 0;
  uint32_t present = 0;
  std::shared_ptr<const std::string> packet;

  // kind 128: the status text (UTF-8).
  std::string statusText;
};

}  // namespace qz
