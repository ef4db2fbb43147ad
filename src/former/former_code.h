#pragma once
// One compiled formula: a contiguous block of a 329-byte header and five tables in this order:
// argument entries (TypedValue), string pool, attributes (LineAttr), statements (FormerLine) and
// expression nodes (ExprNode), each statement's tree written in pre-order.
//
// Every address inside the block (the four table addresses, each statement's root, each
// operator's children) is 32 bits and holds base + offset, where offset is the byte position in
// the block and base is a number kept outside it (the store records it beside the block). They
// are never host pointers: relocate() moves a block to another base, and load() accepts outside
// bytes only after checking every count, offset, address and index against the block.
#include "former/expr_tree.h"
#include "former/former_records.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qz {

class FormerCode {
public:
  static constexpr size_t kHeaderSize = sizeof(FormerCodeHeader);

  // Free parameter slots, automatic decimals, no tables, base 0.
  FormerCode();

  // The block in `bytes`, written at `base`; nullopt (and a diagnostic log line) when it is not a
  // well-formed block.
  static std::optional<FormerCode> load(std::string_view bytes, uint32_t base);
  // Why `bytes` is not a well-formed block written at `base`; empty when it is.
  static std::string validate(std::string_view bytes, uint32_t base);

  const std::string& bytes() const { return m_block; }
  size_t size() const { return m_block.size(); }
  uint32_t base() const { return m_base; }
  // Rewrites every address for the block placed at `newBase`.
  void relocate(uint32_t newBase);

  FormerCodeHeader header() const;
  // Takes the parameters and display settings (bytes 0..302) of `header`; the tables stay.
  void setSettings(const FormerCodeHeader& header);
  std::array<FormerParam, 6> params() const;
  void setParam(int slot, const FormerParam& param);

  int argCount() const { return header().argCount; }
  TypedValue arg(int index) const;
  std::string_view pool() const;
  // The NUL-terminated pool string at `offset`, empty when the offset is outside the pool.
  std::string_view poolString(int offset) const;
  int attrCount() const { return header().attrCount; }
  LineAttr attr(int index) const;
  int lineCount() const { return header().lineCount; }
  FormerLine line(int index) const;
  int nodeCount() const { return header().nodeCount; }
  ExprNode node(int index) const;
  // The index of the node at `address`, or -1 when no node starts there.
  int nodeIndexAt(uint32_t address) const;
  uint32_t nodeAddress(int index) const;
  // The interpreter caches a call's warm-up length in its node.
  void setWarmUp(int nodeIndex, int16_t warmUp);

  // Byte offsets of the tables inside the block.
  size_t argOffset() const { return kHeaderSize; }
  size_t poolOffset() const;
  size_t attrOffset() const;
  size_t lineOffset() const;
  size_t nodeOffset() const;

  // Drops the compiled tables; the parameters and settings stay.
  void clearCompiled();
  // Replaces the compiled tables and writes each statement's tree in pre-order. False (block
  // unchanged) when a table exceeds its maximum.
  bool setCompiled(std::span<const TypedValue> args, std::string_view pool, std::span<const LineAttr> attrs,
                   std::span<const CompiledStatement> statements);

private:
  template <class T>
  T recordAt(size_t offset) const;
  template <class T>
  void putRecord(size_t offset, const T& record);
  void putHeader(const FormerCodeHeader& header);

  std::string m_block;
  uint32_t m_base = 0;
};

}  // namespace qz
