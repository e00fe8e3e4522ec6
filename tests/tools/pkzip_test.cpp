// PKZIP adapter: files added without their path, and the archive comment
// read from standard input.
#include <gtest/gtest.h>

#include "tests/tools/tool_runner.h"

namespace zm::test {
namespace {

// zipinfo -1 prints one member name per line, so each line becomes one entry, in the archive's own
// order. The exit code is not looked at: a run that prints nothing gives an empty list, which the
// callers' comparisons then reject.
std::vector<std::string> ZipNames(const fs::path& archive) {
  ToolRun r = RunArgv({"/usr/bin/zipinfo", "-1", archive.string()});
  std::vector<std::string> names;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) names.push_back(line);
  return names;
}

std::string ZipComment(const fs::path& archive) {
  // unzip -z prints "Archive:  NAME" and then the comment.
  ToolRun r = RunArgv({"/usr/bin/unzip", "-z", archive.string()});
  // Everything after the first newline is the comment, so "Archive:  X\nhi\n" gives "hi\n". Output
  // without a newline gives an empty string.
  size_t nl = r.out.find('\n');
  return nl == std::string::npos ? "" : r.out.substr(nl + 1);
}

TEST(PkzipTest, StoresEachHostileNameWithoutItsPath) {
  TempDir dir;
  WriteNamedFiles(dir / "in dir", HostileNames());
  fs::path archive = dir / "CUSTOM1.ZIP";
  // One run per name: the first has to create the archive, the other nine add to it.
  for (const auto& name : HostileNames()) {
    SCOPED_TRACE(name);
    // The current directory is the source folder, so a "touch pwned" carried out from one of the
    // names would leave its file there, where the last check looks.
    ToolRun r =
        RunArgv({AdapterPath("PKZIP"), "-a", archive.string(), (dir / "in dir" / name).string()},
                (dir / "in dir").string());
    EXPECT_EQ(r.exitCode, 0);
  }
  std::vector<std::string> expected = HostileNames();
  // Both lists are sorted because order does not matter here; comparing them whole still catches a
  // duplicate, an extra member or a stored path.
  std::sort(expected.begin(), expected.end());
  std::vector<std::string> got = ZipNames(archive);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, expected);
  EXPECT_FALSE(fs::exists(dir / "in dir" / "pwned"));
}

TEST(PkzipTest, MissingFileFailsAndMakesNoArchive) {
  TempDir dir;
  ToolRun r =
      RunArgv({AdapterPath("PKZIP"), "-a", (dir / "C.ZIP").string(), (dir / "none").string()});
  EXPECT_NE(r.exitCode, 0);
  EXPECT_FALSE(fs::exists(dir / "C.ZIP"));
}

TEST(PkzipTest, CommentFromStandardInput) {
  // `input` is fed to the adapter and `comment` must be read back: CR LF becomes LF and the
  // closing 0x1A is dropped, while plain LF text stays as it is.
  struct Case {
    const char* what;
    std::string input;
    std::string comment;
  } cases[] = {
      {"DOS text with ^Z", "Welcome to\r\nthe BBS\r\n\x1a", "Welcome to\nthe BBS\n"},
      {"Unix text", "one line\n", "one line\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteText(dir / "f.txt", "data");
    fs::path archive = dir / "CUSTOM1.ZIP";
    // This run gets no input text, so its standard input is /dev/null. The archive must exist
    // before the next command can add to it.
    ASSERT_EQ(
        RunArgv({AdapterPath("PKZIP"), "-a", archive.string(), (dir / "f.txt").string()}).exitCode,
        0);
    // The finishing command: archive, the extra file, then -z.
    WriteText(dir / "add me.txt", "extra");
    ToolRun r =
        RunArgv({AdapterPath("PKZIP"), "-a", archive.string(), (dir / "add me.txt").string(), "-z"},
                dir.Path(), c.input);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(ZipComment(archive), c.comment);
    // Not sorted: the file added second must also be listed second.
    EXPECT_EQ(ZipNames(archive), (std::vector<std::string>{"f.txt", "add me.txt"}));
  }
}

TEST(PkzipTest, CommentOnlyCommandNamesJustTheArchive) {
  TempDir dir;
  WriteText(dir / "f.txt", "data");
  fs::path archive = dir / "CUSTOM1.ZIP";
  // Without -a the adapter must still create the archive.
  ASSERT_EQ(RunArgv({AdapterPath("PKZIP"), archive.string(), (dir / "f.txt").string()}).exitCode,
            0);
  EXPECT_EQ(RunArgv({AdapterPath("PKZIP"), "-a", archive.string(), "-z"}, {}, "hi\r\n").exitCode,
            0);
  EXPECT_EQ(ZipComment(archive), "hi\n");
  EXPECT_EQ(ZipNames(archive), std::vector<std::string>{"f.txt"});
}

// zip builds the new archive in a temporary file; killed halfway (here by
// the file size limit, as by a hang-up or a full disk), it leaves that file
// behind. The adapter's private directory takes it and goes with it.
TEST(PkzipTest, AddStoppedHalfwayLeavesNoTemporaryFile) {
  TempDir dir;
  WriteText(dir / "small.txt", "small");
  fs::path archive = dir / "CUSTOM1.ZIP";
  ASSERT_EQ(RunArgv({AdapterPath("PKZIP"), "-a", archive.string(), (dir / "small.txt").string()})
                .exitCode,
            0);
  // The whole file is kept, since a member list alone would miss other changes to its bytes.
  const std::string before = ReadText(archive);
  std::string noise(300000, '\0');
  uint32_t seed = 7;
  for (char& c : noise) {
    seed = seed * 1103515245u + 12345u;
    // The shift leaves the top nine bits of the seed and the cast keeps the lower eight of them.
    // Such noise hardly compresses, so the new archive must outgrow the limit below; the fixed
    // seed gives the same bytes on each run.
    c = char(seed >> 23);
  }
  WriteText(dir / "big.bin", noise);
  // The limit counts blocks of 512 or 1024 bytes, depending on the shell, so it is at most 102400
  // bytes against 300000 of noise. It stays in force across exec, and the paths travel as $0, $1
  // and $2, so the shell does not parse them.
  ToolRun r = RunArgv({"/bin/sh", "-c", "ulimit -f 100; exec \"$0\" -a \"$1\" \"$2\"",
                       AdapterPath("PKZIP"), archive.string(), (dir / "big.bin").string()});
  EXPECT_NE(r.exitCode, 0);
  EXPECT_EQ(ReadText(archive), before);
  EXPECT_EQ(DirNames(fs::path(dir.Path())),
            (std::vector<std::string>{"CUSTOM1.ZIP", "big.bin", "small.txt"}));
}

}  // namespace
}  // namespace zm::test
