// The SQZ reader over archives built byte by byte (archive header, blocks,
// file headers with their data, end byte) and over a real SQZ 1.08 archive.
#include <gtest/gtest.h>
#include <unistd.h>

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
using test::DosStamp;
using test::Names;
using Raw = std::vector<uint8_t>;

// Eight bytes in all, so in a plain archive the first item starts at offset 8. The flags come
// last, at offset 7 from the "H".
Raw ArchiveHeader(uint8_t flags) {
  return Bytes().Str("HLSQZ").U8('1').U8(0).U8(flags).b;  // version, system, flags
}

struct Member {
  std::string name;
  std::string data;
  uint8_t method = 0;
  // A member with data can't be given a stored size of 0, as FileItem then writes the data's
  // length instead.
  uint32_t origSize = 0;  // 0: the data's size
  uint32_t stamp = DosStamp(1994, 6, 15, 13, 45, 30);
  uint32_t crc = 0x1234ABCD;
};

// A file header of 20 + name bytes (header size B = 18 + name length) and
// the member's data behind it.
Raw FileItem(const Member& m) {
  // The first byte counts what follows the checksum byte: 18 fixed bytes and the name. For the
  // name "A" it is 19, in a header of 21 bytes. It holds at most 255, so names over 237 characters
  // would wrap it.
  return Bytes()
      .U8(uint8_t(18 + m.name.size()))
      .U8(0x5A)  // header checksum, not verified
      .U8(m.method)
      .U32(uint32_t(m.data.size()))
      .U32(m.origSize ? m.origSize : uint32_t(m.data.size()))
      .U32(m.stamp)
      .U8(0x20)
      .U32(m.crc)
      .Str(m.name)
      .Str(m.data)
      .b;
}

// The 16-bit size covers the data alone, not the three bytes in front of it. Block types 1 and 5,
// used here, lie below 18, the size byte of a member with an empty name, so an item's first byte
// can tell the two kinds apart.
Raw Block(uint8_t type, const std::string& data) {
  return Bytes().U8(type).U16(uint16_t(data.size())).Str(data).b;
}

// Nine filler bytes stand before the text. The expected remarks hold none of them, so the label
// has to be read from the block's tenth data byte on.
Raw VolumeLabel(const std::string& label) { return Block(5, std::string(9, '\x01') + label); }

// The two vectors must be different ones: inserting a vector's own range into itself is undefined.
void Append(Raw& a, const Raw& more) { a.insert(a.end(), more.begin(), more.end()); }

class SqzReaderTest : public test::AllReadersFixture {
 protected:
  std::string Write(const std::string& name, const Raw& bytes) { return dir_.Write(name, bytes); }
};

TEST_F(SqzReaderTest, RealArchiveListsItsMember) {
  ArchiveReader* r = Select(HostToDosPath(ZM_FIXTURE_DIR "/sqz/uniextract_sqz_SQZ1084.sqz"));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->ShortName, "SQZ");
  EXPECT_EQ(r->Compressor, "Squeeze");
  EXPECT_FALSE(r->SelfExtractor);
  auto entries = Walk(*r);
  ASSERT_EQ(entries.size(), 1u);
  // EntryName, EntryDate and EntryTime work on the reader's current entry, so the saved one is put
  // back after the walk has run to its end.
  r->SetEntry(entries[0]);
  // Two characters, a backslash and the digit 0, not a NUL byte.
  EXPECT_EQ(r->Entry.Name, "\\0");
  EXPECT_EQ(r->EntryName(), "...\\0");
  EXPECT_EQ(r->Entry.OrigSize, 8);
  EXPECT_EQ(r->Entry.PackSize, 8);
  EXPECT_EQ(r->Entry.Method, "Stored    ");
  EXPECT_EQ(r->Entry.CrcText, "7725E5FA");
  EXPECT_EQ(r->EntryDate(), "01-02-2022");
  EXPECT_EQ(r->EntryTime(), "00:02:26");
  EXPECT_EQ(r->Entry.Security, "");  // flags 3: no security envelope
  EXPECT_FALSE(r->Secured);
  EXPECT_EQ(r->InfoLine, "");  // its type 3 block is not a label
}

TEST_F(SqzReaderTest, WholeEntryOfABuiltArchive) {
  Raw a = ArchiveHeader(0);
  // The original size of 5000 differs on purpose from the 14 bytes of data, so a mix-up of the two
  // size fields would show.
  Member m{"DOCS\\README.TXT", "hello, squeeze", 2, 5000, DosStamp(1995, 12, 31, 23, 59, 58),
           0x0BADF00D};
  Append(a, FileItem(m));
  a.push_back(0);
  ArchiveReader* r = Select(Write("ONE.SQZ", a));
  ASSERT_NE(r, nullptr);
  r->PreScan();
  r->ReadFirst();
  ASSERT_FALSE(r->AtEnd);
  EXPECT_EQ(r->Entry.Name, "DOCS\\README.TXT");
  EXPECT_EQ(r->EntryName(), "...\\README.TXT");
  EXPECT_EQ(r->EntrySize(), 5000);
  EXPECT_EQ(r->Entry.PackSize, 14);
  // Method texts are padded with blanks to ten characters, as in "Stored    " above.
  EXPECT_EQ(r->Entry.Method, "Meth. 2   ");
  EXPECT_EQ(r->Entry.CrcText, "0BADF00D");
  EXPECT_EQ(r->EntryDate(), "12-31-1995");
  EXPECT_EQ(r->EntryTime(), "23:59:58");
  EXPECT_EQ(r->Entry.Remark, "");
  // The walk stands on the end byte, behind the member's data.
  EXPECT_EQ(r->ReadPos, int32_t(a.size() - 1));
  r->ReadNext();
  EXPECT_TRUE(r->AtEnd);
  EXPECT_EQ(r->Entry.Name, "DOCS\\README.TXT");  // kept at the end
}

// Archive-wide facts: the volume label remark (wherever the block stands,
// known after the pre-scan) and the security envelope flag.
struct FactsCase {
  const char* what;
  uint8_t flags;
  // Has no effect when the label is empty.
  bool labelFirst;
  std::string label;  // empty: no label block
  const char* infoLine;
  // Also gives the expected Secured flag: true for "-SE", false for an empty text.
  const char* security;
};

class SqzFactsTest : public SqzReaderTest, public ::testing::WithParamInterface<FactsCase> {};

TEST_P(SqzFactsTest, RemarkAndSecurityOfEveryEntry) {
  const FactsCase& c = GetParam();
  Raw a = ArchiveHeader(c.flags);
  if (!c.label.empty() && c.labelFirst) Append(a, VolumeLabel(c.label));
  Append(a, Block(1, "a comment that is stepped over"));
  Append(a, FileItem({"FIRST.TXT", "11111"}));
  Append(a, FileItem({"SECOND.TXT", "2222222222"}));
  // A late label stands behind two members, so the check right after PreScan passes only if the
  // pre-scan goes past them and doesn't stop at the first.
  if (!c.label.empty() && !c.labelFirst) Append(a, VolumeLabel(c.label));
  Append(a, FileItem({"THIRD.TXT", "333"}));
  a.push_back(0);
  ArchiveReader* r = Select(Write("FACTS.SQZ", a));
  ASSERT_NE(r, nullptr);
  r->PreScan();
  EXPECT_EQ(r->InfoLine, c.infoLine) << c.what;
  EXPECT_EQ(r->Secured, std::string(c.security) == "-SE") << c.what;
  auto entries = Walk(*r);
  ASSERT_EQ(Names(entries), (std::vector<std::string>{"FIRST.TXT", "SECOND.TXT", "THIRD.TXT"}))
      << c.what;
  for (const auto& e : entries) EXPECT_EQ(e.Security, c.security) << c.what << " " << e.Name;
  // Checked again because the walk passes the label block a second time and must leave the remark
  // as it was.
  EXPECT_EQ(r->InfoLine, c.infoLine) << c.what;
}

// Flags 4 and 7 share the bit of value 4 and give "-SE"; 0 and 3 lack it and give nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, SqzFactsTest,
    ::testing::Values(
        FactsCase{"plain", 0, true, "", "", ""},
        FactsCase{"label first", 0, true, "DISK ONE", "Vol. Label: DISK ONE", ""},
        FactsCase{"label between members", 0, false, "LATE LABEL", "Vol. Label: LATE LABEL", ""},
        FactsCase{"envelope", 4, true, "", "", "-SE"},
        FactsCase{"envelope among other flags", 7, true, "", "", "-SE"},
        FactsCase{"flags without the envelope", 3, true, "", "", ""},
        FactsCase{"label and envelope", 4, false, "SECURE", "Vol. Label: SECURE", "-SE"},
        FactsCase{"long label cut to 132", 0, true, std::string(200, 'L'),
                  "Vol. Label: "
                  "LLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLL"
                  "LLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLL",
                  ""}));

// The label is the remark line under the platform line of the header.
TEST_F(SqzReaderTest, HeaderShowsTheLabelRemark) {
  Raw a = ArchiveHeader(0);
  Append(a, VolumeLabel("BACKUP 3"));
  Append(a, FileItem({"A.TXT", "a"}));
  a.push_back(0);
  ArchiveReader* r = Select(Write("LABEL.SQZ", a));
  ASSERT_NE(r, nullptr);
  r->PreScan();
  // Must exist before ShowHeader runs, since its Sent() is what the check reads afterwards.
  test::CallerLine line;
  ShowHeader(*r, CallerListing());
  // In code page 437 C3h is a branch and C0h a corner, so the label has to be the last line of the
  // group. The blank behind each code also ends the hex escape.
  EXPECT_NE(line.Sent().find("\xC3 Compressor: Squeeze\r\n"
                             "\xC3 Platform  : IBM or compatible\r\n"
                             "\xC0 Vol. Label: BACKUP 3\r\n"),
            std::string::npos)
      << line.Sent();
}

// The header size B gives the name length B - 18.
TEST_F(SqzReaderTest, HeaderSizeGivesNameLength) {
  struct Case {
    std::string name;
    uint8_t headerSize;
  } cases[] = {
      {"A", 19}, {"README12.TXT", 30}, {std::string(127, 'N'), 145}, {std::string(200, 'M'), 218}};
  for (const auto& c : cases) {
    Raw a = ArchiveHeader(0);
    Raw item = FileItem({c.name, "data"});
    // Checks the helper first, so that a wrong size byte isn't taken for a fault of the reader.
    ASSERT_EQ(item[0], c.headerSize);
    Append(a, item);
    Append(a, FileItem({"NEXT.TXT", "after"}));
    a.push_back(0);
    ArchiveReader* r = Select(Write("SIZES.SQZ", a));
    ASSERT_NE(r, nullptr);
    auto entries = Walk(*r);
    ASSERT_EQ(entries.size(), 2u) << c.name;
    // A name of 127 characters is shown whole and one of 200 is cut to 127, yet the walk must
    // still step over all 220 bytes of the longer header.
    EXPECT_EQ(entries[0].Name, c.name.substr(0, 127));
    EXPECT_EQ(entries[1].Name, "NEXT.TXT");  // the walk stayed in step
  }
}

// A self-extractor: "MZ" stub, "HLSQZ" searched from 20550 up to 25000.
TEST_F(SqzReaderTest, SelfExtractorWindow) {
  struct Case {
    size_t offset;
    bool found;
  } cases[] = {{20549, false}, {20550, true}, {22000, true}, {24999, true}, {25000, false}};
  for (const auto& c : cases) {
    // Zero filling leaves the signature at c.offset as the only one in the file.
    Raw a(c.offset, 0);
    a[0] = 'M';
    a[1] = 'Z';
    Append(a, ArchiveHeader(4));
    Append(a, FileItem({"SFX.DOC", "inside the stub"}));
    a.push_back(0);
    ArchiveReader* r = Select(Write("SFX.EXE", a));
    if (!c.found) {
      // Another reader may take the file, so only the name SQZ is ruled out.
      EXPECT_TRUE(r == nullptr || r->ShortName != "SQZ") << c.offset;
      continue;
    }
    ASSERT_NE(r, nullptr) << c.offset;
    EXPECT_EQ(r->ShortName, "SQZ");
    EXPECT_TRUE(r->SelfExtractor);
    EXPECT_EQ(r->ReadPos, int32_t(c.offset));
    auto entries = Walk(*r);
    ASSERT_EQ(Names(entries), std::vector<std::string>{"SFX.DOC"}) << c.offset;
    EXPECT_EQ(entries[0].OrigSize, 15);
    EXPECT_EQ(entries[0].Security, "-SE");
  }
}

TEST_F(SqzReaderTest, NotSqz) {
  // Longer than the search window, so the search fails for want of a signature and not because the
  // file ends early.
  Raw stubOnly(30000, 0);
  stubOnly[0] = 'M';
  stubOnly[1] = 'Z';
  // The signature needs all five letters, in capitals; the file name's extension doesn't make up
  // for it.
  for (const Raw& bytes :
       {Raw{'H', 'L', 'S', 'Q'}, Raw{'h', 'l', 's', 'q', 'z', 0, 0, 0}, stubOnly}) {
    ArchiveReader* r = Select(Write("NOT.SQZ", bytes));
    EXPECT_TRUE(r == nullptr || r->ShortName != "SQZ");
  }
}

// Damaged and cut archives end the walk cleanly with what was whole.
TEST_F(SqzReaderTest, DamagedInputEndsTheWalk) {
  Raw head = ArchiveHeader(0);
  Raw first = FileItem({"FIRST.TXT", "first member"});
  Raw second = FileItem({"SECOND.TXT", "second"});
  Raw whole = head;
  Append(whole, first);
  Append(whole, second);
  whole.push_back(0);

  // Takes the first n bytes of the finished archive, so it must be used after the end byte is
  // added, with n no larger than the whole.
  auto cut = [&](size_t n) { return Raw(whole.begin(), whole.begin() + ptrdiff_t(n)); };
  Raw backwards = head;
  Member back{"BACK.TXT", ""};
  Raw item = FileItem(back);
  // A compressed size that, read signed, would point the walk back at its
  // own header; unsigned, the next header lies beyond the file's end.
  int32_t minus = -int32_t(item.size());
  // Writes the size low byte first at offsets 3 to 6, behind size byte, checksum and method. The
  // item is 28 bytes long, so -28 is stored as E4 FF FF FF.
  for (int i = 0; i < 4; ++i) item[3 + i] = uint8_t(uint32_t(minus) >> (8 * i));
  Append(backwards, first);
  Append(backwards, item);
  Raw shortBlock = head;
  Append(shortBlock, first);
  shortBlock.push_back(5);  // a block type with no size behind it
  shortBlock.push_back(9);
  Raw hugeName = head;
  Append(hugeName, first);
  Append(hugeName, FileItem({std::string(237, 'X'), "x"}));  // B = 255 needs 257 bytes
  // Must stay unlisted: the walk ends at the oversized header and doesn't skip it.
  Append(hugeName, FileItem({"NEVER.TXT", "x"}));

  struct Case {
    const char* what;
    Raw bytes;
    // A member counts once its header is whole. Cutting 3 bytes off the first member's data leaves
    // 46 bytes, past its header's end at 37, so it is listed; a cut at 18 lists nothing.
    std::vector<std::string> names;
  } cases[] = {
      {"archive header cut", cut(6), {}},
      {"no item after the header", cut(head.size()), {}},
      {"first header cut", cut(head.size() + 10), {}},
      {"first member's data cut", cut(head.size() + first.size() - 3), {"FIRST.TXT"}},
      {"second header cut", cut(head.size() + first.size() + 5), {"FIRST.TXT"}},
      {"no end byte", cut(whole.size() - 1), {"FIRST.TXT", "SECOND.TXT"}},
      {"whole", whole, {"FIRST.TXT", "SECOND.TXT"}},
      {"size beyond the end of the file", backwards, {"FIRST.TXT", "BACK.TXT"}},
      {"block header cut", shortBlock, {"FIRST.TXT"}},
      {"header larger than one read", hugeName, {"FIRST.TXT"}},
  };
  for (const auto& c : cases) {
    ArchiveReader* r = Select(Write("CUT.SQZ", c.bytes));
    // Even the 6-byte cut is selected, because the five signature bytes are still there.
    ASSERT_NE(r, nullptr) << c.what;
    EXPECT_EQ(Names(Walk(*r)), c.names) << c.what;
  }
}

TEST_F(SqzReaderTest, WalkEndsWhenTheFileIsGone) {
  Raw a = ArchiveHeader(0);
  Append(a, FileItem({"FIRST.TXT", "1"}));
  Append(a, FileItem({"SECOND.TXT", "2"}));
  a.push_back(0);
  ArchiveReader* r = Select(Write("GONE.SQZ", a));
  ASSERT_NE(r, nullptr);
  r->PreScan();
  r->ReadFirst();
  ASSERT_FALSE(r->AtEnd);
  // An open descriptor would outlive the unlink, so the walk ends here only if ReadNext goes back
  // to the file by its name.
  unlink(dir_.Join("GONE.SQZ").c_str());
  r->ReadNext();
  EXPECT_TRUE(r->AtEnd);
  EXPECT_EQ(r->Entry.Name, "FIRST.TXT");
}

}  // namespace
}  // namespace zm
