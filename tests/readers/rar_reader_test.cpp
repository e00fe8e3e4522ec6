// The RAR reader over the real RAR 1.5 to 4.x samples and over archives
// built byte by byte from the block layout of RAR's TECHNOTE.TXT (no Debian
// package writes RAR 2.x).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/byte_reader.h"
#include "door/readers/archive_reader.h"
#include "door/session/caller_listing.h"
#include "door/readers/rar_reader.h"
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

constexpr auto TheRarReader = test::MadeOnce<CreateRarReader>;

const std::string kMarker("Rar!\x1A\x07\x00", 7);

Raw Block(uint8_t type, uint16_t flags, const std::string& rest, const std::string& data = "") {
  Bytes b;
  b.U16(0x9999).U8(type).U16(flags).U16(uint16_t(7 + rest.size())).Str(rest).Str(data);
  return b.b;
}

Raw MainHeader(uint16_t flags) { return Block(0x73, flags, std::string(6, '\0')); }

struct RarFile {
  std::string name;
  std::string data;
  uint8_t method = 0x33;
  uint16_t flags = 0x8000;
  uint32_t stamp = DosStamp(1994, 6, 15, 13, 45, 30);
  uint32_t crc = 0x1234ABCD;
  uint32_t origSize = 0;  // 0: the data's size
  int headerSizeDelta = 0;
  int nameSizeDelta = 0;
};

RarFile File(const std::string& name, const std::string& data) {
  RarFile f;
  f.name = name;
  f.data = data;
  return f;
}

Raw FileBlock(const RarFile& f) {
  Bytes rest;
  rest.U32(uint32_t(f.data.size())).U32(f.origSize ? f.origSize : uint32_t(f.data.size()));
  rest.U8(0).U32(f.crc).U32(f.stamp).U8(20).U8(f.method);
  rest.U16(uint16_t(int(f.name.size()) + f.nameSizeDelta)).U32(0x20);
  if (f.flags & 0x100) rest.U32(0).U32(0);  // high words of the sizes
  rest.Str(f.name);
  Bytes b;
  b.U16(0x9999).U8(0x74).U16(f.flags).U16(uint16_t(7 + int(rest.size()) + f.headerSizeDelta));
  b.Add(rest.b).Str(f.data);
  return b.b;
}

// A newer sub-block (comment, recovery record) with its data behind the
// header, sized by flag 8000h.
Raw SubBlock(uint8_t type, const std::string& data) {
  Bytes rest;
  rest.U32(uint32_t(data.size())).U32(uint32_t(data.size())).U8(0).U32(0).U32(0).U8(29).U8(0x30);
  rest.U16(3).U32(0).Str("CMT");
  return Block(type, 0x8000, std::string(rest.b.begin(), rest.b.end()), data);
}

const Raw kEndBlock = {0xC4, 0x3D, 0x7B, 0x00, 0x40, 0x07, 0x00};

Raw Archive(uint16_t mainFlags, const std::vector<Raw>& blocks, bool end = true) {
  Bytes b;
  b.Str(kMarker).Add(MainHeader(mainFlags));
  for (const Raw& x : blocks) b.Add(x);
  if (end) b.Add(kEndBlock);
  return b.b;
}

// ----- real samples -----------------------------------------------------

TEST(RarRealSamples, ListAsTheOraclesDo) {
  test::UseUtc();
  struct Case {
    const char* file;
    bool recognised;
    const char* infoLine;
    std::vector<Listed> members;  // as lsar and 7z list them, except where noted
  } cases[] = {
      {"rar/libarchive_rar.rar",
       true,
       "",
       {{"test.txt", 20},
        {"testlink", 8},
        {"testdir/test.txt", 20},
        {"testdir", 0},
        {"testemptydir", 0}}},
      {"rar/libarchive_rar_compress_normal.rar",
       true,
       "",
       {{"LibarchiveAddingTest.html", 20111},
        {"testlink", 25},
        {"testdir/test.txt", 20},
        {"testdir/LibarchiveAddingTest.html", 20111},
        {"testdir", 0},
        {"testemptydir", 0}}},
      // Encrypted headers: nothing can be read behind the main header (no
      // oracle lists it without the password either).
      {"rar/libarchive_rar_encryption_header.rar", true, "", {}},
      {"rar/libarchive_rar_multi_lzss_blocks.rar",
       true,
       "",
       {{"multi_lzss_blocks_test.txt", 20131111}}},
      // The archive starts at 98816, where the PE program's last section
      // ends, beyond the 6000-7500 window; lsar and 7z list the same.
      {"rar/libarchive_rar_sfx.exe",
       true,
       "",
       {{"test.txt", 16},
        {"testshortcut.lnk", 441},
        {"testdir/test.txt", 16},
        {"testdir", 0},
        {"testemptydir", 0}}},
      {"rar/libarchive_rar_subblock.rar", true, "", {{"test.txt", 20}}},
      {"rar/libarchive_rar_windows.rar",
       true,
       "",
       {{"testdir/test.txt", 16},
        {"test.txt", 16},
        {"testshortcut.lnk", 441},
        {"testdir", 0},
        {"testemptydir", 0}}},
      {"rar/patool_t.rar", true, "", {{"t/t.txt", 2}, {"t", 0}}},
      // Solid, with a comment sub-block before the files. The first name is
      // stored in UTF-8 only (lsar shows тест.txt), shown in code page 437.
      {"rar/sharpcompress_Rar.comment.rar",
       true,
       "SolidArchive",
       {{"????.txt", 15498},
        {"exe/test.exe", 45056},
        {"jpg/test.jpg", 40372},
        {"Empty", 0},
        {"exe", 0},
        {"jpg", 0}}},
      {"rar/sharpcompress_Rar.encrypted_filesAndHeader.rar", true, "", {}},
      // A Unicode name (lsar shows тест.txt), in code page 437.
      {"rar/sharpcompress_Rar.none.rar",
       true,
       "",
       {{"exe/test.exe", 45056},
        {"jpg/test.jpg", 40372},
        {"????.txt", 15498},
        {"Empty", 0},
        {"exe", 0},
        {"jpg", 0}}},
      {"rar/sharpcompress_Rar.rar",
       true,
       "",
       {{"????.txt", 15498},
        {"exe/test.exe", 45056},
        {"jpg/test.jpg", 40372},
        {"Empty", 0},
        {"exe", 0},
        {"jpg", 0}}},
      {"rar/sharpcompress_Rar15.rar",
       true,
       "",
       {{"EXE", 0},
        {"EXE/TEST.EXE", 45056},
        {"JPG", 0},
        {"JPG/TEST.JPG", 40372},
        {"TECT.TXT", 15498}}},
      {"rar/sharpcompress_Rar2.rar",
       true,
       "",
       {{"exe", 0},
        {"jpg", 0},
        {"exe/test.exe", 45056},
        {"jpg/test.jpg", 40372},
        {"????.txt", 15498}}},
      {"rar/ssokolow_testfile.rar3.av.rar", true, "", {{"testfile.txt", 12}}},
      // Signature at 210432, in the search behind the DOS program's image.
      {"rar/ssokolow_testfile.rar3.dos_sfx.exe",
       true,
       "",
       {{"testfile.txt", 12}, {"acknow.txt", 4189}}},
      {"rar/ssokolow_testfile.rar3.locked.rar", true, "Locked archive", {{"testfile.txt", 12}}},
      {"rar/ssokolow_testfile.rar3.rar", true, "", {{"testfile.txt", 12}}},
      // The recovery record behind the file is stepped over with its data.
      {"rar/ssokolow_testfile.rar3.rr.rar", true, "", {{"testfile.txt", 12}}},
      {"rar/ssokolow_testfile.rar3.wincon.sfx.exe",
       true,
       "",
       {{"testfile.txt", 12}, {"acknow.txt", 4189}}},
  };
  for (const auto& c : cases) {
    if (!c.recognised) {
      EXPECT_EQ(test::SelectOnly(TheRarReader(), test::FixtureDosPath(c.file)), nullptr) << c.file;
      continue;
    }
    ArchiveReader* r = test::SelectAmongAll(test::FixtureDosPath(c.file));
    ASSERT_NE(r, nullptr) << c.file;
    EXPECT_EQ(r->ShortName, "RAR") << c.file;
    EXPECT_EQ(r->Compressor, "RAR") << c.file;
    EXPECT_EQ(r->SelfExtractor, std::string_view(c.file).ends_with(".exe")) << c.file;
    r->PreScan();
    EXPECT_EQ(r->InfoLine, c.infoLine) << c.file;
    EXPECT_EQ(ListedOf(test::WalkEntries(*r)), c.members) << c.file;
    EXPECT_TRUE(r->AtEnd) << c.file;
  }
}

TEST(RarRealSamples, WholeEntry) {
  test::UseUtc();
  ArchiveReader* r = test::SelectAmongAll(test::FixtureDosPath("rar/sharpcompress_Rar2.rar"));
  ASSERT_NE(r, nullptr);
  auto entries = test::WalkEntries(*r);
  ASSERT_EQ(entries.size(), 5u);
  const ArchiveEntry& e = entries[2];
  EXPECT_EQ(e.Name, "exe\\test.exe");
  EXPECT_EQ(e.OrigSize, 45056);
  EXPECT_EQ(e.Method, "Best      ");
  EXPECT_EQ(e.CrcText, "CFB109C8");
  EXPECT_EQ(e.Security, "");
  EXPECT_EQ(e.Remark, "");
  r->SetEntry(e);
  EXPECT_EQ(r->EntryName(), "...\\test.exe");
  EXPECT_EQ(r->EntryDate(), "02-14-2022");
  EXPECT_EQ(r->EntryTime(), "09:38:20");
}

// ----- archives built byte by byte --------------------------------------

class RarBuiltTest : public test::OneReaderFixture {
 protected:
  RarBuiltTest() : OneReaderFixture(TheRarReader(), "BUILT.RAR") {}
};

TEST_F(RarBuiltTest, WholeEntryAndEndOfWalk) {
  RarFile f = File("DOCS\\README.TXT", "packed bytes");
  f.method = 0x35;
  f.origSize = 5000;
  f.stamp = DosStamp(1995, 12, 31, 23, 59, 58);
  f.crc = 0x0BADF00D;
  Raw a = Archive(0, {FileBlock(f)});
  ArchiveReader* r = Select(a);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->ReadPos, 0);
  r->PreScan();
  r->ReadFirst();
  ASSERT_FALSE(r->AtEnd);
  EXPECT_EQ(r->Entry.Name, "DOCS\\README.TXT");
  EXPECT_EQ(r->EntrySize(), 5000);
  EXPECT_EQ(r->Entry.PackSize, 12);
  EXPECT_EQ(r->Entry.Method, "Best      ");
  EXPECT_EQ(r->Entry.CrcText, "0BADF00D");
  EXPECT_EQ(r->EntryDate(), "12-31-1995");
  EXPECT_EQ(r->EntryTime(), "23:59:58");
  EXPECT_EQ(r->Entry.Security, "");
  EXPECT_EQ(r->Entry.Remark, "");
  EXPECT_EQ(r->ReadPos, int32_t(a.size() - kEndBlock.size()));
  r->ReadNext();
  EXPECT_TRUE(r->AtEnd);
  EXPECT_EQ(r->Entry.Name, "DOCS\\README.TXT");
}

TEST_F(RarBuiltTest, MethodTexts) {
  const char* texts[] = {"Storing   ", "Fastest   ", "Fast      ", "Normal    ",
                         "Good      ", "Best      ", "Unknown   ", "Unknown   "};
  const uint8_t methods[] = {0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x00};
  std::vector<Raw> blocks;
  for (uint8_t m : methods) {
    RarFile f = File("M" + std::to_string(m), "x");
    f.method = m;
    blocks.push_back(FileBlock(f));
  }
  ArchiveReader* r = Select(Archive(0, blocks));
  ASSERT_NE(r, nullptr);
  auto entries = test::WalkEntries(*r);
  ASSERT_EQ(entries.size(), std::size(methods));
  for (size_t i = 0; i < entries.size(); ++i)
    EXPECT_EQ(entries[i].Method, texts[i]) << int(methods[i]);
}

// The main header's flags give the remark line and the security mark.
TEST_F(RarBuiltTest, RemarkLineAndSecurity) {
  struct Case {
    uint16_t flags;
    const char* infoLine;
    const char* security;
  } cases[] = {
      {0x0000, "", ""},
      {0x0008, "SolidArchive", ""},
      {0x0004, "Locked archive", ""},
      {0x0020, "Authenticity info present", "-SE"},
      {0x000C, "SolidArchive, Locked archive", ""},
      {0x002C, "SolidArchive, Locked archive, Authenticity info present", "-SE"},
      {0x0153, "", ""},  // volume, comment, new naming, recovery record, first volume
  };
  for (const Case& c : cases) {
    ArchiveReader* r = Select(
        Archive(c.flags, {FileBlock(File("ONE.TXT", "1")), FileBlock(File("TWO.TXT", "22"))}));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->InfoLine, "");
    r->PreScan();
    EXPECT_EQ(r->InfoLine, c.infoLine) << c.flags;
    EXPECT_EQ(r->Secured, *c.security != 0) << c.flags;
    auto entries = test::WalkEntries(*r);
    ASSERT_EQ(entries.size(), 2u) << c.flags;
    for (const auto& e : entries) EXPECT_EQ(e.Security, c.security) << c.flags << " " << e.Name;
  }
}

// A file block with flag 04h is packed under a password, one with flag 01h
// begun in the previous volume: each is marked, in place of the archive's
// authenticity mark; main header flag 80h hides every block behind it.
TEST_F(RarBuiltTest, LockedFilesAndEncryptedHeaders) {
  RarFile locked = File("LOCKED.TXT", "xx");
  locked.flags = 0x8004;
  RarFile continued = File("PART.TXT", "yy");
  continued.flags = 0x8001;
  ArchiveReader* r = Select(
      Archive(0x20, {FileBlock(File("OPEN.TXT", "1")), FileBlock(locked), FileBlock(continued)}));
  ASSERT_NE(r, nullptr);
  r->PreScan();
  EXPECT_FALSE(r->HeadersEncrypted);
  auto entries = test::WalkEntries(*r);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].Lock, MemberLock::None);
  EXPECT_EQ(entries[0].Security, "-SE");
  EXPECT_EQ(entries[1].Lock, MemberLock::Encrypted);
  EXPECT_EQ(entries[1].Security, "-EN");
  EXPECT_EQ(entries[2].Lock, MemberLock::InOtherPart);
  EXPECT_EQ(entries[2].Security, "-SP");

  r = Select(Archive(0x80, {FileBlock(File("HIDDEN.TXT", "1"))}));
  ASSERT_NE(r, nullptr);
  r->PreScan();
  EXPECT_TRUE(r->HeadersEncrypted);
  EXPECT_TRUE(test::WalkEntries(*r).empty());
}

// The remark line stands under the platform line, which then draws the tree
// branch; without it the platform line closes the tree.
TEST_F(RarBuiltTest, HeaderShowsTheRemarkLine) {
  ArchiveReader* r = Select(Archive(0x2C, {FileBlock(File("ONE.TXT", "1"))}));
  ASSERT_NE(r, nullptr);
  r->PreScan();
  {
    test::CallerLine line;
    ShowHeader(*r, CallerListing());
    EXPECT_NE(line.Sent().find("\xC3 Compressor: RAR\r\n"
                               "\xC3 Platform  : IBM or compatible\r\n"
                               "\xC0 SolidArchive, Locked archive, Authenticity info present\r\n"),
              std::string::npos)
        << line.Sent();
  }
  r = Select(Archive(0, {FileBlock(File("ONE.TXT", "1"))}));
  ASSERT_NE(r, nullptr);
  r->PreScan();
  test::CallerLine line;
  ShowHeader(*r, CallerListing());
  EXPECT_NE(line.Sent().find("\xC3 Compressor: RAR\r\n\xC0 Platform  : IBM or compatible\r\n"),
            std::string::npos)
      << line.Sent();
}

// Blocks other than files are stepped over: by their header size, and by
// their data size when flag 8000h says they carry data.
TEST_F(RarBuiltTest, OtherBlocksAreSteppedOver) {
  Raw oldComment = Block(0x75, 0, std::string("\x0C\x00\x14\x30\x11\x22", 6) + "a comment");
  Raw av = Block(0x76, 0, std::string(20, 'v'));
  Raw oldSub = Block(0x77, 0x8000, std::string("\x05\x00\x00\x00\x00\x01", 6), "sub-d");
  Raw recovery = Block(0x78, 0x8000, std::string("\x20\x00\x00\x00", 4) + std::string(10, 'r'),
                       std::string(32, 'R'));
  Raw comment = SubBlock(0x7A, "a newer comment, behind its header");
  Raw one = FileBlock(File("ONE.TXT", "1111"));
  Raw two = FileBlock(File("TWO.TXT", "2222"));
  struct Case {
    const char* what;
    std::vector<Raw> blocks;
  } cases[] = {
      {"old comment block first", {oldComment, one, two}},
      {"newer comment sub-block first", {comment, one, two}},
      {"authenticity block between", {one, av, two}},
      {"old sub-block with data between", {one, oldSub, two}},
      {"recovery record with data between", {one, recovery, two}},
      {"all of them", {oldComment, comment, one, av, oldSub, recovery, two, comment}},
  };
  for (const Case& c : cases) {
    ArchiveReader* r = Select(Archive(0, c.blocks));
    ASSERT_NE(r, nullptr) << c.what;
    auto entries = test::WalkEntries(*r);
    EXPECT_EQ(Names(entries), (std::vector<std::string>{"ONE.TXT", "TWO.TXT"})) << c.what;
    EXPECT_TRUE(r->AtEnd) << c.what;
  }
}

TEST_F(RarBuiltTest, NamesAndLargeFiles) {
  RarFile large = File("LARGE.BIN", "data");
  large.flags = 0x8100;  // the sizes' high words stand before the name
  RarFile unicode = File(std::string("plain\0", 6), "u");  // nothing packed behind the NUL
  unicode.flags = 0x8200;
  struct Case {
    RarFile file;
    std::string shown;
  } cases[] = {
      {File(std::string(127, 'N'), "x"), std::string(127, 'N')},
      {File(std::string(128, 'M'), "x"), std::string(127, 'M')},
      {File(std::string(300, 'L'), "x"), std::string(127, 'L')},  // beyond the name buffer
      {large, "LARGE.BIN"},
      {unicode, "plain"},
  };
  for (const Case& c : cases) {
    ArchiveReader* r = Select(Archive(0, {FileBlock(c.file), FileBlock(File("NEXT.TXT", "n"))}));
    ASSERT_NE(r, nullptr);
    auto entries = test::WalkEntries(*r);
    ASSERT_EQ(entries.size(), 2u) << c.shown;
    EXPECT_EQ(entries[0].Name, c.shown);
    EXPECT_EQ(entries[1].Name, "NEXT.TXT");  // the walk stayed in step
  }
}

// RAR 2.9 and 3.x Unicode names (file flag 200h): the plain name, a NUL and
// the Unicode name packed against it, or UTF-8 alone. The blocks carry true
// header CRCs so that 7z lists them as lsar does; the names are shown in
// code page 437, "?" for what it lacks.
uint32_t Crc32Of(const Raw& bytes, size_t from) {
  uint32_t crc = 0xFFFFFFFF;
  for (size_t i = from; i < bytes.size(); ++i) {
    crc ^= bytes[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
  }
  return ~crc;
}

Raw WithHeaderCrc(Raw block, size_t headerSize) {
  Raw header(block.begin(), block.begin() + std::ptrdiff_t(headerSize));
  uint32_t crc = Crc32Of(header, 2);
  block[0] = uint8_t(crc);
  block[1] = uint8_t(crc >> 8);
  return block;
}

TEST_F(RarBuiltTest, UnicodeNamesInCodePage437) {
  struct Case {
    const char* what;
    std::string field;   // the name field as stored
    std::string shown;   // code page 437
    std::string listed;  // as lsar and 7z print it (UTF-8)
  } cases[] = {
      {"two bytes a character",
       std::string("Gr?e.txt\0\x00\xAA\x47\x00\x72\x00\xF6\x00\xDF\x00\xAA"
                   "\x65\x00\x2E\x00\x74\x00\x78\x00\x00\x74\x00",
                   30),
       "Gr\x94\xE1"
       "e.txt",
       "Größe.txt"},
      {"shared high byte, then a run of the plain name",
       std::string("????.txt\0\x04\x55\x42\x35\x41\x42\xC0\x02", 17), "????.txt", "тест.txt"},
      {"corrected run over a Windows-1251 plain name",
       std::string("\xF2\xE5\xF1\xF2.txt\0\x04\xF0\x82\x50\x02", 14), "????.txt", "тест.txt"},
      {"one-byte characters between runs", std::string("abcd?f.txt\0\x00\xCC\x02\xE9\x03", 16),
       "abcd\x82"
       "f.txt",
       "abcdéf.txt"},
      {"UTF-8 without a plain name",
       "Gr\xC3\xB6\xC3\x9F"
       "e \xE2\x82\xAC.txt",
       "Gr\x94\xE1"
       "e ?.txt",
       "Größe €.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RarFile f = File(c.field, "data");
    f.flags = 0x8200;
    Raw block = FileBlock(f);
    Raw one = WithHeaderCrc(block, block.size() - f.data.size());
    Raw next = FileBlock(File("NEXT.TXT", "n"));
    next = WithHeaderCrc(next, next.size() - 1);
    Bytes b;
    b.Str(kMarker).Add(WithHeaderCrc(MainHeader(0), 13)).Add(one).Add(next).Add(kEndBlock);
    ArchiveReader* r = Select(b.b);
    ASSERT_NE(r, nullptr);
    auto entries = test::WalkEntries(*r);
    EXPECT_EQ(Names(entries), (std::vector<std::string>{c.shown, "NEXT.TXT"}));
    std::vector<Listed> listed = {{c.listed, 4}, {"NEXT.TXT", 1}};
    EXPECT_EQ(test::LsarListing(dir_.Join("BUILT.RAR")), listed);
    EXPECT_EQ(test::SevenZipListing(dir_.Join("BUILT.RAR")), listed);
  }
}

// A damaged or truncated archive lists the members read before the damage.
TEST_F(RarBuiltTest, DamagedAndTruncatedArchives) {
  Raw one = FileBlock(File("ONE.TXT", "1111"));
  Raw two = FileBlock(File("TWO.TXT", "2222"));
  Raw three = FileBlock(File("THREE.TXT", "3333"));
  Raw whole = Archive(0, {one, two, three});
  size_t second = kMarker.size() + 13 + one.size();
  auto cut = [&](size_t n) { return Raw(whole.begin(), whole.begin() + std::ptrdiff_t(n)); };
  auto with = [&](const Raw& middle) { return Archive(0, {one, middle, three}); };
  RarFile shortHeader = File("TWO.TXT", "2222");
  shortHeader.headerSizeDelta = -10;
  RarFile longName = File("TWO.TXT", "2222");
  longName.nameSizeDelta = 5;
  Raw trailing = whole;
  for (const Raw& x : {two, three}) trailing.insert(trailing.end(), x.begin(), x.end());
  struct Case {
    const char* what;
    Raw bytes;
    size_t entries;
  } cases[] = {
      {"whole", whole, 3},
      {"block of header size 0", with(Raw{0, 0, 0x7A, 0, 0, 0, 0}), 1},
      {"block of header size 5", with(Raw{0, 0, 0x7A, 0, 0, 5, 0}), 1},
      {"file block shorter than its fields", with(FileBlock(shortHeader)), 1},
      {"name running past the header", with(FileBlock(longName)), 1},
      {"long block without its data size", with(Block(0x7A, 0x8000, "")), 1},
      {"cut inside the second block header", cut(second + 5), 1},
      {"cut inside the second file fields", cut(second + 20), 1},
      {"cut inside the second name", cut(second + 34), 1},
      {"cut inside the second data", cut(second + two.size() - 1), 2},
      {"without the end block", Archive(0, {one, two, three}, false), 3},
      {"blocks behind the end block", trailing, 3},
      {"headers encrypted", Archive(0x80, {one, two, three}), 0},
  };
  for (const Case& c : cases) {
    ArchiveReader* r = Select(c.bytes);
    ASSERT_NE(r, nullptr) << c.what;
    test::WalkResult w;
    test::WalkReader(*r, w, 1000);
    EXPECT_TRUE(w.ended) << c.what;
    EXPECT_EQ(w.entries.size(), c.entries) << c.what;
  }
}

// Blocks are read a block of the file at a time and kept between the steps
// of one walk: a long archive whose file blocks, comment sub-blocks and
// names straddle the read blocks lists in full.
TEST_F(RarBuiltTest, LongArchiveAcrossReadBlocks) {
  std::vector<Raw> blocks;
  std::vector<std::string> names;
  for (int i = 0; i < 1200; ++i) {
    names.push_back("DIR\\F" + std::to_string(i) + std::string(size_t(i % 29), 'n') + ".TXT");
    blocks.push_back(FileBlock(File(names.back(), std::string(size_t(i % 41), 'd'))));
    if (i % 9 == 4) blocks.push_back(SubBlock(0x7A, std::string(size_t(50 + i % 13), 'c')));
  }
  Raw a = Archive(0x08, blocks);
  ASSERT_GT(a.size(), 4u * 16384);
  ArchiveReader* r = Select(a);
  ASSERT_NE(r, nullptr);
  r->PreScan();
  EXPECT_EQ(r->InfoLine, "SolidArchive");
  EXPECT_EQ(Names(test::WalkEntries(*r)), names);
  EXPECT_EQ(r->ReadPos, int32_t(a.size() - kEndBlock.size()));
}

// Self-extractors: the marker looked for from 6000 up to 7500 in an
// executable. Without "MZ" only the plain test applies.
TEST_F(RarBuiltTest, SelfExtractorWindow) {
  Raw archive = Archive(0x08, {FileBlock(File("SFX.TXT", "data"))});
  struct Case {
    size_t stub;
    bool exe;
    bool found;
  } cases[] = {{5999, true, false}, {6000, true, true},  {7000, true, true},
               {7499, true, true},  {7500, true, false}, {7000, false, false}};
  for (const Case& c : cases) {
    Raw sfx(c.stub, 0);
    if (c.exe) {
      sfx[0] = 'M';
      sfx[1] = 'Z';
    }
    sfx.insert(sfx.end(), archive.begin(), archive.end());
    ArchiveReader* r = Select(sfx);
    EXPECT_EQ(r != nullptr, c.found) << c.stub;
    if (!r) continue;
    EXPECT_TRUE(r->SelfExtractor);
    r->PreScan();
    EXPECT_EQ(r->ReadPos, int32_t(c.stub));
    EXPECT_EQ(r->InfoLine, "SolidArchive");
    EXPECT_EQ(Names(test::WalkEntries(*r)), std::vector<std::string>{"SFX.TXT"}) << c.stub;
  }
}

// The door's lister shows the walk as it is.
TEST(RarZmList, ListsARealSample) {
  EXPECT_EQ(test::ZmListPlain(test::FixtureHostPath("rar/patool_t.rar")),
            "RAR\tRAR\tno\t\t0\n"
            "t\\t.txt\t2\t11\tNormal    \t3224B088\t02-19-2010\t07:48:58\t\t\n"
            "t\t0\t0\tStoring   \t00000000\t02-19-2010\t07:49:56\t\t\n");
}

}  // namespace
}  // namespace zm
