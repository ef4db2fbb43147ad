#pragma once
// Small helpers shared by the fuzz targets: the invariant check, the split of one input into
// several parts, and a private scratch folder for the targets that read and write files the way
// the terminal does.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "platform/byte_reader.h"

namespace qz::fuzz {

// A broken promise of the code under test: abort, so the fuzzer keeps the input.
inline void require(bool condition) {
  if (!condition) std::abort();
}

inline std::string_view bytesOf(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Splits an input into parts, each a 16-bit little-endian length and that many bytes; a last
// length that reaches beyond the input takes what is left. Lets one input hold several packets
// or files while a mutation of one length byte moves only one border.
inline std::vector<std::string_view> splitParts(std::string_view input, size_t maxParts = 64) {
  std::vector<std::string_view> parts;
  ByteReader r(input);
  while (r.remaining() >= 2 && parts.size() < maxParts) {
    const uint16_t length = r.u16();
    parts.push_back(r.bytes(length < r.remaining() ? length : r.remaining()));
  }
  return parts;
}

// A folder of this process under the temporary directory, emptied for every input and removed
// at exit. Two fuzzer processes never share one.
class ScratchDir {
 public:
  explicit ScratchDir(std::string_view name) {
    m_path = std::filesystem::temp_directory_path() /
             ("qz-fuzz-" + std::string(name) + "-" + std::to_string(::getpid()));
    reset();
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  // An empty folder again.
  const std::filesystem::path& reset() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
    std::filesystem::create_directories(m_path, ec);
    return m_path;
  }
  const std::filesystem::path& path() const { return m_path; }

 private:
  std::filesystem::path m_path;
};

}  // namespace qz::fuzz
