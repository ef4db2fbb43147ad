#pragma once
// Packets and frames the quote server builds beyond the start-up tables: server messages, the
// answer header that mirrors a request, and the deliberately broken frames of the fault switches.
#include <cstdint>
#include <string>
#include <string_view>

namespace qz {

inline constexpr uint16_t kServerMessageType = 0x0C00;
// The terminal shows a server message of up to 4999 bytes and drops longer ones.
inline constexpr size_t kMaxServerMessageText = 4999;

// 0x0C00: 16-bit 0 at 8, the 32-bit text length at 10, the GBK text from 14 (no terminator).
std::string serverMessagePacket(std::string_view gbkText);

// Copies bytes 2..9 of the request (view id, requester tag, serial) into the answer, so the
// terminal routes it back to the page that asked; both must hold a 12-byte header.
void mirrorRequest(std::string& answer, std::string_view request);

// A PACKET frame whose magic is wrong: a receiver must close the connection on it.
std::string malformedFrame();
// A PACKET frame header that announces more body bytes than follow; the server closes after it.
std::string truncatedFrame();

}  // namespace qz
