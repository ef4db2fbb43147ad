#pragma once
// Little-endian writing of wire packets and binary files into a byte string the writer owns.
//
// Lengths known only at the end are written as a placeholder and filled in with patchU16/U32:
//
//   ByteWriter w;
//   w.u16(0x0102);
//   const size_t lengthAt = w.size();
//   w.u32(0);
//   ... body ...
//   w.patchU32(lengthAt, static_cast<uint32_t>(w.size() - lengthAt - 4));
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace qz {

class ByteWriter {
public:
  ByteWriter() = default;
  // Continues after bytes already present (a header written elsewhere).
  explicit ByteWriter(std::string initial) : m_out(std::move(initial)) {}

  void u8(uint8_t v);
  void u16(uint16_t v);
  void u32(uint32_t v);
  void u64(uint64_t v);
  void i8(int8_t v) { u8(static_cast<uint8_t>(v)); }
  void i16(int16_t v) { u16(static_cast<uint16_t>(v)); }
  void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
  void i64(int64_t v) { u64(static_cast<uint64_t>(v)); }
  // IEEE 754 single and double, stored little-endian.
  void f32(float v);
  void f64(double v);

  void bytes(std::string_view data) { m_out.append(data); }
  void bytes(std::span<const std::byte> data);
  // A fixed-width text field of GBK bytes, NUL-padded to `width`. Text that does not fit is cut
  // at a character boundary, never inside a double-byte character. With `terminated` (name
  // fields) at least one NUL is always left; without it (code fields) the text may fill the width.
  void fixedString(std::string_view gbk, size_t width, bool terminated = true);
  void zeros(size_t n) { m_out.append(n, '\0'); }

  // Overwrites bytes written earlier; false (and nothing changed) when they would not lie wholly
  // inside what has been written.
  bool patchU16(size_t offset, uint16_t v);
  bool patchU32(size_t offset, uint32_t v);

  size_t size() const { return m_out.size(); }
  const std::string& data() const { return m_out; }
  // Hands over the bytes; the writer is empty afterwards.
  std::string release();

private:
  template <class U>
  void put(U v);
  template <class U>
  bool patch(size_t offset, U v);

  std::string m_out;
};

}  // namespace qz
