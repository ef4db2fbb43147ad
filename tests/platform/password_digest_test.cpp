/*
 * Checks the SHA-256 function against known digests and PasswordDigest, which keeps a salted
 * digest of a password rather than the password itself. A digest can be turned into bytes and
 * rebuilt from them, and the rebuilt one must still match the same password.
 */
#include "platform/password_digest.h"

#include <gtest/gtest.h>

#include <string>

namespace qz {
namespace {

// Writes each byte as two lowercase hex digits, high half first, to compare with the expected
// strings.
std::string hex(const Sha256Digest& d) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (uint8_t b : d) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// The published test vectors, with lengths either side of the one- and two-block padding.
TEST(Sha256, PublishedVectors) {
  struct Case {
    std::string input;
    const char* digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  // On failure only the input's size is printed, because one input is a million bytes long.
  for (const auto& c : cases) EXPECT_EQ(hex(sha256(c.input)), c.digest) << c.input.size() << " bytes";
}

TEST(PasswordDigest, ChecksWithoutKeepingThePassword) {
  // Two digests of the same password, used below to show that each gets its own salt.
  const auto a = PasswordDigest::make("s3cret");
  const auto b = PasswordDigest::make("s3cret");
  EXPECT_TRUE(a.matches("s3cret"));
  EXPECT_FALSE(a.matches("s3cre"));
  // Matching is exact: a missing or extra trailing character fails, and so does the empty string.
  EXPECT_FALSE(a.matches("s3cret "));
  EXPECT_FALSE(a.matches(""));
  EXPECT_NE(a.salt, b.salt);  // two accounts with one password do not share a digest
  EXPECT_NE(a.bytes(), b.bytes());
  // The stored bytes must not hold the password as plain text.
  EXPECT_EQ(a.bytes().find("s3cret"), std::string::npos);

  const auto back = PasswordDigest::fromBytes(a.bytes());
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->matches("s3cret"));
  // Dropping the first byte makes fromBytes fail, so a cut-short record is not read as some other
  // digest.
  EXPECT_FALSE(PasswordDigest::fromBytes(a.bytes().substr(1)));
}

}  // namespace
}  // namespace qz
