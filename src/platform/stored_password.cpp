/*
 * Converts passwords and profile secrets to and from their inverted stored forms. The file form is
 * the inverted raw bytes ended by a literal 0x00; readStoredPassword and writeStoredPassword move
 * it between disk and the encode and decode functions. The profile form writes the same inverted
 * bytes as hex text. Both forms rest on invertBytes, which undoes itself, so decoding repeats the
 * encoding step.
 */
#include "platform/stored_password.h"

#include "platform/file_util.h"

#include <fstream>
#include <system_error>

namespace qz {

namespace {

// Gives the value 0..15 of one hex character of either case, or -1, which decodeInverted takes as
// a rejection.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string invertBytes(std::string_view bytes) {
  std::string out(bytes);
  for (char& c : out) c = static_cast<char>(~static_cast<unsigned char>(c));
  return out;
}

std::optional<std::string> encodeStoredPassword(std::string_view password) {
  if (password.size() > kStoredPasswordMaxLength) return std::nullopt;
  // A 0xFF byte inverts to 0x00, which decodeStoredPassword would read as the terminator.
  if (password.find('\xFF') != std::string_view::npos) return std::nullopt;
  std::string out = invertBytes(password);
  // The terminator is added after inverting, so it stays a literal 0x00. A 19-byte password gives
  // a 20-byte file whose terminator lies past the 19 bytes read back, so all 19 are then taken as
  // the password.
  out.push_back('\0');
  return out;
}

std::string decodeStoredPassword(std::string_view fileBytes) {
  std::string_view stored = fileBytes.substr(0, kStoredPasswordMaxLength);
  // The terminator is the literal 0x00 written after the inverted bytes, so it is looked for
  // in the stored bytes, before inverting.
  const size_t end = stored.find('\0');
  if (end != std::string_view::npos) stored = stored.substr(0, end);
  return invertBytes(stored);
}

std::optional<std::string> readStoredPassword(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  char buf[kStoredPasswordMaxLength];
  in.read(buf, sizeof buf);
  // A file shorter than the buffer sets eof and fail but not bad, so it still decodes; gcount says
  // how many bytes arrived.
  if (in.bad()) return std::nullopt;
  return decodeStoredPassword(std::string_view(buf, static_cast<size_t>(in.gcount())));
}

bool writeStoredPassword(const std::filesystem::path& path, std::string_view password) {
  const std::optional<std::string> stored = encodeStoredPassword(password);
  if (!stored) return false;
  // The new file is created 0600 and renamed over the old one, so wider permissions go with it.
  return writeFileAtomic(path, *stored, /*ownerOnly=*/true);
}

std::string encodeInverted(std::string_view secret) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(secret.size() * 2);
  for (char c : secret) {
    const auto b = static_cast<unsigned char>(~static_cast<unsigned char>(c));
    // High nibble first, then low: 'a' (0x61) inverts to 0x9E and is written "9E".
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
  }
  return out;
}

std::optional<std::string> decodeInverted(std::string_view hex) {
  // Each byte takes two digits, so an odd length cannot be whole bytes.
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int hi = hexDigit(hex[i]);
    const int lo = hexDigit(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // Rebuilds the byte and inverts it back: "9E" gives 0x9E, then 0x61.
    out.push_back(static_cast<char>(~static_cast<unsigned char>(hi * 16 + lo)));
  }
  return out;
}

}  // namespace qz
