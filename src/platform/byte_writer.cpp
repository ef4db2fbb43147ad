/*
 * Each integer is appended lowest byte first, and floats go through their bit patterns. patch
 * rewrites bytes already appended at an offset, so a length placeholder can be filled once the
 * body is written.
 */
#include "platform/byte_writer.h"

#include "platform/gbk_text.h"

#include <bit>
#include <utility>

namespace qz {

template <class U>
void ByteWriter::put(U v) {
  // Byte by byte so the output is little-endian on any host.
  for (size_t i = 0; i < sizeof(U); ++i) m_out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

template <class U>
bool ByteWriter::patch(size_t offset, U v) {
  // The offset is tested first so the subtraction cannot wrap. With 10 bytes written, a u32 at
  // offset 8 needs 4 but only 2 remain, so nothing is written.
  if (offset > m_out.size() || sizeof(U) > m_out.size() - offset) return false;
  for (size_t i = 0; i < sizeof(U); ++i) m_out[offset + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return true;
}

void ByteWriter::u8(uint8_t v) { m_out.push_back(static_cast<char>(v)); }
void ByteWriter::u16(uint16_t v) { put(v); }
void ByteWriter::u32(uint32_t v) { put(v); }
void ByteWriter::u64(uint64_t v) { put(v); }
void ByteWriter::f32(float v) { put(std::bit_cast<uint32_t>(v)); }
void ByteWriter::f64(double v) { put(std::bit_cast<uint64_t>(v)); }

void ByteWriter::bytes(std::span<const std::byte> data) {
  m_out.append(reinterpret_cast<const char*>(data.data()), data.size());
}

void ByteWriter::fixedString(std::string_view gbk, size_t width, bool terminated) {
  if (width == 0) return;
  // With width 8 and terminated, at most 7 text bytes are taken and the remaining width - n bytes
  // become NUL.
  const size_t n = gbkSafePrefixLength(gbk, terminated ? width - 1 : width);
  m_out.append(gbk.substr(0, n));
  m_out.append(width - n, '\0');
}

bool ByteWriter::patchU16(size_t offset, uint16_t v) { return patch(offset, v); }
bool ByteWriter::patchU32(size_t offset, uint32_t v) { return patch(offset, v); }

std::string ByteWriter::release() {
  std::string out = std::move(m_out);
  // A moved-from string is only valid but unspecified, so clearing leaves the writer surely empty.
  m_out.clear();
  return out;
}

}  // namespace qz
