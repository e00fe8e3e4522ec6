// The LHA reader over the real LHarc/LHA/LArc samples, over archives written
// by jlha (the lha of jlha-utils) with header levels 0, 1 and 2, and over
// headers built byte by byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "door/readers/archive_reader.h"
#include "door/readers/lha_reader.h"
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
using test::WithStub;
using Raw = std::vector<uint8_t>;

constexpr auto TheLhaReader = test::MadeOnce<CreateLhaReader>;

// ----- headers as the LHA header notes lay them out ---------------------

struct Lha {
  std::string name;
  std::string data;
  std::string method = "-lh0-";
  uint32_t stamp = DosStamp(1994, 6, 15, 13, 45, 30);  // levels 2, 3: seconds since 1970
  uint16_t crc = 0x1234;
  std::string extension;  // level 0: bytes behind the CRC, counted in the header size
  std::vector<std::pair<uint8_t, std::string>> extended;  // levels 1, 2
  int headerSizeDelta = 0;
};

Lha Member(const std::string& name, const std::string& data) {
  Lha m;
  m.name = name;
  m.data = data;
  return m;
}

Raw Level0(const Lha& m) {
  Bytes b;
  b.U8(uint8_t(22 + m.name.size() + m.extension.size() + m.headerSizeDelta)).U8(0x77);
  b.Str(m.method).U32(uint32_t(m.data.size())).U32(uint32_t(m.data.size())).U32(m.stamp);
  b.U8(0x20).U8(0).U8(uint8_t(m.name.size())).Str(m.name).U16(m.crc).Str(m.extension);
  b.Str(m.data);
  return b.b;
}

// Level 1: the extended headers sit between the header and the data and
// are counted in the compressed size.
Raw Level1(const Lha& m) {
  // Each extended header ends with the size of the next one.
  Bytes ext;
  for (size_t i = 0; i < m.extended.size(); ++i) {
    ext.U8(m.extended[i].first).Str(m.extended[i].second);
    ext.U16(i + 1 < m.extended.size() ? uint16_t(m.extended[i + 1].second.size() + 3) : 0);
  }
  uint16_t first = m.extended.empty() ? 0 : uint16_t(m.extended[0].second.size() + 3);
  Bytes b;
  b.U8(uint8_t(25 + m.name.size() + m.headerSizeDelta)).U8(0x77);
  b.Str(m.method).U32(uint32_t(ext.size() + m.data.size())).U32(uint32_t(m.data.size()));
  b.U32(m.stamp).U8(0x20).U8(1).U8(uint8_t(m.name.size())).Str(m.name).U16(m.crc);
  b.U8('M').U16(first).Add(ext.b).Str(m.data);
  return b.b;
}

// Level 2: the name and directory live in extended headers, all inside the
// 16-bit total header size.
Raw Level2(const Lha& m, const std::string& directory = "") {
  std::vector<std::pair<uint8_t, std::string>> exts;
  exts.push_back({0x00, "\x11\x22"});  // header CRC, not verified
  if (!m.name.empty()) exts.push_back({0x01, m.name});
  if (!directory.empty()) exts.push_back({0x02, directory});
  for (const auto& e : m.extended) exts.push_back(e);
  size_t total = 26;
  for (const auto& e : exts) total += 3 + e.second.size();
  Bytes b;
  b.U16(uint16_t(total + m.headerSizeDelta)).Str(m.method);
  b.U32(uint32_t(m.data.size())).U32(uint32_t(m.data.size())).U32(m.stamp);
  b.U8(0x20).U8(2).U16(m.crc).U8('U').U16(uint16_t(3 + exts[0].second.size()));
  for (size_t i = 0; i < exts.size(); ++i) {
    b.U8(exts[i].first).Str(exts[i].second);
    b.U16(i + 1 < exts.size() ? uint16_t(3 + exts[i + 1].second.size()) : 0);
  }
  b.Str(m.data);
  return b.b;
}

Raw Archive(const std::vector<Raw>& headers) {
  Bytes b;
  for (const Raw& h : headers) b.Add(h);
  b.U8(0);  // end of archive
  return b.b;
}

// ----- real samples -----------------------------------------------------

struct RealCase {
  const char* file;
  bool selfExtractor;
  const char* compressor;  // empty: not recognised
  int32_t startPos;
  std::vector<Listed> members;  // names exactly as taken
};

// The names and sizes agree with lsar, 7z, bsdtar and lhasa's lha except
// where noted. Level 0 names carry their directories; level 1 headers keep
// the directory in an extended header that is stepped over with the data,
// so only the name field is shown; level 2 and 3 names are joined from
// their directory and name headers with backslashes.
TEST(LhaRealSamples, ListAsTheOraclesDo) {
  test::UseUtc();
  const RealCase cases[] = {
      {"lha/explzh_723_h0_lh7.lzh", false, "LHArc/LA", 0, {{"gpl-2", 18092}}},
      // ExpLZH's Windows self-extractor: its level 1 archive starts where
      // the PE image's last section ends (7z and bsdtar list the same;
      // lhasa finds nothing).
      {"lha/explzh_723_declha_sfx_ansi.exe", true, "LHA", 36352, {{"gpl-2", 18092}}},
      {"lha/explzh_723_h2_subdir.lzh",
       false,
       "LHA",
       0,
       {{"subdir\\", 0}, {"subdir\\subdir2\\", 0}, {"subdir\\subdir2\\hello.txt", 12}}},
      {"lha/larc333_lz4.lzs", false, "LHArc/LA", 0, {{"GPL-2.GZ", 6829}}},
      {"lha/larc333_lz5.lzs", false, "LHArc/LA", 0, {{"GPL-2", 18092}}},
      // A .COM self-extractor with "LARC V" in its first 1000 bytes; lha
      // lists the same (7z makes a "gzip" member of it, lsar cannot read it).
      {"lha/larc333_sfx.com", true, "LHArc/LA", 594, {{"GPL-2.GZ", 6829}}},
      {"lha/lh2_222_lh5.lzh", false, "LHArc/LA", 0, {{"gpl-2", 18092}}},
      // Its first header is at 22961, where the program's image ends (7z,
      // bsdtar and lha list the same).
      {"lha/lh2_222_sfx.exe", true, "LHArc/LA", 22961, {{"gpl-2.gz", 6829}}},
      {"lha/lha213_lh5.lzh", false, "LHA", 0, {{"GPL-2", 18092}}},
      {"lha/lha213_lh5_long.lzh", false, "LHA", 0, {{"LONG.TXT", 1241658}}},
      {"lha/lha213_sfx.exe", true, "LHArc/LA", 1636, {{"GPL-2", 18092}}},
      // Level 1: the directory comes from the extended header, as the
      // oracles show it.
      {"lha/lha213_subdir.lzh", false, "LHA", 0, {{"SUBDIR\\SUBDIR2\\HELLO.TXT", 12}}},
      {"lha/lha255e_lh0.lzh", false, "LHA", 0, {{"GPL-2.GZ", 6829}}},
      {"lha/lha255e_subdir.lzh", false, "LHA", 0, {{"SUBDIR\\SUBDIR2\\HELLO.TXT", 12}}},
      {"lha/lha_amiga_122_level0.lzh", false, "LHArc/LA", 0, {{"subdir\\subdir2\\hello.txt", 12}}},
      {"lha/lha_amiga_122_lh4.lzh", false, "LHArc/LA", 0, {{"gpl-2", 18092}}},
      {"lha/lha_os2_208_h3_lh5.lzh", false, "LHA", 0, {{"GPL-2", 18092}}},
      // Level 0 with LHa for Unix's extension area behind the CRC.
      {"lha/lha_unix114i_h0_lh6.lzh", false, "LHArc/LA", 0, {{"gpl-2", 18092}}},
      {"lha/lha_unix114i_h1_lh5.lzh", false, "LHA", 0, {{"gpl-2", 18092}}},
      {"lha/lha_unix114i_h1_lh7.lzh", false, "LHA", 0, {{"gpl-2", 18092}}},
      {"lha/lha_unix114i_h1_symlink.lzh", false, "LHA", 0, {{"symlink|target", 0}}},
      {"lha/lha_unix114i_h2_lh5.lzh", false, "LHA", 0, {{"gpl-2", 18092}}},
      {"lha/lharc113_lh0.lzh", false, "LHArc/LA", 0, {{"GPL-2.GZ", 6829}}},
      {"lha/lharc113_lh1.lzh", false, "LHArc/LA", 0, {{"GPL-2", 18092}}},
      // A .COM self-extractor without "MZ", known by its "LHarc's SFX" text;
      // 7z and lha list GPL-2 from offset 1263 too.
      {"lha/lharc113_sfx.com", true, "LHArc/LA", 1263, {{"GPL-2", 18092}}},
      {"lha/lharc113_subdir.lzh", false, "LHArc/LA", 0, {{"SUBDIR\\SUBDIR2\\HELLO.TXT", 12}}},
      {"lha/lharc_atari_313a_h1_lz5.lzh", false, "LHA", 0, {{"GPL2", 18092}}},
      {"lha/lharc_atari_313a_lz5.lzh", false, "LHArc/LA", 0, {{"GPL2", 18092}}},
      {"lha/lhark04d_lh7.lzh", false, "LHA", 0, {{"GPL-2", 18092}}},
      {"lha/libarchive_bugfix_0.lzh", false, "LHA", 0, {{"f", 776}}},
      // Shift-JIS names stay as stored bytes (the oracles decode them each
      // their own way).
      {"lha/libarchive_filename_cp932.lzh",
       false,
       "LHA",
       0,
       {{"\x8A\xBF\x8E\x9A.txt", 8}, {"\x95\\.txt", 4}}},
      // Six level 0 headers with extension areas: all six, in step.
      {"lha/libarchive_header0.lzh",
       false,
       "LHArc/LA",
       0,
       {{"dir\\", 0},
        {"dir2\\", 0},
        {"dir2\\symlink1|..\\file1", 0},
        {"dir2\\symlink2|..\\file2", 0},
        {"file1", 60},
        {"file2", 78}}},
      // Level 1 directories have empty name fields; their names are in the
      // extended headers (the oracles show dir/, dir2/, dir2/symlink1|../file1 ...).
      {"lha/libarchive_header1.lzh",
       false,
       "LHA",
       0,
       {{"dir\\", 0},
        {"dir2\\", 0},
        {"dir2\\symlink1|..\\file1", 0},
        {"dir2\\symlink2|..\\file2", 0},
        {"file1", 60},
        {"file2", 78}}},
      {"lha/libarchive_header3.lzh",
       false,
       "LHA",
       0,
       {{"dir\\", 0}, {"dir2\\", 0}, {"file1", 60}, {"file2", 78}}},
      {"lha/libarchive_lh0.lzh",
       false,
       "LHA",
       0,
       {{"dir\\", 0},
        {"dir2\\", 0},
        {"dir2\\symlink1|..\\file1", 0},
        {"dir2\\symlink2|..\\file2", 0},
        {"file1", 60},
        {"file2", 78}}},
      {"lha/libarchive_lh6.lzh",
       false,
       "LHA",
       0,
       {{"dir\\", 0},
        {"dir2\\", 0},
        {"dir2\\symlink1|..\\file1", 0},
        {"dir2\\symlink2|..\\file2", 0},
        {"file1", 60},
        {"file2", 78}}},
      {"lha/macpacker_defaultArchive.lzh",
       false,
       "LHArc/LA",
       0,
       {{"folder\\NestedArchive.zip", 53236}, {"folder\\README.md", 455}, {"hello world.txt", 14}}},
      // Level 1: t/ and t/t.txt, as the oracles show them.
      {"lha/patool_t.lzh", false, "LHA", 0, {{"t\\", 0}, {"t\\t.txt", 3}}},
      {"lha/regression_dir.lzh", false, "LHA", 0, {{"dir\\", 0}}},
      {"lha/uniextract_lhark_LHARK04D.lzh", false, "LHA", 0, {{"0", 5}}},
      {"lha/uniextract_lzs_LARC333.lzs", false, "LHArc/LA", 0, {{"0", 3}}},
      {"lha/unlha32_lh2.lzh", false, "LHA", 0, {{"LICENSE.MIT", 2853}}},
  };
  for (const RealCase& c : cases) {
    if (*c.compressor == 0) {
      EXPECT_EQ(test::SelectOnly(TheLhaReader(), test::FixtureDosPath(c.file)), nullptr) << c.file;
      continue;
    }
    ArchiveReader* r = test::SelectAmongAll(test::FixtureDosPath(c.file));
    ASSERT_NE(r, nullptr) << c.file;
    EXPECT_EQ(r->ShortName, "LHA") << c.file;
    EXPECT_EQ(r->SelfExtractor, c.selfExtractor) << c.file;
    r->PreScan();
    EXPECT_EQ(r->Compressor, c.compressor) << c.file;
    EXPECT_EQ(r->ReadPos, c.startPos) << c.file;
    auto entries = test::WalkEntries(*r);
    EXPECT_TRUE(r->AtEnd) << c.file;
    std::vector<Listed> taken;
    for (const auto& e : entries) taken.push_back({e.Name, e.OrigSize});
    EXPECT_EQ(taken, c.members) << c.file;
  }
}

TEST(LhaRealSamples, WholeEntriesOfEachLevel) {
  test::UseUtc();
  using test::Row;
  struct Case {
    const char* file;
    ArchiveEntry entry;
  } cases[] = {
      {"lha/lharc113_lh1.lzh",
       Row("GPL-2", 18092, 7518, "-lh1-", "A33A    ", "01-01-2010", "00:00:00")},
      {"lha/lha213_lh5.lzh",
       Row("GPL-2", 18092, 7004, "-lh5-", "A33A    ", "01-01-2010", "00:00:00")},
      {"lha/unlha32_lh2.lzh",
       Row("LICENSE.MIT", 2853, 1296, "-lh2-", "D157    ", "11-10-2021", "16:08:58")},
      {"lha/lha_os2_208_h3_lh5.lzh",
       Row("GPL-2", 18092, 7004, "-lh5-", "A33A    ", "12-03-2011", "21:29:06")},
  };
  for (const Case& c : cases) {
    ArchiveReader* r = test::SelectAmongAll(test::FixtureDosPath(c.file));
    ASSERT_NE(r, nullptr) << c.file;
    EXPECT_EQ(test::WalkEntries(*r), std::vector<ArchiveEntry>{c.entry}) << c.file;
  }
}

// ----- archives written by jlha -----------------------------------------

class LhaMadeTest : public ::testing::Test {
 protected:
  // jlha runs on Java and takes a while to start: the archives are made
  // once for the suite.
  static void SetUpTestSuite() {
    test::UseUtc();
    if (test::RunCommand("command -v jlha").empty()) return;
    dir_ = new TempDir("ZMRD");
    const std::string d = dir_->Path();
    dir_->Write("a.txt", std::string("hello world\n"));
    std::string big;
    for (int i = 0; i < 600; ++i)
      big += "line " + std::to_string(i) + " of a text that packs well\n";
    dir_->Write("big.txt", big);
    std::string noise;
    uint32_t x = 12345;
    for (int i = 0; i < 3000; ++i) noise += char((x = x * 1103515245 + 12345) >> 24);
    dir_->Write("noise.bin", noise);
    test::RunCommand("mkdir -p " + test::Quoted(d + "/sub"));
    dir_->Write("sub/c.txt", std::string("sub\n"));
    for (const char* f : {"a.txt", "big.txt", "noise.bin", "sub/c.txt"})
      test::SetFileTime(d + "/" + f, 1994, 6, 15, 13, 45, 30);
    for (int level = 0; level <= 2; ++level) {
      std::string name = "H" + std::to_string(level) + ".LZH";
      test::RunCommand("cd " + test::Quoted(d) + " && jlha a" + std::to_string(level) + " " + name +
                       " a.txt big.txt noise.bin sub/c.txt >/dev/null 2>&1");
    }
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    if (!dir_) FAIL() << "jlha is not on PATH: scripts/install-deps.sh installs it (jlha-utils)";
  }
  static TempDir* dir_;
};
TempDir* LhaMadeTest::dir_ = nullptr;

TEST_F(LhaMadeTest, EachLevelListsAsLsarDoes) {
  const char* compressors[] = {"LHArc/LA", "LHA", "LHA"};
  for (int level = 0; level <= 2; ++level) {
    std::string name = "H" + std::to_string(level) + ".LZH";
    std::vector<uint8_t> bytes = test::ReadHostFile(dir_->Join(name));
    ASSERT_GT(bytes.size(), 21u) << name;
    ASSERT_EQ(bytes[20], level) << name;  // jlha wrote the level asked for
    ArchiveReader* r = test::SelectAmongAll(dir_->DosPath(name));
    ASSERT_NE(r, nullptr) << name;
    r->PreScan();
    EXPECT_EQ(r->Compressor, compressors[level]) << name;
    auto ours = ListedOf(test::WalkEntries(*r));
    auto lsar = test::LsarListing(dir_->Join(name));
    ASSERT_EQ(lsar.size(), 4u) << name;
    EXPECT_EQ(ours, lsar) << name;
  }
}

TEST_F(LhaMadeTest, WholeEntries) {
  for (int level = 0; level <= 2; ++level) {
    std::string name = "H" + std::to_string(level) + ".LZH";
    ArchiveReader* r = test::SelectAmongAll(dir_->DosPath(name));
    ASSERT_NE(r, nullptr) << name;
    auto entries = test::WalkEntries(*r);
    ASSERT_EQ(entries.size(), 4u) << name;
    const ArchiveEntry& a = entries[0];
    EXPECT_EQ(a.Name, "a.txt") << name;
    EXPECT_EQ(a.OrigSize, 12) << name;
    // Level 1 counts its extended headers (the OS id's) in the compressed
    // size; the listing shows the data's size alone, as lhasa does.
    EXPECT_EQ(a.PackSize, 12) << name;
    EXPECT_EQ(a.Method, "-lh0-") << name;      // too short to pack
    EXPECT_EQ(a.CrcText, "9778    ") << name;  // CRC-16 of "hello world\n"
    r->SetEntry(a);
    EXPECT_EQ(r->EntryDate(), "06-15-1994") << name;
    EXPECT_EQ(r->EntryTime(), "13:45:30") << name;
    EXPECT_EQ(entries[1].Method, "-lh5-") << name;
    EXPECT_LT(entries[1].PackSize, entries[1].OrigSize) << name;
    EXPECT_EQ(entries[2].Method, "-lh0-") << name;  // noise does not pack
    EXPECT_EQ(entries[3].Name, "sub\\c.txt") << name;
  }
}

// ----- archives built byte by byte --------------------------------------

class LhaBuiltTest : public test::OneReaderFixture {
 protected:
  LhaBuiltTest() : OneReaderFixture(TheLhaReader(), "BUILT.LZH") {}
};

TEST_F(LhaBuiltTest, CompressorNamesTheHeaderLevels) {
  struct Case {
    std::vector<int> levels;
    const char* compressor;
  } cases[] = {{{0}, "LHArc/LA"}, {{0, 0, 0}, "LHArc/LA"}, {{1}, "LHA"},
               {{0, 1}, "LHA"},   {{1, 0}, "LHA"},         {{0, 0, 2}, "LHA"}};
  for (const Case& c : cases) {
    std::vector<Raw> headers;
    for (int level : c.levels) {
      Lha m = Member("M" + std::to_string(headers.size()) + ".TXT", "data");
      headers.push_back(level == 0 ? Level0(m) : level == 1 ? Level1(m) : Level2(m));
    }
    ArchiveReader* r = Select(Archive(headers));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Compressor, "LHArc/LA");  // before the pre-scan
    r->PreScan();
    EXPECT_EQ(r->Compressor, c.compressor) << c.levels.size();
    EXPECT_EQ(test::WalkEntries(*r).size(), c.levels.size());
  }
}

TEST_F(LhaBuiltTest, WholeEntryAndEndOfWalk) {
  Lha m = Member("DOCS\\README.TXT", "packed bytes");
  m.method = "-lz5-";
  m.stamp = DosStamp(1995, 12, 31, 23, 59, 58);
  m.crc = 0xBEEF;
  Raw a = Archive({Level0(m)});
  ArchiveReader* r = Select(a);
  ASSERT_NE(r, nullptr);
  r->PreScan();
  r->ReadFirst();
  ASSERT_FALSE(r->AtEnd);
  EXPECT_EQ(r->Entry.Name, "DOCS\\README.TXT");
  EXPECT_EQ(r->EntryName(), "...\\README.TXT");
  EXPECT_EQ(r->EntrySize(), 12);
  EXPECT_EQ(r->Entry.PackSize, 12);
  EXPECT_EQ(r->Entry.Method, "-lz5-");
  EXPECT_EQ(r->Entry.CrcText, "BEEF    ");
  EXPECT_EQ(r->EntryDate(), "12-31-1995");
  EXPECT_EQ(r->EntryTime(), "23:59:58");
  EXPECT_EQ(r->Entry.Security, "");
  EXPECT_EQ(r->Entry.Remark, "");
  EXPECT_FALSE(r->Secured);
  EXPECT_EQ(r->ReadPos, int32_t(a.size() - 1));  // on the closing 0 byte
  r->ReadNext();
  EXPECT_TRUE(r->AtEnd);
  EXPECT_EQ(r->Entry.Name, "DOCS\\README.TXT");
}

// Headers whose size runs beyond their name: a level 0 extension area, level
// 1 extended headers counted in the compressed size (their directory taken
// into the name), a level 2 header longer than one read.
TEST_F(LhaBuiltTest, HeadersAreSteppedOverByTheirOwnSize) {
  Lha ext0a = Member("ONE.TXT", "1111");
  ext0a.extension = std::string("U") + std::string(11, '\x05');
  Lha ext0b = Member("TWO.TXT", "2222");
  ext0b.extension = std::string("U") + std::string(11, '\x06');
  Lha ext1 = Member("THREE.TXT", "3333");
  ext1.extended = {{0x02, "DIR\xFF"}, {0x40, "\x20\x00"}, {0x3F, std::string(200, 'c')}};
  Lha long2 = Member("FOUR.TXT", "4444");
  long2.extended = {{0x3F, std::string(700, 'k')}};
  Lha last = Member("FIVE.TXT", "5555");
  ArchiveReader* r =
      Select(Archive({Level0(ext0a), Level0(ext0b), Level1(ext1), Level2(long2), Level0(last)}));
  ASSERT_NE(r, nullptr);
  auto entries = test::WalkEntries(*r);
  EXPECT_EQ(Names(entries), (std::vector<std::string>{"ONE.TXT", "TWO.TXT", "DIR\\THREE.TXT",
                                                      "FOUR.TXT", "FIVE.TXT"}));
  EXPECT_TRUE(r->AtEnd);
  // The level 1 member's extended headers are not its data.
  EXPECT_EQ(entries[2].PackSize, 4);
}

// Level 2 names: the directory header's parts are separated by FFh.
TEST_F(LhaBuiltTest, LevelTwoNamesJoinDirectoryAndName) {
  struct Case {
    std::string directory, name, shown;
  } cases[] = {
      {"", "PLAIN.TXT", "PLAIN.TXT"},
      {"SUB\xFF", "C.TXT", "SUB\\C.TXT"},
      {"A\xFF"
       "B\xFF",
       "C.TXT", "A\\B\\C.TXT"},
      {"A\xFF"
       "B",
       "C.TXT", "A\\B\\C.TXT"},
      {"ONLY\xFF", "", "ONLY\\"},
      {"", std::string(200, 'N'), std::string(127, 'N')},
  };
  for (const Case& c : cases) {
    Lha m = Member(c.name, "x");
    m.stamp = 771687930;  // 1994-06-15 13:45:30 UTC
    ArchiveReader* r = Select(Archive({Level2(m, c.directory), Level0(Member("NEXT.TXT", "y"))}));
    ASSERT_NE(r, nullptr);
    auto entries = test::WalkEntries(*r);
    ASSERT_EQ(entries.size(), 2u) << c.shown;
    EXPECT_EQ(entries[0].Name, c.shown);
    EXPECT_EQ(entries[1].Name, "NEXT.TXT");
    r->SetEntry(entries[0]);
    EXPECT_EQ(r->EntryDate(), "06-15-1994");
    EXPECT_EQ(r->EntryTime(), "13:45:30");
  }
}

// A UTF-8 name written on Unix (OS id U) is shown in code page 437, "?"
// for what it lacks, as lsar and 7z decode it; names of other systems, and
// the plain name beside the Windows archivers' UTF-16 name headers, are
// shown as stored.
std::string Utf16(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) {
    out += char(c & 0xFF);
    out += char(c >> 8);
  }
  return out;
}

TEST_F(LhaBuiltTest, UnixUtf8NamesInCodePage437) {
  auto level2 = [](const std::string& name, const std::string& directory,
                   std::vector<std::pair<uint8_t, std::string>> more = {}) {
    Lha m = Member(name, "x");
    m.extended = std::move(more);
    return Level2(m, directory);  // OS id U
  };
  auto level1 = [](const std::string& name) { return Level1(Member(name, "x")); };  // OS id M
  struct Case {
    const char* what;
    Raw header;
    std::string shown;
    std::string listed;  // as lsar and 7z print it, "/" between directories
  } cases[] = {
      {"UTF-8 on Unix",
       level2("Gr\xC3\xB6\xC3\x9F"
              "e \xE2\x82\xAC.txt",
              ""),
       "Gr\x94\xE1"
       "e ?.txt",
       "Größe €.txt"},
      {"UTF-8 directory and name on Unix",
       level2("\xC3\xA9t\xC3\xA9.txt", "d\xC3\xA9j\xC3\xA0\xFF"), "d\x82j\x85\\\x82t\x82.txt",
       "déjà/été.txt"},
      {"code page 437 bytes on Unix: as stored",
       level2("Gr\x94\xE1"
              "e.txt",
              ""),
       "Gr\x94\xE1"
       "e.txt",
       ""},
      {"UTF-8 bytes from DOS: as stored", level1("\xC3\xA9t\xC3\xA9.txt"), "\xC3\xA9t\xC3\xA9.txt",
       ""},
      {"UTF-16 name headers beside the plain name",
       level2("ETE.TXT", "DIR\xFF",
              {{0x44, Utf16(u"\u00E9t\u00E9.txt")}, {0x45, Utf16(u"caf\u00E9\uFFFF")}}),
       "DIR\\ETE.TXT", "DIR/ETE.TXT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ArchiveReader* r = Select(Archive({c.header, level2("NEXT.TXT", "")}));
    ASSERT_NE(r, nullptr);
    auto entries = test::WalkEntries(*r);
    EXPECT_EQ(Names(entries), (std::vector<std::string>{c.shown, "NEXT.TXT"}));
    if (c.listed.empty()) continue;  // the listers guess the code page
    std::vector<Listed> listed = {{c.listed, 1}, {"NEXT.TXT", 1}};
    EXPECT_EQ(test::LsarListing(dir_.Join("BUILT.LZH")), listed);
    EXPECT_EQ(test::SevenZipListing(dir_.Join("BUILT.LZH")), listed);
  }
}

// A damaged or truncated archive lists the members whose headers are whole
// and sound.
TEST_F(LhaBuiltTest, DamagedAndTruncatedArchives) {
  Raw one = Level0(Member("ONE.TXT", "1111"));
  Raw two = Level1(Member("TWO.TXT", "2222"));
  Raw three = Level2(Member("THREE.TXT", "3333"));
  Raw whole = Archive({one, two, three});
  auto cut = [&](size_t n) { return Raw(whole.begin(), whole.begin() + std::ptrdiff_t(n)); };
  auto replaced = [&](const Raw& second) { return Archive({one, second, three}); };
  Lha badSize = Member("TWO.TXT", "2222");
  badSize.headerSizeDelta = -3;  // smaller than the name needs
  Lha level2Short = Member("TWO.TXT", "2222");
  level2Short.headerSizeDelta = -40;
  Raw unknownLevel = two;
  unknownLevel[20] = 5;
  Raw trailing = whole;
  trailing.insert(trailing.end(), 40, 'G');
  struct Case {
    const char* what;
    Raw bytes;
    size_t entries;
  } cases[] = {
      {"whole", whole, 3},
      {"cut inside the second fixed part", cut(one.size() + 10), 1},
      {"cut inside the second name", cut(one.size() + 24), 1},
      {"cut inside the second data", cut(one.size() + two.size() - 1), 2},
      {"without the closing byte", cut(whole.size() - 1), 3},
      {"second header size below its name", replaced(Level0(badSize)), 1},
      {"second header size below the level 2 base", replaced(Level2(level2Short)), 1},
      {"unknown header level", replaced(unknownLevel), 1},
      {"data behind the closing byte", trailing, 3},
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

// Headers are read a block at a time and kept between the steps of one walk:
// a long archive of all three levels, with level 2 headers longer than one
// header read, lists in full wherever the block boundaries fall.
TEST_F(LhaBuiltTest, LongArchiveAcrossReadBlocks) {
  std::vector<Raw> headers;
  std::vector<std::string> names;
  for (int i = 0; i < 1500; ++i) {
    Lha m = Member("F" + std::to_string(i) + ".TXT", std::string(size_t(i % 53), 'd'));
    names.push_back(m.name);
    if (i % 3 == 0) {
      headers.push_back(Level0(m));
    } else if (i % 3 == 1) {
      m.extended = {{0x40, "\x20\x00"}};
      headers.push_back(Level1(m));
    } else {
      if (i % 7 == 2) m.extended = {{0x3F, std::string(600 + size_t(i % 11), 'k')}};
      m.stamp = 771687930;
      headers.push_back(Level2(m));
    }
  }
  Raw a = Archive(headers);
  ASSERT_GT(a.size(), 4u * 16384);
  ArchiveReader* r = Select(a);
  ASSERT_NE(r, nullptr);
  r->PreScan();
  EXPECT_EQ(r->Compressor, "LHA");
  EXPECT_EQ(Names(test::WalkEntries(*r)), names);
  EXPECT_EQ(r->ReadPos, int32_t(a.size() - 1));  // on the closing 0 byte
}

// Self-extractors: an executable (or a file showing "LARC V" in its first
// 1000 bytes) is searched for "-lz" in its first 1000 bytes, else "-lh" in
// its first 2000; the header starts two bytes before the match.
TEST_F(LhaBuiltTest, SelfExtractorWindows) {
  Lha lh = Member("SFX.TXT", "data");
  lh.method = "-lh5-";
  Lha lz = Member("LARC.TXT", "data");
  lz.method = "-lz5-";
  Raw lhArchive = Archive({Level0(lh)});
  Raw lzArchive = Archive({Level0(lz)});
  Raw larcStub(600, 0);
  const std::string larc = "LARC V3.33";
  std::copy(larc.begin(), larc.end(), larcStub.begin() + 500);
  struct Case {
    const char* what;
    Raw bytes;
    bool found;
    int32_t startPos;
  } cases[] = {
      {"-lh at 1999", WithStub(1997, lhArchive), true, 1997},
      {"-lh at 2000", WithStub(1998, lhArchive), false, 0},
      {"-lz at 999", WithStub(997, lzArchive), true, 997},
      {"-lz at 1000", WithStub(998, lzArchive), false, 0},
      {"-lz beyond, -lh in reach",
       [&] {
         Raw b = WithStub(1100, lzArchive);
         b.resize(1600, 0);
         const std::string text = "-lh";
         std::copy(text.begin(), text.end(), b.begin() + 1500);
         return b;
       }(),
       true, 1498},
      {"no MZ: not searched", WithStub(500, lhArchive, false), false, 0},
      {"LARC V without MZ",
       [&] {
         Raw b = larcStub;
         b.insert(b.end(), lzArchive.begin(), lzArchive.end());
         return b;
       }(),
       true, 600},
  };
  for (const Case& c : cases) {
    ArchiveReader* r = Select(c.bytes);
    EXPECT_EQ(r != nullptr, c.found) << c.what;
    if (!r) continue;
    EXPECT_TRUE(r->SelfExtractor) << c.what;
    r->PreScan();
    EXPECT_EQ(r->ReadPos, c.startPos) << c.what;
  }
  // The self-extractors found in reach are walked from their header.
  ArchiveReader* r = Select(WithStub(1997, lhArchive));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(Names(test::WalkEntries(*r)), std::vector<std::string>{"SFX.TXT"});
  r = Select(WithStub(997, lzArchive));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(Names(test::WalkEntries(*r)), std::vector<std::string>{"LARC.TXT"});
}

// The plain test looks at "-l" at offset 2 and "-" at offset 6 only; a
// plain archive naming "LARC V" early still lists from its start, marked as
// a self-extractor.
TEST_F(LhaBuiltTest, PlainRecognition) {
  Lha odd = Member("A.TXT", "a");
  odd.method = "-lzs-";
  Lha unusual = Member("B.TXT", "b");
  unusual.method = "-l\?\?-";
  Raw notLha = Archive({Level0(Member("C.TXT", "c"))});
  notLha[3] = 'L';
  // "LARC V" starts the search, which finds neither "-lz" nor "-lh"; the
  // plain test then takes the file, still marked as a self-extractor.
  Lha larcOnly = Member("LARC V.TXT", "x");
  larcOnly.method = "-lx5-";
  struct Case {
    const char* what;
    Raw bytes;
    bool found;
    bool selfExtractor;
  } cases[] = {
      {"-lzs-", Archive({Level0(odd)}), true, false},
      {"any two characters", Archive({Level0(unusual)}), true, false},
      {"upper-case L", notLha, false, false},
      {"LARC V in a name", Archive({Level0(Member("LARC V.TXT", "x"))}), true, true},
      {"LARC V, search finds no method id", Archive({Level0(larcOnly)}), true, true},
  };
  for (const Case& c : cases) {
    ArchiveReader* r = Select(c.bytes);
    EXPECT_EQ(r != nullptr, c.found) << c.what;
    if (!r) continue;
    EXPECT_EQ(r->SelfExtractor, c.selfExtractor) << c.what;
    EXPECT_EQ(r->ReadPos, 0) << c.what;
    EXPECT_EQ(test::WalkEntries(*r).size(), 1u) << c.what;
  }
}

// The door's lister shows the walk as it is.
TEST(LhaZmList, ListsARealSample) {
  EXPECT_EQ(test::ZmListPlain(test::FixtureHostPath("lha/patool_t.lzh")),
            "LHA\tLHA\tno\t\t0\n"
            "t\\\t0\t0\t-lhd-\t0000    \t02-19-2010\t07:49:56\t\t\n"
            "t\\t.txt\t3\t3\t-lh0-\tA9D4    \t02-19-2010\t07:48:58\t\t\n");
}

}  // namespace
}  // namespace zm
