#pragma once
// Qt keys <-> the terminal's key codes.
#include <Qt>
#include <cstdint>
#include <optional>

namespace qz {

std::optional<uint32_t> keyCodeFromQt(int qtKey);
std::optional<int> qtKeyFromKeyCode(uint32_t code);
uint32_t modifiersFromQt(Qt::KeyboardModifiers modifiers);

}  // namespace qz
