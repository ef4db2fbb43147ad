#pragma once
// Secrets kept on disk in inverted form: every byte replaced by its bitwise complement.
//
// This only keeps a password from being readable at a glance; it is not encryption. The real
// protection is the file mode: files holding secrets are written owner-only (0600). Nothing here
// logs, and callers must not log what these functions return.
//
// Passwords are handled as the bytes the user typed (in practice ASCII); no text conversion.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qz {

// The file in the terminal home that holds the quote password.
inline constexpr std::string_view kStoredPasswordFileName = "Enter.dat";
// A stored password is at most this many bytes; longer ones are not saved.
inline constexpr size_t kStoredPasswordMaxLength = 19;

// Every byte replaced by its bitwise complement (its own inverse).
std::string invertBytes(std::string_view bytes);

// The file form: the inverted password followed by one 0x00 byte. nullopt when the password is
// longer than kStoredPasswordMaxLength bytes, or holds a 0xFF byte (stored as 0x00 it would end
// the password early on reading).
std::optional<std::string> encodeStoredPassword(std::string_view password);

// The password from the file's bytes: of the first 19 bytes, those before the first stored 0x00
// byte, inverted back. Without a 0x00 the (at most 19) bytes are the whole password; bytes after
// the 19th are never looked at.
std::string decodeStoredPassword(std::string_view fileBytes);

// Reads the password file (at most 19 bytes of it). nullopt when it does not exist or cannot be
// read.
std::optional<std::string> readStoredPassword(const std::filesystem::path& path);

// Saves the password in the file form, atomically and owner-only (0600); an existing file with
// wider permissions is replaced by an owner-only one. False, with the file untouched, when
// encodeStoredPassword refuses the password or the write fails.
bool writeStoredPassword(const std::filesystem::path& path, std::string_view password);

// The same inverted form for secrets kept as profile values (the proxy password, trading
// passwords): the inverted bytes as upper-case hexadecimal text, two digits per byte, so the
// value stays printable in an INI file. "abc" -> "9E9D9C".
std::string encodeInverted(std::string_view secret);
// Reverses encodeInverted (either letter case). nullopt for an odd length or a non-hex digit.
std::optional<std::string> decodeInverted(std::string_view hex);

}  // namespace qz
