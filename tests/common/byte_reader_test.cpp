// The checked little-endian reader: values at the position and at an
// offset, peeks, signature tests and the sticky failure.
#include "common/byte_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace zm {
namespace {

const std::vector<uint8_t> kData = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};

TEST(ByteReaderTest, ValuesAreLittleEndianAndMoveThePosition) {
  ByteReader in(kData);
  EXPECT_EQ(in.U8(), 0x01);
  EXPECT_EQ(in.U16(), 0x0302);
  EXPECT_EQ(in.U32(), 0x07060504u);
  EXPECT_EQ(in.Position(), 7u);
  EXPECT_EQ(in.Remaining(), 2u);
  EXPECT_TRUE(in.Ok());
  ByteReader wide(kData);
  EXPECT_EQ(wide.U64(), 0x0807060504030201u);
}

TEST(ByteReaderTest, ReadsAtAnOffsetAndPeeksLeaveThePosition) {
  ByteReader in(kData);
  in.Skip(2);
  EXPECT_EQ(in.U16At(5), 0x0706);
  EXPECT_EQ(in.U32At(0), 0x04030201u);
  EXPECT_EQ(in.U8At(8), 0x09);
  EXPECT_EQ(in.PeekU8(), 0x03);
  EXPECT_EQ(in.PeekU16(), 0x0403);
  EXPECT_EQ(in.Position(), 2u);
  EXPECT_TRUE(in.Ok());
}

// After the first read past the end every value is 0, the position stays
// and Ok() reports it once at the end; a read at an offset fails the same.
TEST(ByteReaderTest, ShortReadsFailForGood) {
  struct Case {
    const char* what;
    void (*read)(ByteReader&);
  } cases[] = {
      {"U32 across the end", [](ByteReader& in) { in.Seek(6), (void)in.U32(); }},
      {"U16 at the last byte", [](ByteReader& in) { (void)in.U16At(8); }},
      {"U8 at the size", [](ByteReader& in) { (void)in.U8At(9); }},
      {"offset far beyond", [](ByteReader& in) { (void)in.U32At(size_t(-2)); }},
      {"Bytes past the end", [](ByteReader& in) { (void)in.Bytes(10); }},
      {"Seek past the end", [](ByteReader& in) { in.Seek(10); }},
      {"peek at the end", [](ByteReader& in) { in.Seek(9), (void)in.PeekU8(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ByteReader in(kData);
    c.read(in);
    EXPECT_FALSE(in.Ok());
    size_t stopped = in.Position();
    EXPECT_EQ(in.U8(), 0);
    EXPECT_EQ(in.U32At(0), 0u);
    EXPECT_EQ(in.Position(), stopped);
    EXPECT_EQ(in.Remaining(), 0u);
  }
}

// Tests of the bytes never fail the reader: bytes that are not there match
// nothing and read as 0.
TEST(ByteReaderTest, MatchesAndByteOrZeroAreTestsOnly) {
  ByteReader in(kData);
  const uint8_t tail[] = {0x08, 0x09};
  const uint8_t pastEnd[] = {0x09, 0x00};
  EXPECT_TRUE(in.Matches(7, tail));
  EXPECT_FALSE(in.Matches(8, pastEnd));
  EXPECT_FALSE(in.Matches(100, tail));
  EXPECT_EQ(in.ByteOrZero(8), 0x09);
  EXPECT_EQ(in.ByteOrZero(9), 0);
  EXPECT_TRUE(in.Ok());
}

}  // namespace
}  // namespace zm
