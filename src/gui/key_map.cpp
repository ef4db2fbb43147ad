/*
 * Translates between Qt key numbers and the terminal's key codes in both directions, and turns Qt
 * modifier flags into the terminal's modifier bits. Named keys go through one shared table. F1 to
 * F12, letters and digits are mapped by offset or by their own code, and anything else yields
 * nullopt.
 */
#include "gui/key_map.h"

#include <array>
#include <utility>

#include "platform/virtual_keys.h"

namespace qz {

namespace {
constexpr std::array<std::pair<int, uint32_t>, 17> kKeys{{
    {Qt::Key_Escape, vk::kEscape}, {Qt::Key_Return, vk::kReturn}, {Qt::Key_Tab, vk::kTab},
    {Qt::Key_Backspace, vk::kBack}, {Qt::Key_Space, vk::kSpace}, {Qt::Key_PageUp, vk::kPrior},
    {Qt::Key_PageDown, vk::kNext}, {Qt::Key_Home, vk::kHome}, {Qt::Key_End, vk::kEnd},
    {Qt::Key_Left, vk::kLeft}, {Qt::Key_Up, vk::kUp}, {Qt::Key_Right, vk::kRight},
    {Qt::Key_Down, vk::kDown}, {Qt::Key_Insert, vk::kInsert}, {Qt::Key_Delete, vk::kDelete},
    {Qt::Key_Plus, vk::kAdd}, {Qt::Key_Minus, vk::kSubtract},
}};
}  // namespace

std::optional<uint32_t> keyCodeFromQt(int qtKey) {
  if (qtKey == Qt::Key_Enter) return vk::kReturn;  // the keypad Enter acts as Enter
  for (const auto& [q, code] : kKeys)
    if (q == qtKey) return code;
  // The F keys are consecutive on both sides, so F5 maps to vk::kF1 + 4.
  if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12) return vk::kF1 + static_cast<uint32_t>(qtKey - Qt::Key_F1);
  if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9))
    return static_cast<uint32_t>(qtKey);  // Qt uses the ASCII codes for these too
  return std::nullopt;
}

std::optional<int> qtKeyFromKeyCode(uint32_t code) {
  for (const auto& [q, c] : kKeys)
    if (c == code) return q;
  // Both Qt Enter keys come back from this direction as Key_Return.
  if (code >= vk::kF1 && code < vk::kF1 + 12) return Qt::Key_F1 + static_cast<int>(code - vk::kF1);
  if ((code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9')) return static_cast<int>(code);
  return std::nullopt;
}

uint32_t modifiersFromQt(Qt::KeyboardModifiers modifiers) {
  uint32_t m = 0;
  if (modifiers & Qt::ShiftModifier) m |= kModShift;
  if (modifiers & Qt::ControlModifier) m |= kModControl;
  // Other modifiers, such as Meta or the keypad flag, add no bit.
  if (modifiers & Qt::AltModifier) m |= kModAlt;
  return m;
}

}  // namespace qz
