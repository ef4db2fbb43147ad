#pragma once
// Passwords kept only to be checked, never to be sent on: a random salt and the SHA-256 of the
// salt and the password. What a file holding these gives away is a salted digest, not the
// password. (The terminal's own stored quote password must be sent to the server, so it cannot be
// kept this way; see stored_password.h.)
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qz {

using Sha256Digest = std::array<uint8_t, 32>;

// SHA-256 of `bytes` (FIPS 180-4).
Sha256Digest sha256(std::string_view bytes);

struct PasswordDigest {
  std::array<uint8_t, 16> salt{};
  Sha256Digest digest{};  // SHA-256 of salt followed by the password bytes

  // A new random salt and the digest of `password` with it.
  static PasswordDigest make(std::string_view password);
  // Whether `password` is the one this digest was made from (compared in constant time).
  bool matches(std::string_view password) const;
  // The 48 bytes salt + digest, and back (nullopt unless exactly 48 bytes).
  std::string bytes() const;
  static std::optional<PasswordDigest> fromBytes(std::string_view bytes);
};

}  // namespace qz
