// The 7-Zip reader over archives that p7zip's 7z writes in the test (packed
// and plain directories, solid and not, the methods 7z offers, encrypted
// members and directories), behind a program's stub, and damaged.
#include <gtest/gtest.h>

#include "common/crc32.h"

#include <cstdint>
#include <string>
#include <vector>

#include "door/readers/archive_reader.h"
#include "door/readers/reader_selection.h"
#include "door/readers/sevenzip_reader.h"
#include "tests/readers/reader_oracles.h"
#include "tests/readers/readers_test_support.h"

namespace zm {
namespace {

using test::Listed;
using test::ListedOf;
using Raw = std::vector<uint8_t>;

// A name beyond ASCII as 7z lists it (UTF-8) and as the door shows it.
const std::string kUnicodeName = "Grüße.txt";
const std::string kShownUnicodeName = std::string("Gr\x81\xE1") + "e.txt";

constexpr auto TheSevenZipReader = test::MadeOnce<CreateSevenZipReader>;

// An "MZ" program whose header says its image is `pages` pages of 512
// bytes, with `tail` behind it.
Raw ProgramWith(size_t pages, const Raw& tail) {
  Raw program(pages * 512, 0x90);
  program[0] = 'M';
  program[1] = 'Z';
  program[2] = program[3] = 0;  // the last page is full
  program[4] = uint8_t(pages);
  program[5] = uint8_t(pages >> 8);
  program.insert(program.end(), tail.begin(), tail.end());
  return program;
}

class SevenZipMadeTest : public ::testing::Test {
 protected:
  // The files every archive holds: a text, a text in a folder, an empty
  // file, a name beyond ASCII, and noise that does not pack.
  static void SetUpTestSuite() {
    test::UseUtc();
    dir_ = new TempDir("ZMRD");
    const std::string d = dir_->Path() + "/src";
    test::RunCommand("mkdir -p " + test::Quoted(d + "/DOCS"));
    std::string text;
    for (int i = 0; i < 500; ++i) text += "line " + std::to_string(i) + " of a text\n";
    std::string noise;
    uint32_t x = 4711;
    for (int i = 0; i < 5000; ++i) noise += char((x = x * 1103515245 + 12345) >> 24);
    dir_->Write("src/README.TXT", std::string("hello world\n"));
    dir_->Write("src/DOCS/MANUAL.TXT", text);
    dir_->Write("src/EMPTY.TXT", std::string());
    dir_->Write("src/" + kUnicodeName, std::string("gruss\n"));
    dir_->Write("src/NOISE.BIN", noise);
    for (const std::string& f : {std::string("README.TXT"), std::string("DOCS/MANUAL.TXT"),
                                 std::string("EMPTY.TXT"), kUnicodeName, std::string("NOISE.BIN")})
      test::SetFileTime(d + "/" + f, 2024, 3, 9, 17, 21, 44);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  // Runs `7z a NAME OPTIONS .` in the source folder; the archive's path.
  static std::string Make(const std::string& name, const std::string& options) {
    int status = 0;
    test::RunCommand("cd " + test::Quoted(dir_->Path() + "/src") + " && 7z a -bd -y " + options +
                         " ../" + name + " . >/dev/null 2>&1",
                     &status);
    EXPECT_EQ(status, 0) << "7z a " << options;
    return dir_->Join(name);
  }
  static TempDir* dir_;
};
TempDir* SevenZipMadeTest::dir_ = nullptr;

TEST_F(SevenZipMadeTest, ListsAs7zDoes) {
  struct Case {
    const char* name;
    const char* options;
  };
  const Case cases[] = {
      {"LZMA2.7Z", ""},                    // packed directory, solid
      {"PLAINDIR.7Z", "-mhc=off"},         // directory not packed
      {"STORED.7Z", "-mx0"},               // no packing at all
      {"NOSOLID.7Z", "-ms=off -m0=LZMA"},  // a folder per member
      {"PPMD.7Z", "-m0=PPMd"},
      {"BZIP2.7Z", "-m0=BZip2"},
      {"DEFLATE.7Z", "-m0=Deflate"},
      {"ENCMEM.7Z", "-psecret"},  // members encrypted, the directory not
  };
  for (const Case& c : cases) {
    const std::string host = Make(c.name, c.options);
    ArchiveReader* r = test::SelectAmongAll(dir_->DosPath(c.name));
    ASSERT_NE(r, nullptr) << c.name;
    EXPECT_EQ(r->ShortName, "7Z") << c.name;
    EXPECT_EQ(r->Compressor, "7-Zip") << c.name;
    EXPECT_FALSE(r->SelfExtractor) << c.name;
    test::WalkResult walk;
    test::WalkReader(*r, walk);
    EXPECT_TRUE(walk.ended) << c.name;
    const std::vector<Listed> sevenZip = test::SevenZipListing(host);
    ASSERT_EQ(sevenZip.size(), 6u) << c.name;  // five files and the folder
    // 7z shows the name beyond ASCII in UTF-8, the door in code page 437.
    std::vector<Listed> ours = ListedOf(walk.entries);
    for (Listed& l : ours)
      if (l.name == kShownUnicodeName) l.name = kUnicodeName;
    EXPECT_EQ(ours, sevenZip) << c.name;
  }
}

TEST_F(SevenZipMadeTest, WholeEntries) {
  Make("WHOLE.7Z", "");
  ArchiveReader* r = test::SelectAmongAll(dir_->DosPath("WHOLE.7Z"));
  ASSERT_NE(r, nullptr);
  bool sawManual = false, sawUnicode = false;
  for (const ArchiveEntry& e : test::WalkEntries(*r)) {
    r->SetEntry(e);
    if (e.Name == "DOCS/MANUAL.TXT") {
      sawManual = true;
      EXPECT_EQ(r->EntryName(), "...\\MANUAL.TXT");
      EXPECT_EQ(e.StoredName, "");  // asked of 7z by the name shown
      EXPECT_EQ(r->EntryDate(), "03-09-2024");
      EXPECT_EQ(r->EntryTime(), "17:21:44");
    }
    if (e.Name == kShownUnicodeName) {
      sawUnicode = true;
      EXPECT_EQ(e.StoredName, kUnicodeName);
      EXPECT_EQ(e.OrigSize, 6);
    }
    if (e.Name == "DOCS") {
      EXPECT_EQ(e.OrigSize, 0);  // a folder gets no row
    }
  }
  EXPECT_TRUE(sawManual);
  EXPECT_TRUE(sawUnicode);
}

// With its directory encrypted nothing can be listed without the
// password: the walk ends at once, without a member.
TEST_F(SevenZipMadeTest, EncryptedDirectoryListsNothing) {
  Make("ENCDIR.7Z", "-psecret -mhe=on");
  ArchiveReader* r = test::SelectAmongAll(dir_->DosPath("ENCDIR.7Z"));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->ShortName, "7Z");
  test::WalkResult walk;
  test::WalkReader(*r, walk);
  EXPECT_TRUE(walk.ended);
  EXPECT_TRUE(walk.entries.empty());
  EXPECT_TRUE(r->HeadersEncrypted);
}

// Members packed under a password are listed, marked as encrypted; the
// folder and the empty file, which hold no packed data, are not.
TEST_F(SevenZipMadeTest, EncryptedMembersAreMarked) {
  Make("ENCRYPTED.7Z", "-psecret");
  ArchiveReader* r = test::SelectAmongAll(dir_->DosPath("ENCRYPTED.7Z"));
  ASSERT_NE(r, nullptr);
  EXPECT_FALSE(r->HeadersEncrypted);
  for (const ArchiveEntry& e : test::WalkEntries(*r)) {
    const bool packed = e.OrigSize > 0;
    EXPECT_EQ(e.Lock, packed ? MemberLock::Encrypted : MemberLock::None) << e.Name;
    EXPECT_EQ(e.Security, packed ? "-EN" : "") << e.Name;
  }
}

TEST_F(SevenZipMadeTest, SelfExtractorWhereTheProgramEnds) {
  const Raw archive = test::ReadHostFile(Make("SFX.7Z", ""));
  struct Case {
    const char* what;
    size_t pages;  // the program's image; the archive starts behind it
  };
  // Inside the bytes the selection reads first, and far behind them.
  const Case cases[] = {{"short stub", 8}, {"long stub", 300}};
  for (const Case& c : cases) {
    const std::string dos = dir_->Write("SFX.EXE", ProgramWith(c.pages, archive));
    ArchiveReader* r = test::SelectAmongAll(dos);
    ASSERT_NE(r, nullptr) << c.what;
    EXPECT_EQ(r->ShortName, "7Z") << c.what;
    EXPECT_TRUE(r->SelfExtractor) << c.what;
    EXPECT_EQ(r->ReadPos, int64_t(c.pages * 512)) << c.what;
    EXPECT_EQ(test::WalkEntries(*r).size(), 6u) << c.what;
    EXPECT_EQ(SfxKindOf(dos), "7ZSFX") << c.what;
  }
}

// Six bytes of the signature meet by chance in a program: behind a stub
// only a signature header whose CRC-32 holds is an archive.
TEST_F(SevenZipMadeTest, SignatureWithABrokenHeaderIsNoSelfExtractor) {
  Raw archive = test::ReadHostFile(Make("BROKEN.7Z", ""));
  archive[20] ^= 0x01;  // the directory's size, under the header's CRC
  const std::string dos = dir_->Write("BROKEN.EXE", ProgramWith(8, archive));
  EXPECT_EQ(test::SelectOnly(TheSevenZipReader(), dos), nullptr);
  EXPECT_EQ(SfxKindOf(dos), "NONE");
}

TEST_F(SevenZipMadeTest, DamagedArchivesEndTheWalk) {
  const Raw archive = test::ReadHostFile(Make("DAMAGED.7Z", ""));
  struct Case {
    const char* what;
    Raw bytes;
  };
  Raw cut(archive.begin(), archive.end() - 20);  // the directory's end is gone
  Raw signatureOnly(archive.begin(), archive.begin() + 32);
  Raw scrambled = archive;
  for (size_t i = scrambled.size() - 60; i < scrambled.size(); ++i) scrambled[i] ^= 0x5A;
  // A signature header whose CRC holds but whose directory lies far
  // beyond the file (what a fuzzer found libarchive reserving 8 GB for).
  Raw beyond = archive;
  const uint64_t claimed = 0x0000FC00000000A2;
  for (int i = 0; i < 8; ++i) beyond[20 + i] = uint8_t(claimed >> (8 * i));
  const uint32_t crc = Crc32Of(std::span<const uint8_t>(beyond.data() + 12, 20));
  for (int i = 0; i < 4; ++i) beyond[8 + i] = uint8_t(crc >> (8 * i));
  const Case cases[] = {{"cut", cut},
                        {"header only", signatureOnly},
                        {"scrambled", scrambled},
                        {"directory beyond the file", beyond}};
  for (const Case& c : cases) {
    ArchiveReader* r = test::SelectOnly(TheSevenZipReader(), dir_->Write("DAMAGED.7Z", c.bytes));
    ASSERT_NE(r, nullptr) << c.what;
    test::WalkResult walk;
    test::WalkReader(*r, walk);
    EXPECT_TRUE(walk.ended) << c.what;
    EXPECT_TRUE(walk.entries.empty()) << c.what;
  }
}

TEST_F(SevenZipMadeTest, ZmListShowsTheMembers) {
  Make("ZMLIST.7Z", "");
  const std::string out = test::ZmListPlain(dir_->Join("ZMLIST.7Z"));
  EXPECT_NE(out.find("7Z\t7-Zip\tno\t\t0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("DOCS/MANUAL.TXT\t"), std::string::npos) << out;
}

}  // namespace
}  // namespace zm
