// The DWC reader over archives built byte by byte (member data, the
// directory of 34-byte entries, the 27-byte trailer ending in "DWC"), plain
// and behind a program stub, and over a real DWC A5.10 archive.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "door/readers/archive_reader.h"
#include "door/session/caller_listing.h"
#include "door/readers/reader_selection.h"
#include "tests/readers/readers_test_support.h"

namespace zm {
namespace {

using test::Bytes;
using test::Names;
using Raw = std::vector<uint8_t>;

struct Member {
  std::string name;  // up to 13 characters; 13 leave no NUL
  std::string data;
  uint8_t method = 2;
  uint16_t crc = 0xBEEF;
};

// The members' data, then their directory entries and the trailer with
// `count` entries (by default the true number).
Raw Archive(const std::vector<Member>& members, const Raw& stub = {}, int64_t count = -1) {
  Bytes a;
  a.Add(stub);
  std::vector<uint32_t> positions;
  for (const auto& m : members) {
    positions.push_back(uint32_t(a.size()));
    a.Str(m.data);
  }
  for (size_t i = 0; i < members.size(); ++i) {
    const Member& m = members[i];
    Bytes name;
    name.Str(m.name.substr(0, 13)).Fill(13 - std::min<size_t>(13, m.name.size()));
    a.Add(name.b)
        .U32(uint32_t(m.data.size() * 3))  // unpacked size
        .U32(0x1D2E3F40)                   // time, not decoded
        .U32(uint32_t(m.data.size()))      // compressed size
        .U32(positions[i])
        .U8(m.method)
        .U8(0)
        .U8(0)
        .U16(m.crc);
  }
  a.U16(27).U8(34).Fill(13).U32(0x1D2E3F40);
  a.U32(uint32_t(count < 0 ? int64_t(members.size()) : count)).Str("DWC");
  return a.b;
}

class DwcReaderTest : public test::AllReadersFixture {};

TEST_F(DwcReaderTest, RealArchiveListsItsMember) {
  ArchiveReader* r = Select(HostToDosPath(ZM_FIXTURE_DIR "/dwc/uniextract_dwc_DWC-A510.dwc"));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->ShortName, "DWC");
  EXPECT_EQ(r->Compressor, "DWC");
  EXPECT_FALSE(r->SelfExtractor);
  auto entries = Walk(*r);
  ASSERT_EQ(entries.size(), 1u);
  r->SetEntry(entries[0]);
  EXPECT_EQ(r->Entry.Name, "0");
  EXPECT_EQ(r->EntrySize(), 3);
  EXPECT_EQ(r->Entry.PackSize, 3);
  EXPECT_EQ(r->Entry.Method, "Meth. 2   ");
  EXPECT_EQ(r->Entry.CrcText, "D43F    ");
  EXPECT_EQ(r->Entry.Stamp, " Unsupported format ");
  EXPECT_EQ(r->EntryDate(), " Unsupport");
  EXPECT_EQ(r->EntryTime(), " format ");
  EXPECT_EQ(r->Entry.Security, "");
  EXPECT_EQ(r->Entry.Remark, "");
}

const std::vector<Member> kFive = {
    {"README.TXT", "read me first", 1, 0x0001},
    {"GAME.EXE", "MZ game code", 2, 0x1234},
    {"LEVELS.DAT", "level data here", 3, 0xABCD},
    {"ODD.BIN", "odd", 0, 0xFFFF},
    {"THIRTEENCHARS", "a name with no NUL behind it", 7, 0x0F0F},
};

// Five members, plain and behind an executable stub: the directory is found
// from the end of the file either way.
TEST_F(DwcReaderTest, FiveMembersPlainAndBehindAStub) {
  Raw stub = Bytes().Str("MZ").Fill(3000, 0x90).b;
  struct Case {
    const char* what;
    Raw bytes;
    bool selfExtractor;
  } cases[] = {{"plain", Archive(kFive), false}, {"behind a stub", Archive(kFive, stub), true}};
  for (const auto& c : cases) {
    ArchiveReader* r = Select(dir_.Write("FIVE.DWC", c.bytes));
    ASSERT_NE(r, nullptr) << c.what;
    EXPECT_EQ(r->ShortName, "DWC") << c.what;
    EXPECT_EQ(r->SelfExtractor, c.selfExtractor) << c.what;
    auto e = Walk(*r);
    ASSERT_EQ(Names(e), (std::vector<std::string>{"README.TXT", "GAME.EXE", "LEVELS.DAT", "ODD.BIN",
                                                  "THIRTEENCHARS"}))
        << c.what;
    const char* methods[] = {"Meth. 1   ", "Meth. 2   ", "Meth. 3   ", "Unknown   ", "Unknown   "};
    const char* crcs[] = {"0001    ", "1234    ", "ABCD    ", "FFFF    ", "0F0F    "};
    for (size_t i = 0; i < e.size(); ++i) {
      EXPECT_EQ(e[i].OrigSize, int32_t(kFive[i].data.size() * 3)) << i;
      EXPECT_EQ(e[i].PackSize, int32_t(kFive[i].data.size())) << i;
      EXPECT_EQ(e[i].Method, methods[i]) << i;
      EXPECT_EQ(e[i].CrcText, crcs[i]) << i;
      r->SetEntry(e[i]);
      EXPECT_EQ(r->EntryDate(), " Unsupport") << i;
      EXPECT_EQ(r->EntryTime(), " format ") << i;
    }
    // The walk stops at the trailer.
    EXPECT_EQ(r->ReadPos, int32_t(c.bytes.size() - 27)) << c.what;
  }
}

TEST_F(DwcReaderTest, HeaderMarksTheSelfExtractor) {
  struct Case {
    Raw stub;
    bool marked;
  } cases[] = {{{}, false}, {Bytes().Str("MZ").Fill(600).b, true}};
  for (const auto& c : cases) {
    ArchiveReader* r = Select(dir_.Write("SHOW.EXE", Archive(kFive, c.stub)));
    ASSERT_NE(r, nullptr);
    r->PreScan();
    test::CallerLine line;
    ShowHeader(*r, CallerListing());
    std::string want =
        std::string("\xC3 Compressor: DWC") + (c.marked ? "  (SelfExtractor)" : "") + "\r\n";
    EXPECT_NE(line.Sent().find(want), std::string::npos) << line.Sent();
  }
}

TEST_F(DwcReaderTest, CountOfZeroEndsAtTheFirstRead) {
  ArchiveReader* r = Select(dir_.Write("EMPTY.DWC", Archive({})));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->ShortName, "DWC");
  r->PreScan();
  EXPECT_FALSE(r->AtEnd);
  r->ReadFirst();
  EXPECT_TRUE(r->AtEnd);
}

// Counts that do not match the directory, and files too short to hold one.
TEST_F(DwcReaderTest, DamagedDirectoryEndsTheWalk) {
  std::vector<Member> three(kFive.begin(), kFive.begin() + 3);
  struct Case {
    const char* what;
    Raw bytes;
    bool recognised;
    std::vector<std::string> names;
  } cases[] = {
      // One fewer: the walk starts one entry late and reads on to the trailer.
      {"count one short", Archive(three, {}, 2), true, {"GAME.EXE", "LEVELS.DAT"}},
      // The directory would start before the file.
      {"count too large", Archive(three, {}, 1000), true, {}},
      {"count of 2^32 - 1", Archive(three, {}, 0xFFFFFFFF), true, {}},
      {"only the signature", Raw{'D', 'W', 'C'}, true, {}},
      {"shorter than an entry", Bytes().Fill(30).Str("DWC").b, true, {}},
      {"two bytes", Raw{'W', 'C'}, false, {}},
      {"signature not at the end", Bytes().Str("DWC").Fill(40).b, false, {}},
  };
  for (const auto& c : cases) {
    ArchiveReader* r = Select(dir_.Write("BAD.DWC", c.bytes));
    bool dwc = r && r->ShortName == "DWC";
    ASSERT_EQ(dwc, c.recognised) << c.what;
    if (!dwc) continue;
    EXPECT_EQ(Names(Walk(*r)), c.names) << c.what;
  }
}

}  // namespace
}  // namespace zm
