#pragma once
// Packed wire and file records, copied whole through the bounds-checked reader and writer.
//
//   struct QZ_PACKED BarRecord {
//     uint32_t time;
//     float open, high, low, close;
//     uint32_t volume;
//   };
//   static_assert(sizeof(BarRecord) == 24);
//
//   BarRecord bar;
//   if (!readRecord(reader, bar)) return reject();
//
// Fields of a packed record may be unaligned: copy them into locals rather than binding
// references or pointers to them.
#include "platform/byte_reader.h"
#include "platform/byte_writer.h"

#include <bit>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string_view>
#include <type_traits>

#define QZ_PACKED __attribute__((packed))

namespace qz {

// Records are copied as they lie in memory, which matches the little-endian wire and file order
// only on a little-endian host; a big-endian port would have to swap each field instead.
static_assert(std::endian::native == std::endian::little, "packed records assume a little-endian host");

// Reads one record; false (and the reader failed) when it does not fit, `out` then unchanged.
template <class T>
bool readRecord(ByteReader& reader, T& out) {
  static_assert(std::is_trivially_copyable_v<T>, "records are copied with memcpy");
  const std::string_view raw = reader.bytes(sizeof(T));
  if (!reader.ok()) return false;
  std::memcpy(&out, raw.data(), sizeof(T));
  return true;
}

template <class T>
void writeRecord(ByteWriter& writer, const T& record) {
  static_assert(std::is_trivially_copyable_v<T>, "records are copied with memcpy");
  writer.bytes(std::string_view(reinterpret_cast<const char*>(&record), sizeof(T)));
}

// The record at `offset` in `bytes`, or nullopt when it would reach past the end.
template <class T>
std::optional<T> recordAt(std::string_view bytes, size_t offset) {
  static_assert(std::is_trivially_copyable_v<T>, "records are copied with memcpy");
  static_assert(std::is_default_constructible_v<T>, "records are default constructible");
  if (offset > bytes.size() || sizeof(T) > bytes.size() - offset) return std::nullopt;
  T out;
  std::memcpy(&out, bytes.data() + offset, sizeof(T));
  return out;
}

}  // namespace qz
