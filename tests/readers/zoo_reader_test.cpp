// The ZOO reader over the two real ZOO 2.10 samples and over archives built
// byte by byte from the layout of zoo.h (no Debian package writes ZOO; lsar
// is the oracle for the real samples).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/byte_reader.h"
#include "door/readers/archive_reader.h"
#include "door/readers/reader_selection.h"
#include "door/readers/zoo_reader.h"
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

constexpr auto TheZooReader = test::MadeOnce<CreateZooReader>;

struct ZooMember {
  std::string name;
  std::string data;
  uint8_t method = 0;
  bool deleted = false;
  uint32_t stamp = DosStamp(1994, 6, 15, 13, 45, 30);
  uint16_t crc = 0x1234;
  // ZOO 2.x: a long name and a folder make the entry one of type 2.
  std::string longName, folder;
};

ZooMember Member(const std::string& name, const std::string& data) {
  ZooMember m;
  m.name = name;
  m.data = data;
  return m;
}

constexpr size_t kHeaderSize = 34;
constexpr size_t kEntrySize = 51;

// The variable part of a type 2 entry: lengths, the names with their
// NULs, then system (Unix), attributes and version as zoo 2.10 writes them.
Raw VariablePart(const ZooMember& m) {
  Bytes v;
  auto length = [](const std::string& s) { return uint8_t(s.empty() ? 0 : s.size() + 1); };
  v.U8(length(m.longName)).U8(length(m.folder));
  if (!m.longName.empty()) v.Str(m.longName).U8(0);
  if (!m.folder.empty()) v.Str(m.folder).U8(0);
  v.U16(0).U8(0xA4).U8(0x81).U8(0x40).U16(0);
  return v.b;
}

bool IsLong(const ZooMember& m) { return !m.longName.empty() || !m.folder.empty(); }

size_t EntryLength(const ZooMember& m) {
  return IsLong(m) ? kEntrySize + 5 + VariablePart(m).size() : kEntrySize;
}

Raw DirectoryEntry(const ZooMember& m, uint32_t next, uint32_t dataOffset, uint32_t packed) {
  Bytes b;
  b.U32(0xFDC4A7DC).U8(IsLong(m) ? 2 : 1).U8(m.method).U32(next).U32(dataOffset);
  b.U16(uint16_t(m.stamp >> 16)).U16(uint16_t(m.stamp)).U16(m.crc);
  b.U32(uint32_t(m.data.size())).U32(packed).U8(2).U8(1).U8(m.deleted ? 1 : 0).U8(0);
  b.U32(0).U16(0);
  std::string field = m.name.substr(0, 12);
  b.Str(field).Fill(13 - field.size());
  if (IsLong(m)) {
    Raw variable = VariablePart(m);
    b.U16(uint16_t(variable.size())).U8(0).U16(0).Add(variable);
  }
  return b.b;
}

// The archive header, then each member's directory entry followed by its
// data, then the closing entry. Offsets count from the archive header.
// `entryOffsets` receives where each entry (and the closing one) lies.
Raw ZooArchive(const std::vector<ZooMember>& members, std::vector<uint32_t>* entryOffsets = nullptr,
               const std::string& text = "ZOO 2.10 Archive.\x1A") {
  std::vector<uint32_t> at;
  uint32_t pos = kHeaderSize;
  for (const ZooMember& m : members) {
    at.push_back(pos);
    pos += uint32_t(EntryLength(m) + m.data.size());
  }
  at.push_back(pos);
  Bytes b;
  b.Str(text.substr(0, 20)).Fill(20 - std::min<size_t>(20, text.size()));
  b.U32(0xFDC4A7DC).U32(kHeaderSize).U32(uint32_t(-int32_t(kHeaderSize))).U8(2).U8(0);
  for (size_t i = 0; i < members.size(); ++i) {
    const ZooMember& m = members[i];
    b.Add(DirectoryEntry(m, at[i + 1], at[i] + uint32_t(EntryLength(m)), uint32_t(m.data.size())));
    b.Str(m.data);
  }
  b.Add(DirectoryEntry(ZooMember{}, 0, 0, 0));  // closing entry: packed size 0
  if (entryOffsets) *entryOffsets = at;
  return b.b;
}

TEST(ZooRealSamples, ListAsLsarDoes) {
  test::UseUtc();
  struct Case {
    const char* file;
    std::vector<Listed> members;
  } cases[] = {
      {"zoo/patool_t.zoo", {{"t.txt", 2}, {"t2.txt", 2}}},
      {"zoo/uniextract_zoo_zoo210unix.zoo", {{"0", 3}}},
  };
  for (const auto& c : cases) {
    ArchiveReader* r = test::SelectAmongAll(test::FixtureDosPath(c.file));
    ASSERT_NE(r, nullptr) << c.file;
    EXPECT_EQ(r->ShortName, "ZOO") << c.file;
    EXPECT_EQ(r->Compressor, "ZOO") << c.file;
    r->PreScan();
    EXPECT_EQ(r->Compressor, "ZOO 2.10") << c.file;
    EXPECT_EQ(ListedOf(test::WalkEntries(*r)), c.members) << c.file;
    EXPECT_TRUE(r->AtEnd) << c.file;
  }
  ArchiveReader* r = test::SelectAmongAll(test::FixtureDosPath("zoo/patool_t.zoo"));
  ASSERT_NE(r, nullptr);
  auto entries = test::WalkEntries(*r);
  ASSERT_EQ(entries.size(), 2u);
  const ArchiveEntry& e = entries[1];
  EXPECT_EQ(e.Name, "t2.txt");
  EXPECT_EQ(e.OrigSize, 2);
  EXPECT_EQ(e.PackSize, 2);
  EXPECT_EQ(e.Method, "Stored");
  EXPECT_EQ(e.CrcText, "1597    ");
  EXPECT_EQ(e.Security, "");
  EXPECT_EQ(e.Remark, "");
  r->SetEntry(e);
  EXPECT_EQ(r->EntryDate(), "02-22-2013");
  EXPECT_EQ(r->EntryTime(), "14:50:36");
}

class ZooBuiltTest : public test::OneReaderFixture {
 protected:
  ZooBuiltTest() : OneReaderFixture(TheZooReader(), "BUILT.ZOO") {}
};

// Three members, the second deleted: all three listed, the walk ends at
// the closing entry.
TEST_F(ZooBuiltTest, ThreeMembersAndADeletedOne) {
  ZooMember one = Member("ONE.TXT", "first");
  one.method = 1;
  one.stamp = DosStamp(1995, 12, 31, 23, 59, 58);
  one.crc = 0xBEEF;
  ZooMember two = Member("TWO.TXT", "second");
  two.deleted = true;
  ZooMember three = Member("THREE.TXT", "third");
  std::vector<uint32_t> at;
  Raw a = ZooArchive({one, two, three}, &at, "ZOO 1.50 Archive.\x1A");
  ArchiveReader* r = Select(a);
  ASSERT_NE(r, nullptr);
  r->PreScan();
  EXPECT_EQ(r->Compressor, "ZOO 1.50");
  r->ReadFirst();
  ASSERT_FALSE(r->AtEnd);
  EXPECT_EQ(r->Entry.Name, "ONE.TXT");
  EXPECT_EQ(r->EntrySize(), 5);
  EXPECT_EQ(r->Entry.PackSize, 5);
  EXPECT_EQ(r->Entry.Method, "LZW-compr.");
  EXPECT_EQ(r->Entry.CrcText, "BEEF    ");
  EXPECT_EQ(r->EntryDate(), "12-31-1995");
  EXPECT_EQ(r->EntryTime(), "23:59:58");
  EXPECT_EQ(r->Entry.Remark, "");
  EXPECT_EQ(r->Entry.Security, "");
  EXPECT_EQ(r->ReadPos, int32_t(at[1]));
  r->ReadNext();
  EXPECT_EQ(r->Entry.Name, "TWO.TXT");
  EXPECT_EQ(r->Entry.Remark, "Deleted");
  EXPECT_EQ(r->Entry.Method, "Stored");
  r->ReadNext();
  EXPECT_EQ(r->Entry.Name, "THREE.TXT");
  EXPECT_EQ(r->Entry.Remark, "");
  EXPECT_EQ(r->ReadPos, int32_t(at[3]));  // the closing entry
  r->ReadNext();
  EXPECT_TRUE(r->AtEnd);
  EXPECT_EQ(r->Entry.Name, "THREE.TXT");
}

// ZOO 2.x keeps a long name and its folder behind the 13-character short
// name: they are shown as LHA folders are, and the archiver is asked for
// the member by them. lsar, which unpacks ZOO for the door, lists the
// built archive the same way.
TEST_F(ZooBuiltTest, LongNamesAndFoldersOfZoo2) {
  ZooMember inFolder = Member("longfile.txt", "in a folder\r\n");
  inFolder.longName = "Long File Name.text";
  inFolder.folder = "docs/sub";
  ZooMember longOnly = Member("readme_f.txt", "top\r\n");
  longOnly.longName = "README_FIRST.txt";
  ZooMember folderOnly = Member("notes.txt", "notes\r\n");
  folderOnly.folder = "./docs/";
  ZooMember plain = Member("PLAIN.TXT", "plain\r\n");
  ArchiveReader* r = Select(ZooArchive({inFolder, longOnly, folderOnly, plain}));
  ASSERT_NE(r, nullptr);
  auto entries = test::WalkEntries(*r);
  struct Shown {
    std::string name, stored;
  };
  const std::vector<Shown> expected = {
      {"docs\\sub\\Long File Name.text", "docs/sub/Long File Name.text"},
      {"README_FIRST.txt", ""},
      {"docs\\notes.txt", "docs/notes.txt"},
      {"PLAIN.TXT", ""},
  };
  ASSERT_EQ(entries.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(entries[i].Name, expected[i].name);
    EXPECT_EQ(entries[i].StoredName, expected[i].stored);
  }
  EXPECT_EQ(entries[0].OrigSize, 13);
  // lsar keeps the "./" in front of a folder, which unpacking drops.
  EXPECT_EQ(test::LsarListing(dir_.Join("BUILT.ZOO")),
            (std::vector<Listed>{{"docs/sub/Long File Name.text", 13},
                                 {"README_FIRST.txt", 5},
                                 {"./docs/notes.txt", 7},
                                 {"PLAIN.TXT", 7}}));
}

// A variable part that claims more than the file holds, or names longer
// than itself, leaves the short name.
TEST_F(ZooBuiltTest, DamagedLongNamesLeaveTheShortName) {
  ZooMember m = Member("short.txt", "x");
  m.longName = "a long name.text";
  Raw archive = ZooArchive({m});
  // The variable part's length (offset 51 of the entry at 34) says 3: the
  // long name's 17 bytes do not fit in it.
  archive[kHeaderSize + 51] = 3;
  archive[kHeaderSize + 52] = 0;
  ArchiveReader* r = Select(archive);
  ASSERT_NE(r, nullptr);
  auto entries = test::WalkEntries(*r);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Name, "short.txt");
  EXPECT_EQ(entries[0].StoredName, "");
}

TEST_F(ZooBuiltTest, ArchiveWithoutMembers) {
  ArchiveReader* r = Select(ZooArchive({}));
  ASSERT_NE(r, nullptr);
  r->PreScan();
  r->ReadFirst();
  EXPECT_TRUE(r->AtEnd);
}

TEST_F(ZooBuiltTest, MethodTexts) {
  ZooMember m0 = Member("M0", "a"), m1 = Member("M1", "b"), m2 = Member("M2", "c");
  m1.method = 1;
  m2.method = 2;  // LZH of ZOO 2.10: no text of its own
  ArchiveReader* r = Select(ZooArchive({m0, m1, m2}));
  ASSERT_NE(r, nullptr);
  auto entries = test::WalkEntries(*r);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].Method, "Stored");
  EXPECT_EQ(entries[1].Method, "LZW-compr.");
  EXPECT_EQ(entries[2].Method, "Unknown   ");
}

// A damaged chain: pointers that do not lead forward, or out of the file,
// end the walk; the members read before stand.
TEST_F(ZooBuiltTest, DamagedChains) {
  std::vector<uint32_t> at;
  Raw whole = ZooArchive({Member("ONE", "1"), Member("TWO", "22"), Member("THREE", "333")}, &at);
  auto pointing = [&](size_t entry, uint32_t next) {
    Raw b = whole;
    PutU32(b, at[entry] + 6, next);
    return b;
  };
  struct Case {
    const char* what;
    Raw bytes;
    size_t entries;
  } cases[] = {
      {"whole", whole, 3},
      {"second points to itself", pointing(1, at[1]), 2},
      {"third points back to the first", pointing(2, at[0]), 3},
      {"second points before the archive", pointing(1, 0), 2},
      {"first points beyond the file", pointing(0, uint32_t(whole.size() + 100)), 1},
      {"first points into the last 50 bytes", pointing(0, uint32_t(whole.size() - 50)), 1},
      {"first entry offset beyond the file",
       [&] {
         Raw b = whole;
         PutU32(b, 24, 0x7FFFFFF0);
         return b;
       }(),
       0},
      {"cut inside the archive header", Raw(whole.begin(), whole.begin() + 30), 0},
      {"cut inside the second entry", Raw(whole.begin(), whole.begin() + at[1] + 20), 1},
      {"without the closing entry", Raw(whole.begin(), whole.begin() + at[3]), 3},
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

// Entries are read a block at a time and kept between the steps of one
// walk: a long chain whose entries straddle the blocks lists in full.
TEST_F(ZooBuiltTest, LongChainAcrossReadBlocks) {
  std::vector<ZooMember> members;
  std::vector<std::string> names;
  for (int i = 0; i < 1500; ++i) {
    names.push_back("F" + std::to_string(i) + ".TXT");
    members.push_back(Member(names.back(), std::string(size_t(1 + i % 47), 'd')));
  }
  std::vector<uint32_t> at;
  Raw a = ZooArchive(members, &at);
  ASSERT_GT(a.size(), 4u * 16384);
  ArchiveReader* r = Select(a);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(Names(test::WalkEntries(*r)), names);
  EXPECT_EQ(r->ReadPos, int32_t(at.back()));  // the closing entry
}

// Self-extractors: "ZOO" looked for from 2400 up to 2500 in an executable;
// every pointer then counts from that archive header.
TEST_F(ZooBuiltTest, SelfExtractorWindow) {
  Raw archive = ZooArchive({Member("SFX.TXT", "data"), Member("MORE.TXT", "more")});
  struct Case {
    size_t stub;
    bool found;
  } cases[] = {{2399, false}, {2400, true}, {2450, true}, {2499, true}, {2500, false}};
  for (const Case& c : cases) {
    Raw sfx(c.stub, 0);
    sfx[0] = 'M';
    sfx[1] = 'Z';
    sfx.insert(sfx.end(), archive.begin(), archive.end());
    ArchiveReader* r = Select(sfx);
    EXPECT_EQ(r != nullptr, c.found) << c.stub;
    if (!r) continue;
    EXPECT_TRUE(r->SelfExtractor);
    r->PreScan();
    EXPECT_EQ(r->ReadPos, int32_t(c.stub));
    EXPECT_EQ(Names(test::WalkEntries(*r)), (std::vector<std::string>{"SFX.TXT", "MORE.TXT"}))
        << c.stub;
  }
}

// The door's lister shows the walk as it is.
TEST(ZooZmList, ListsARealSample) {
  EXPECT_EQ(test::ZmListPlain(test::FixtureHostPath("zoo/patool_t.zoo")),
            "ZOO\tZOO 2.10\tno\t\t0\n"
            "t.txt\t2\t2\tStored\t1597    \t12-18-2012\t11:45:40\t\t\n"
            "t2.txt\t2\t2\tStored\t1597    \t02-22-2013\t14:50:36\t\t\n");
}

}  // namespace
}  // namespace zm
