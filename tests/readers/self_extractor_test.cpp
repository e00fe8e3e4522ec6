// Self-extractors of every stub size: archives written by the real
// archivers behind program stubs whose headers say where their image ends,
// the real LHA and RAR self-extractors of the fixtures, and the kind that
// SfxKindOf names for each.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "door/readers/reader_selection.h"
#include "tests/readers/readers_test_support.h"
#include "tests/readers/reader_oracles.h"

namespace zm {
namespace {

// A DOS program of `stub` bytes whose MZ header counts exactly those bytes
// (pages of 512 and the bytes of the last page), with the archive behind it.
std::vector<uint8_t> ProgramStub(size_t stub, const std::vector<uint8_t>& archive) {
  std::vector<uint8_t> image(stub, 0x90);
  image[0] = 'M';
  image[1] = 'Z';
  size_t pages = (stub + 511) / 512, last = stub % 512;
  image[2] = uint8_t(last), image[3] = uint8_t(last >> 8);
  image[4] = uint8_t(pages), image[5] = uint8_t(pages >> 8);
  image.insert(image.end(), archive.begin(), archive.end());
  return image;
}

class SelfExtractorTest : public ::testing::Test {
 protected:
  void SetUp() override { test::UseUtc(); }

  // An archive of two members written by `command` in the scratch folder.
  std::vector<uint8_t> Made(const std::string& command, const std::string& archive) {
    dir_.Write("ONE.TXT", std::string("first member\r\n"));
    dir_.Write("TWO.TXT", std::string("second member\r\n"));
    int status = 0;
    test::RunCommand("cd '" + dir_.Path() + "' && " + command + " >/dev/null 2>&1", &status);
    EXPECT_EQ(status, 0) << command << ": scripts/install-deps.sh installs the archivers";
    return test::ReadHostFile(dir_.Join(archive));
  }

  TempDir dir_{"ZMRD"};
};

TEST_F(SelfExtractorTest, StubsOfAnySizeListEveryMember) {
  const std::vector<uint8_t> zip = Made("zip -q -X MADE.ZIP ONE.TXT TWO.TXT", "MADE.ZIP");
  const std::vector<uint8_t> arj = Made("arj a -e MADE.ARJ ONE.TXT TWO.TXT", "MADE.ARJ");
  ASSERT_FALSE(zip.empty());
  ASSERT_FALSE(arj.empty());
  struct Case {
    const char* what;
    const std::vector<uint8_t>& archive;
    size_t stub;
    const char* kind;
  } cases[] = {
      // Below, inside and above the ZIP stub window of 14000 to 15999: the
      // first member stands where the image ends, whatever else the
      // window holds.
      {"ZIP behind 13999 bytes", zip, 13999, "ZIPSFX"},
      {"ZIP behind 14500 bytes", zip, 14500, "ZIPSFX"},
      {"ZIP behind 30 KB", zip, size_t(30) * 1024, "ZIPSFX"},
      {"ZIP behind 200 KB", zip, size_t(200) * 1024, "ZIPSFX"},
      // Either side of ARJ's 6000 to 6299 window.
      {"ARJ behind 5999 bytes", arj, 5999, "ARJSFX"},
      {"ARJ behind 6301 bytes", arj, 6301, "ARJSFX"},
      {"ARJ behind 40 KB", arj, size_t(40) * 1024, "ARJSFX"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string dos = dir_.Write("SFX.EXE", ProgramStub(c.stub, c.archive));
    ArchiveReader* r = test::SelectAmongAll(dos);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->SelfExtractor);
    EXPECT_EQ(r->ReadPos, int64_t(c.stub));
    EXPECT_EQ(test::Names(test::WalkEntries(*r)), (std::vector<std::string>{"ONE.TXT", "TWO.TXT"}));
    EXPECT_EQ(SfxKindOf(dos), c.kind);
  }
}

TEST_F(SelfExtractorTest, KindOfTheArchiveBehindTheStub) {
  struct Case {
    const char* fixture;
    const char* kind;
  } cases[] = {
      {"lha/lha213_sfx.exe", "LZHSFX"},
      {"lha/lh2_222_sfx.exe", "LZHSFX"},  // an OS/2 program: its first header at 22961
      {"lha/lharc113_sfx.com", "LZHSFX"},
      {"lha/explzh_723_declha_sfx_ansi.exe", "LZHSFX"},  // a Windows program
      {"rar/libarchive_rar_sfx.exe", "RARSFX"},          // Windows: the end of the last section
      {"rar/ssokolow_testfile.rar3.dos_sfx.exe", "RARSFX"},
      {"rar/ssokolow_testfile.rar3.wincon.sfx.exe", "RARSFX"},
      {"zip/commons_bla.zip", "NONE"},  // an archive, but no program
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    test::ReaderTableScope all = test::ReaderTableScope::AllReaders();
    // A copy under a short name: SfxKindOf takes 79 characters of a name,
    // and the fixtures' own path is as long as the checkout's.
    const std::string copy = std::string(c.fixture).ends_with(".com") ? "SFX.COM" : "SFX.EXE";
    std::string dos = dir_.Write(copy, test::ReadHostFile(test::FixtureHostPath(c.fixture)));
    EXPECT_EQ(SfxKindOf(dos), c.kind);
  }
  test::ReaderTableScope all = test::ReaderTableScope::AllReaders();
  EXPECT_EQ(SfxKindOf(dir_.Write("PLAIN.EXE", ProgramStub(4000, {}))), "NONE");
  EXPECT_EQ(SfxKindOf(dir_.DosPath("MISSING.EXE")), "NONE");
}

// Chance bytes of a program's own data, past every stub window, never pass
// for an archive found behind the image: a lone "ZOO", an ARJ id with no
// main header, a RAR mark cut short, an LHA method without its dash.
TEST_F(SelfExtractorTest, ChanceBytesBehindTheImageAreNoArchive) {
  std::vector<uint8_t> data(40000, 0x20);
  auto put = [&](size_t at, std::string_view bytes) {
    std::copy(bytes.begin(), bytes.end(), data.begin() + ptrdiff_t(at));
  };
  put(1000, "ZIP|ZOO|");
  put(12000, std::string_view("\x60\xEA\x10\x00", 4));
  put(15000, std::string_view("Rar!\x1a", 5));
  put(17000, "-lh");
  std::string dos = dir_.Write("TOOL.EXE", ProgramStub(8000, data));
  EXPECT_EQ(test::SelectAmongAll(dos), nullptr);
  test::ReaderTableScope all = test::ReaderTableScope::AllReaders();
  EXPECT_EQ(SfxKindOf(dos), "NONE");
}

// The bytes this process has read so far (read and pread alike).
int64_t BytesReadSoFar() {
  std::ifstream io("/proc/self/io");
  std::string key;
  int64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return -1;
}

// A program with a large part behind its image that no reader takes: the
// readers that search behind the image share one read of it, so choosing
// costs the first bytes, that region once and the ZIP reader's look at the
// file's end, whatever the number of readers.
TEST_F(SelfExtractorTest, ReadersShareOneReadBehindTheImage) {
  const std::vector<uint8_t> program = ProgramStub(30000, std::vector<uint8_t>(4 << 20, 0x90));
  const std::string name = dir_.Write("BIG.EXE", program);
  ASSERT_GE(BytesReadSoFar(), 0) << "/proc/self/io is needed";
  const int64_t before = BytesReadSoFar();
  EXPECT_EQ(test::SelectAmongAll(name), nullptr);
  const int64_t read = BytesReadSoFar() - before;
  const int64_t probe = int64_t(kProbeBufferSize), zipEnd = 0x10000 + 22;
  const int64_t behind = 256 * 1024 + 64;
  EXPECT_LE(read, probe + behind + zipEnd + 4096) << read << " bytes read";
}

}  // namespace
}  // namespace zm
