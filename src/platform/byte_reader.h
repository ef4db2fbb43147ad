#pragma once
// Bounds-checked little-endian reading of wire packets and binary files.
//
// Every read checks the bytes left. A read that does not fit sets a sticky failure flag, returns
// 0 (or an empty view) and leaves the position where it was; every later read also returns 0.
// So a parser reads a whole record and checks ok() once at the end:
//
//   ByteReader r(packet);
//   const uint16_t count = r.u16();
//   if (!r.fitsCount(count, sizeof(QuoteRecord))) return reject();
//   ...
//   if (!r.ok()) return reject();
//
// Counts and lengths inside outside bytes are never trusted: use need() or fitsCount() before
// sizing anything by them.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qz {

class ByteReader {
public:
  ByteReader() = default;
  explicit ByteReader(std::span<const std::byte> bytes);
  ByteReader(const char* data, size_t size);
  explicit ByteReader(std::string_view bytes);
  // The reader only views its bytes: a temporary string would be gone before the first read.
  explicit ByteReader(std::string&&) = delete;

  uint8_t u8();
  uint16_t u16();
  uint32_t u32();
  uint64_t u64();
  int8_t i8();
  int16_t i16();
  int32_t i32();
  int64_t i64();
  // IEEE 754 single and double, stored little-endian.
  float f32();
  double f64();

  // The next `n` bytes as a view into the underlying buffer (valid as long as it is).
  std::string_view bytes(size_t n);
  // A fixed-width text field: consumes `width` bytes, returns those up to the first NUL.
  std::string_view fixedString(size_t width);

  // Moves forward by `n` bytes; false (and failed) when fewer remain.
  bool skip(size_t n);
  // Moves to an absolute position; a position beyond the end fails. Does not clear a failure.
  bool seek(size_t pos);

  size_t position() const { return m_pos; }
  size_t remaining() const { return m_size - m_pos; }
  size_t size() const { return m_size; }

  bool ok() const { return !m_failed; }
  bool failed() const { return m_failed; }
  // Marks the input bad for a reason the reader cannot see (a count out of range, a bad tag).
  void fail() { m_failed = true; }

  // True when at least `n` bytes remain and nothing failed yet; otherwise sets the failure flag.
  bool need(size_t n);
  // True when `count` records of `recordSize` bytes fit in the bytes that remain, without the
  // multiplication overflowing. A count of 0 always fits; a record size of 0 with a non-zero
  // count never does. False after a failure. Pure check: it does not set the failure flag.
  bool fitsCount(uint64_t count, size_t recordSize) const;

private:
  // Returns the start of the next `n` bytes and advances, or nullptr (and fails).
  const unsigned char* take(size_t n);
  template <class U>
  U readUnsigned();

  const unsigned char* m_data = nullptr;
  size_t m_size = 0;
  size_t m_pos = 0;
  bool m_failed = false;
};

}  // namespace qz
