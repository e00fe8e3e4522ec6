// The RAR 5.0 reader over the real samples (as lsar and 7z list them) and
// over archives built header by header from the layout of RAR's "RAR 5.0
// archive format" note (no Debian package writes RAR 5.0).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/crc32.h"
#include "common/name_charset.h"
#include "door/readers/archive_reader.h"
#include "door/readers/rar5_reader.h"
#include "door/readers/reader_selection.h"
#include "tests/readers/reader_oracles.h"
#include "tests/readers/readers_test_support.h"
#include "tests/support/fixture_manifest.h"

namespace zm {
namespace {

using test::Bytes;
using test::Listed;
using test::ListedOf;
using Raw = std::vector<uint8_t>;

constexpr auto TheRar5Reader = test::MadeOnce<CreateRar5Reader>;

// ----- real samples -----------------------------------------------------

// Every sample lists the members that lsar lists (7z where lsar cannot
// read the file), their names in code page 437 as the door shows Unicode
// names.
TEST(Rar5RealSamples, ListAsTheOraclesDo) {
  test::UseUtc();
  struct Case {
    const char* file;
    int64_t start;  // where the archive begins in the file
    const char* infoLine;
    bool headersEncrypted;
    std::vector<Listed> members;
    std::vector<std::string> marks;  // Security of each member
  } cases[] = {
      {"rar5/libarchive_rar5_stored.rar", 0, "", false, {{"helloworld.txt", 29}}, {""}},
      {"rar5/libarchive_rar5_solid.rar",
       0,
       "SolidArchive",
       false,
       {{"test.bin", 1200},
        {"test1.bin", 4096},
        {"test2.bin", 4096},
        {"test3.bin", 4096},
        {"test4.bin", 4096},
        {"test5.bin", 4096},
        {"test6.bin", 4096}},
       {"", "", "", "", "", "", ""}},
      {"rar5/libarchive_rar5_win32.rar",
       0,
       "",
       false,
       {{"testdir", 0},
        {"test.bin", 1200},
        {"test1.bin", 4096},
        {"test2.bin", 4096},
        {"test3.bin", 4096},
        {"test4.bin", 4096},
        {"test5.bin", 4096},
        {"test6.bin", 4096}},
       {"", "", "", "", "", "", "", ""}},
      // Emoji and mathematical letters have no code page 437 character.
      {"rar5/libarchive_rar5_unicode.rar",
       0,
       "",
       false,
       {{"??.txt", 13}, {"???? ????.txt", 13}, {"???????? ????.txt", 0}},
       {"", "", ""}},
      {"rar5/libarchive_rar5_encrypted.rar",
       0,
       "",
       false,
       {{"a.txt", 18}, {"b.txt", 18}, {"c.txt", 18}, {"d.txt", 18}},
       {"", "-EN", "", "-EN"}},
      // Nothing behind the archive encryption header can be read.
      {"rar5/libarchive_rar5_encrypted_filenames.rar", 0, "", true, {}, {}},
      // WinRAR's Windows module: the archive starts where its last section
      // ends; lsar cannot read it, 7z lists the same.
      {"rar5/libarchive_rar5_sfx.exe", 316928, "", false, {{"test.txt.txt", 3}}, {""}},
      {"rar5/sharpcompress_Rar5.rar",
       0,
       "",
       false,
       {{"exe/test.exe", 45056},
        {"jpg/test.jpg", 40372},
        {"????.txt", 15498},
        {"Empty", 0},
        {"exe", 0},
        {"jpg", 0}},
       {"", "", "", "", "", ""}},
  };
  const test::FixtureManifest& manifest = test::RealFixtures();
  EXPECT_EQ(manifest.OfFormat("rar5").size(), std::size(cases)) << "a sample without a case";
  for (const auto& c : cases) {
    const test::FixtureRecord* record = manifest.Find(c.file);
    ASSERT_NE(record, nullptr) << c.file;
    ArchiveReader* r = test::SelectAmongAll(test::FixtureDosPath(c.file));
    ASSERT_NE(r, nullptr) << c.file;
    EXPECT_EQ(r->ShortName, "RAR5") << c.file;
    EXPECT_EQ(ReaderKindOf(*r), "RAR") << c.file;
    EXPECT_EQ(r->Compressor, "RAR 5.0") << c.file;
    EXPECT_EQ(r->SelfExtractor, c.start != 0) << c.file;
    EXPECT_EQ(r->ReadPos, c.start) << c.file;
    r->PreScan();
    EXPECT_EQ(r->InfoLine, c.infoLine) << c.file;
    EXPECT_EQ(r->HeadersEncrypted, c.headersEncrypted) << c.file;
    const std::vector<ArchiveEntry> entries = test::WalkEntries(*r);
    EXPECT_EQ(ListedOf(entries), c.members) << c.file;
    std::vector<std::string> marks;
    for (const ArchiveEntry& e : entries) marks.push_back(e.Security);
    EXPECT_EQ(marks, c.marks) << c.file;
    EXPECT_TRUE(r->AtEnd) << c.file;

    const std::vector<test::ListedMember>* oracle = record->ListingOf("lsar");
    if (oracle == nullptr) oracle = record->ListingOf("7z");
    std::vector<Listed> expected;
    if (oracle != nullptr) {
      for (const test::ListedMember& m : *oracle)
        expected.push_back({test::ComparableName(Utf8ToCp437(m.name)), m.size});
    }
    EXPECT_EQ(c.members, expected) << c.file << ": the case differs from the oracles";
  }
}

TEST(Rar5RealSamples, WholeEntry) {
  test::UseUtc();
  ArchiveReader* r = test::SelectAmongAll(test::FixtureDosPath("rar5/sharpcompress_Rar5.rar"));
  ASSERT_NE(r, nullptr);
  auto entries = test::WalkEntries(*r);
  ASSERT_EQ(entries.size(), 6u);
  const ArchiveEntry& e = entries[0];
  EXPECT_EQ(e.Name, "exe/test.exe");
  EXPECT_EQ(e.StoredName, "");
  EXPECT_EQ(e.OrigSize, 45056);
  EXPECT_EQ(e.PackSize, 17943);
  EXPECT_EQ(e.Method, "Normal    v5:128K");
  EXPECT_EQ(e.CrcText, "CFB109C8");
  EXPECT_EQ(e.Lock, MemberLock::None);
  r->SetEntry(e);
  EXPECT_EQ(r->EntryName(), "...\\test.exe");
  // 7z: 2002-05-19 12:43:42.3278080 (a Windows time, in UTC)
  EXPECT_EQ(r->EntryDate(), "05-19-2002");
  EXPECT_EQ(r->EntryTime(), "12:43:42");
  // The archiver is asked for a decoded name by its UTF-8.
  EXPECT_EQ(entries[2].StoredName, "\xD1\x82\xD0\xB5\xD1\x81\xD1\x82.txt");
}

// ----- archives built header by header -----------------------------------

Raw Vint(uint64_t value) {
  Raw out;
  do {
    uint8_t b = value & 0x7F;
    value >>= 7;
    out.push_back(value ? uint8_t(b | 0x80) : b);
  } while (value);
  return out;
}

void Append(Raw& to, const Raw& bytes) { to.insert(to.end(), bytes.begin(), bytes.end()); }

// A header's body (type to end) behind its CRC-32 and size.
Raw Seal(const Raw& body) {
  Raw sized = Vint(body.size());
  Append(sized, body);
  Bytes out;
  out.U32(Crc32Of(sized)).Add(sized);
  return out.b;
}

// One header: CRC-32, size, type, flags, the extra and data sizes where
// given, the type's fields, the extra area; then the data.
Raw Header(uint64_t type, const Raw& fields, const Raw& extra = {}, const std::string& data = "",
           bool dataArea = false, uint64_t moreFlags = 0) {
  Raw body = Vint(type);
  const bool hasData = dataArea || !data.empty();
  Append(body, Vint((extra.empty() ? 0 : 1) | (hasData ? 2 : 0) | moreFlags));
  if (!extra.empty()) Append(body, Vint(extra.size()));
  if (hasData) Append(body, Vint(data.size()));
  Append(body, fields);
  Append(body, extra);
  Raw out = Seal(body);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

const std::string kMarker("Rar!\x1A\x07\x01\x00", 8);

Raw MainHeader(uint64_t flags = 0) { return Header(1, Vint(flags)); }
Raw EndHeader() { return Header(5, Vint(0)); }

struct Rar5File {
  std::string name;
  std::string data;
  uint64_t fileFlags = 0x06;   // Unix mtime and CRC present
  uint64_t origSize = 0;       // 0: the data's size
  uint32_t mtime = 802788330;  // 1995-06-10 12:45:30 UTC
  uint32_t crc = 0x1234ABCD;
  uint64_t compression = 3 << 7 | 2 << 10;  // Normal, RAR 5, 512 KB
  Raw extra;
  uint64_t headerFlags = 0;  // beside the extra and data area flags
};

Raw FileHeader(const Rar5File& f) {
  Raw fields = Vint(f.fileFlags);
  Append(fields, Vint(f.origSize ? f.origSize : f.data.size()));
  Append(fields, Vint(0x20));
  Bytes fixed;
  if (f.fileFlags & 0x02) fixed.U32(f.mtime);
  if (f.fileFlags & 0x04) fixed.U32(f.crc);
  Append(fields, fixed.b);
  Append(fields, Vint(f.compression));
  Append(fields, Vint(0));
  Append(fields, Vint(f.name.size()));
  fields.insert(fields.end(), f.name.begin(), f.name.end());
  return Header(2, fields, f.extra, f.data, true, f.headerFlags);
}

Rar5File File(const std::string& name, const std::string& data) {
  Rar5File f;
  f.name = name;
  f.data = data;
  return f;
}

Raw Archive(const std::vector<Raw>& headers, bool end = true) {
  Bytes b;
  b.Str(kMarker).Add(MainHeader());
  for (const Raw& h : headers) b.Add(h);
  if (end) b.Add(EndHeader());
  return b.b;
}

class Rar5BuiltTest : public test::OneReaderFixture {
 protected:
  Rar5BuiltTest() : OneReaderFixture(TheRar5Reader(), "BUILT.RAR") {}
};

TEST_F(Rar5BuiltTest, MethodVersionAndDictionary) {
  struct Case {
    uint64_t compression;
    const char* text;
  } cases[] = {
      {0, "Storing   v5:128K"},
      {5 << 7 | 5 << 10, "Best      v5:4M"},
      {1 << 7 | 15 << 10, "Fastest   v5:4G"},
      {uint64_t(1) << 6 | 3 << 7, "Normal    v5:128K"},  // solid bit
      {6 << 7, "Unknown   v5:128K"},
      // RAR 7: five bits of exponent and thirty-seconds of it added.
      {1 | 4 << 7 | 20 << 10, "Good      v7:128G"},
      {1 | 3 << 7 | 3 << 10 | uint64_t(16) << 15, "Normal    v7:1536K"},
      {1 | 3 << 7 | 31 << 10, "Normal    v7:?"},
  };
  std::vector<Raw> headers;
  for (const Case& c : cases) {
    Rar5File f = File("M.TXT", "x");
    f.compression = c.compression;
    headers.push_back(FileHeader(f));
  }
  ArchiveReader* r = Select(Archive(headers));
  ASSERT_NE(r, nullptr);
  auto entries = test::WalkEntries(*r);
  ASSERT_EQ(entries.size(), std::size(cases));
  for (size_t i = 0; i < entries.size(); ++i)
    EXPECT_EQ(entries[i].Method, cases[i].text) << cases[i].compression;
}

// The date comes from the header's Unix time or from the time record of
// its extra area, Unix or Windows; without either the stamp is 0.
TEST_F(Rar5BuiltTest, TimesCrcAndFolders) {
  test::UseUtc();
  Rar5File unix = File("UNIX.TXT", "abc");
  Rar5File windows = File("WIN.TXT", "abc");
  windows.fileFlags = 0x04;
  Bytes fileTime;  // 2011-07-05 21:00:16 UTC in 100 ns steps since 1601
  fileTime.U8(0x03).U8(0x02).U32(0x8A467000).U32(0x01CC3B56);
  windows.extra = Vint(fileTime.b.size());
  Append(windows.extra, fileTime.b);
  Rar5File record = File("REC.TXT", "abc");
  record.fileFlags = 0x00;  // no mtime, no CRC
  Bytes unixTime;
  unixTime.U8(0x03).U8(0x03).U32(1000000000);  // 2001-09-09 01:46:40
  record.extra = Vint(unixTime.b.size());
  Append(record.extra, unixTime.b);
  Rar5File none = File("NONE.TXT", "abc");
  none.fileFlags = 0x04;
  Rar5File folder = File("DOCS", "");
  folder.fileFlags = 0x07;
  folder.origSize = 0;
  ArchiveReader* r = Select(Archive({FileHeader(unix), FileHeader(windows), FileHeader(record),
                                     FileHeader(none), FileHeader(folder)}));
  ASSERT_NE(r, nullptr);
  auto entries = test::WalkEntries(*r);
  ASSERT_EQ(entries.size(), 5u);
  const char* dates[][2] = {{"06-10-1995", "12:45:30"},
                            {"07-05-2011", "21:00:16"},
                            {"09-09-2001", "01:46:40"},
                            {"?\?-00-1980", "00:00:00"},
                            {"06-10-1995", "12:45:30"}};
  for (size_t i = 0; i < entries.size(); ++i) {
    r->SetEntry(entries[i]);
    EXPECT_EQ(r->EntryDate(), dates[i][0]) << entries[i].Name;
    EXPECT_EQ(r->EntryTime(), dates[i][1]) << entries[i].Name;
  }
  EXPECT_EQ(entries[0].CrcText, "1234ABCD");
  EXPECT_EQ(entries[2].CrcText, "        ");
  EXPECT_EQ(entries[4].OrigSize, 0);
}

TEST_F(Rar5BuiltTest, LockedMembersAndEncryptedHeaders) {
  Rar5File locked = File("SECRET.TXT", "0123456789abcdef");
  Bytes crypt;
  crypt.U8(0x01).U8(0x00).U8(0x00).U8(15);                    // type 1: version, flags, KDF count
  crypt.Str(std::string(16, 'S')).Str(std::string(16, 'I'));  // salt, IV
  locked.extra = Vint(crypt.b.size());
  Append(locked.extra, crypt.b);
  // Header flag 08h: the member's data begins in the previous volume.
  Rar5File continued = File("PART.TXT", "rest of the data");
  continued.headerFlags = 0x08;
  ArchiveReader* r = Select(
      Archive({FileHeader(File("PLAIN.TXT", "x")), FileHeader(locked), FileHeader(continued)}));
  ASSERT_NE(r, nullptr);
  auto entries = test::WalkEntries(*r);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].Lock, MemberLock::None);
  EXPECT_EQ(entries[0].Security, "");
  EXPECT_EQ(entries[1].Lock, MemberLock::Encrypted);
  EXPECT_EQ(entries[1].Security, "-EN");
  EXPECT_EQ(entries[2].Lock, MemberLock::InOtherPart);
  EXPECT_EQ(entries[2].Security, "-SP");
  EXPECT_FALSE(r->HeadersEncrypted);

  // An archive encryption header: every header behind it is encrypted.
  Bytes encrypted;
  encrypted.Str(kMarker).Add(Header(4, {0, 0, 15})).Str(std::string(64, '\xA5'));
  r = Select(encrypted.b);
  ASSERT_NE(r, nullptr);
  r->PreScan();
  EXPECT_TRUE(r->HeadersEncrypted);
  EXPECT_TRUE(test::WalkEntries(*r).empty());
}

// A header that is damaged or cut off ends the walk; the members before it
// stand, and nothing is read from bytes the header does not hold.
TEST_F(Rar5BuiltTest, DamagedAndTruncatedArchives) {
  const Raw first = FileHeader(File("FIRST.TXT", "one"));
  Raw badCrc = FileHeader(File("SECOND.TXT", "two"));
  badCrc[0] ^= 0xFF;
  Raw longVint = {0, 0, 0, 0};  // a size of eleven bytes
  for (int i = 0; i < 10; ++i) longVint.push_back(0x80);
  longVint.push_back(0x01);
  Raw tooLarge = {0, 0, 0, 0, 0x81, 0x80, 0x80, 0x01};  // 2 MB and a byte
  // A file header whose extra area would be larger than the header.
  const Raw extraTooLong = Seal({0x02, 0x01, 0x40, 0x00, 0x03, 0x20, 0x00, 0x00, 0x01, 'A'});
  struct Case {
    const char* what;
    Raw bytes;
    std::vector<std::string> names;
  } cases[] = {
      {"bad CRC", Archive({first, badCrc}), {"FIRST.TXT"}},
      {"cut in a header",
       [&] {
         Raw a = Archive({first, FileHeader(File("SECOND.TXT", "two"))}, false);
         a.resize(a.size() - 8);
         return a;
       }(),
       {"FIRST.TXT"}},
      {"no end header", Archive({first}, false), {"FIRST.TXT"}},
      {"eleven-byte size",
       [&] {
         Raw a = Archive({first}, false);
         Append(a, longVint);
         return a;
       }(),
       {"FIRST.TXT"}},
      {"header of 2 MB",
       [&] {
         Raw a = Archive({first}, false);
         Append(a, tooLarge);
         a.resize(a.size() + 64);
         return a;
       }(),
       {"FIRST.TXT"}},
      {"extra area beyond the header", Archive({first, extraTooLong}), {"FIRST.TXT"}},
  };
  for (const Case& c : cases) {
    ArchiveReader* r = Select(c.bytes);
    ASSERT_NE(r, nullptr) << c.what;
    EXPECT_EQ(test::Names(test::WalkEntries(*r)), c.names) << c.what;
    EXPECT_TRUE(r->AtEnd) << c.what;
  }

  // A data size past any file: the member is taken, the walk then ends.
  Raw fields = Vint(0x04);
  Append(fields, Vint(1));
  Append(fields, Vint(0x20));
  Append(fields, {0, 0, 0, 0});
  Append(fields, Vint(0));
  Append(fields, Vint(0));
  Append(fields, Vint(8));
  for (char ch : std::string("HUGE.TXT")) fields.push_back(uint8_t(ch));
  Raw body = Vint(2);
  Append(body, Vint(0x02));
  Append(body, Vint(~uint64_t(0)));  // data size 2^64 - 1
  Append(body, fields);
  Bytes huge;
  huge.Str(kMarker).Add(MainHeader()).Add(Seal(body)).Add(EndHeader());
  ArchiveReader* r = Select(huge.b);
  ASSERT_NE(r, nullptr);
  auto entries = test::WalkEntries(*r);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].PackSize, INT64_MAX);
  EXPECT_TRUE(r->AtEnd);
}

// Service headers (a comment, the quick-open data) are stepped over with
// their data; the main header's flags give the remark line.
TEST_F(Rar5BuiltTest, ServiceHeadersAndMainFlags) {
  Raw comment =
      Header(3, {0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 'C', 'M', 'T'}, {}, "an archive comment");
  Bytes b;
  b.Str(kMarker).Add(MainHeader(0x04 | 0x10)).Add(comment);
  b.Add(FileHeader(File("A.TXT", "a"))).Add(EndHeader());
  ArchiveReader* r = Select(b.b);
  ASSERT_NE(r, nullptr);
  r->PreScan();
  EXPECT_EQ(r->InfoLine, "SolidArchive, Locked archive");
  EXPECT_EQ(test::Names(test::WalkEntries(*r)), std::vector<std::string>{"A.TXT"});
}

// A program with the marker where its image ends is a self-extractor; the
// same bytes without a main header behind the marker are none.
TEST_F(Rar5BuiltTest, SelfExtractorAtTheImageEnd) {
  Raw archive = Archive({FileHeader(File("INSIDE.TXT", "in"))});
  auto program = [](size_t pages, const Raw& behind) {
    Raw exe(pages * 512, 0);
    exe[0] = 'M', exe[1] = 'Z', exe[4] = uint8_t(pages);
    Append(exe, behind);
    return exe;
  };
  ArchiveReader* r = Select(program(3, archive));
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(r->SelfExtractor);
  EXPECT_EQ(r->ReadPos, 3 * 512);
  EXPECT_EQ(test::Names(test::WalkEntries(*r)), std::vector<std::string>{"INSIDE.TXT"});

  Raw markerOnly(kMarker.begin(), kMarker.end());
  Append(markerOnly, Raw(40, 0x11));
  EXPECT_EQ(Select(program(3, markerOnly)), nullptr);
}

// Names: UTF-8 shown in code page 437, the stored bytes kept for the
// archiver; a long name is cut to 127 characters.
TEST_F(Rar5BuiltTest, Names) {
  const std::string longName = std::string(200, 'L') + ".TXT";
  ArchiveReader* r = Select(
      Archive({FileHeader(File("DOCS/caf\xC3\xA9.txt", "x")), FileHeader(File(longName, "y"))}));
  ASSERT_NE(r, nullptr);
  auto entries = test::WalkEntries(*r);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].Name, "DOCS/caf\x82.txt");
  EXPECT_EQ(entries[0].StoredName, "DOCS/caf\xC3\xA9.txt");
  EXPECT_EQ(entries[1].Name, longName.substr(0, 127));
}

}  // namespace
}  // namespace zm
