// The ARJ reader over the real ARJ samples, over archives written by the
// arj program (ARJ32 3.10 for Unix) and over headers built byte by byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/byte_reader.h"
#include "door/readers/archive_reader.h"
#include "door/readers/arj_reader.h"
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

constexpr auto TheArjReader = test::MadeOnce<CreateArjReader>;

// One ARJ header as the ARJ technical notes lay it out: id, basic header
// size, the first header (30 bytes and any extra data), name and comment,
// header CRC, extended headers, then the member's data.
struct ArjHead {
  std::string name;
  std::string data;
  std::string comment;
  uint8_t firstSize = 30;
  uint8_t host = 0;  // MS-DOS
  uint8_t flags = 0;
  uint8_t method = 0;
  uint8_t fileType = 0;
  uint32_t stamp = DosStamp(1994, 6, 15, 13, 45, 30);
  uint32_t crc = 0x1234ABCD;
  uint32_t origSize = 0;  // 0: the data's size
  std::vector<std::string> extended;
  int basicSizeDelta = 0;  // to damage the basic header size
};

ArjHead Member(const std::string& name, const std::string& data) {
  ArjHead h;
  h.name = name;
  h.data = data;
  return h;
}

Raw ArjHeader(const ArjHead& h) {
  Bytes b;
  b.U8(0x60).U8(0xEA);
  int basic = int(h.firstSize) + int(h.name.size()) + 1 + int(h.comment.size()) + 1;
  b.U16(uint16_t(basic + h.basicSizeDelta));
  b.U8(h.firstSize).U8(11).U8(1).U8(h.host).U8(h.flags).U8(h.method).U8(h.fileType).U8(0);
  b.U32(h.stamp).U32(uint32_t(h.data.size()));
  b.U32(h.origSize ? h.origSize : uint32_t(h.data.size())).U32(h.crc);
  b.U16(0).U16(0x20).U8(0).U8(0);
  if (h.firstSize > 30) b.Fill(h.firstSize - 30, 0xEE);
  b.Str(h.name).U8(0).Str(h.comment).U8(0);
  b.U32(0xC0C0C0C0);  // basic header CRC, not verified
  for (const std::string& e : h.extended) b.U16(uint16_t(e.size())).Str(e).U32(0xD0D0D0D0);
  b.U16(0);
  b.Str(h.data);
  return b.b;
}

Raw MainHeader(uint8_t flags = 0x10, std::string comment = "") {
  ArjHead h;
  h.name = "TEST.ARJ";
  h.fileType = 2;
  h.flags = flags;
  h.comment = std::move(comment);
  return ArjHeader(h);
}

const Raw kEndHeader = {0x60, 0xEA, 0x00, 0x00};

Raw Archive(const std::vector<ArjHead>& members, uint8_t flags = 0x10) {
  Bytes b;
  b.Add(MainHeader(flags));
  for (const ArjHead& m : members) b.Add(ArjHeader(m));
  b.Add(kEndHeader);
  return b.b;
}

uint32_t Crc32(std::string_view data) {
  uint32_t crc = 0xFFFFFFFF;
  for (unsigned char c : data) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
  }
  return ~crc;
}

// ----- real samples -----------------------------------------------------

struct RealCase {
  const char* file;
  std::vector<Listed> members;  // as lsar, 7z and arj list them
  const char* firstDate;        // of the first member, as lsar shows it
  const char* firstTime;
};

TEST(ArjRealSamples, ListAsTheOraclesDo) {
  test::UseUtc();
  const RealCase cases[] = {
      {"arj/commons_bla.arj", {{"test1.xml", 30}, {"test2.xml", 31}}, "10-06-2008", "23:50:52"},
      // Written by arj for Unix, which stores seconds since 1970 in the
      // stamp field; the dates agree with lsar (7z reads them as DOS
      // stamps and shows 2032).
      {"arj/macpacker_defaultArchive.arj",
       {{"folder/NestedArchive.zip", 53236}, {"folder/README.md", 437}, {"hello world.txt", 13}},
       "11-04-2025",
       "22:33:00"},
      {"arj/patool_t.arj", {{"t/t.txt", 2}}, "02-19-2010", "06:48:58"},
      // Garbled (password) members are listed like any other.
      {"arj/sharpcompress_Arj.encrypted.arj",
       {{"EXE/TEST.EXE", 45056},
        {"JPG/TEST.JPG", 40372},
        {"EXE", 0},
        {"JPG", 0},
        {"TECT.TXT", 15498}},
       "03-23-2024",
       "19:12:46"},
      {"arj/sharpcompress_Arj.method1.arj",
       {{"EXE/TEST.EXE", 45056},
        {"JPG/TEST.JPG", 40372},
        {"EXE", 0},
        {"JPG", 0},
        {"TECT.TXT", 15498}},
       "03-23-2024",
       "19:12:46"},
      {"arj/sharpcompress_Arj.method3.arj",
       {{"EXE/TEST.EXE", 45056},
        {"JPG/TEST.JPG", 40372},
        {"EXE", 0},
        {"JPG", 0},
        {"TECT.TXT", 15498}},
       "03-23-2024",
       "19:12:46"},
      {"arj/sharpcompress_Arj.store.arj",
       {{"TECT.TXT", 15498}, {"EXE/TEST.EXE", 45056}, {"JPG/TEST.JPG", 40372}},
       "08-01-2022",
       "19:23:04"},
      // The first volume of a multi-volume set lists its part of the member.
      {"arj/sharpcompress_Arj.store.split.arj",
       {{"EXE/TEST.EXE", 19261}},
       "03-23-2024",
       "19:12:46"},
      {"arj/uniextract_arj_arjunix.arj", {{"0", 3}}, "12-29-2021", "05:45:02"},
  };
  for (const RealCase& c : cases) {
    ArchiveReader* r = test::SelectAmongAll(test::FixtureDosPath(c.file));
    ASSERT_NE(r, nullptr) << c.file;
    EXPECT_EQ(r->ShortName, "ARJ") << c.file;
    EXPECT_EQ(r->Compressor, "ARJ") << c.file;
    EXPECT_FALSE(r->SelfExtractor) << c.file;
    auto entries = test::WalkEntries(*r);
    EXPECT_TRUE(r->AtEnd) << c.file;
    EXPECT_EQ(ListedOf(entries), c.members) << c.file;
    ASSERT_FALSE(entries.empty()) << c.file;
    r->SetEntry(entries[0]);
    EXPECT_EQ(r->EntryDate(), c.firstDate) << c.file;
    EXPECT_EQ(r->EntryTime(), c.firstTime) << c.file;
    EXPECT_FALSE(r->Secured) << c.file;
  }
}

TEST(ArjRealSamples, WholeEntryOfAnArj32Member) {
  ArchiveReader* r =
      test::SelectAmongAll(test::FixtureDosPath("arj/sharpcompress_Arj.method3.arj"));
  ASSERT_NE(r, nullptr);
  auto entries = test::WalkEntries(*r);
  ASSERT_EQ(entries.size(), 5u);
  const ArchiveEntry& e = entries[1];
  EXPECT_EQ(e.Name, "JPG/TEST.JPG");
  EXPECT_EQ(e.OrigSize, 40372);
  EXPECT_EQ(e.Method, "ARJ 3     ");
  EXPECT_EQ(e.CrcText, "088814E3");
  EXPECT_EQ(e.Security, "");
  EXPECT_EQ(e.Remark, "");
  r->SetEntry(e);
  EXPECT_EQ(r->EntryName(), "...\\TEST.JPG");
}

// ----- archives written by arj ------------------------------------------

class ArjMadeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    test::UseUtc();
    if (RunCommand("command -v arj").empty()) return;
    dir_ = new TempDir("ZMRD");
    const std::string d = dir_->Path();
    WriteSource("a.txt", "hello world\n");
    std::string big;
    for (int i = 0; i < 600; ++i)
      big += "line " + std::to_string(i) + " of a text that packs well\n";
    WriteSource("big.txt", big);
    RunCommand("mkdir -p " + test::Quoted(d + "/sub"));
    WriteSource("sub/c.txt", "sub\n");
    WriteSource("empty.txt", "");
    WriteSource("cmt.txt", "archive comment\n");
    WriteSource("fcmt.txt", "file comment\n");
    for (const char* f : {"a.txt", "big.txt", "sub/c.txt", "empty.txt"})
      test::SetFileTime(d + "/" + f, 1994, 6, 15, 13, 45, 30);
    Arj("a -y -m1 PLAIN.ARJ a.txt big.txt sub/c.txt empty.txt -zcmt.txt");
    Arj("c -y PLAIN.ARJ a.txt -jzfcmt.txt");
    for (int m = 0; m <= 4; ++m)
      Arj("a -y -m" + std::to_string(m) + " M" + std::to_string(m) + ".ARJ big.txt");
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    if (!dir_) FAIL() << "arj is not on PATH: scripts/install-deps.sh installs it";
  }

  static void WriteSource(const std::string& name, const std::string& text) {
    dir_->Write(name, text);
  }
  static void Arj(const std::string& args) {
    RunCommand("cd " + test::Quoted(dir_->Path()) + " && arj " + args + " >/dev/null 2>&1");
  }
  static std::string RunCommand(const std::string& c) { return test::RunCommand(c); }

  static Raw Plain() { return test::ReadHostFile(dir_->Join("PLAIN.ARJ")); }

  static TempDir* dir_;
};
TempDir* ArjMadeTest::dir_ = nullptr;

TEST_F(ArjMadeTest, ListsAsLsarAnd7zDo) {
  for (const char* name : {"PLAIN.ARJ", "M0.ARJ", "M4.ARJ"}) {
    ArchiveReader* r = test::SelectAmongAll(dir_->DosPath(name));
    ASSERT_NE(r, nullptr) << name;
    auto ours = ListedOf(test::WalkEntries(*r));
    EXPECT_EQ(ours, test::LsarListing(dir_->Join(name))) << name;
    EXPECT_EQ(ours, test::SevenZipListing(dir_->Join(name))) << name;
  }
}

// The archive and a.txt carry comments: the name stops at its NUL, and
// arj 3's 46-byte first header puts the name behind 16 bytes of extra data.
TEST_F(ArjMadeTest, WholeEntryOfACommentedMember) {
  ArchiveReader* r = test::SelectAmongAll(dir_->DosPath("PLAIN.ARJ"));
  ASSERT_NE(r, nullptr);
  auto entries = test::WalkEntries(*r);
  ASSERT_EQ(Names(entries),
            (std::vector<std::string>{"a.txt", "big.txt", "sub/c.txt", "empty.txt"}));
  const ArchiveEntry& e = entries[0];
  EXPECT_EQ(e.OrigSize, 12);
  EXPECT_EQ(e.PackSize, 12);  // too short to pack: stored
  EXPECT_EQ(e.Method, "Stored    ");
  EXPECT_EQ(e.CrcText, HexLong(Crc32("hello world\n")));
  EXPECT_EQ(e.Security, "");
  EXPECT_EQ(e.Remark, "");
  r->SetEntry(e);
  EXPECT_EQ(r->EntryName(), "a.txt");
  EXPECT_EQ(r->EntryDate(), "06-15-1994");
  EXPECT_EQ(r->EntryTime(), "13:45:30");
  EXPECT_EQ(entries[1].Method, "ARJ 1     ");
  EXPECT_LT(entries[1].PackSize, entries[1].OrigSize);
  EXPECT_EQ(entries[3].OrigSize, 0);
}

TEST_F(ArjMadeTest, MethodTexts) {
  const char* texts[] = {"Stored    ", "ARJ 1     ", "ARJ 2     ", "ARJ 3     ", "ARJ 4     "};
  for (int m = 0; m <= 4; ++m) {
    std::string name = "M" + std::to_string(m) + ".ARJ";
    ArchiveReader* r = test::SelectAmongAll(dir_->DosPath(name));
    ASSERT_NE(r, nullptr) << name;
    auto entries = test::WalkEntries(*r);
    ASSERT_EQ(entries.size(), 1u) << name;
    EXPECT_EQ(entries[0].Method, texts[m]) << name;
  }
}

// The security bits of the main header's flags mark every entry.
TEST_F(ArjMadeTest, SecurityFlagsOfTheMainHeader) {
  struct Case {
    uint8_t flags;
    const char* security;
  } cases[] = {{0x00, ""},    {0x02, "-SE"}, {0x40, "-SE"}, {0x42, "-SE"}, {0x10, ""},
               {0x52, "-SE"}, {0x01, ""},    {0x04, ""},    {0xBD, ""},    {0xFF, "-SE"}};
  for (const Case& c : cases) {
    Raw a = Plain();
    a[8] = c.flags;
    ArchiveReader* r = test::SelectAmongAll(dir_->Write("SECURED.ARJ", a));
    ASSERT_NE(r, nullptr);
    r->PreScan();
    EXPECT_EQ(r->Secured, *c.security != 0) << int(c.flags);
    auto entries = test::WalkEntries(*r);
    ASSERT_EQ(entries.size(), 4u) << int(c.flags);
    for (const auto& e : entries)
      EXPECT_EQ(e.Security, c.security) << int(c.flags) << " " << e.Name;
  }
}

// A self-extractor made from arj's archive is walked from its header id.
TEST_F(ArjMadeTest, SelfExtractorIsWalkedFromItsArchive) {
  Raw plain = Plain();
  Raw sfx(14500, 0);
  sfx[0] = 'M';
  sfx[1] = 'Z';
  sfx.insert(sfx.end(), plain.begin(), plain.end());
  ArchiveReader* r = test::SelectAmongAll(dir_->Write("SFX.EXE", sfx));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->ShortName, "ARJ");
  EXPECT_TRUE(r->SelfExtractor);
  r->PreScan();
  EXPECT_EQ(r->ReadPos, 14500);
  EXPECT_EQ(ListedOf(test::WalkEntries(*r)), test::LsarListing(dir_->Join("PLAIN.ARJ")));
}

TEST_F(ArjMadeTest, SelfExtractorSearchPassesIdsWithImpossibleHeaderSizes) {
  Raw plain = Plain();
  Raw sfx(14000, 0);
  sfx[0] = 'M';
  sfx[1] = 'Z';
  sfx.insert(sfx.end(), plain.begin(), plain.end());
  ArchiveReader* r = test::SelectOnly(TheArjReader(), dir_->Write("SFX.EXE", sfx));
  ASSERT_NE(r, nullptr);
  // An id with an impossible header size in the first window is chance
  // bytes of the stub: the search goes on to the archive at 14000.
  sfx[6100] = 0x60;
  sfx[6101] = 0xEA;
  sfx[6102] = 0x54;  // 2900
  sfx[6103] = 0x0B;
  r = test::SelectOnly(TheArjReader(), dir_->Write("SFX.EXE", sfx));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->ReadPos, 14000);
  sfx[6102] = 0x53;  // 2899: taken, and the walk starts there
  r = test::SelectOnly(TheArjReader(), dir_->Write("SFX.EXE", sfx));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->ReadPos, 6100);
  // Without "MZ" the windows are not searched at all.
  sfx[0] = 'Z';
  EXPECT_EQ(test::SelectOnly(TheArjReader(), dir_->Write("SFX.EXE", sfx)), nullptr);
}

// A truncated archive lists every member whose header is whole.
TEST_F(ArjMadeTest, TruncatedArchives) {
  Raw plain = Plain();
  // Header offsets from a walk of the whole archive: ReadPos stands behind
  // each member just taken.
  ArchiveReader* r = test::SelectOnly(TheArjReader(), dir_->DosPath("PLAIN.ARJ"));
  ASSERT_NE(r, nullptr);
  std::vector<size_t> behind;
  r->PreScan();
  r->ReadFirst();
  while (!r->AtEnd) {
    behind.push_back(size_t(r->ReadPos));
    r->ReadNext();
  }
  ASSERT_EQ(behind.size(), 4u);
  size_t first = 4 + GetU16(plain, 2) + 6;  // behind the main header
  size_t second = behind[0];
  size_t endHeader = behind[3];
  ASSERT_EQ(endHeader, plain.size() - 4);
  struct Case {
    const char* what;
    size_t length;
    size_t entries;
  } cases[] = {
      {"inside the main header", 20, 0},
      {"behind the main header", first, 0},
      {"inside the first member's fixed part", first + 33, 0},
      {"inside the second member's fixed part", second + 20, 1},
      {"inside the second member's name", second + 4 + 46 + 2, 1},
      {"inside the second member's data", behind[1] - 1, 2},
      {"without the end header", endHeader, 4},
      {"inside the end header", endHeader + 3, 4},
  };
  for (const Case& c : cases) {
    Raw cut(plain.begin(), plain.begin() + std::ptrdiff_t(c.length));
    ArchiveReader* t = test::SelectOnly(TheArjReader(), dir_->Write("CUT.ARJ", cut));
    ASSERT_NE(t, nullptr) << c.what;
    test::WalkResult w;
    test::WalkReader(*t, w);
    EXPECT_TRUE(w.ended) << c.what;
    EXPECT_EQ(w.entries.size(), c.entries) << c.what;
  }
}

// ----- archives built byte by byte --------------------------------------

class ArjBuiltTest : public test::OneReaderFixture {
 protected:
  ArjBuiltTest() : OneReaderFixture(TheArjReader(), "BUILT.ARJ") {}
};

TEST_F(ArjBuiltTest, WholeEntryAndEndOfWalk) {
  ArjHead m;
  m.name = "DOCS\\README.TXT";
  m.comment = "a member comment";
  m.data = "packed bytes";
  m.method = 3;
  m.origSize = 5000;
  m.stamp = DosStamp(1995, 12, 31, 23, 59, 58);
  m.crc = 0x0BADF00D;
  Raw a = Archive({m});
  ArchiveReader* r = Select(a);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->ReadPos, 0);
  r->PreScan();
  r->ReadFirst();
  ASSERT_FALSE(r->AtEnd);
  EXPECT_EQ(r->Entry.Name, "DOCS\\README.TXT");
  EXPECT_EQ(r->EntryName(), "...\\README.TXT");
  EXPECT_EQ(r->EntrySize(), 5000);
  EXPECT_EQ(r->Entry.PackSize, 12);
  EXPECT_EQ(r->Entry.Method, "ARJ 3     ");
  EXPECT_EQ(r->Entry.CrcText, "0BADF00D");
  EXPECT_EQ(r->EntryDate(), "12-31-1995");
  EXPECT_EQ(r->EntryTime(), "23:59:58");
  EXPECT_EQ(r->Entry.Security, "");
  EXPECT_EQ(r->Entry.Remark, "");
  EXPECT_EQ(r->ReadPos, int32_t(a.size() - 4));  // on the end header
  r->ReadNext();
  EXPECT_TRUE(r->AtEnd);
  EXPECT_EQ(r->Entry.Name, "DOCS\\README.TXT");  // kept at the end
}

// Self-extractors: an "MZ" stub, then the archive. The header id is looked
// for from 6000 up to 6300, else 14000 up to 15000, else 10950 up to 17000.
// The archive of about a hundred bytes lies wholly inside or outside them.
TEST_F(ArjBuiltTest, SelfExtractorWindows) {
  Raw plain = Archive({Member("SFX.TXT", "data")});
  ASSERT_LT(plain.size(), 110u);
  struct Case {
    size_t stub;
    bool found;
  } cases[] = {{5890, false}, {6000, true},  {6299, true},  {6300, false}, {10840, false},
               {10950, true}, {14000, true}, {14999, true}, {16999, true}, {17000, false}};
  for (const Case& c : cases) {
    Raw sfx(c.stub, 0);
    sfx[0] = 'M';
    sfx[1] = 'Z';
    sfx.insert(sfx.end(), plain.begin(), plain.end());
    ArchiveReader* r = Select(sfx);
    EXPECT_EQ(r != nullptr, c.found) << c.stub;
    if (!r) continue;
    EXPECT_TRUE(r->SelfExtractor);
    r->PreScan();
    EXPECT_EQ(r->ReadPos, int32_t(c.stub));
    EXPECT_EQ(Names(test::WalkEntries(*r)), std::vector<std::string>{"SFX.TXT"}) << c.stub;
  }
}

TEST_F(ArjBuiltTest, ArchiveWithoutMembers) {
  Raw onlyMain = MainHeader();
  struct Case {
    const char* what;
    Raw bytes;
  } cases[] = {
      {"main and end header", Archive({})},
      {"main header alone", onlyMain},
      {"main header with an archive comment",
       [] {
         Bytes b;
         b.Add(MainHeader(0x10, "archive comment"));
         b.Add(kEndHeader);
         return b.b;
       }()},
  };
  for (const Case& c : cases) {
    ArchiveReader* r = Select(c.bytes);
    ASSERT_NE(r, nullptr) << c.what;
    r->PreScan();
    r->ReadFirst();
    EXPECT_TRUE(r->AtEnd) << c.what;
  }
}

// Where the name lies and what follows the header: a first header longer
// than 30 bytes (extra data before the name) and extended headers between
// the header and the data.
TEST_F(ArjBuiltTest, FirstHeaderSizesAndExtendedHeaders) {
  struct Case {
    uint8_t firstSize;
    std::vector<std::string> extended;
  } cases[] = {{30, {}}, {34, {}}, {46, {}}, {30, {"EXT1"}}, {46, {"E", std::string(300, 'x')}}};
  for (const Case& c : cases) {
    ArjHead one;
    one.name = "ONE.TXT";
    one.data = "first data";
    one.firstSize = c.firstSize;
    one.extended = c.extended;
    ArjHead two = one;
    two.name = "TWO.TXT";
    two.data = "second";
    Raw a = Archive({one, two});
    ArchiveReader* r = Select(a);
    ASSERT_NE(r, nullptr);
    auto entries = test::WalkEntries(*r);
    EXPECT_EQ(Names(entries), (std::vector<std::string>{"ONE.TXT", "TWO.TXT"}))
        << int(c.firstSize) << " " << c.extended.size();
    EXPECT_EQ(r->ReadPos, int32_t(a.size() - 4));
  }
}

// A header whose sizes cannot be right ends the walk before it.
TEST_F(ArjBuiltTest, DamagedHeadersEndTheWalk) {
  struct Case {
    const char* what;
    uint8_t firstSize;
    int basicSizeDelta;
    size_t entries;
  } cases[] = {
      {"sound", 30, 0, 3},
      {"first header shorter than its fields", 20, 0, 1},
      {"basic header shorter than the first header", 30, -12, 1},
      {"basic header running past the end of the file", 30, 2000, 1},
  };
  for (const Case& c : cases) {
    ArjHead one = Member("ONE.TXT", "1111");
    ArjHead two = Member("TWO.TXT", "2222");
    two.firstSize = c.firstSize;
    two.basicSizeDelta = c.basicSizeDelta;
    ArjHead three = Member("THREE.TXT", "3333");
    ArchiveReader* r = Select(Archive({one, two, three}));
    ASSERT_NE(r, nullptr) << c.what;
    test::WalkResult w;
    test::WalkReader(*r, w);
    EXPECT_TRUE(w.ended) << c.what;
    EXPECT_EQ(w.entries.size(), c.entries) << c.what;
  }
}

// ARJ for Unix and NeXT store seconds since 1970; the other hosts a DOS
// stamp. Before 1980 there is no DOS stamp: the first DOS day stands in.
TEST_F(ArjBuiltTest, StampsByHost) {
  struct Case {
    uint8_t host;
    uint32_t stamp;
    const char* date;
    const char* time;
  } cases[] = {
      {0, DosStamp(1994, 6, 15, 13, 45, 30), "06-15-1994", "13:45:30"},
      {11, DosStamp(2001, 2, 3, 4, 5, 6), "02-03-2001", "04:05:06"},
      {2, 771687930, "06-15-1994", "13:45:30"},
      {8, 771687930, "06-15-1994", "13:45:30"},
      {2, 0, "01-01-1980", "00:00:00"},
  };
  for (const Case& c : cases) {
    ArjHead m = Member("A.TXT", "a");
    m.host = c.host;
    m.stamp = c.stamp;
    ArchiveReader* r = Select(Archive({m}));
    ASSERT_NE(r, nullptr);
    auto entries = test::WalkEntries(*r);
    ASSERT_EQ(entries.size(), 1u);
    r->SetEntry(entries[0]);
    EXPECT_EQ(r->EntryDate(), c.date) << int(c.host) << " " << c.stamp;
    EXPECT_EQ(r->EntryTime(), c.time) << int(c.host) << " " << c.stamp;
  }
}

// Headers are read a block at a time: a long archive whose headers straddle
// the blocks lists in full.
TEST_F(ArjBuiltTest, LongArchive) {
  std::vector<ArjHead> members;
  std::vector<std::string> names;
  for (int i = 0; i < 1500; ++i) {
    names.push_back("DIR\\F" + std::to_string(i) + ".TXT");
    members.push_back(Member(names.back(), std::string(size_t(i % 53), 'd')));
    members.back().firstSize = 30 + 4 * (i % 5);
  }
  Raw a = Archive(members);
  ASSERT_GT(a.size(), 4u * 16384);
  ArchiveReader* r = Select(a);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(Names(test::WalkEntries(*r)), names);
}

TEST_F(ArjBuiltTest, RecognitionOfAPlainArchive) {
  struct Case {
    Raw bytes;
    bool found;
  } cases[] = {
      {{0x60, 0xEA, 0x53, 0x0B}, true},   // basic header size 2899
      {{0x60, 0xEA, 0x54, 0x0B}, false},  // 2900
      {{0x60, 0xEA, 0x00, 0x00}, true},   // an end header alone: nothing to list
      {{0xEA, 0x60, 0x10, 0x00}, false},
  };
  for (const Case& c : cases) {
    ArchiveReader* r = Select(c.bytes);
    EXPECT_EQ(r != nullptr, c.found) << int(c.bytes[2]) << " " << int(c.bytes[3]);
    if (!r) continue;
    EXPECT_FALSE(r->SelfExtractor);
    EXPECT_EQ(test::WalkEntries(*r).size(), 0u);
  }
  // An unknown method has a text too.
  ArjHead m = Member("A.TXT", "a");
  m.method = 9;
  ArchiveReader* r = Select(Archive({m}));
  ASSERT_NE(r, nullptr);
  auto entries = test::WalkEntries(*r);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Method, "Unknown   ");
}

// The door's lister shows the walk as it is.
TEST(ArjZmList, ListsARealSample) {
  EXPECT_EQ(test::ZmListPlain(test::FixtureHostPath("arj/patool_t.arj")),
            "ARJ\tARJ\tno\t\t0\n"
            "t/t.txt\t2\t2\tStored    \t3224B088\t02-19-2010\t06:48:58\t\t\n");
}

}  // namespace
}  // namespace zm
