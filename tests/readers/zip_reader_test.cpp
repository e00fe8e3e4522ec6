// The ZIP reader: hand-built archives for the field and edge cases, archives
// made by Info-ZIP zip checked against unzip, and the real samples checked
// against what other listers report for them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/name_charset.h"
#include "door/readers/reader_selection.h"
#include "door/readers/zip_reader.h"
#include "tests/readers/reader_oracles.h"
#include "tests/readers/readers_test_support.h"
#include "tests/support/fixture_manifest.h"

// The cases name only the fields they set; g++ warns about the others even
// though they have default initialisers.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace zm {
namespace {

using test::Bytes;
using test::ReaderTableScope;
using test::ShownStamp;
using test::WalkArchive;
using test::WalkResult;

// ----- a small ZIP writer for hand-built cases --------------------------------

struct Member {
  std::string name;
  uint32_t size = 0;  // stored: packed size = size
  uint16_t version = 20;
  uint16_t method = 0;
  uint32_t crc = 0x12345678;
  uint16_t time = 0x6A3D;  // 13:17:58
  uint16_t date = 0x1CE5;  // 07-05-1994
  bool streamed = false;   // flag bit 3, sizes only in a data descriptor
  bool descriptorMark = true;
  bool sizesToo = false;        // streamed, and the sizes in the header as well
  bool descriptor = true;       // streamed: a data descriptor follows the data
  bool wideDescriptor = false;  // its sizes in 64 bits
  bool undatedLocal = false;    // date and time 0 in the local header only
  uint16_t flags = 0;           // further general purpose flags (bit 11)
  std::vector<uint8_t> localExtra;
  std::vector<uint8_t> centralExtra;
};

struct ZipOptions {
  size_t stub = 0;                  // "MZ" program of this length in front
  bool offsetsFromArchive = false;  // stored offsets not adjusted for the stub
  bool centralDirectory = true;
  std::string comment;
};

std::vector<uint8_t> BuildZip(const std::vector<Member>& members, const ZipOptions& opt = {}) {
  Bytes b;
  if (opt.stub) b.Str("MZ").Fill(opt.stub - 2, 0x90);
  const uint32_t base = opt.offsetsFromArchive ? uint32_t(opt.stub) : 0;
  std::vector<uint32_t> offsets;
  for (const Member& m : members) {
    offsets.push_back(uint32_t(b.size()) - base);
    bool blank = m.streamed && !m.sizesToo;
    uint32_t lsize = blank ? 0 : m.size;
    uint16_t flags = uint16_t(m.flags | (m.streamed ? 8 : 0));
    b.Str("PK\x03\x04").U16(m.version).U16(flags).U16(m.method);
    b.U16(m.undatedLocal ? 0 : m.time).U16(m.undatedLocal ? 0 : m.date);
    b.U32(blank ? 0 : m.crc).U32(lsize).U32(lsize);
    b.U16(uint16_t(m.name.size())).U16(uint16_t(m.localExtra.size()));
    b.Str(m.name).Add(m.localExtra).Fill(m.size, 'd');
    if (m.streamed && m.descriptor) {
      if (m.descriptorMark) b.Str("PK\x07\x08");
      b.U32(m.crc);
      if (m.wideDescriptor)
        b.U32(m.size).U32(0).U32(m.size).U32(0);
      else
        b.U32(m.size).U32(m.size);
    }
  }
  if (!opt.centralDirectory) return b.b;
  uint32_t cdStart = uint32_t(b.size());
  for (size_t i = 0; i < members.size(); ++i) {
    const Member& m = members[i];
    uint16_t flags = uint16_t(m.flags | (m.streamed ? 8 : 0));
    b.Str("PK\x01\x02").U16(0x031E).U16(m.version).U16(flags).U16(m.method);
    b.U16(m.time).U16(m.date).U32(m.crc).U32(m.size).U32(m.size);
    b.U16(uint16_t(m.name.size())).U16(uint16_t(m.centralExtra.size())).U16(0);
    b.U16(0).U16(0).U32(0).U32(offsets[i]).Str(m.name).Add(m.centralExtra);
  }
  uint32_t cdSize = uint32_t(b.size()) - cdStart;
  b.Str("PK\x05\x06").U16(0).U16(0).U16(uint16_t(members.size())).U16(uint16_t(members.size()));
  b.U32(cdSize).U32(cdStart - base).U16(uint16_t(opt.comment.size())).Str(opt.comment);
  return b.b;
}

std::vector<uint8_t> Extra(uint16_t tag, size_t length) {
  Bytes b;
  b.U16(tag).U16(uint16_t(length)).Fill(length, 0xAB);
  return b.b;
}

class ZipReaderTest : public ::testing::Test {
 protected:
  ReaderTableScope readers = ReaderTableScope::AllReaders();
  TempDir dir{"ZMRD"};

  WalkResult Walk(const std::vector<uint8_t>& bytes, const std::string& name = "T.ZIP") {
    return WalkArchive(dir.Write(name, bytes));
  }
};

std::vector<std::pair<std::string, int32_t>> NamesAndSizes(const WalkResult& w) {
  std::vector<std::pair<std::string, int32_t>> out;
  for (const ArchiveEntry& e : w.entries) out.emplace_back(e.Name, e.OrigSize);
  return out;
}

// ----- fields and archive-wide facts ---------------------------------------

TEST_F(ZipReaderTest, EntryFieldsAndCompressorFromCentralDirectory) {
  Member a{.name = "DOCS/README.TXT", .size = 300, .method = 8, .crc = 0x0A1B2C3D};
  Member b{.name = "GAME.EXE", .size = 5, .method = 0, .crc = 0xFFFF0001};
  WalkResult w = Walk(BuildZip({a, b}));
  ASSERT_TRUE(w.selected);
  ASSERT_EQ(w.entries.size(), 2u);
  EXPECT_TRUE(w.ended);
  ArchiveEntry stored =
      test::Row("GAME.EXE", 5, 5, "Stored    ", "FFFF0001", "07-05-1994", "13:17:58");
  // Its data stands behind the first member (30 + 15 + 300) and its own
  // local header (30 + 8).
  stored.StoredAt = 383;
  EXPECT_EQ(w.entries,
            (std::vector<ArchiveEntry>{test::Row("DOCS/README.TXT", 300, 300, "DeflateN  ",
                                                 "0A1B2C3D", "07-05-1994", "13:17:58"),
                                       stored}));
  EXPECT_EQ(w.reader->ShortName, "ZIP2");
  EXPECT_EQ(w.reader->Compressor, "PK(un)zip 2.0");
  EXPECT_FALSE(w.reader->SelfExtractor);
  EXPECT_EQ(w.reader->EntryName(), "GAME.EXE");
  EXPECT_EQ(w.reader->EntryDate(), "07-05-1994");
  EXPECT_EQ(w.reader->EntryTime(), "13:17:58");
}

TEST_F(ZipReaderTest, ShortNameAndCompressorByVersion) {
  struct Case {
    std::vector<uint16_t> versions;  // per member; the first one's central
                                     // record gives the compressor
    std::string shortName, compressor;
  } cases[] = {
      {{20, 20}, "ZIP2", "PK(un)zip 2.0"}, {{10, 10}, "ZIP1", "PK(un)zip 1.0"},
      {{10, 20}, "ZIP2", "PK(un)zip 1.0"}, {{20, 45}, "ZIP1", "PK(un)zip 2.0"},
      {{62}, "ZIP1", "PK(un)zip 6.2"},     {{9}, "ZIP1", "PK(un)zip 0.9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.compressor + " " + c.shortName);
    std::vector<Member> members;
    for (uint16_t v : c.versions) {
      members.push_back(
          Member{.name = "F" + std::to_string(members.size()), .size = 3, .version = v});
    }
    WalkResult w = Walk(BuildZip(members));
    ASSERT_TRUE(w.selected);
    EXPECT_EQ(w.entries.size(), c.versions.size());
    EXPECT_EQ(w.reader->ShortName, c.shortName);
    EXPECT_EQ(w.reader->Compressor, c.compressor);
  }
}

TEST_F(ZipReaderTest, AuthenticityMarkOnlyAsFirstTagOfFirstCentralRecord) {
  struct Case {
    const char* what;
    std::vector<uint8_t> firstExtra, secondExtra;
    std::string security;
  } cases[] = {
      {"first tag 0007h", Extra(7, 4), {}, "-AV"},
      {"0007h behind another tag",
       [] {
         Bytes b;
         b.Add(Extra(0x5455, 5)).Add(Extra(7, 4));
         return b.b;
       }(),
       {},
       ""},
      {"0007h on the second record", {}, Extra(7, 4), ""},
      {"another tag", Extra(0x5455, 5), {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Member a{.name = "A.TXT", .size = 2, .centralExtra = c.firstExtra};
    Member b{.name = "B.TXT", .size = 2, .centralExtra = c.secondExtra};
    WalkResult w = Walk(BuildZip({a, b}));
    ASSERT_EQ(w.entries.size(), 2u);
    EXPECT_EQ(w.reader->Secured, !c.security.empty());
    for (const ArchiveEntry& e : w.entries) EXPECT_EQ(e.Security, c.security);
  }
}

TEST_F(ZipReaderTest, MethodTexts) {
  std::map<uint16_t, std::string> expected = {
      {0, "Stored    "},  {1, "Shrunk    "},  {2, "Reduced 1 "},  {3, "Reduced 2 "},
      {4, "Reduced 3 "},  {5, "Reduced 4 "},  {6, "Imploded  "},  {7, "Tokenized "},
      {8, "DeflateN  "},  {9, "Deflate64 "},  {12, "BZip2     "}, {14, "LZMA      "},
      {93, "Zstandard "}, {95, "XZ        "}, {98, "PPMd      "}, {10, "Unknown   "},
      {999, "Unknown   "}};
  std::vector<Member> members;
  for (auto& [method, text] : expected) {
    members.push_back(Member{.name = "M" + std::to_string(method), .size = 1, .method = method});
  }
  WalkResult w = Walk(BuildZip(members));
  ASSERT_EQ(w.entries.size(), expected.size());
  size_t i = 0;
  for (auto& [method, text] : expected) EXPECT_EQ(w.entries[i++].Method, text) << method;
}

TEST_F(ZipReaderTest, DirectoryAndEmptyMembersAreWalked) {
  Member d{.name = "DIR/", .size = 0};
  Member z{.name = "DIR/EMPTY.TXT", .size = 0};
  Member f{.name = "DIR/F.TXT", .size = 9};
  WalkResult w = Walk(BuildZip({d, z, f}));
  EXPECT_EQ(NamesAndSizes(w), (std::vector<std::pair<std::string, int32_t>>{
                                  {"DIR/", 0}, {"DIR/EMPTY.TXT", 0}, {"DIR/F.TXT", 9}}));
}

TEST_F(ZipReaderTest, SelfExtractorWalksFromItsStartPosition) {
  for (bool fromArchive : {false, true}) {
    SCOPED_TRACE(fromArchive);
    Member a{.name = "A.TXT", .size = 10}, b{.name = "B.TXT", .size = 20};
    std::string name =
        dir.Write("SFX.EXE", BuildZip({a, b}, {.stub = 15000, .offsetsFromArchive = fromArchive}));
    ArchiveReader* r = nullptr;
    ASSERT_TRUE(SelectReader(name, r));
    EXPECT_TRUE(r->SelfExtractor);
    EXPECT_EQ(r->ReadPos, 15000);
    r->PreScan();
    EXPECT_EQ(r->ReadPos, 15000);  // put back at the start of the archive
    WalkResult w;
    test::WalkReader(*r, w);
    EXPECT_EQ(NamesAndSizes(w),
              (std::vector<std::pair<std::string, int32_t>>{{"A.TXT", 10}, {"B.TXT", 20}}));
    EXPECT_EQ(r->Compressor, "PK(un)zip 2.0");
  }
}

TEST_F(ZipReaderTest, EmptyArchiveHasNoMember) {
  // An end record alone (what zip leaves when the last member is deleted)
  // is a ZIP without members: selection takes it, and the walk ends at
  // once, so the caller gets an empty table rather than "damaged".
  ArchiveReader* r = CreateZipReader();
  r->FileName = dir.Write("EMPTY.ZIP", BuildZip({}));
  r->ReadPos = 0;
  r->AtEnd = false;
  r->ReadFirst();
  EXPECT_TRUE(r->AtEnd);
  ArchiveReader* got = nullptr;
  ASSERT_TRUE(SelectReader(r->FileName, got));
  EXPECT_EQ(got, CreateZipReader());
  got->ReadFirst();
  EXPECT_TRUE(got->AtEnd);
  // An end record that counts entries has lost them: not an empty ZIP.
  std::vector<uint8_t> counted = BuildZip({});
  counted[10] = 1;
  EXPECT_FALSE(SelectReader(dir.Write("LOST.ZIP", counted), got) && got == CreateZipReader());
}

TEST_F(ZipReaderTest, DamagedArchivesKeepTheMembersReadSoFar) {
  const std::string longName = std::string(26, 'B') + ".TXT";  // 30 bytes
  Member a{.name = "A.TXT", .size = 10}, b{.name = longName, .size = 20};
  std::vector<uint8_t> full = BuildZip({a, b});
  const size_t second = 30 + 5 + 10;  // the second local header
  const size_t directory = second + 30 + 30 + 20;
  struct Case {
    const char* what;
    size_t keep;
    std::vector<std::string> names;
  } cases[] = {
      {"cut inside the second header", second + 20, {"A.TXT"}},
      {"cut inside the second name", second + 50, {"A.TXT"}},
      {"cut inside the second member's data", second + 65, {"A.TXT", longName}},
      {"stops before the central directory", directory, {"A.TXT", longName}},
      {"cut inside the central directory", directory + 20, {"A.TXT", longName}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> cut(full.begin(), full.begin() + ptrdiff_t(c.keep));
    WalkResult w = Walk(cut);
    ASSERT_TRUE(w.selected);
    EXPECT_TRUE(w.ended);
    std::vector<std::string> names;
    for (auto& e : w.entries) names.push_back(e.Name);
    EXPECT_EQ(names, c.names);
  }
}

TEST_F(ZipReaderTest, JunkAfterAMemberEndsTheWalk) {
  Member a{.name = "A.TXT", .size = 4}, b{.name = "B.TXT", .size = 4};
  std::vector<uint8_t> bytes = BuildZip({a});
  std::vector<uint8_t> second = BuildZip({b});
  bytes.resize(30 + 5 + 4);
  bytes.insert(bytes.end(), {'J', 'U', 'N', 'K'});
  bytes.insert(bytes.end(), second.begin(), second.end());
  WalkResult w = Walk(bytes);
  ASSERT_EQ(w.entries.size(), 1u);
  EXPECT_TRUE(w.ended);
}

TEST_F(ZipReaderTest, LongNamesAreCutAndSteppedOver) {
  Member a{.name = std::string(300, 'N') + ".TXT", .size = 3};
  Member b{.name = "NEXT.TXT", .size = 4};
  WalkResult w = Walk(BuildZip({a, b}));
  ASSERT_EQ(w.entries.size(), 2u);
  EXPECT_EQ(w.entries[0].Name, std::string(127, 'N'));
  EXPECT_EQ(w.entries[1].Name, "NEXT.TXT");
}

// ----- members with their sizes in a data descriptor -------------------------

TEST_F(ZipReaderTest, StreamedMembersTakeSizesFromCentralDirectory) {
  struct Case {
    const char* what;
    ZipOptions options;
    bool marks;
  } cases[] = {
      {"plain, marked descriptors", {}, true},
      {"plain, unmarked descriptors", {}, false},
      {"behind a stub, offsets of the archive", {.stub = 14500, .offsetsFromArchive = true}, true},
      {"behind a stub, offsets of the file", {.stub = 14500}, true},
      {"with an archive comment", {.comment = "PK\x05\x06 fake end in the comment"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Member> members = {
        {.name = "ONE.TXT", .size = 100, .crc = 0xAAAA0001, .streamed = true},
        {.name = "EMPTY.TXT", .size = 0, .crc = 0, .streamed = true},
        {.name = "PLAIN.TXT", .size = 7, .crc = 0xBBBB0002},
        {.name = "BOTH.TXT", .size = 9, .crc = 0xDDDD0004, .streamed = true, .sizesToo = true},
        {.name = "TWO.TXT", .size = 4096, .crc = 0xCCCC0003, .streamed = true},
    };
    for (Member& m : members) m.descriptorMark = c.marks;
    WalkResult w = Walk(BuildZip(members, c.options), "S.ZIP");
    ASSERT_TRUE(w.selected);
    EXPECT_TRUE(w.ended);
    ASSERT_EQ(NamesAndSizes(w), (std::vector<std::pair<std::string, int32_t>>{{"ONE.TXT", 100},
                                                                              {"EMPTY.TXT", 0},
                                                                              {"PLAIN.TXT", 7},
                                                                              {"BOTH.TXT", 9},
                                                                              {"TWO.TXT", 4096}}));
    EXPECT_EQ(w.entries[0].PackSize, 100);
    EXPECT_EQ(w.entries[0].CrcText, "AAAA0001");
    EXPECT_EQ(w.entries[3].CrcText, "DDDD0004");
    EXPECT_EQ(w.entries[4].CrcText, "CCCC0003");
    EXPECT_EQ(w.reader->Compressor, "PK(un)zip 2.0");  // the walk reached the directory
  }
}

TEST_F(ZipReaderTest, StreamedMemberWithoutCentralDirectoryEndsTheWalk) {
  // Without an end record the sizes stay unknown: the walk lands in the
  // member's data and ends there, as with sizes of 0 in the header.
  std::vector<Member> members = {{.name = "ONE.TXT", .size = 100, .streamed = true},
                                 {.name = "TWO.TXT", .size = 5, .streamed = true}};
  WalkResult w = Walk(BuildZip(members, {.centralDirectory = false}));
  ASSERT_EQ(w.entries.size(), 1u);
  EXPECT_EQ(w.entries[0].OrigSize, 0);
  EXPECT_TRUE(w.ended);
}

// Zip64 values far beyond any file (a damaged or hostile archive): the
// member whose local header has Zip64 sizes is listed, the walk ends behind
// it, and no sum of offsets overflows on the way (the sanitizer build traps
// signed overflow).
struct FarZip64 {
  uint64_t packSize = 3;         // in the central record's Zip64 extra
  uint64_t localOffset = 0;      // 0: the true one, in 32 bits
  uint64_t storedDirectory = 0;  // 0: no Zip64 end record
  size_t stub = 0;               // offsets stored relative to the archive
};

std::vector<uint8_t> BuildFarZip64(const FarZip64& f) {
  Bytes b;
  if (f.stub) b.Str("MZ").Fill(f.stub - 2, 0x90);
  const uint32_t base = uint32_t(f.stub);
  const std::string name = "A.TXT";
  b.Str("PK\x03\x04").U16(45).U16(0).U16(0).U16(0).U16(0).U32(0);
  b.U32(0xFFFFFFFF).U32(0xFFFFFFFF).U16(uint16_t(name.size())).U16(0).Str(name).Str("xyz");
  const uint32_t cdStart = uint32_t(b.size());
  Bytes extra;
  extra.U32(3).U32(0).U32(uint32_t(f.packSize)).U32(uint32_t(f.packSize >> 32));
  if (f.localOffset) extra.U32(uint32_t(f.localOffset)).U32(uint32_t(f.localOffset >> 32));
  Bytes z64;
  z64.U16(1).U16(uint16_t(extra.size())).Add(extra.b);
  b.Str("PK\x01\x02").U16(45).U16(45).U16(0).U16(0).U16(0).U16(0).U32(0);
  b.U32(0xFFFFFFFF).U32(0xFFFFFFFF).U16(uint16_t(name.size())).U16(uint16_t(z64.size()));
  b.U16(0).U16(0).U16(0).U32(0).U32(f.localOffset ? 0xFFFFFFFF : 0).Str(name).Add(z64.b);
  const uint32_t cdSize = uint32_t(b.size()) - cdStart;
  if (f.storedDirectory) {
    const uint32_t recordPos = uint32_t(b.size());
    b.Str("PK\x06\x06").U32(44).U32(0).U16(45).U16(45).U32(0).U32(0);
    b.U32(1).U32(0).U32(1).U32(0).U32(cdSize).U32(0);
    b.U32(uint32_t(f.storedDirectory)).U32(uint32_t(f.storedDirectory >> 32));
    b.Str("PK\x06\x07").U32(0).U32(recordPos - base).U32(0).U32(1);
    b.Str("PK\x05\x06").U16(0).U16(0).U16(1).U16(1).U32(0xFFFFFFFF).U32(0xFFFFFFFF).U16(0);
  } else {
    b.Str("PK\x05\x06").U16(0).U16(0).U16(1).U16(1).U32(cdSize).U32(cdStart - base).U16(0);
  }
  return b.b;
}

TEST_F(ZipReaderTest, FarZip64ValuesEndTheWalkWithoutOverflow) {
  // Sizes no file could hold are shown as the far offset, 2^62.
  constexpr int64_t kMax = int64_t(1) << 62;
  constexpr int64_t kNoZip64 = 0xFFFFFFFF;
  struct Case {
    const char* what;
    FarZip64 archive;
    int64_t origSize, packSize;
  } cases[] = {
      {"sane Zip64 sizes", {}, 3, 3},
      {"compressed size 2^63 - 1", {.packSize = 0x7FFFFFFFFFFFFFFF}, 3, kMax},
      {"compressed size 2^64 - 1", {.packSize = 0xFFFFFFFFFFFFFFFF}, 3, kMax},
      // No central record matches: the local header's sizes stand, and they
      // hold the Zip64 mark FFFFFFFFh.
      {"directory offset 2^63", {.storedDirectory = 0x8000000000000000}, kNoZip64, kNoZip64},
      {"local header offset 2^63 - 1 behind a stub",
       {.localOffset = 0x7FFFFFFFFFFFFFFF, .stub = 14500},
       kNoZip64,
       kNoZip64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WalkResult w = Walk(BuildFarZip64(c.archive), c.archive.stub ? "FAR.EXE" : "FAR.ZIP");
    ASSERT_TRUE(w.selected);
    EXPECT_TRUE(w.ended);
    ASSERT_EQ(w.entries.size(), 1u);
    EXPECT_EQ(w.entries[0].Name, "A.TXT");
    EXPECT_EQ(w.entries[0].OrigSize, c.origSize);
    EXPECT_EQ(w.entries[0].PackSize, c.packSize);
  }
}

TEST_F(ZipReaderTest, ManyStreamedMembersListInOneLinearWalk) {
  std::vector<Member> members;
  for (int i = 0; i < 2000; ++i) {
    members.push_back(
        Member{.name = "F" + std::to_string(i), .size = uint32_t(i % 7), .streamed = i % 2 == 0});
  }
  WalkResult w = Walk(BuildZip(members));
  ASSERT_EQ(w.entries.size(), members.size());
  for (size_t i = 0; i < members.size(); ++i) {
    ASSERT_EQ(w.entries[i].Name, members[i].name);
    ASSERT_EQ(w.entries[i].OrigSize, int32_t(members[i].size));
  }
}

// Flag bit 3 only tells that a descriptor may follow the data: some
// archivers set it, write the sizes in the header and no descriptor. The
// walk steps over a descriptor only where one is, and lists what lsar and 7z
// list from the same bytes.
TEST_F(ZipReaderTest, BitThreeStepsOverADescriptorOnlyWhereOneIs) {
  const Member sizedOnly{.size = 10, .streamed = true, .sizesToo = true, .descriptor = false};
  auto named = [](Member m, const char* name) {
    m.name = name;
    return m;
  };
  struct Case {
    const char* what;
    std::vector<Member> members;
  } cases[] = {
      {"no descriptor, a plain member behind",
       {named(sizedOnly, "A.TXT"), {.name = "B.TXT", .size = 3}, {.name = "C.TXT", .size = 4}}},
      {"no descriptor behind any member",
       {named(sizedOnly, "A.TXT"), named(sizedOnly, "B.TXT"), named(sizedOnly, "C.TXT")}},
      {"no descriptor, then descriptors of both kinds",
       {named(sizedOnly, "A.TXT"),
        {.name = "B.TXT", .size = 5, .streamed = true},
        {.name = "C.TXT", .size = 6, .streamed = true, .descriptorMark = false}}},
      {"64-bit descriptors, marked and not",
       {{.name = "A.TXT", .size = 7, .streamed = true, .sizesToo = true, .wideDescriptor = true},
        {.name = "B.TXT",
         .size = 8,
         .streamed = true,
         .descriptorMark = false,
         .wideDescriptor = true},
        named(sizedOnly, "C.TXT")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WalkResult w = Walk(BuildZip(c.members), "BIT3.ZIP");
    ASSERT_TRUE(w.selected);
    EXPECT_TRUE(w.ended);
    std::vector<test::Listed> expected;
    for (const Member& m : c.members) expected.push_back({m.name, m.size});
    EXPECT_EQ(test::ListedOf(w.entries), expected);
    EXPECT_EQ(test::LsarListing(dir.Join("BIT3.ZIP")), expected);
    EXPECT_EQ(test::SevenZipListing(dir.Join("BIT3.ZIP")), expected);
    for (const ArchiveEntry& e : w.entries)
      EXPECT_EQ(e.Stamp, ShownStamp("07-05-1994", "13:17:58"));
    EXPECT_EQ(w.reader->Compressor, "PK(un)zip 2.0");  // the walk reached the directory
  }
}

// A stream writer that leaves the local header's date and time 0: the
// central record's stamp is shown, as unzip and lsar show it.
TEST_F(ZipReaderTest, UndatedLocalHeadersShowTheCentralStamp) {
  struct Case {
    const char* what;
    Member member;
    ZipOptions options;
    std::string date, time;
  } cases[] = {
      {"stored, sizes in the header",
       {.size = 12, .undatedLocal = true},
       {},
       "07-05-1994",
       "13:17:58"},
      {"streamed",
       {.size = 12, .streamed = true, .undatedLocal = true},
       {},
       "07-05-1994",
       "13:17:58"},
      {"behind a stub, offsets of the archive",
       {.size = 12, .undatedLocal = true},
       {.stub = 14500, .offsetsFromArchive = true},
       "07-05-1994",
       "13:17:58"},
      {"undated in both records",
       {.size = 12, .time = 0, .date = 0},
       {},
       "?\?-00-1980",
       "00:00:00"},
      {"no central directory",
       {.size = 12, .undatedLocal = true},
       {.centralDirectory = false},
       "?\?-00-1980",
       "00:00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Member first = c.member, second = c.member;
    first.name = "FIRST.TXT";
    second.name = "SECOND.TXT";
    second.time = c.member.time ? 0x6A3C : 0;  // a stamp of its own: 13:17:56
    WalkResult w = Walk(BuildZip({first, second}, c.options), "UNDATED.ZIP");
    ASSERT_TRUE(w.selected);
    ASSERT_GE(w.entries.size(), 1u);
    EXPECT_EQ(w.entries[0].Stamp, ShownStamp(c.date, c.time));
    if (c.options.centralDirectory) {
      ASSERT_EQ(w.entries.size(), 2u);
      EXPECT_EQ(w.entries[1].Stamp, ShownStamp(c.date, c.member.time ? "13:17:56" : c.time));
      EXPECT_EQ(w.entries[1].OrigSize, 12);
    }
  }
  // A real sample written so. The listers show the Unix time of its extra
  // field; the DOS stamp is the same day.
  const test::FixtureManifest& manifest = test::RealFixtures();
  const test::FixtureRecord* f = manifest.Find("zip/sharpcompress_Zip.none.datadescriptors.zip");
  ASSERT_NE(f, nullptr);
  ASSERT_NE(f->ListingOf("lsar"), nullptr);
  WalkResult w = WalkArchive(HostToDosPath(manifest.HostPath(*f)));
  ASSERT_EQ(w.entries.size(), f->ListingOf("lsar")->size());
  for (size_t i = 0; i < w.entries.size(); ++i) {
    const std::string& listed = (*f->ListingOf("lsar"))[i].date;  // YYYY-MM-DD hh:mm:ss
    EXPECT_EQ(w.entries[i].Stamp.substr(0, 10),
              listed.substr(5, 2) + "-" + listed.substr(8, 2) + "-" + listed.substr(0, 4));
  }
  EXPECT_EQ(w.entries[0].Stamp, ShownStamp("05-13-2019", "10:05:36"));
}

// ----- names in Unicode ------------------------------------------------------

// The Unicode path extra field: version 1, the CRC-32 of the header's name
// field and the name in UTF-8.
std::vector<uint8_t> UnicodePath(const std::string& utf8, uint32_t nameCrc, uint8_t version = 1) {
  Bytes b;
  b.U16(0x7075).U16(uint16_t(5 + utf8.size())).U8(version).U32(nameCrc).Str(utf8);
  return b.b;
}

uint32_t Crc32Of(const std::string& text) {
  uint32_t crc = 0xFFFFFFFF;
  for (unsigned char c : text) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
  }
  return ~crc;
}

// `bsdtar -tf`: one name per line.
std::vector<std::string> BsdtarNames(const std::string& hostPath) {
  std::istringstream in(
      test::RunCommand("LC_ALL=C.UTF-8 bsdtar -tf '" + hostPath + "' 2>/dev/null"));
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST_F(ZipReaderTest, UnicodeNamesInCodePage437) {
  const std::string stored = "File - xx.txt";
  struct Case {
    const char* what;
    Member member;
    std::string shown;   // code page 437
    std::string listed;  // as lsar and bsdtar print it (UTF-8)
  } cases[] = {
      {"flagged UTF-8",
       {.name = "Gr\xC3\xB6\xC3\x9F"
                "e.txt",
        .flags = 0x0800},
       "Gr\x94\xE1"
       "e.txt",
       "Größe.txt"},
      {"flagged UTF-8, characters the PC lacks",
       {.name = "\xE2\x82\xAC \xD1\x82.txt", .flags = 0x0800},
       "? ?.txt",
       "€ т.txt"},
      {"OEM name, unflagged: as stored",
       {.name = "Gr\x94\xE1"
                "e.txt"},
       "Gr\x94\xE1"
       "e.txt",
       "Größe.txt"},
      {"Unicode path for the stored name",
       {.name = stored, .localExtra = UnicodePath("File - \xC3\xB6.txt", Crc32Of(stored))},
       "File - \x94.txt",
       "File - ö.txt"},
      {"Unicode path beside other fields",
       {.name = stored,
        .localExtra =
            [&] {
              Bytes b;
              b.Add(Extra(0x5455, 5)).Add(UnicodePath("\xE2\x82\xAC.txt", Crc32Of(stored)));
              return b.b;
            }()},
       "?.txt",
       "€.txt"},
      {"stale Unicode path: the stored name stands",
       {.name = stored, .localExtra = UnicodePath("File - \xC3\xB6.txt", Crc32Of("other"))},
       stored,
       stored},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Member next{.name = "NEXT.TXT", .size = 2};
    Member m = c.member;
    m.size = 5;
    WalkResult w = Walk(BuildZip({m, next}), "NAMES.ZIP");
    ASSERT_TRUE(w.selected);
    EXPECT_EQ(test::Names(w.entries), (std::vector<std::string>{c.shown, "NEXT.TXT"}));
    if (c.member.flags == 0 && c.member.localExtra.empty())
      continue;  // the listers guess its code page
    std::vector<test::Listed> listed = {{c.listed, 5}, {"NEXT.TXT", 2}};
    EXPECT_EQ(test::LsarListing(dir.Join("NAMES.ZIP")), listed);
    EXPECT_EQ(BsdtarNames(dir.Join("NAMES.ZIP")), (std::vector<std::string>{c.listed, "NEXT.TXT"}));
  }
}

// 7z and bsdtar flag UTF-8 names (bit 11; bsdtar streams as well).
TEST_F(ZipReaderTest, UnicodeNamesFromTheArchivers) {
  std::string src = dir.Path() + "/U";
  std::string make = "mkdir -p '" + src + "' && cd '" + src + "' && printf 1 > 'Größe.txt' && " +
                     "printf 22 > '€uro.txt' && printf 333 > '日本.txt'";
  ASSERT_EQ(std::system(make.c_str()), 0);
  std::string cd = "cd '" + src + "' && LC_ALL=C.UTF-8 ";
  ASSERT_EQ(
      std::system(
          (cd + "7z a -tzip ../SEVEN.ZIP 'Größe.txt' '€uro.txt' '日本.txt' >/dev/null").c_str()),
      0);
  ASSERT_EQ(
      std::system(
          (cd + "bsdtar --format zip -cf ../BSD.ZIP 'Größe.txt' '€uro.txt' '日本.txt'").c_str()),
      0);
  for (const char* file : {"SEVEN.ZIP", "BSD.ZIP"}) {
    SCOPED_TRACE(file);
    WalkResult w = WalkArchive(dir.DosPath(file));
    ASSERT_TRUE(w.selected);
    EXPECT_TRUE(w.ended);
    std::vector<test::Listed> expected = {{"Gr\x94\xE1"
                                           "e.txt",
                                           1},
                                          {"?uro.txt", 2},
                                          {"??.txt", 3}};
    EXPECT_EQ(test::ListedOf(w.entries), expected);
    std::vector<test::Listed> listed = {{"Größe.txt", 1}, {"€uro.txt", 2}, {"日本.txt", 3}};
    EXPECT_EQ(test::LsarListing(dir.Join(file)), listed);
    EXPECT_EQ(test::SevenZipListing(dir.Join(file)), listed);
  }
}

// ----- archives made by Info-ZIP zip --------------------------------------------

// Names and unpacked sizes as `unzip -Zl` lists them.
std::vector<std::pair<std::string, int32_t>> UnzipListing(const std::string& hostPath) {
  std::vector<std::pair<std::string, int32_t>> out;
  std::istringstream in(test::RunCommand("unzip -Zl '" + hostPath + "' 2>/dev/null"));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string perms, ver, os, usize, kind, csize, method, date, time;
    if (!(f >> perms >> ver >> os >> usize >> kind >> csize >> method >> date >> time)) continue;
    if (perms.size() != 10) continue;
    std::string name;
    std::getline(f, name);
    if (!name.empty() && name[0] == ' ') name.erase(0, 1);
    out.emplace_back(name, int32_t(std::stol(usize)));
  }
  return out;
}

class InfoZipTest : public ZipReaderTest {
 protected:
  void SetUp() override {
    if (std::system("zip -v >/dev/null 2>&1") != 0)
      FAIL() << "Info-ZIP zip is not on PATH: scripts/install-deps.sh installs it";
    src_ = dir.Path() + "/SRC";
    std::string cmd = "mkdir -p '" + src_ + "/docs/sub' && cd '" + src_ + "' && " +
                      "seq 1 20000 > numbers.txt && printf 'hello\\n' > hello.txt && "
                      ": > empty.dat && seq 1 50 > docs/sub/list.txt && "
                      "head -c 3000 /dev/urandom > docs/random.bin";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  // Runs a shell command in the source folder.
  void Sh(const std::string& cmd) {
    ASSERT_EQ(std::system(("cd '" + src_ + "' && " + cmd).c_str()), 0) << cmd;
  }
  void ExpectListsAsUnzip(const std::string& file, bool selfExtractor) {
    std::string host = dir.Join(file);
    auto expected = UnzipListing(host);
    ASSERT_FALSE(expected.empty());
    WalkResult w = WalkArchive(dir.DosPath(file));
    ASSERT_TRUE(w.selected);
    ASSERT_NE(w.reader, nullptr);
    EXPECT_EQ(w.reader->SelfExtractor, selfExtractor);
    EXPECT_TRUE(w.ended);
    EXPECT_EQ(NamesAndSizes(w), expected);
  }
  std::string src_;
};

TEST_F(InfoZipTest, PlainWithDirectoriesAndEmptyMember) {
  Sh("zip -q -r ../PLAIN.ZIP numbers.txt hello.txt empty.dat docs");
  ExpectListsAsUnzip("PLAIN.ZIP", false);
  WalkResult w = WalkArchive(dir.DosPath("PLAIN.ZIP"));
  EXPECT_EQ(w.reader->ShortName, "ZIP2");
}

TEST_F(InfoZipTest, StreamedThroughPipes) {
  // Reading a pipe and writing one, zip cannot go back to fill in sizes.
  Sh("cat numbers.txt | zip -q - - | cat > ../PIPE1.ZIP");
  Sh("zip -q - hello.txt numbers.txt empty.dat docs/random.bin | cat > ../PIPE2.ZIP");
  ExpectListsAsUnzip("PIPE1.ZIP", false);
  ExpectListsAsUnzip("PIPE2.ZIP", false);
  // Written to a file from a pipe: Zip64 sizes in the local header.
  Sh("cat numbers.txt | zip -q - - > ../PIPE3.ZIP");
  ExpectListsAsUnzip("PIPE3.ZIP", false);
  // Descriptors and Zip64 fields asked for on a plain file.
  Sh("zip -q -fd ../FD.ZIP hello.txt numbers.txt empty.dat docs/random.bin");
  Sh("zip -q -fz ../FZ.ZIP hello.txt numbers.txt empty.dat docs/random.bin");
  for (const char* file : {"FD.ZIP", "FZ.ZIP"}) {
    SCOPED_TRACE(file);
    ExpectListsAsUnzip(file, false);
  }
}

// Archivers of today pack with methods that PKZIP 2 never knew; the walk
// lists their members as unzip lists them and names the method.
TEST_F(InfoZipTest, MembersPackedWithLaterMethods) {
  struct Case {
    const char* file;
    const char* command;
    const char* method;
  } cases[] = {
      {"BZIP2.ZIP", "zip -q -r -Z bzip2 ../BZIP2.ZIP numbers.txt hello.txt docs", "BZip2     "},
      {"LZMA.ZIP", "7z a -tzip -mm=LZMA ../LZMA.ZIP numbers.txt hello.txt docs >/dev/null",
       "LZMA      "},
      {"PPMD.ZIP", "7z a -tzip -mm=PPMd ../PPMD.ZIP numbers.txt hello.txt docs >/dev/null",
       "PPMd      "},
      {"XZ.ZIP", "7z a -tzip -mm=xz ../XZ.ZIP numbers.txt hello.txt docs >/dev/null", "XZ        "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Sh(c.command);
    ExpectListsAsUnzip(c.file, false);
    WalkResult w = WalkArchive(dir.DosPath(c.file));
    auto numbers = std::find_if(w.entries.begin(), w.entries.end(),
                                [](const ArchiveEntry& e) { return e.Name == "numbers.txt"; });
    ASSERT_NE(numbers, w.entries.end());
    EXPECT_EQ(numbers->Method, c.method);
  }
}

TEST_F(InfoZipTest, SelfExtractorWithAndWithoutAdjustedOffsets) {
  Sh("zip -q -r ../INNER.ZIP numbers.txt hello.txt docs");
  Sh("zip -q - hello.txt numbers.txt | cat > ../INNERS.ZIP");
  for (const char* inner : {"INNER.ZIP", "INNERS.ZIP"}) {
    SCOPED_TRACE(inner);
    std::vector<uint8_t> stub(15000, 0x90);
    stub[0] = 'M';
    stub[1] = 'Z';
    std::vector<uint8_t> archive = test::ReadHostFile(dir.Join(inner));
    stub.insert(stub.end(), archive.begin(), archive.end());
    dir.Write("SFX.EXE", stub);
    ExpectListsAsUnzip("SFX.EXE", true);
    ASSERT_EQ(std::system(("zip -q -A '" + dir.Join("SFX.EXE") + "'").c_str()), 0);
    ExpectListsAsUnzip("SFX.EXE", true);
  }
}

// A ZIP whose first local header is not at the file's start is found
// through its end record (or its spanning marker) and lists as unzip lists
// it.
TEST_F(InfoZipTest, FoundWhereTheFirstHeaderIsNotAtTheStart) {
  Sh("zip -q -r ../INNER.ZIP numbers.txt hello.txt empty.dat docs");
  Sh("zip -q - hello.txt numbers.txt | cat > ../INNERS.ZIP");
  // One part of a split archive: "PK" 07h 08h in front of the first header.
  Sh("zip -q -s 1m ../SPAN.ZIP numbers.txt hello.txt docs");
  ExpectListsAsUnzip("SPAN.ZIP", false);
  // PKZIP's "PK00" marker, with the offsets counting it.
  std::vector<uint8_t> marked = test::ReadHostFile(dir.Join("INNER.ZIP"));
  marked.insert(marked.begin(), {'P', 'K', '0', '0'});
  dir.Write("PK00.ZIP", marked);
  ASSERT_EQ(std::system(("zip -q -A '" + dir.Join("PK00.ZIP") + "'").c_str()), 0);
  ExpectListsAsUnzip("PK00.ZIP", false);

  struct Case {
    const char* what;
    size_t front;
    bool program;  // "MZ" of one 512-byte page: the base's search stops 256 KiB behind it
  } cases[] = {
      {"junk in front", 100, false},
      {"511 zero bytes in front", 511, false},
      {"a program with its archive far behind the image", 300000, true},
  };
  for (const char* inner : {"INNER.ZIP", "INNERS.ZIP"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(inner) + ", " + c.what);
      std::vector<uint8_t> front(c.front, c.program ? 0x90 : 0);
      if (c.program) {
        front[0] = 'M', front[1] = 'Z';
        front[2] = 0, front[3] = 0;  // bytes in the last page: all 512
        front[4] = 1, front[5] = 0;  // pages
      }
      std::vector<uint8_t> archive = test::ReadHostFile(dir.Join(inner));
      front.insert(front.end(), archive.begin(), archive.end());
      dir.Write("FRONT.EXE", front);
      ExpectListsAsUnzip("FRONT.EXE", c.program);  // offsets of the archive
      ASSERT_EQ(std::system(("zip -q -A '" + dir.Join("FRONT.EXE") + "'").c_str()), 0);
      ExpectListsAsUnzip("FRONT.EXE", c.program);  // offsets of the file
    }
  }
}

// For each central record of a split archive's part, as zipinfo tells it:
// whether the member's data begins in another part than this one.
std::vector<bool> InOtherPartPerZipinfo(const std::string& hostPath) {
  std::istringstream in(test::RunCommand("zipinfo -v '" + hostPath + "' 2>/dev/null"));
  std::vector<bool> out;
  std::string line, thisDisk;
  const std::string constitutes = "This zipfile constitutes disk ";
  const std::string begins = "disk number on which file begins:";
  while (std::getline(in, line)) {
    size_t at = line.find(constitutes);
    if (at != std::string::npos) {
      std::istringstream(line.substr(at + constitutes.size())) >> thisDisk;
      continue;
    }
    at = line.find(begins);
    if (at == std::string::npos) continue;
    std::string word, disk;
    std::istringstream(line.substr(at + begins.size())) >> word >> disk;
    out.push_back(disk != thisDisk);
  }
  return out;
}

TEST_F(InfoZipTest, PartsOfASplitArchive) {
  Sh("head -c 200000 /dev/urandom > big.bin");
  struct Case {
    const char* what;
    const char* command;
  } cases[] = {
      // The last part starts inside big.bin's data.
      {"split inside a member", "zip -q -s 64k ../PARTS.ZIP hello.txt big.bin numbers.txt"},
      // The last part starts with a local header, a plain ZIP at first
      // sight: zip stores the random bytes, and their 196504 fill the first
      // three parts behind the marker and big.bin's header.
      {"split at a member",
       "head -c 196504 big.bin > fill.bin && zip -q -s 64k ../PARTS.ZIP fill.bin hello.txt "
       "docs/sub/list.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sh("rm -f ../PARTS.Z* && " + std::string(c.command));
    auto all = UnzipListing(dir.Join("PARTS.ZIP"));
    ASSERT_EQ(all.size(), 3u);
    const std::vector<uint8_t> bytes = test::ReadHostFile(dir.Join("PARTS.ZIP"));
    const bool atMember = std::equal(bytes.begin(), bytes.begin() + 4, "PK\x03\x04");
    EXPECT_EQ(atMember, std::string(c.what) == "split at a member");
    // The first part starts with the marker and the first members' headers
    // and lists the members whose headers it holds, in order.
    WalkResult first = WalkArchive(dir.DosPath("PARTS.Z01"));
    ASSERT_TRUE(first.selected);
    ASSERT_NE(first.reader, nullptr);
    ASSERT_GE(first.entries.size(), 1u);
    for (size_t i = 0; i < first.entries.size(); ++i)
      EXPECT_EQ(first.entries[i].Name, all[i].first);
    // The last holds the central directory of all parts: every member is
    // listed, those stored in an earlier part barred.
    WalkResult last = WalkArchive(dir.DosPath("PARTS.ZIP"));
    ASSERT_TRUE(last.selected);
    ASSERT_NE(last.reader, nullptr);
    EXPECT_FALSE(last.reader->SelfExtractor);
    EXPECT_TRUE(last.ended);
    EXPECT_EQ(NamesAndSizes(last), all);
    std::vector<bool> elsewhere = InOtherPartPerZipinfo(dir.Join("PARTS.ZIP"));
    ASSERT_EQ(elsewhere.size(), last.entries.size());
    EXPECT_NE(std::count(elsewhere.begin(), elsewhere.end(), true), 0);
    EXPECT_NE(std::count(elsewhere.begin(), elsewhere.end(), false), 0);
    for (size_t i = 0; i < elsewhere.size(); ++i) {
      EXPECT_EQ(last.entries[i].Lock, elsewhere[i] ? MemberLock::InOtherPart : MemberLock::None)
          << last.entries[i].Name;
    }
  }
  // A plain archive's members are never barred.
  Sh("zip -q ../WHOLE.ZIP hello.txt big.bin numbers.txt");
  for (const ArchiveEntry& e : WalkArchive(dir.DosPath("WHOLE.ZIP")).entries)
    EXPECT_EQ(e.Lock, MemberLock::None);
}

// ----- the real samples -------------------------------------------------------

// Code page 437 bytes 80h-FFh as Unicode, to compare stored names with the
// text the listers print.
std::string Cp437ToUtf8(const std::string& s) {
  static const char16_t kHigh[128] = {
      0xC7,   0xFC,   0xE9,   0xE2,   0xE4,   0xE0,   0xE5,   0xE7,   0xEA,   0xEB,   0xE8,
      0xEF,   0xEE,   0xEC,   0xC4,   0xC5,   0xC9,   0xE6,   0xC6,   0xF4,   0xF6,   0xF2,
      0xFB,   0xF9,   0xFF,   0xD6,   0xDC,   0xA2,   0xA3,   0xA5,   0x20A7, 0x192,  0xE1,
      0xED,   0xF3,   0xFA,   0xF1,   0xD1,   0xAA,   0xBA,   0xBF,   0x2310, 0xAC,   0xBD,
      0xBC,   0xA1,   0xAB,   0xBB,   0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562,
      0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534,
      0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560,
      0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
      0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x3B1,  0xDF,   0x393,
      0x3C0,  0x3A3,  0x3C3,  0xB5,   0x3C4,  0x3A6,  0x398,  0x3A9,  0x3B4,  0x221E, 0x3C6,
      0x3B5,  0x2229, 0x2261, 0xB1,   0x2265, 0x2264, 0x2320, 0x2321, 0xF7,   0x2248, 0xB0,
      0x2219, 0xB7,   0x221A, 0x207F, 0xB2,   0x25A0, 0xA0};
  std::string out;
  for (unsigned char c : s) {
    uint32_t cp = c < 0x80 ? c : kHigh[c - 0x80];
    if (cp < 0x80) {
      out += char(cp);
    } else if (cp < 0x800) {
      out += char(0xC0 | (cp >> 6));
      out += char(0x80 | (cp & 0x3F));
    } else {
      out += char(0xE0 | (cp >> 12));
      out += char(0x80 | ((cp >> 6) & 0x3F));
      out += char(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

// What a lister shows for a name as the walk gives it: the bytes as UTF-8
// or as code page 437, or a Unicode name in code page 437 with "?" for what
// it lacks; "\" and "/" taken alike.
bool SameName(const std::string& shown, const std::string& listed) {
  auto norm = [](std::string s) {
    for (char& c : s) {
      if (c == '\\') c = '/';
    }
    return s;
  };
  return norm(shown) == norm(listed) || norm(Cp437ToUtf8(shown)) == norm(listed) ||
         norm(shown) == norm(Utf8ToCp437(listed));
}

TEST(ZipRealSamplesTest, ListAsTheManifestSays) {
  auto readers = ReaderTableScope::AllReaders();
  const test::FixtureManifest& manifest = test::RealFixtures();

  // Where the stored local headers themselves do not give what the listers
  // (which read the central directory) show.
  struct Known {
    int members;  // what the walk lists
    const char* why;
  };
  const std::map<std::string, Known> known = {
      {"zip/libarchive_compat_zip_2.zip", {1, "junk behind the first member ends the walk"}},
  };
  // Names whose local header differs from the central one that the listers
  // show (a Unicode path only in the central directory, a NUL in the name).
  const std::map<std::string, std::vector<int>> localNames = {
      {"zip/commons_test-winzip.zip", {2, 3}},  // and code page 850 for byte FCh
      {"zip/commons_utf8-7zip-test.zip", {1}},  // decoded as Windows-1252
      {"zip/libarchive_msdos.zip", {1, 4}},     // directories by attribute only
  };

  int checked = 0;
  for (const test::FixtureRecord* f : manifest.OfFormat("zip")) {
    const std::string& file = f->file;
    SCOPED_TRACE(file);
    std::vector<const std::vector<test::ListedMember>*> lists;
    for (const char* tool : {"lsar", "7z", "bsdtar"}) {
      if (const auto* listing = f->ListingOf(tool)) lists.push_back(listing);
    }
    ASSERT_FALSE(lists.empty());

    TempDir dir{"ZMRD"};
    std::string hostPath = manifest.HostPath(*f);
    WalkResult w = WalkArchive(HostToDosPath(hostPath));
    auto k = known.find(file);
    if (k != known.end()) {
      if (k->second.members < 0) {
        EXPECT_TRUE(!w.selected || w.reader == nullptr || w.reader->ShortName.rfind("ZIP", 0) != 0)
            << k->second.why;
      } else {
        EXPECT_EQ(int(w.entries.size()), k->second.members) << k->second.why;
      }
      continue;
    }
    ASSERT_TRUE(w.selected);
    ASSERT_NE(w.reader, nullptr);
    EXPECT_EQ(w.reader->ShortName.substr(0, 3), "ZIP");
    EXPECT_TRUE(w.ended);
    // lsar folds Mac resource forks into their files; compare with the
    // listers that count the members as stored.
    std::erase_if(lists, [&](const std::vector<test::ListedMember>* l) {
      return l->size() != w.entries.size();
    });
    ASSERT_FALSE(lists.empty()) << "no lister counts " << w.entries.size() << " members";
    std::vector<int> skipNames;
    if (auto ln = localNames.find(file); ln != localNames.end()) skipNames = ln->second;
    for (size_t i = 0; i < w.entries.size(); ++i) {
      bool nameOk = std::find(skipNames.begin(), skipNames.end(), int(i)) != skipNames.end();
      bool sizeOk = false;
      for (const auto* list : lists) {
        const test::ListedMember& e = (*list)[i];
        nameOk = nameOk || SameName(w.entries[i].Name, e.name);
        sizeOk = sizeOk || w.entries[i].OrigSize == int32_t(e.size);
      }
      EXPECT_TRUE(nameOk) << i << ": " << w.entries[i].Name;
      EXPECT_TRUE(sizeOk) << i << ": " << w.entries[i].Name << " " << w.entries[i].OrigSize;
    }
    ++checked;
  }
  EXPECT_GE(checked, 30);
}

}  // namespace
}  // namespace zm
