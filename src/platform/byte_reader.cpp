/*
 * Every read goes through take, which either returns the next n bytes and advances or sets the
 * sticky failure flag. Typed reads then yield 0 and views come back empty. Integers are assembled
 * little-endian byte by byte, floats are bit-cast from them, and seek, need and fitsCount share
 * the same failure rule.
 */
#include "platform/byte_reader.h"

#include <bit>
#include <cstring>

namespace qz {

ByteReader::ByteReader(std::span<const std::byte> bytes)
    : m_data(reinterpret_cast<const unsigned char*>(bytes.data())), m_size(bytes.size()) {}

ByteReader::ByteReader(const char* data, size_t size)
    : m_data(reinterpret_cast<const unsigned char*>(data)), m_size(data ? size : 0) {}

ByteReader::ByteReader(std::string_view bytes) : ByteReader(bytes.data(), bytes.size()) {}

const unsigned char* ByteReader::take(size_t n) {
  // Written as a subtraction so a huge n cannot wrap. m_pos never passes m_size because take and
  // seek both stop at the end. Once failed, every later take fails too.
  if (m_failed || n > m_size - m_pos) {
    m_failed = true;
    return nullptr;
  }
  const unsigned char* p = m_data + m_pos;
  m_pos += n;
  return p;
}

template <class U>
U ByteReader::readUnsigned() {
  const unsigned char* p = take(sizeof(U));
  if (!p) return 0;
  // Assembled byte by byte so the result is the same on any host.
  U v = 0;
  // Bytes 0x34 0x12 give the u16 0x1234.
  for (size_t i = 0; i < sizeof(U); ++i) v |= static_cast<U>(static_cast<U>(p[i]) << (8 * i));
  return v;
}

uint8_t ByteReader::u8() { return readUnsigned<uint8_t>(); }
uint16_t ByteReader::u16() { return readUnsigned<uint16_t>(); }
uint32_t ByteReader::u32() { return readUnsigned<uint32_t>(); }
uint64_t ByteReader::u64() { return readUnsigned<uint64_t>(); }
int8_t ByteReader::i8() { return static_cast<int8_t>(u8()); }
int16_t ByteReader::i16() { return static_cast<int16_t>(u16()); }
int32_t ByteReader::i32() { return static_cast<int32_t>(u32()); }
int64_t ByteReader::i64() { return static_cast<int64_t>(u64()); }
float ByteReader::f32() { return std::bit_cast<float>(u32()); }
double ByteReader::f64() { return std::bit_cast<double>(u64()); }

std::string_view ByteReader::bytes(size_t n) {
  const unsigned char* p = take(n);
  if (!p) return {};
  return std::string_view(reinterpret_cast<const char*>(p), n);
}

std::string_view ByteReader::fixedString(size_t width) {
  const std::string_view field = bytes(width);
  // All width bytes are consumed even when a NUL ends the text early: "AB\0C" with width 4 yields
  // "AB" and advances 4.
  const size_t nul = field.find('\0');
  return nul == std::string_view::npos ? field : field.substr(0, nul);
}

bool ByteReader::skip(size_t n) { return take(n) != nullptr; }

bool ByteReader::seek(size_t pos) {
  // Seeking exactly to m_size is allowed and leaves 0 bytes remaining.
  if (m_failed || pos > m_size) {
    m_failed = true;
    return false;
  }
  m_pos = pos;
  return true;
}

bool ByteReader::need(size_t n) {
  if (m_failed || n > remaining()) {
    m_failed = true;
    return false;
  }
  return true;
}

bool ByteReader::fitsCount(uint64_t count, size_t recordSize) const {
  if (m_failed) return false;
  if (count == 0) return true;
  // A zero-sized record is a caller's mistake; refusing it keeps a huge count from looping.
  if (recordSize == 0) return false;
  // Divide instead of multiplying so a huge count from outside cannot wrap around.
  return count <= remaining() / recordSize;
}

}  // namespace qz
