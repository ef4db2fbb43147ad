/*
 * Checks the little-endian ByteReader and ByteWriter, and the packed-record helpers, against
 * hand-written byte strings. One table of scalar cases drives both directions, comparing reads as
 * raw bit patterns so that float signs and rounding compare exactly. The reader tests pin its
 * failure rule: a read that does not fit returns zero or empty, keeps the position and makes every
 * later read fail. The writer tests cover patching inside written bytes and fixed-width strings.
 * The packed test compares a whole-struct copy with a field-by-field write.
 */
#include "platform/byte_reader.h"
#include "platform/byte_writer.h"
#include "platform/packed.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace qz {
namespace {

// Each value is cast to char, so callers pass 0..255. The result may hold NUL bytes that a string
// literal would end at.
std::string hexBytes(std::initializer_list<unsigned> bytes) {
  std::string out;
  for (unsigned b : bytes) out.push_back(static_cast<char>(b));
  return out;
}

// One value per type: its little-endian bytes, how to read it (as a bit pattern, so floats compare
// exactly) and how to write it.
struct ScalarCase {
  const char* name;
  std::string bytes;
  // Signed values are sign-extended to 64 bits (i8 -128 becomes 0xFFFFFFFFFFFFFF80), and floats
  // pass through bit_cast.
  uint64_t bits;
  std::function<uint64_t(ByteReader&)> read;
  std::function<void(ByteWriter&)> write;
};

std::vector<ScalarCase> scalarCases() {
  return {
      {"u8", hexBytes({0xFE}), 0xFE, [](ByteReader& r) { return uint64_t{r.u8()}; },
       [](ByteWriter& w) { w.u8(0xFE); }},
      {"u16", hexBytes({0x34, 0x12}), 0x1234, [](ByteReader& r) { return uint64_t{r.u16()}; },
       [](ByteWriter& w) { w.u16(0x1234); }},
      {"u32", hexBytes({0x78, 0x56, 0x34, 0x12}), 0x12345678, [](ByteReader& r) { return uint64_t{r.u32()}; },
       [](ByteWriter& w) { w.u32(0x12345678); }},
      {"u64", hexBytes({0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}), 0x0102030405060708ULL,
       [](ByteReader& r) { return r.u64(); }, [](ByteWriter& w) { w.u64(0x0102030405060708ULL); }},
      {"i8", hexBytes({0x80}), static_cast<uint64_t>(int64_t{-128}),
       [](ByteReader& r) { return static_cast<uint64_t>(int64_t{r.i8()}); }, [](ByteWriter& w) { w.i8(-128); }},
      {"i16", hexBytes({0xFE, 0xFF}), static_cast<uint64_t>(int64_t{-2}),
       [](ByteReader& r) { return static_cast<uint64_t>(int64_t{r.i16()}); }, [](ByteWriter& w) { w.i16(-2); }},
      {"i32", hexBytes({0x00, 0x00, 0x00, 0x80}), static_cast<uint64_t>(int64_t{std::numeric_limits<int32_t>::min()}),
       [](ByteReader& r) { return static_cast<uint64_t>(int64_t{r.i32()}); },
       [](ByteWriter& w) { w.i32(std::numeric_limits<int32_t>::min()); }},
      {"i64", hexBytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), ~uint64_t{0},
       [](ByteReader& r) { return static_cast<uint64_t>(r.i64()); }, [](ByteWriter& w) { w.i64(-1); }},
      {"f32 1.5", hexBytes({0x00, 0x00, 0xC0, 0x3F}), 0x3FC00000,
       [](ByteReader& r) { return uint64_t{std::bit_cast<uint32_t>(r.f32())}; }, [](ByteWriter& w) { w.f32(1.5f); }},
      {"f32 -0", hexBytes({0x00, 0x00, 0x00, 0x80}), 0x80000000,
       [](ByteReader& r) { return uint64_t{std::bit_cast<uint32_t>(r.f32())}; }, [](ByteWriter& w) { w.f32(-0.0f); }},
      {"f64 -2.5", hexBytes({0, 0, 0, 0, 0, 0, 0x04, 0xC0}), 0xC004000000000000ULL,
       [](ByteReader& r) { return std::bit_cast<uint64_t>(r.f64()); }, [](ByteWriter& w) { w.f64(-2.5); }},
      {"f64 0.1", hexBytes({0x9A, 0x99, 0x99, 0x99, 0x99, 0x99, 0xB9, 0x3F}), 0x3FB999999999999AULL,
       [](ByteReader& r) { return std::bit_cast<uint64_t>(r.f64()); }, [](ByteWriter& w) { w.f64(0.1); }},
  };
}

TEST(ByteReader, ReadsEachTypeAtItsExactSizeAndFailsOneByteShort) {
  for (const auto& c : scalarCases()) {
    SCOPED_TRACE(c.name);
    ByteReader exact(c.bytes);
    EXPECT_EQ(c.read(exact), c.bits);
    EXPECT_TRUE(exact.ok());
    EXPECT_EQ(exact.remaining(), 0u);

    // A value behind one leading byte still decodes; the leading byte shifts nothing.
    const std::string shifted = "\x55" + c.bytes;
    ByteReader offset(shifted);
    offset.u8();
    EXPECT_EQ(c.read(offset), c.bits);

    // One byte short of the value, the read must return 0, set the failure and leave the position
    // at 0 instead of consuming the bytes that were there.
    ByteReader shortInput(std::string_view(c.bytes).substr(0, c.bytes.size() - 1));
    EXPECT_EQ(c.read(shortInput), 0u);
    EXPECT_TRUE(shortInput.failed());
    EXPECT_EQ(shortInput.position(), 0u);
  }
}

TEST(ByteWriter, WritesEachTypeLittleEndian) {
  for (const auto& c : scalarCases()) {
    SCOPED_TRACE(c.name);
    ByteWriter w;
    c.write(w);
    EXPECT_EQ(w.data(), c.bytes);
  }
}

TEST(ByteReader, FailureIsStickyAndConsumesNothing) {
  const std::string data = hexBytes({0x01, 0x02, 0x03});
  ByteReader r(data);
  // The bytes 01 02 read low byte first give 0x0201.
  EXPECT_EQ(r.u16(), 0x0201);
  EXPECT_EQ(r.u32(), 0u);  // one byte left
  EXPECT_TRUE(r.failed());
  EXPECT_EQ(r.position(), 2u);
  // The byte that is left would fit, but after a failure nothing more is read.
  EXPECT_EQ(r.u8(), 0u);
  EXPECT_TRUE(r.bytes(1).empty());
  // Even skip(0) fails once the reader has failed.
  EXPECT_FALSE(r.skip(0));
  EXPECT_FALSE(r.seek(0));
  EXPECT_EQ(r.position(), 2u);
  EXPECT_FALSE(r.ok());
}

TEST(ByteReader, BytesFixedStringSkipAndSeekAtTheirBoundaries) {
  const std::string data = std::string("AB\0C", 4) + "XYZW" + "12";
  ByteReader r(data);
  // The field stops at the NUL, so 'C' is dropped, yet the position still advances the full width
  // of 4.
  EXPECT_EQ(r.fixedString(4), "AB");
  EXPECT_EQ(r.position(), 4u);
  EXPECT_EQ(r.fixedString(4), "XYZW");  // a field filled to its width has no NUL
  const std::string_view tail = r.bytes(2);
  EXPECT_EQ(tail, "12");
  EXPECT_EQ(tail.data(), data.data() + 8);  // a view, not a copy
  EXPECT_TRUE(r.ok());

  EXPECT_TRUE(r.seek(data.size()));  // the end itself is a valid position
  EXPECT_TRUE(r.skip(0));
  EXPECT_TRUE(r.seek(1));
  // seek(1) followed by skip(9) lands exactly on the end of the 10 bytes, which is allowed.
  EXPECT_TRUE(r.skip(data.size() - 1));
  EXPECT_TRUE(r.ok());

  ByteReader past(data);
  EXPECT_FALSE(past.seek(data.size() + 1));
  EXPECT_TRUE(past.failed());

  ByteReader wide(data);
  // Only 2 bytes remain after this skip, so a 3-byte field cannot fit.
  wide.skip(8);
  EXPECT_TRUE(wide.fixedString(3).empty());
  EXPECT_TRUE(wide.failed());
  EXPECT_EQ(wide.position(), 8u);

  ByteReader huge(data);
  // A count this large must not wrap the position check. The reader fails and stays at 0.
  EXPECT_FALSE(huge.skip(std::numeric_limits<size_t>::max()));
  EXPECT_TRUE(huge.bytes(std::numeric_limits<size_t>::max()).empty());
  EXPECT_EQ(huge.position(), 0u);
}

TEST(ByteReader, NeedSetsTheFailureAndFitsCountRefusesOverflowingCounts) {
  const std::string data(10, 'x');
  ByteReader r(data);
  r.skip(2);
  // After skip(2), 8 of the 10 bytes remain, so need(8) fits exactly.
  EXPECT_TRUE(r.need(8));
  EXPECT_TRUE(r.ok());

  struct Case {
    uint64_t count;
    size_t recordSize;
    bool fits;
  };
  // With 8 bytes left, a count fits when count × recordSize ≤ 8 is computed without wrapping: 4 ×
  // 2 = 8 fits, 3 × 3 = 9 does not. A zero record size is refused even for count 1, while count 0
  // fits any size.
  const Case cases[] = {
      {4, 2, true},
      {8, 1, true},
      {9, 1, false},
      {3, 3, false},
      {0, 1000, true},
      {1, 0, false},
      {uint64_t{1} << 61, 8, false},  // 2^61 * 8 wraps to 0 in 64 bits
      {std::numeric_limits<uint64_t>::max(), 1, false},
      {(std::numeric_limits<uint64_t>::max() / 3) + 1, 3, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " x " << c.recordSize);
    EXPECT_EQ(r.fitsCount(c.count, c.recordSize), c.fits);
  }
  EXPECT_TRUE(r.ok());  // fitsCount only checks

  EXPECT_FALSE(r.need(9));
  EXPECT_TRUE(r.failed());
  EXPECT_FALSE(r.fitsCount(0, 1));  // a failed reader fits nothing
}

TEST(ByteReader, SpanPointerAndStringViewConstructorsReadTheSameBytes) {
  const std::array<std::byte, 3> raw{std::byte{0x10}, std::byte{0x20}, std::byte{0x30}};
  const char* chars = reinterpret_cast<const char*>(raw.data());
  ByteReader fromSpan{std::span<const std::byte>(raw)};
  ByteReader fromPointer(chars, raw.size());
  ByteReader fromView(std::string_view(chars, raw.size()));
  for (ByteReader* r : {&fromSpan, &fromPointer, &fromView}) {
    EXPECT_EQ(r->size(), 3u);
    EXPECT_EQ(r->u16(), 0x2010);
    EXPECT_EQ(r->u8(), 0x30);
    EXPECT_TRUE(r->ok());
  }
  ByteReader nothing(nullptr, 5);  // no buffer means no bytes, whatever size is claimed
  EXPECT_EQ(nothing.u8(), 0u);
  EXPECT_TRUE(nothing.failed());
}

TEST(ByteWriter, PatchesLengthsOnlyInsideWhatWasWritten) {
  ByteWriter w;
  w.u16(0x0102);
  // The length field starts at offset 2, right after the 2-byte id.
  const size_t lengthAt = w.size();
  w.u32(0);
  w.bytes("body");
  w.zeros(2);
  // The size is 2 + 4 + 4 + 2 = 12, so the length is 12 − 2 − 4 = 6: "body" plus the two zeros.
  EXPECT_TRUE(w.patchU32(lengthAt, static_cast<uint32_t>(w.size() - lengthAt - 4)));
  EXPECT_TRUE(w.patchU16(w.size() - 2, 0xBEEF));  // the last two bytes exactly
  EXPECT_EQ(w.data(), hexBytes({0x02, 0x01, 0x06, 0, 0, 0}) + "body" + hexBytes({0xEF, 0xBE}));

  const std::string before = w.data();
  // Patches that would reach one or more bytes past the end are refused and leave the data
  // unchanged. This includes an offset near the size_t maximum, which must not wrap.
  EXPECT_FALSE(w.patchU16(w.size() - 1, 0xFFFF));
  EXPECT_FALSE(w.patchU32(w.size() - 3, 0xFFFFFFFF));
  EXPECT_FALSE(w.patchU32(std::numeric_limits<size_t>::max() - 1, 0xFFFFFFFF));
  EXPECT_EQ(w.data(), before);

  // release hands over the bytes and leaves the writer empty.
  EXPECT_EQ(w.release(), before);
  EXPECT_EQ(w.size(), 0u);
}

TEST(ByteWriter, FixedStringPadsAndNeverSplitsADoubleByteCharacter) {
  const std::string zhongWen = "\xD6\xD0\xCE\xC4";  // two GBK characters
  struct Case {
    std::string text;
    size_t width;
    bool terminated;
    std::string expected;
  };
  // A terminated field keeps its last byte for the NUL, so "ABCDEF" in 6 becomes "ABCDE". A
  // double-byte character that does not fully fit is replaced by NUL padding: in width 3 only the
  // first of the two characters is written.
  const Case cases[] = {
      {"ABC", 6, true, std::string("ABC\0\0\0", 6)},
      {"ABCDEF", 6, false, "ABCDEF"},
      {"ABCDEF", 6, true, std::string("ABCDE\0", 6)},
      {"ABCDEFGH", 6, false, "ABCDEF"},
      {zhongWen, 3, false, std::string("\xD6\xD0\0", 3)},
      {zhongWen, 4, true, std::string("\xD6\xD0\0\0", 4)},
      {zhongWen, 4, false, zhongWen},
      {"A", 0, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.text << " width " << c.width << " terminated " << c.terminated);
    ByteWriter w;
    w.fixedString(c.text, c.width, c.terminated);
    EXPECT_EQ(w.data(), c.expected);
    ByteReader r(w.data());
    // When the expected field has no NUL, find returns npos and the whole string is compared.
    EXPECT_EQ(r.fixedString(c.width), std::string_view(c.expected).substr(0, c.expected.find('\0')));
  }
}

// A wire-style record: no padding, fields little-endian in declaration order.
struct QZ_PACKED SampleRecord {
  uint16_t kind;
  uint32_t count;
  char code[6];
  double price;
};
// 2 + 4 + 6 + 8 = 20 bytes, which confirms no padding.
static_assert(sizeof(SampleRecord) == 20);

TEST(PackedRecord, RoundTripsAndMatchesTheFieldByFieldLayout) {
  SampleRecord rec{};
  rec.kind = 0x0102;
  rec.count = 70000;
  std::memcpy(rec.code, "600000", 6);
  rec.price = 12.34;

  ByteWriter byHand;
  byHand.u16(0x0102);
  byHand.u32(70000);
  byHand.fixedString("600000", 6, false);
  byHand.f64(12.34);

  ByteWriter w;
  w.u8(0xAA);  // a record need not start at an aligned offset
  writeRecord(w, rec);
  EXPECT_EQ(w.data().substr(1), byHand.data());

  ByteReader r(w.data());
  r.u8();
  SampleRecord back{};
  ASSERT_TRUE(readRecord(r, back));
  EXPECT_EQ(r.remaining(), 0u);
  EXPECT_EQ(std::memcmp(&back, &rec, sizeof rec), 0);

  // At offset 1 the record ends at byte 21, the writer's size. At offset 2 it would need 22 bytes,
  // so no record is returned there.
  const auto at = recordAt<SampleRecord>(w.data(), 1);
  ASSERT_TRUE(at.has_value());
  // Fields are copied to locals first, because EXPECT_EQ takes references and a packed member may
  // be misaligned.
  const double price = at->price;
  const uint32_t count = at->count;
  EXPECT_EQ(price, 12.34);
  EXPECT_EQ(count, 70000u);
  EXPECT_FALSE(recordAt<SampleRecord>(w.data(), 2).has_value());
  EXPECT_FALSE(recordAt<SampleRecord>(w.data(), std::numeric_limits<size_t>::max()).has_value());

  // One byte short: readRecord fails and leaves the target zeroed.
  ByteReader shortInput(std::string_view(w.data()).substr(0, w.size() - 1));
  shortInput.u8();
  SampleRecord untouched{};
  EXPECT_FALSE(readRecord(shortInput, untouched));
  EXPECT_TRUE(shortInput.failed());
  const uint16_t kind = untouched.kind;
  EXPECT_EQ(kind, 0u);
}

}  // namespace
}  // namespace qz
