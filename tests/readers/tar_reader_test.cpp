// The tar reader over archives that GNU tar and bsdtar write in the test:
// each tar format, plain and inside gzip, xz and bzip2; compressed files that
// hold no tar; damaged streams.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "door/readers/archive_reader.h"
#include "door/readers/reader_selection.h"
#include "door/readers/tar_reader.h"
#include "tests/readers/reader_oracles.h"
#include "tests/readers/readers_test_support.h"

namespace zm {
namespace {

using test::Listed;
using test::ListedOf;
using Raw = std::vector<uint8_t>;

constexpr auto TheTarReader = test::MadeOnce<CreateTarReader>;

// A folder name that, with its file, passes the 100 characters of a tar
// header's name field.
const std::string kLongFolder = "A-FOLDER-WHOSE-NAME-IS-LONG-ENOUGH-TO-PASS-THE-NAME-FIELD";
const std::string kLongName =
    kLongFolder +
    "/AND-A-FILE-WITH-A-NAME-SO-LONG-THAT-THE-WHOLE-PATH-PASSES-WHAT-A-LISTING-ENTRY-HOLDS.TXT";
// A name beyond ASCII as tar stores it (UTF-8) and as the door shows it.
const std::string kUnicodeName = "Grüße.txt";
const std::string kShownUnicodeName = std::string("Gr\x81\xE1") + "e.txt";

class TarMadeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    test::UseUtc();
    dir_ = new TempDir("ZMRD");
    const std::string d = dir_->Path() + "/src";
    test::RunCommand("mkdir -p " + test::Quoted(d + "/DOCS") + " " +
                     test::Quoted(d + "/" + kLongFolder));
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + " of a text\n";
    dir_->Write("src/README.TXT", std::string("hello world\n"));
    dir_->Write("src/DOCS/MANUAL.TXT", text);
    dir_->Write("src/EMPTY.TXT", std::string());
    dir_->Write("src/" + kUnicodeName, std::string("gruss\n"));
    dir_->Write("src/" + kLongName, std::string("long\n"));
    for (const std::string& f :
         {std::string("README.TXT"), std::string("DOCS/MANUAL.TXT"), std::string("EMPTY.TXT"),
          std::string("DOCS"), kUnicodeName, kLongName})
      test::SetFileTime(d + "/" + f, 2024, 3, 9, 17, 21, 44);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  // Runs a command in the source folder that writes ../NAME.
  static std::string Make(const std::string& name, const std::string& command) {
    int status = 0;
    test::RunCommand("cd " + test::Quoted(dir_->Path() + "/src") + " && " + command + " ../" +
                         name + " " + Members() + " 2>&1",
                     &status);
    EXPECT_EQ(status, 0) << command;
    return dir_->Join(name);
  }
  static std::string Members() {
    return "README.TXT DOCS EMPTY.TXT " + test::Quoted(kUnicodeName) + " " +
           test::Quoted(kLongName);
  }
  static TempDir* dir_;
};
TempDir* TarMadeTest::dir_ = nullptr;

TEST_F(TarMadeTest, ListsAsBsdtarDoes) {
  struct Case {
    const char* name;
    const char* command;  // the archive's name and the members follow
    const char* compressor;
  };
  const Case cases[] = {
      {"GNU.TAR", "tar -cf", "Tar"},                   // the long name in a ././@LongLink member
      {"USTAR.TAR", "tar --format=ustar -cf", "Tar"},  // the long name split in two fields
      {"PAX.TAR", "tar --format=pax -cf", "Tar"},
      {"OLDGNU.TAR", "tar --format=oldgnu -cf", "Tar"},
      {"A.TGZ", "tar -czf", "Tar/gzip"},
      {"A.TAR.GZ", "bsdtar -czf", "Tar/gzip"},
      {"A.TXZ", "tar -cJf", "Tar/xz"},
      {"A.TAR.XZ", "bsdtar -cJf", "Tar/xz"},
      {"A.TBZ", "tar -cjf", "Tar/bzip2"},
      {"A.TAR.BZ2", "bsdtar -cjf", "Tar/bzip2"},
  };
  for (const Case& c : cases) {
    const std::string host = Make(c.name, c.command);
    ArchiveReader* r = test::SelectAmongAll(dir_->DosPath(c.name));
    ASSERT_NE(r, nullptr) << c.name;
    EXPECT_EQ(r->ShortName, "TAR") << c.name;
    EXPECT_EQ(r->Compressor, c.compressor) << c.name;
    test::WalkResult walk;
    test::WalkReader(*r, walk);
    EXPECT_TRUE(walk.ended) << c.name;
    const std::vector<Listed> bsdtar = test::BsdtarListing(host);
    ASSERT_EQ(bsdtar.size(), 6u) << c.name;
    // The names as the archiver is asked for them: bsdtar shows the one
    // beyond ASCII in UTF-8 and the long one whole.
    std::vector<Listed> ours;
    for (const ArchiveEntry& e : walk.entries)
      ours.push_back(
          {test::ComparableName(e.StoredName.empty() ? e.Name : e.StoredName), e.OrigSize});
    EXPECT_EQ(ours, bsdtar) << c.name;
  }
}

// v7 tar has neither magic nor long names: its first header is known by
// the check sum alone.
TEST_F(TarMadeTest, OldUnixTarByItsCheckSum) {
  int status = 0;
  test::RunCommand("cd " + test::Quoted(dir_->Path() + "/src") +
                       " && tar --format=v7 -cf ../V7.TAR README.TXT DOCS/MANUAL.TXT 2>&1",
                   &status);
  ASSERT_EQ(status, 0);
  ArchiveReader* r = test::SelectAmongAll(dir_->DosPath("V7.TAR"));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->ShortName, "TAR");
  EXPECT_EQ(ListedOf(test::WalkEntries(*r)), test::BsdtarListing(dir_->Join("V7.TAR")));
}

TEST_F(TarMadeTest, WholeEntries) {
  Make("WHOLE.TGZ", "tar -czf");
  ArchiveReader* r = test::SelectAmongAll(dir_->DosPath("WHOLE.TGZ"));
  ASSERT_NE(r, nullptr);
  std::vector<ArchiveEntry> entries = test::WalkEntries(*r);
  ASSERT_EQ(entries.size(), 6u);
  EXPECT_EQ(entries[0].Name, "README.TXT");
  EXPECT_EQ(entries[0].OrigSize, 12);
  EXPECT_EQ(entries[0].StoredName, "");
  EXPECT_EQ(entries[1].Name, "DOCS/");
  EXPECT_EQ(entries[1].OrigSize, 0);  // a folder gets no row
  r->SetEntry(entries[2]);
  EXPECT_EQ(entries[2].Name, "DOCS/MANUAL.TXT");
  EXPECT_EQ(r->EntryName(), "...\\MANUAL.TXT");
  EXPECT_EQ(r->EntryDate(), "03-09-2024");
  EXPECT_EQ(r->EntryTime(), "17:21:44");
  EXPECT_EQ(entries[4].Name, kShownUnicodeName);
  EXPECT_EQ(entries[4].StoredName, kUnicodeName);
  // A name longer than the entry holds is asked of the archiver whole.
  EXPECT_EQ(entries[5].Name, kLongName.substr(0, 127));
  EXPECT_EQ(entries[5].StoredName, kLongName);
}

// tar -C DIR . stores "./NAME": shown and asked of the archiver as NAME.
TEST_F(TarMadeTest, DotFolderPrefixIsDropped) {
  int status = 0;
  test::RunCommand("cd " + test::Quoted(dir_->Path() + "/src") +
                       " && tar -czf ../DOT.TGZ ./README.TXT ./DOCS/MANUAL.TXT 2>&1",
                   &status);
  ASSERT_EQ(status, 0);
  ArchiveReader* r = test::SelectAmongAll(dir_->DosPath("DOT.TGZ"));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(test::Names(test::WalkEntries(*r)),
            (std::vector<std::string>{"README.TXT", "DOCS/MANUAL.TXT"}));
}

// A compressed file whose stream holds no tar, and a block that only looks
// like a header, are no tar; no other reader takes them either.
TEST_F(TarMadeTest, CompressedFilesWithoutATar) {
  const std::string src = test::Quoted(dir_->Join("src/DOCS/MANUAL.TXT"));
  struct Case {
    const char* name;
    const char* tool;
  };
  const Case cases[] = {{"TEXT.GZ", "gzip"}, {"TEXT.XZ", "xz"}, {"TEXT.BZ2", "bzip2"}};
  for (const Case& c : cases) {
    test::RunCommand(std::string(c.tool) + " -c " + src + " > " + test::Quoted(dir_->Join(c.name)));
    EXPECT_EQ(test::SelectAmongAll(dir_->DosPath(c.name)), nullptr) << c.name;
  }
  Raw header = test::ReadHostFile(Make("ONE.TAR", "tar -cf"));
  header.resize(1024);
  EXPECT_NE(test::SelectOnly(TheTarReader(), dir_->Write("ONE.TAR", header)), nullptr);
  header[0] ^= 0x01;  // the name no longer sums to the stored check sum
  EXPECT_EQ(test::SelectOnly(TheTarReader(), dir_->Write("ONE.TAR", header)), nullptr);
}

// A stream cut short or damaged lists the members before the damage. (A
// stream cut before the first block that it unpacks is no tar at all.)
TEST_F(TarMadeTest, DamagedStreamsEndTheWalk) {
  const Raw whole = test::ReadHostFile(Make("CUT.TAR", "tar -cf"));
  Raw cutTar(whole.begin(), whole.begin() + ptrdiff_t(3 * 512));  // the first two members
  std::string noise;
  uint32_t x = 4711;
  for (int i = 0; i < 300000; ++i) noise += char((x = x * 1103515245 + 12345) >> 24);
  dir_->Write("NOISE.BIN", noise);
  int status = 0;
  const std::string tgz = dir_->Join("CUT.TGZ");
  test::RunCommand("cd " + test::Quoted(dir_->Path()) +
                       " && tar -czf CUT.TGZ src/README.TXT NOISE.BIN src/EMPTY.TXT",
                   &status);
  ASSERT_EQ(status, 0);
  Raw cutTgz = test::ReadHostFile(tgz);
  cutTgz.resize(cutTgz.size() / 2);  // inside NOISE.BIN
  Raw scrambled = test::ReadHostFile(tgz);
  for (size_t i = scrambled.size() / 2; i < scrambled.size(); ++i) scrambled[i] ^= 0xA5;
  struct Case {
    const char* what;
    Raw bytes;
    size_t atLeast, atMost;
  };
  const Case cases[] = {
      {"plain tar cut", cutTar, 2, 2},
      {"gzip stream cut", cutTgz, 2, 2},
      {"gzip stream scrambled", scrambled, 2, 2},
  };
  for (const Case& c : cases) {
    ArchiveReader* r = test::SelectOnly(TheTarReader(), dir_->Write("DAMAGED.TAR", c.bytes));
    ASSERT_NE(r, nullptr) << c.what;
    test::WalkResult walk;
    test::WalkReader(*r, walk);
    EXPECT_TRUE(walk.ended) << c.what;
    EXPECT_GE(walk.entries.size(), c.atLeast) << c.what;
    EXPECT_LE(walk.entries.size(), c.atMost) << c.what;
  }
}

// A small upload that unpacks into a stream far longer than the walk
// allows (here 300 MB of zeros in a few hundred kilobytes) is listed only up
// to that bound: the member behind it is never reached.
TEST_F(TarMadeTest, AStreamFarLongerThanItsFileIsCutShort) {
  int status = 0;
  test::RunCommand("cd " + test::Quoted(dir_->Path()) +
                       " && truncate -s 300M ZEROS.BIN && echo after > AFTER.TXT"
                       " && tar -czf BOMB.TGZ ZEROS.BIN AFTER.TXT && rm ZEROS.BIN",
                   &status);
  ASSERT_EQ(status, 0);
  ArchiveReader* r = test::SelectAmongAll(dir_->DosPath("BOMB.TGZ"));
  ASSERT_NE(r, nullptr);
  test::WalkResult walk;
  test::WalkReader(*r, walk);
  EXPECT_TRUE(walk.ended);
  EXPECT_EQ(test::Names(walk.entries), std::vector<std::string>{"ZEROS.BIN"});
  EXPECT_EQ(test::BsdtarListing(dir_->Join("BOMB.TGZ")).size(), 2u);
}

}  // namespace
}  // namespace zm
