// The ARC reader over the real ARC and PAK samples, over archives written by
// arc 5.21 and over headers built byte by byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "common/byte_reader.h"
#include "door/readers/arc_reader.h"
#include "door/readers/archive_reader.h"
#include "door/readers/reader_selection.h"
#include "tests/readers/reader_oracles.h"
#include "tests/readers/readers_test_support.h"

namespace zm {
namespace {

using test::Bytes;
using test::DosStamp;
using test::Listed;
using test::ListedOf;
using test::Names;
using Raw = std::vector<uint8_t>;

constexpr auto TheArcReader = test::MadeOnce<CreateArcReader>;

// A member header as SEA's format notes lay it out, and its data.
Raw ArcMember(const std::string& name, const std::string& data, uint8_t method = 2,
              uint32_t stamp = DosStamp(1994, 6, 15, 13, 45, 30), uint16_t crc = 0x1234) {
  Bytes b;
  b.U8(0x1A).U8(method);
  std::string field = name.substr(0, 12);
  b.Str(field).Fill(13 - field.size());
  b.U32(uint32_t(data.size())).U16(uint16_t(stamp >> 16)).U16(uint16_t(stamp)).U16(crc);
  if (method != 1) b.U32(uint32_t(data.size()));  // ARC 1's stored form has no original size
  b.Str(data);
  return b.b;
}

const Raw kEnd = {0x1A, 0x00};

Raw Archive(const std::vector<Raw>& members, bool end = true) {
  Bytes b;
  for (const Raw& m : members) b.Add(m);
  if (end) b.Add(kEnd);
  return b.b;
}

// ----- real samples -----------------------------------------------------

TEST(ArcRealSamples, ListAsTheOraclesDo) {
  test::UseUtc();
  struct Case {
    const char* file;
    const char* compressor;
    std::vector<Listed> members;  // as lsar, nomarch and arc list them
    std::vector<std::string> methods;
  } cases[] = {
      {"arc/patool_t.arc",
       "ARC/PAK/ARC7",
       {{"t.txt", 2}, {"t2.txt", 2}},
       {"Stored    ", "Stored    "}},
      {"arc/sharpcompress_Arc.crunched.arc",
       "ARC/PAK/ARC7",
       {{"TECT.TXT", 15498}, {"TEST.EXE", 45056}, {"TEST.JPG", 40372}},
       {"Crunched  ", "Squeezed  ", "Packed    "}},
      {"arc/sharpcompress_Arc.squashed.arc",
       "ARC/PAK/ARC7",
       {{"TECT.TXT", 15498}, {"TEST.EXE", 45056}, {"TEST.JPG", 40372}},
       {"Squased   ", "Crunched  ", "Packed    "}},
      {"arc/sharpcompress_Arc.uncompressed.arc",
       "ARC/PAK/ARC7",
       {{"TECT.TXT", 15498}, {"TEST.EXE", 45056}, {"TEST.JPG", 40372}},
       {"Stored    ", "Stored    ", "Stored    "}},
      {"arc/uniextract_arc_arc521unix.arc", "ARC/PAK/ARC7", {{"0", 3}}, {"Stored    "}},
      // NoGate PAK 2.51 with only a stored member: the walk ends at the end
      // marker, before PAK's extended records.
      {"pak/uniextract_gsarc_PAK251.pak", "ARC/PAK/ARC7", {{"0", 8}}, {"Stored    "}},
  };
  for (const auto& c : cases) {
    ArchiveReader* r = test::SelectAmongAll(test::FixtureDosPath(c.file));
    ASSERT_NE(r, nullptr) << c.file;
    EXPECT_EQ(r->ShortName, "ARC") << c.file;
    EXPECT_FALSE(r->SelfExtractor) << c.file;
    r->PreScan();
    EXPECT_EQ(r->Compressor, c.compressor) << c.file;
    auto entries = test::WalkEntries(*r);
    EXPECT_TRUE(r->AtEnd) << c.file;
    EXPECT_EQ(ListedOf(entries), c.members) << c.file;
    std::vector<std::string> methods;
    for (const auto& e : entries) methods.push_back(e.Method);
    EXPECT_EQ(methods, c.methods) << c.file;
  }
  // One whole entry.
  ArchiveReader* r =
      test::SelectAmongAll(test::FixtureDosPath("arc/sharpcompress_Arc.crunched.arc"));
  ASSERT_NE(r, nullptr);
  auto entries = test::WalkEntries(*r);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[1].Name, "TEST.EXE");
  EXPECT_EQ(entries[1].CrcText, "D179    ");
  EXPECT_EQ(entries[1].Security, "");
  EXPECT_EQ(entries[1].Remark, "");
  r->SetEntry(entries[1]);
  EXPECT_EQ(r->EntryDate(), "03-11-2025");
  EXPECT_EQ(r->EntryTime(), "17:12:24");
}

// ----- archives written by arc ------------------------------------------

// nomarch -lvU: name, method number and name, packed and original size,
// date, time and CRC, separated by tabs and blanks.
struct NomarchLine {
  std::string name;
  int method = 0;
  int64_t packed = 0, size = 0;
  std::string crc;
};

std::vector<NomarchLine> NomarchListing(const std::string& hostPath) {
  std::istringstream in(
      test::RunCommand("nomarch -lvU " + test::Quoted(hostPath) + " 2>/dev/null"));
  std::vector<NomarchLine> out;
  std::string line;
  while (std::getline(in, line)) {
    NomarchLine l;
    std::istringstream f(line);
    std::string methodName, date, time;
    if (f >> l.name >> l.method >> methodName >> l.packed >> l.size >> date >> time >> l.crc)
      out.push_back(l);
  }
  return out;
}

TEST(ArcMade, ListsAsLsarAndNomarchDo) {
  test::UseUtc();
  if (test::RunCommand("command -v arc").empty())
    FAIL() << "arc is not on PATH: scripts/install-deps.sh installs it";
  TempDir dir{"ZMRD"};
  dir.Write("a.txt", std::string("hello world\n"));
  std::string fox;
  for (int i = 0; i < 400; ++i) fox += "the quick brown fox jumps over the lazy dog\n";
  dir.Write("fox.txt", fox);
  std::string nums;
  for (int i = 1; i <= 2000; ++i) nums += std::to_string(i) + " ";
  dir.Write("nums.txt", nums);
  dir.Write("rep.txt", std::string(101, 'a') + "b");
  std::string noise;
  uint32_t x = 99;
  for (int i = 0; i < 3000; ++i) noise += char((x = x * 1103515245 + 12345) >> 24);
  dir.Write("noise.bin", noise);
  for (const char* f : {"a.txt", "fox.txt", "nums.txt", "rep.txt", "noise.bin"})
    test::SetFileTime(dir.Join(f), 1994, 6, 15, 13, 45, 30);
  test::RunCommand("cd " + test::Quoted(dir.Path()) +
                   " && arc a MADE.ARC a.txt fox.txt nums.txt rep.txt noise.bin >/dev/null 2>&1");
  const std::string host = dir.Join("MADE.ARC");
  ArchiveReader* r = test::SelectAmongAll(dir.DosPath("MADE.ARC"));
  ASSERT_NE(r, nullptr);
  auto entries = test::WalkEntries(*r);
  EXPECT_EQ(ListedOf(entries), test::LsarListing(host));
  auto oracle = NomarchListing(host);
  ASSERT_EQ(oracle.size(), entries.size());
  const char* kTexts[] = {"",           "Stored    ", "Stored    ", "Packed    ", "Squeezed  ",
                          "Crunched  ", "Crunched  ", "Crunched  ", "Crunched  ", "Squased   "};
  std::vector<int> methods;
  for (size_t i = 0; i < entries.size(); ++i) {
    const ArchiveEntry& e = entries[i];
    EXPECT_EQ(e.Name, oracle[i].name);
    EXPECT_EQ(e.OrigSize, oracle[i].size) << e.Name;
    EXPECT_EQ(e.PackSize, oracle[i].packed) << e.Name;
    EXPECT_EQ(e.CrcText, oracle[i].crc + "    ") << e.Name;
    ASSERT_LT(oracle[i].method, 10) << e.Name;
    EXPECT_EQ(e.Method, kTexts[oracle[i].method]) << e.Name;
    methods.push_back(oracle[i].method);
    r->SetEntry(e);
    EXPECT_EQ(r->EntryDate(), "06-15-1994") << e.Name;
    EXPECT_EQ(r->EntryTime(), "13:45:30") << e.Name;
  }
  // arc picked several methods: stored, packed, squeezed and crunched.
  for (int m : {2, 3, 4, 8}) {
    EXPECT_NE(std::find(methods.begin(), methods.end(), m), methods.end()) << m;
  }
}

// ----- archives built byte by byte --------------------------------------

class ArcBuiltTest : public test::OneReaderFixture {
 protected:
  ArcBuiltTest() : OneReaderFixture(TheArcReader(), "BUILT.ARC") {}
};

TEST_F(ArcBuiltTest, WholeEntryAndEndOfWalk) {
  Raw a = Archive(
      {ArcMember("README.TXT", "crunched bytes", 8, DosStamp(1995, 12, 31, 23, 59, 58), 0xBEEF)});
  // The original size differs from the packed one.
  PutU32(a, 25, 5000);
  ArchiveReader* r = Select(a);
  ASSERT_NE(r, nullptr);
  r->PreScan();
  r->ReadFirst();
  ASSERT_FALSE(r->AtEnd);
  EXPECT_EQ(r->Entry.Name, "README.TXT");
  EXPECT_EQ(r->EntryName(), "README.TXT");
  EXPECT_EQ(r->EntrySize(), 5000);
  EXPECT_EQ(r->Entry.PackSize, 14);
  EXPECT_EQ(r->Entry.Method, "Crunched  ");
  EXPECT_EQ(r->Entry.CrcText, "BEEF    ");
  EXPECT_EQ(r->EntryDate(), "12-31-1995");
  EXPECT_EQ(r->EntryTime(), "23:59:58");
  EXPECT_EQ(r->Entry.Security, "");
  EXPECT_EQ(r->Entry.Remark, "");
  EXPECT_EQ(r->ReadPos, int32_t(a.size() - 2));  // on the end marker
  r->ReadNext();
  EXPECT_TRUE(r->AtEnd);
  EXPECT_EQ(r->Entry.Name, "README.TXT");
}

TEST_F(ArcBuiltTest, MethodTexts) {
  const char* texts[] = {"Stored    ", "Stored    ", "Packed    ", "Squeezed  ",
                         "Crunched  ", "Crunched  ", "Crunched  ", "Crunched  ",
                         "Squased   ", "Crushed   ", "Distill   ", "Unknown   "};
  std::vector<Raw> members;
  for (uint8_t m = 1; m <= 12; ++m)
    members.push_back(ArcMember("M" + std::to_string(m), "data", m));
  members.push_back(ArcMember("M255", "data", 255));
  ArchiveReader* r = Select(Archive(members));
  ASSERT_NE(r, nullptr);
  auto entries = test::WalkEntries(*r);
  ASSERT_EQ(entries.size(), 13u);
  for (size_t i = 0; i < 12; ++i) EXPECT_EQ(entries[i].Method, texts[i]) << entries[i].Name;
  EXPECT_EQ(entries[12].Method, "Unknown   ");
  // Method 1 headers are four bytes shorter and stand for their packed size.
  EXPECT_EQ(entries[0].OrigSize, 4);
}

// The sub-format shown is the last of crushing (PAK) and distilling (ARC7)
// met in the archive.
TEST_F(ArcBuiltTest, CompressorFollowsTheMethods) {
  struct Case {
    std::vector<uint8_t> methods;
    const char* compressor;
  } cases[] = {{{2, 8, 9}, "ARC/PAK/ARC7"}, {{10}, "PAK"},     {{11}, "ARC7"},
               {{10, 11}, "ARC7"},          {{11, 10}, "PAK"}, {{10, 2, 8}, "PAK"},
               {{12}, "ARC/PAK/ARC7"}};
  for (const Case& c : cases) {
    std::vector<Raw> members;
    for (uint8_t m : c.methods)
      members.push_back(ArcMember("M" + std::to_string(members.size()), "data", m));
    ArchiveReader* r = Select(Archive(members));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Compressor, "ARC/PAK/ARC7");
    r->PreScan();
    EXPECT_EQ(r->Compressor, c.compressor) << c.methods.size() << " " << int(c.methods[0]);
    EXPECT_EQ(test::WalkEntries(*r).size(), c.methods.size());
  }
}

TEST_F(ArcBuiltTest, RecognitionAndEmptyArchives) {
  struct Case {
    const char* what;
    Raw bytes;
    bool found;
  } cases[] = {
      {"end marker only", kEnd, true},
      {"a single 1Ah byte", {0x1A}, true},
      {"HYP archive, HP", {0x1A, 'H', 'P', 0x01, 0x02}, false},
      {"HYP archive, ST", {0x1A, 'S', 'T', 0x01, 0x02}, false},
      {"no marker", {0x1B, 0x02, 'A'}, false},
  };
  for (const Case& c : cases) {
    ArchiveReader* r = Select(c.bytes);
    EXPECT_EQ(r != nullptr, c.found) << c.what;
    if (!r) continue;
    EXPECT_FALSE(r->SelfExtractor);
    r->PreScan();
    r->ReadFirst();
    EXPECT_TRUE(r->AtEnd) << c.what;
  }
  // Among all readers a HYP archive goes to the HYP reader, not to ARC.
  ArchiveReader* hyp = test::SelectAmongAll(dir_.Write("H.HYP", Raw{0x1A, 'H', 'P', 0x01, 0x02}));
  if (hyp) {
    EXPECT_NE(hyp->ShortName, "ARC");
  }
}

// Self-extractors: "it?" 00h 1Ah searched from 8400 up to 9000 in an
// executable; the archive starts at its 1Ah.
TEST_F(ArcBuiltTest, SelfExtractorWindow) {
  Raw archive = Archive({ArcMember("SFX.TXT", "data")});
  struct Case {
    size_t match;
    bool found;
  } cases[] = {{8399, false}, {8400, true}, {8700, true}, {8999, true}, {9000, false}};
  for (const Case& c : cases) {
    Raw sfx(c.match, 0);
    sfx[0] = 'M';
    sfx[1] = 'Z';
    for (char ch : std::string("it?")) sfx.push_back(uint8_t(ch));
    sfx.push_back(0);
    sfx.insert(sfx.end(), archive.begin(), archive.end());
    ArchiveReader* r = Select(sfx);
    EXPECT_EQ(r != nullptr, c.found) << c.match;
    if (!r) continue;
    EXPECT_TRUE(r->SelfExtractor);
    r->PreScan();
    EXPECT_EQ(r->ReadPos, int32_t(c.match + 4));
    EXPECT_EQ(Names(test::WalkEntries(*r)), std::vector<std::string>{"SFX.TXT"}) << c.match;
  }
}

// Headers are read a block at a time and kept between the steps of one walk:
// a long archive whose headers straddle the blocks lists in full, and a new
// walk reads the file again.
TEST_F(ArcBuiltTest, LongArchivesAndAChangedFile) {
  std::vector<Raw> members;
  std::vector<std::string> names;
  for (int i = 0; i < 2000; ++i) {
    names.push_back("F" + std::to_string(i) + ".TXT");
    members.push_back(ArcMember(names.back(), std::string(size_t(i % 37), 'd')));
  }
  Raw a = Archive(members);
  ASSERT_GT(a.size(), 4u * 16384);
  ArchiveReader* r = Select(a);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(Names(test::WalkEntries(*r)), names);

  // The file rewritten between the pre-scan and the walk: the walk reads it
  // again rather than the bytes kept from the pre-scan.
  r = Select(Archive({ArcMember("OLD.TXT", "old"), ArcMember("OLDER.TXT", "older")}));
  ASSERT_NE(r, nullptr);
  r->PreScan();
  dir_.Write("BUILT.ARC", Archive({ArcMember("NEW.TXT", "new")}));
  r->ReadFirst();
  ASSERT_FALSE(r->AtEnd);
  EXPECT_EQ(r->Entry.Name, "NEW.TXT");
  r->ReadNext();
  EXPECT_TRUE(r->AtEnd);
}

TEST_F(ArcBuiltTest, DamagedAndTruncatedArchives) {
  Raw one = ArcMember("ONE.TXT", "1111");
  Raw two = ArcMember("TWO.TXT", "2222");
  Raw three = ArcMember("THREE.TXT", "3333");
  Raw whole = Archive({one, two, three});
  auto cut = [&](size_t n) { return Raw(whole.begin(), whole.begin() + std::ptrdiff_t(n)); };
  struct Case {
    const char* what;
    Raw bytes;
    size_t entries;
  } cases[] = {
      {"whole", whole, 3},
      {"cut inside the second header", cut(one.size() + 20), 1},
      {"cut inside the second data", cut(one.size() + two.size() - 1), 2},
      {"without the end marker", Archive({one, two, three}, false), 3},
      {"old stored header between", Archive({one, ArcMember("OLD.TXT", "old", 1), three}), 3},
  };
  for (const Case& c : cases) {
    ArchiveReader* r = Select(c.bytes);
    ASSERT_NE(r, nullptr) << c.what;
    test::WalkResult w;
    test::WalkReader(*r, w);
    EXPECT_TRUE(w.ended) << c.what;
    EXPECT_EQ(w.entries.size(), c.entries) << c.what;
  }
}

// The door's lister shows the walk as it is.
TEST(ArcZmList, ListsARealSample) {
  EXPECT_EQ(test::ZmListPlain(test::FixtureHostPath("arc/patool_t.arc")),
            "ARC\tARC/PAK/ARC7\tno\t\t0\n"
            "t.txt\t2\t2\tStored    \t1597    \t02-22-2013\t14:48:36\t\t\n"
            "t2.txt\t2\t2\tStored    \t1597    \t02-22-2013\t14:48:40\t\t\n");
}

}  // namespace
}  // namespace zm
