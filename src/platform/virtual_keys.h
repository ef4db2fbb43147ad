#pragma once
// Key codes pages receive, with the numbers of the old window system so key tables carry over.
#include <cstdint>
#include <optional>
#include <string_view>

namespace qz {

namespace vk {
constexpr uint32_t kBack = 0x08, kTab = 0x09, kReturn = 0x0D, kShift = 0x10, kControl = 0x11, kMenu = 0x12;
constexpr uint32_t kEscape = 0x1B, kSpace = 0x20, kPrior = 0x21, kNext = 0x22, kEnd = 0x23, kHome = 0x24;
constexpr uint32_t kLeft = 0x25, kUp = 0x26, kRight = 0x27, kDown = 0x28, kInsert = 0x2D, kDelete = 0x2E;
constexpr uint32_t kF1 = 0x70;  // F1..F12 are kF1 + 0..11
constexpr uint32_t kNumpad0 = 0x60, kMultiply = 0x6A, kAdd = 0x6B, kSubtract = 0x6D, kDecimal = 0x6E, kDivide = 0x6F;
// Letters and digits are their upper-case ASCII codes ('A'..'Z', '0'..'9').
}  // namespace vk

// Modifier flags that travel with keys and mouse events.
enum KeyModifier : uint32_t { kModShift = 1, kModControl = 2, kModAlt = 4 };

// "Esc", "Enter", "F5", "PgUp", "Left", "A", "7" ... (case-insensitive) -> key code.
std::optional<uint32_t> keyCodeFromName(std::string_view name);
// The canonical name of a key code ("PgUp", "F5", "A"); empty for an unnamed code.
std::string_view keyName(uint32_t code);

}  // namespace qz
