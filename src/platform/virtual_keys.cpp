/*
 * Maps key names to key codes and back through one table, kNamedKeys, with single letters and
 * digits falling back to their upper-case ASCII codes. keyCodeFromName matches any name in the
 * table without regard to case, aliases included. keyName returns the first row for a code, so the
 * alias rows placed after the canonical ones are reached only by name lookup.
 */
#include "platform/virtual_keys.h"

#include <array>
#include <cctype>
#include <string>

namespace qz {

namespace {

// One row of the name table; several rows may share a code.
struct NamedKey {
  std::string_view name;
  uint32_t code;
};

// Canonical names first: keyName() returns the first name listed for a code.
constexpr std::array kNamedKeys{
    NamedKey{"Esc", vk::kEscape},   NamedKey{"Enter", vk::kReturn},  NamedKey{"Tab", vk::kTab},
    NamedKey{"Backspace", vk::kBack}, NamedKey{"Space", vk::kSpace}, NamedKey{"PgUp", vk::kPrior},
    NamedKey{"PgDn", vk::kNext},    NamedKey{"Home", vk::kHome},     NamedKey{"End", vk::kEnd},
    NamedKey{"Left", vk::kLeft},    NamedKey{"Up", vk::kUp},         NamedKey{"Right", vk::kRight},
    NamedKey{"Down", vk::kDown},    NamedKey{"Insert", vk::kInsert}, NamedKey{"Delete", vk::kDelete},
    NamedKey{"F1", vk::kF1},        NamedKey{"F2", vk::kF1 + 1},     NamedKey{"F3", vk::kF1 + 2},
    NamedKey{"F4", vk::kF1 + 3},    NamedKey{"F5", vk::kF1 + 4},     NamedKey{"F6", vk::kF1 + 5},
    NamedKey{"F7", vk::kF1 + 6},    NamedKey{"F8", vk::kF1 + 7},     NamedKey{"F9", vk::kF1 + 8},
    NamedKey{"F10", vk::kF1 + 9},   NamedKey{"F11", vk::kF1 + 10},   NamedKey{"F12", vk::kF1 + 11},
    NamedKey{"Escape", vk::kEscape}, NamedKey{"Return", vk::kReturn}, NamedKey{"PageUp", vk::kPrior},
    NamedKey{"PageDown", vk::kNext}, NamedKey{"Ins", vk::kInsert},   NamedKey{"Del", vk::kDelete},
    NamedKey{"Plus", vk::kAdd},     NamedKey{"Minus", vk::kSubtract}, NamedKey{"Multiply", vk::kMultiply},
    NamedKey{"Divide", vk::kDivide}, NamedKey{"Decimal", vk::kDecimal},
};

// Compares lengths first, then folds each byte with tolower on an unsigned char, so bytes above
// 0x7F are not passed as negative values.
bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

std::optional<uint32_t> keyCodeFromName(std::string_view name) {
  for (const auto& k : kNamedKeys)
    if (equalsNoCase(k.name, name)) return k.code;
  // Only one-character names that no table row matched reach this point: "a" and "A" both give
  // 0x41, and "7" gives 0x37; anything else gives nullopt.
  if (name.size() == 1) {
    const auto c = static_cast<unsigned char>(name[0]);
    if (std::isalpha(c)) return static_cast<uint32_t>(std::toupper(c));
    if (std::isdigit(c)) return static_cast<uint32_t>(c);
  }
  return std::nullopt;
}

std::string_view keyName(uint32_t code) {
  for (const auto& k : kNamedKeys)
    if (k.code == code) return k.name;
  static constexpr std::string_view kSingles = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  const auto pos = kSingles.find(static_cast<char>(code));
  // The cast keeps only the low byte of the code, so the code < 0x80 test stops a larger code such
  // as 0x141 from being named "A". Lower-case codes such as 0x61 are not in kSingles and get an
  // empty name.
  if (code < 0x80 && pos != std::string_view::npos) return kSingles.substr(pos, 1);
  return {};
}

}  // namespace qz
