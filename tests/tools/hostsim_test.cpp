// The Ezycom stand-in's file base: the index is sorted and the bucket table
// leads every bucket, empty ones included, to where its names would begin.
#include "hostsim/host_files.h"

#include <gtest/gtest.h>

#include "common/byte_reader.h"

namespace zm::hostsim {
namespace {

// A record takes 20 bytes: a length byte, 12 characters of name, then the 16-bit area at offset
// 13, which the tests read directly.
std::string NameAt(const Bytes& ffidx, size_t record) {
  return GetPascalString(ffidx, 20 * record, 12);
}
// An entry is a record number, not a byte offset; a bucket below 0 would wrap in the cast to
// size_t.
uint32_t Pointer(const Bytes& ffptr, int bucket) { return GetU32(ffptr, 4 * size_t(bucket)); }

// The names go in unsorted. Records are ordered by byte value, so digits come before letters, "A"
// padded with blanks before "A1", and "_" (0x5F) after "Z" (0x5A).
TEST(HostsimIndex, SortedRecordsAndBucketStarts) {
  FileIndex index = BuildFileIndex({{"zz.zip", 4},
                                    {"foo.zip", 1},
                                    {"a.zip", 2},
                                    {"1st.zip", 3},
                                    {"a1.zip", 2},
                                    {"_x.zip", 5},
                                    {"ab.arj", 6}});
  ASSERT_EQ(index.ffidx.size(), 7u * 20);
  // 730 entries of 4 bytes: entry 0, 28 for each of the 26 letters, and entry 729.
  ASSERT_EQ(index.ffptr.size(), 2920u);
  const char* sorted[] = {"1ST     .ZIP", "A       .ZIP", "A1      .ZIP", "AB      .ARJ",
                          "FOO     .ZIP", "ZZ      .ZIP", "_X      .ZIP"};
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(NameAt(index.ffidx, i), sorted[i]) << i;
  EXPECT_EQ(GetU16(index.ffidx, 20 * 4 + 13), 1);  // FOO's area
  EXPECT_EQ(GetU16(index.ffidx, 20 * 6 + 13), 5);
  EXPECT_EQ(Pointer(index.ffptr, 0), 0u);
  EXPECT_EQ(Pointer(index.ffptr, 1), 1u);  // A followed by blank, digit or sign
  EXPECT_EQ(Pointer(index.ffptr, 2), 3u);  // AA is empty: AB's start
  EXPECT_EQ(Pointer(index.ffptr, 3), 3u);  // AB
  EXPECT_EQ(Pointer(index.ffptr, BucketOf("FOO")), 4u);
  EXPECT_EQ(Pointer(index.ffptr, BucketOf("FOO") + 1), 5u);  // FP..: the next names, ZZ
  EXPECT_EQ(Pointer(index.ffptr, 727), 5u);                  // ZZ
  // No name has Z followed by a character above "Z", so this bucket already points at _X, the
  // start of the next one.
  EXPECT_EQ(Pointer(index.ffptr, 728), 6u);
  EXPECT_EQ(Pointer(index.ffptr, 729), 6u);  // names above "Z"
}

TEST(HostsimIndex, EmptyIndexPointsEverywhereAtRecordZero) {
  FileIndex index = BuildFileIndex({});
  EXPECT_TRUE(index.ffidx.empty());
  for (int b = 0; b < 730; ++b) EXPECT_EQ(Pointer(index.ffptr, b), 0u);
}

TEST(HostsimIndex, IndexNamesAndBuckets) {
  EXPECT_EQ(IndexNameOf("foo.zip"), "FOO     .ZIP");
  EXPECT_EQ(IndexNameOf("ABCDEFGH.ZIP"), "ABCDEFGH.ZIP");
  // Without an extension the name is padded to eight characters and gets no dot.
  EXPECT_EQ(IndexNameOf("noext"), "NOEXT   ");
  // Within a letter's 28 buckets the second character selects 0 below "A", 1 to 26 for a letter,
  // 27 above "Z". ZZ gives 1 + 25 * 28 + 26 = 727.
  EXPECT_EQ(BucketOf("A       .ZIP"), 1);
  EXPECT_EQ(BucketOf("AZ"), 27);
  EXPECT_EQ(BucketOf("A["), 28);
  EXPECT_EQ(BucketOf("ZZ"), 727);
  EXPECT_EQ(BucketOf("~A"), 729);
  // A name that sorts before "A" has no bucket, so check for -1 before indexing the table.
  EXPECT_EQ(BucketOf("9A"), -1);
}

TEST(HostsimFiles, RecordsAtTheDoorsOffsets) {
  ConfigFields config;
  config.logNamePattern = "C:\\LOG*N";
  config.workPath = "C:\\W\\";
  config.fileBasePath = "C:\\F\\";
  Bytes c = BuildConfig(config);
  ASSERT_EQ(c.size(), 6144u);
  EXPECT_EQ(GetPascalString(c, 86, 255), "C:\\LOG*N");
  EXPECT_EQ(GetPascalString(c, 696, 255), "C:\\W\\");
  EXPECT_EQ(GetPascalString(c, 1184, 255), "C:\\F\\");

  // Each area is a 256-byte record: the path's length byte and 122 characters, a 16-bit number at
  // 123, then four bytes at 125 to 128, checked here at both ends.
  Bytes areas = BuildFilePath({{"C:\\ONE\\", 10, {1, 0, 0, 0x80}}, {"C:\\TWO\\", 20, {}}});
  ASSERT_EQ(areas.size(), 512u);
  EXPECT_EQ(GetPascalString(areas, 256, 122), "C:\\TWO\\");
  EXPECT_EQ(GetU16(areas, 123), 10);
  EXPECT_EQ(areas[125], 1);
  EXPECT_EQ(areas[128], 0x80);
  EXPECT_EQ(GetU16(areas, 256 + 123), 20);

  PathsFields fields;
  fields.ezycomPath = "C:\\EZY\\";
  fields.doorPath = "C:\\DOOR\\";
  fields.handlerPath = "D:\\";
  // The unused slot 6 ignores handlerPath but keeps its place, so RAR stays at 7.
  PathsRecordType paths = BuildPaths(fields);
  EXPECT_EQ(paths.Version(), "Zomrel 1.08");
  EXPECT_EQ(paths.HandlerPath(0), "D:\\");
  EXPECT_EQ(paths.HandlerPath(6), "Unused");  // no SQZ archiver
  EXPECT_EQ(paths.HandlerExt(7), "RAR");
}

}  // namespace
}  // namespace zm::hostsim
