// The HYP reader over archives built byte by byte (member headers with the
// member's data behind each) and over a real Hyper 2.6 archive.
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
  std::string name;
  std::string data;
  const char* kind = "HP";
  uint8_t version = 0x26;
  uint32_t origSize = 0;  // 0: the data's size
  uint32_t stamp = DosStamp(1993, 3, 7, 8, 9, 10);
  uint32_t crc = 0xCAFE0042;
};

// A member header of 22 + name bytes and the member's data behind it. The
// name's length byte is the low byte of its size, so a 200-character name
// is stored in full.
Raw Item(const Member& m) {
  return Bytes()
      .U8(0x1A)
      .Str(m.kind)
      .U8(m.version)
      .U32(uint32_t(m.data.size()))
      .U32(m.origSize ? m.origSize : uint32_t(m.data.size()))
      .U32(m.stamp)
      .U32(m.crc)
      .U8(0x20)
      .U8(uint8_t(m.name.size()))
      .Str(m.name)
      .Str(m.data)
      .b;
}

Raw Archive(std::initializer_list<Member> members) { return test::Joined(members, Item); }

class HypReaderTest : public test::AllReadersFixture {};

TEST_F(HypReaderTest, RealArchiveListsItsMember) {
  ArchiveReader* r = Select(HostToDosPath(ZM_FIXTURE_DIR "/hyp/uniextract_hyp_HYPER26.hyp"));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->ShortName, "HYP");  // not taken for ARC, tried first
  EXPECT_EQ(r->Compressor, "Hyper");
  r->PreScan();
  EXPECT_EQ(r->Compressor, "Hyper 2.6");
  EXPECT_EQ(r->ReadPos, 0);
  auto entries = Walk(*r);
  ASSERT_EQ(entries.size(), 1u);
  r->SetEntry(entries[0]);
  EXPECT_EQ(r->Entry.Name, "0");
  EXPECT_EQ(r->EntrySize(), 3);
  EXPECT_EQ(r->Entry.PackSize, 3);
  EXPECT_EQ(r->Entry.Method, "Stored    ");
  EXPECT_EQ(r->Entry.CrcText, "00000444");
  EXPECT_EQ(r->EntryDate(), "01-05-2022");
  EXPECT_EQ(r->EntryTime(), "22:32:42");
  EXPECT_EQ(r->Entry.Security, "");
  EXPECT_EQ(r->Entry.Remark, "");
}

// The first header's version byte names the archiver on the compressor line.
TEST_F(HypReaderTest, CompressorTextFromTheFirstHeader) {
  struct Case {
    uint8_t version;
    const char* text;
  } cases[] = {{0x25, "Hyper 2.5"}, {0x26, "Hyper 2.6"}, {0x10, "Hyper 1.0"}, {0x3A, "Hyper 3.A"}};
  for (const auto& c : cases) {
    Member first{"ONE.TXT", "1", "HP", c.version};
    Member second{"TWO.TXT", "2", "HP", 0x99};  // later versions do not count
    ArchiveReader* r = Select(dir_.Write("V.HYP", Archive({first, second})));
    ASSERT_NE(r, nullptr);
    r->PreScan();
    EXPECT_EQ(r->Compressor, c.text);
    EXPECT_EQ(Names(Walk(*r)), (std::vector<std::string>{"ONE.TXT", "TWO.TXT"}));
    EXPECT_EQ(r->Compressor, c.text);
  }
}

// Method text, the long name cut in the entry while the walk steps over the
// whole header, and every field of each entry.
TEST_F(HypReaderTest, EntriesOfAWalk) {
  std::string longName(200, 'N');
  longName.replace(0, 5, "DOCS/");
  Raw a = Archive({
      {"STORED.TXT", "stored bytes", "ST", 0x26, 0, DosStamp(1999, 12, 31, 23, 59, 58), 0x01020304},
      {"PACKED.DAT", "packed", "HP", 0x26, 4096, DosStamp(1985, 1, 1, 0, 0, 0), 0xFFFFFFFF},
      {longName, "behind the long name", "ST"},
      {"LAST.TXT", "last", "HP"},
  });
  ArchiveReader* r = Select(dir_.Write("WALK.HYP", a));
  ASSERT_NE(r, nullptr);
  auto e = Walk(*r);
  ASSERT_EQ(e.size(), 4u);

  EXPECT_EQ(e[0].Name, "STORED.TXT");
  EXPECT_EQ(e[0].Method, "Stored    ");
  EXPECT_EQ(e[0].OrigSize, 12);
  EXPECT_EQ(e[0].PackSize, 12);
  EXPECT_EQ(e[0].CrcText, "01020304");
  r->SetEntry(e[0]);
  EXPECT_EQ(r->EntryDate(), "12-31-1999");
  EXPECT_EQ(r->EntryTime(), "23:59:58");

  EXPECT_EQ(e[1].Method, "Compressed");
  EXPECT_EQ(e[1].OrigSize, 4096);
  EXPECT_EQ(e[1].PackSize, 6);
  EXPECT_EQ(e[1].CrcText, "FFFFFFFF");
  r->SetEntry(e[1]);
  EXPECT_EQ(r->EntryDate(), "01-01-1985");
  EXPECT_EQ(r->EntryTime(), "00:00:00");

  EXPECT_EQ(e[2].Name, longName.substr(0, 127));
  EXPECT_EQ(e[2].OrigSize, 20);
  r->SetEntry(e[2]);
  EXPECT_EQ(r->EntryName(), "...\\NNNNNNNN");

  EXPECT_EQ(e[3].Name, "LAST.TXT");  // the walk stayed in step
  EXPECT_EQ(e[3].Method, "Compressed");
  EXPECT_EQ(r->ReadPos, int32_t(a.size()));
}

// No end header: the file's end ends the walk, and whatever stands behind
// the last member's data is a header when 22 bytes or more of it remain.
TEST_F(HypReaderTest, DamagedInputEndsTheWalk) {
  Raw whole = Archive({{"FIRST.TXT", "first member"}, {"SECOND.TXT", "second"}});
  size_t firstSize = Item({"FIRST.TXT", "first member"}).size();
  auto cut = [&](size_t n) { return Raw(whole.begin(), whole.begin() + ptrdiff_t(n)); };
  auto plus = [&](size_t n) {
    Raw a = whole;
    a.insert(a.end(), n, 0);
    return a;
  };
  Raw back = whole;
  Raw item = Item({"BACK.TXT", ""});
  // As a signed number this size would point back at its own header; it is
  // unsigned, so the next header would lie beyond the file's end.
  uint32_t minus = uint32_t(-int32_t(item.size()));
  for (int i = 0; i < 4; ++i) item[4 + i] = uint8_t(minus >> (8 * i));
  back.insert(back.end(), item.begin(), item.end());
  Raw nameCut = cut(firstSize + 25);  // the second name's length byte promises 10

  struct Case {
    const char* what;
    Raw bytes;
    std::vector<std::string> names;
  } cases[] = {
      {"whole", whole, {"FIRST.TXT", "SECOND.TXT"}},
      {"fixed part of the first header cut", cut(21), {}},
      {"first name cut", cut(25), {}},
      {"first member's data cut", cut(firstSize - 1), {"FIRST.TXT"}},
      {"second header cut", cut(firstSize + 10), {"FIRST.TXT"}},
      {"second name cut", nameCut, {"FIRST.TXT"}},
      {"21 bytes behind the last member", plus(21), {"FIRST.TXT", "SECOND.TXT"}},
      {"22 bytes behind the last member", plus(22), {"FIRST.TXT", "SECOND.TXT", ""}},
      {"size beyond the end of the file", back, {"FIRST.TXT", "SECOND.TXT", "BACK.TXT"}},
  };
  for (const auto& c : cases) {
    ArchiveReader* r = Select(dir_.Write("CUT.HYP", c.bytes));
    ASSERT_NE(r, nullptr) << c.what;
    EXPECT_EQ(Names(Walk(*r)), c.names) << c.what;
  }
}

TEST_F(HypReaderTest, RecognisesBothSignaturesOnly) {
  struct Case {
    Raw bytes;
    bool hyp;
  } cases[] = {
      {Archive({{"A", "a", "HP"}}), true},
      {Archive({{"A", "a", "ST"}}), true},
      {Archive({{"A", "a", "HQ"}}), false},
      {Raw{0x1B, 'H', 'P', 0x26}, false},
  };
  for (const auto& c : cases) {
    ArchiveReader* r = Select(dir_.Write("SIG.HYP", c.bytes));
    EXPECT_EQ(r != nullptr && r->ShortName == "HYP", c.hyp);
  }
}

}  // namespace
}  // namespace zm
