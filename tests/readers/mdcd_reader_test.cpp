// The MDCD reader over archives built byte by byte (122-byte member headers
// with the member's data behind each) and over a real MDCD 1.0 archive.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "door/readers/archive_reader.h"
#include "door/readers/reader_selection.h"
#include "tests/readers/readers_test_support.h"

namespace zm {
namespace {

using test::Bytes;
using test::DosStamp;
using test::Names;
using Raw = std::vector<uint8_t>;

struct Member {
  std::string name;       // string of 12
  std::string directory;  // string of 67
  std::string data;
  uint8_t method = 1;
  uint32_t origSize = 0;  // 0: twice the data's size
  uint32_t stamp = DosStamp(1991, 11, 2, 17, 30, 44);
  uint16_t crc = 0x5A5A;
};

// A string of N: length byte, then N bytes of which the length count; the
// rest is padded with blanks as MDCD leaves it.
void PutString(Bytes& b, const std::string& s, size_t n) {
  b.U8(uint8_t(s.size())).Str(s.substr(0, n)).Fill(n - std::min(n, s.size()), ' ');
}

Raw Item(const Member& m) {
  Bytes b;
  b.Str("MDmd").Fill(20, 0x11);
  b.U8(m.method)
      .U32(m.origSize ? m.origSize : uint32_t(2 * m.data.size()))
      .U32(uint32_t(m.data.size()))
      .U16(0x0020)
      .U32(m.stamp)
      .U16(m.crc);
  PutString(b, m.name, 12);
  PutString(b, m.directory, 67);
  b.Str(m.data);
  return b.b;
}

Raw Archive(std::initializer_list<Member> members) { return test::Joined(members, Item); }

class MdcdReaderTest : public test::AllReadersFixture {};

TEST(MdcdHeaderLayout, BuiltHeaderIs122Bytes) { EXPECT_EQ(Item({"A", "", ""}).size(), 122u); }

TEST_F(MdcdReaderTest, RealArchiveListsItsMember) {
  ArchiveReader* r = Select(HostToDosPath(ZM_FIXTURE_DIR "/mdcd/uniextract_mdcd_MDCD10.md"));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->ShortName, "MD");
  EXPECT_EQ(r->Compressor, "MDCD");
  auto entries = Walk(*r);
  ASSERT_EQ(entries.size(), 1u);
  r->SetEntry(entries[0]);
  EXPECT_EQ(r->Entry.Name, "E:\\0");
  EXPECT_EQ(r->EntryName(), "...\\0");
  EXPECT_EQ(r->EntrySize(), 4);
  EXPECT_EQ(r->Entry.PackSize, 4);
  EXPECT_EQ(r->Entry.Method, "Stored    ");
  EXPECT_EQ(r->Entry.CrcText, "C6A8    ");
  EXPECT_EQ(r->EntryDate(), "01-06-2022");
  EXPECT_EQ(r->EntryTime(), "21:20:46");
}

// The directory comes before the name; EntryName shows it as "...\".
TEST_F(MdcdReaderTest, NameWithAndWithoutDirectory) {
  struct Case {
    Member m;
    const char* name;
    const char* shown;
  } cases[] = {
      {{"README.TXT", "", "plain"}, "README.TXT", "README.TXT"},
      {{"README.TXT", "DOCS\\", "in docs"}, "DOCS\\README.TXT", "...\\README.TXT"},
      {{"GAME.EXE", "C:\\GAMES\\ARCADE\\", "deep"}, "C:\\GAMES\\ARCADE\\GAME.EXE", "...\\GAME.EXE"},
      {{"X.C", std::string(67, 'D') + "\\", "longest directory"}, nullptr, "DDDDDDDD.C"},
  };
  for (const auto& c : cases) {
    ArchiveReader* r = Select(dir_.Write("DIR.MD", Archive({c.m, {"AFTER.TXT", "", "next"}})));
    ASSERT_NE(r, nullptr);
    auto e = Walk(*r);
    ASSERT_EQ(e.size(), 2u) << c.shown;
    // A directory of 68 characters loses its backslash to the cut at 67.
    std::string name = c.name ? c.name : std::string(67, 'D') + "X.C";
    EXPECT_EQ(e[0].Name, name);
    r->SetEntry(e[0]);
    EXPECT_EQ(r->EntryName(), c.shown);
    EXPECT_EQ(e[1].Name, "AFTER.TXT");
  }
}

TEST_F(MdcdReaderTest, OneMemberThenAtEnd) {
  Member m{"ONLY.DOC", "", "the only member", 1, 9999, DosStamp(2000, 2, 29, 12, 0, 2), 0x0C0D};
  Raw a = Archive({m});
  ArchiveReader* r = Select(dir_.Write("ONE.MD", a));
  ASSERT_NE(r, nullptr);
  r->PreScan();
  EXPECT_EQ(r->ReadPos, 0);
  r->ReadFirst();
  ASSERT_FALSE(r->AtEnd);
  EXPECT_EQ(r->Entry.Name, "ONLY.DOC");
  EXPECT_EQ(r->Entry.OrigSize, 9999);
  EXPECT_EQ(r->Entry.PackSize, 15);
  EXPECT_EQ(r->Entry.Method, "LZW13     ");
  EXPECT_EQ(r->Entry.CrcText, "0C0D    ");
  EXPECT_EQ(r->EntryDate(), "02-29-2000");
  EXPECT_EQ(r->EntryTime(), "12:00:02");
  EXPECT_EQ(r->Entry.Security, "");
  EXPECT_EQ(r->ReadPos, int32_t(a.size()));
  r->ReadNext();
  EXPECT_TRUE(r->AtEnd);
  EXPECT_EQ(r->Entry.Name, "ONLY.DOC");
}

// The one instance serves both archives; the second walk starts at 0 again.
TEST_F(MdcdReaderTest, TwoArchivesInARow) {
  std::string first =
      dir_.Write("FIRST.MD", Archive({{"A1.TXT", "", "aaaa"}, {"A2.TXT", "", "aa"}}));
  std::string second = dir_.Write("SECOND.MD", Archive({{"B1.TXT", "", "b"}}));
  ArchiveReader* r1 = Select(first);
  ASSERT_NE(r1, nullptr);
  EXPECT_EQ(Names(Walk(*r1)), (std::vector<std::string>{"A1.TXT", "A2.TXT"}));
  ArchiveReader* r2 = Select(second);
  ASSERT_EQ(r2, r1);
  EXPECT_EQ(r2->ReadPos, 0);
  EXPECT_FALSE(r2->AtEnd);
  EXPECT_EQ(Names(Walk(*r2)), std::vector<std::string>{"B1.TXT"});
  ASSERT_EQ(Select(first), r1);
  EXPECT_EQ(Names(Walk(*r1)), (std::vector<std::string>{"A1.TXT", "A2.TXT"}));
}

TEST_F(MdcdReaderTest, DamagedInputEndsTheWalk) {
  Raw whole = Archive({{"FIRST.TXT", "", "first member"}, {"SECOND.TXT", "", "second"}});
  size_t firstSize = 122 + 12;
  auto cut = [&](size_t n) { return Raw(whole.begin(), whole.begin() + ptrdiff_t(n)); };
  Raw back = Archive({{"FIRST.TXT", "", "first member"}, {"BACK.TXT", "", ""}});
  // Signed, this size would point back at its own header; unsigned, the
  // next header would lie beyond the file's end.
  uint32_t minus = uint32_t(-122);
  for (int i = 0; i < 4; ++i) back[firstSize + 29 + i] = uint8_t(minus >> (8 * i));
  Raw garbage = whole;
  garbage.insert(garbage.end(), 121, 'x');

  struct Case {
    const char* what;
    Raw bytes;
    std::vector<std::string> names;
  } cases[] = {
      {"whole", whole, {"FIRST.TXT", "SECOND.TXT"}},
      {"first header cut", cut(121), {}},
      {"first member's data cut", cut(firstSize - 1), {"FIRST.TXT"}},
      {"second header cut", cut(firstSize + 100), {"FIRST.TXT"}},
      {"121 bytes behind the last member", garbage, {"FIRST.TXT", "SECOND.TXT"}},
      {"size beyond the end of the file", back, {"FIRST.TXT", "BACK.TXT"}},
  };
  for (const auto& c : cases) {
    ArchiveReader* r = Select(dir_.Write("CUT.MD", c.bytes));
    ASSERT_NE(r, nullptr) << c.what;
    EXPECT_EQ(Names(Walk(*r)), c.names) << c.what;
  }
}

}  // namespace
}  // namespace zm
