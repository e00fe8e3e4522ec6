// PKUNZIP adapter: one member of a ZIP archive into the target directory,
// whatever characters its name holds.
#include <gtest/gtest.h>
#include <signal.h>

#include "tests/session/archive_test_support.h"
#include "tests/tools/tool_runner.h"

namespace zm::test {
namespace {

class PkunzipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<std::string> names = HostileNames();
    names.insert(names.end(), DecoyNames().begin(), DecoyNames().end());
    names.push_back("verylongname.text");
    WriteNamedFiles(src_ / "files", names);
    WriteText(src_ / "files" / "deep.txt", "deep");
    fs::create_directory(src_ / "files" / "sub");
    fs::rename(src_ / "files" / "deep.txt", src_ / "files" / "sub" / "deep.txt");
    std::vector<std::string> zip = {"/usr/bin/zip", "-q", "-r", archive_.string(), "."};
    ASSERT_EQ(RunArgv(zip, (src_ / "files").string()).exitCode, 0);
  }
  TempDir src_;
  fs::path archive_ = src_ / "my archive;x.zip";
  const std::vector<std::string> pkunzip_ = {AdapterPath("PKUNZIP"), "-o"};
};

TEST_F(PkunzipTest, ExtractsExactlyTheNamedMember) {
  for (const auto& name : HostileNames()) {
    SCOPED_TRACE(name);
    ExtractOutcome o = ExtractThrough(pkunzip_, archive_.string(), {name}, name);
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(o.targetNames, std::vector<std::string>{name});
    EXPECT_EQ(o.content, name);
    EXPECT_TRUE(o.cwdNames.empty());
  }
  EXPECT_FALSE(fs::exists(src_ / "files" / "pwned"));
}

TEST_F(PkunzipTest, NameSplitAtItsBlanksComesBackWhole) {
  // The door's command tail is split at blanks.
  ExtractOutcome o = ExtractThrough(pkunzip_, archive_.string(), {"my", "file.txt"}, "my file.txt");
  EXPECT_EQ(o.exitCode, 0);
  EXPECT_EQ(o.targetNames, std::vector<std::string>{"my file.txt"});
}

TEST_F(PkunzipTest, MemberStoredInADirectoryArrivesWithoutIt) {
  ExtractOutcome o = ExtractThrough(pkunzip_, archive_.string(), {"deep.txt"}, "deep.txt");
  EXPECT_EQ(o.exitCode, 0);
  EXPECT_EQ(o.targetNames, std::vector<std::string>{"deep.txt"});
  EXPECT_EQ(o.content, "deep");
}

TEST(PkunzipNameTest, MemberAtTheTopWinsOverItsNamesakeInADirectory) {
  // Both members reach the target under the same name: the one the door
  // lists as README.TXT is the one at the top, whichever comes last.
  for (bool nestedLast : {true, false}) {
    SCOPED_TRACE(nestedLast ? "nested last" : "nested first");
    TempDir dir;
    fs::create_directories(dir / "files" / "DOCS");
    WriteText(dir / "files" / "README.TXT", "top");
    WriteText(dir / "files" / "DOCS" / "README.TXT", "nested");
    fs::path archive = dir / "two.zip";
    std::vector<std::string> zip = {"/usr/bin/zip", "-q", archive.string()};
    if (nestedLast)
      zip.insert(zip.end(), {"README.TXT", "DOCS/README.TXT"});
    else
      zip.insert(zip.end(), {"DOCS/README.TXT", "README.TXT"});
    ASSERT_EQ(RunArgv(zip, (dir / "files").string()).exitCode, 0);
    ExtractOutcome o = ExtractThrough({AdapterPath("PKUNZIP"), "-o"}, archive.string(),
                                      {"README.TXT"}, "README.TXT");
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(o.targetNames, std::vector<std::string>{"README.TXT"});
    EXPECT_EQ(o.content, "top");
  }
}

// The stored ZIP of the archive tests, as a DOS archiver writes it (made on
// host 0), with `flags` in both headers.
std::string DosMadeZip(const std::string& name, const std::string& content, uint16_t flags) {
  std::string zip = archivetest::StoredZip({{name, content}});
  constexpr size_t kLocalFlags = 6, kCentralFlags = 8;
  const size_t central = zip.find("PK\x01\x02");
  for (size_t at : {kLocalFlags, central + kCentralFlags}) {
    zip[at] = char(flags & 0xFF);
    zip[at + 1] = char(flags >> 8);
  }
  return zip;
}

// unzip writes the names of a DOS or Windows archive in Latin-1, whatever
// their code page: the member comes out under the name the door asks for,
// its code page 437 bytes or the UTF-8 a flagged name holds.
TEST(PkunzipNameTest, NamesBeyondAsciiOfDosArchivesComeOutAsAskedFor) {
  struct Case {
    const char* what;
    std::string name;
    uint16_t flags;
  } cases[] = {
      {"code page 437", "CAF\x82.TXT", 0},
      {"box drawing", "\xC9\xCD\xBB.TXT", 0},
      {"UTF-8 flagged", "caf\xC3\xA9.txt", 0x0800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path archive = dir / "DOS.ZIP";
    WriteText(archive, DosMadeZip(c.name, "made on DOS\r\n", c.flags));
    ExtractOutcome o =
        ExtractThrough({AdapterPath("PKUNZIP"), "-o"}, archive.string(), {c.name}, c.name);
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(o.targetNames, std::vector<std::string>{c.name});
    EXPECT_EQ(o.content, "made on DOS\r\n");
  }
}

// Members packed with the methods of later archivers, which unzip skips:
// the adapter has 7z unpack them, with the same rules for names as unzip's
// members (a wildcard is literal, the member at the top wins over its
// namesake in a folder, a member in a folder is asked for by its path).
TEST(PkunzipMethodTest, MembersUnzipCannotUnpackComeOutThrough7z) {
  struct Case {
    const char* method;
    std::vector<std::string> packer;  // run in the files' directory, archive appended
  } cases[] = {
      {"LZMA", {"/usr/bin/7z", "a", "-tzip", "-mm=LZMA"}},
      {"PPMd", {"/usr/bin/7z", "a", "-tzip", "-mm=PPMd"}},
      {"xz", {"/usr/bin/7z", "a", "-tzip", "-mm=xz"}},
      {"bzip2", {"/usr/bin/zip", "-q", "-r", "-Z", "bzip2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    TempDir dir;
    const fs::path files = dir / "files";
    WriteNamedFiles(files, {"st*r.txt", "stXr.txt", "deep.txt", "-dash.txt"});
    fs::create_directories(files / "DOCS");
    WriteText(files / "DOCS" / "deep.txt", "in a folder");
    const fs::path archive = dir / "NEW.ZIP";
    std::vector<std::string> argv = c.packer;
    argv.push_back(archive.string());
    argv.push_back("--");
    argv.insert(argv.end(), {"st*r.txt", "stXr.txt", "DOCS", "deep.txt", "-dash.txt"});
    ASSERT_EQ(RunArgv(argv, files.string()).exitCode, 0);

    struct Ask {
      std::string member, file, content;
    } asks[] = {
        {"st*r.txt", "st*r.txt", "st*r.txt"},
        {"deep.txt", "deep.txt", "deep.txt"},
        {"DOCS/deep.txt", "deep.txt", "in a folder"},
        {"-dash.txt", "-dash.txt", "-dash.txt"},
    };
    for (const Ask& a : asks) {
      SCOPED_TRACE(a.member);
      ExtractOutcome o =
          ExtractThrough({AdapterPath("PKUNZIP"), "-o"}, archive.string(), {a.member}, a.file);
      EXPECT_EQ(o.exitCode, 0);
      EXPECT_EQ(o.targetNames, std::vector<std::string>{a.file});
      EXPECT_EQ(o.content, a.content);
      EXPECT_TRUE(o.cwdNames.empty());
    }
    ExtractOutcome missing =
        ExtractThrough({AdapterPath("PKUNZIP"), "-o"}, archive.string(), {"none.txt"}, "none.txt");
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.targetNames.empty());
  }
}

// A ZIP whose one member is packed with Zstandard (method 93): no archiver
// here writes one, so the zstd program packs the data and the headers are
// written around it (version 63, as the method asks).
std::string ZstdZip(const std::string& name, const std::string& content) {
  ToolRun packed = RunArgv({"/usr/bin/zstd", "-q", "-c"}, {}, content);
  if (packed.exitCode != 0) return {};
  std::string local, central;
  auto u16 = [](std::string& b, uint32_t v) {
    b += char(v & 0xFF);
    b += char((v >> 8) & 0xFF);
  };
  auto u32 = [&](std::string& b, uint32_t v) {
    u16(b, v & 0xFFFF);
    u16(b, v >> 16);
  };
  const uint32_t crc = archivetest::Crc32(content);
  const uint32_t size = uint32_t(content.size()), packedSize = uint32_t(packed.out.size());
  u32(local, 0x04034B50);
  for (uint32_t v : {63u, 0u, 93u, 0u, 0x2821u}) u16(local, v);
  u32(local, crc);
  u32(local, packedSize);
  u32(local, size);
  u16(local, uint32_t(name.size()));
  u16(local, 0);
  local += name + packed.out;
  u32(central, 0x02014B50);
  for (uint32_t v : {63u, 63u, 0u, 93u, 0u, 0x2821u}) u16(central, v);
  u32(central, crc);
  u32(central, packedSize);
  u32(central, size);
  u16(central, uint32_t(name.size()));
  for (int i = 0; i < 4; ++i) u16(central, 0);
  u32(central, 0);
  u32(central, 0);
  central += name;
  std::string end;
  u32(end, 0x06054B50);
  for (uint32_t v : {0u, 0u, 1u, 1u}) u16(end, v);
  u32(end, uint32_t(central.size()));
  u32(end, uint32_t(local.size()));
  u16(end, 0);
  return local + central + end;
}

TEST(PkunzipMethodTest, ZstandardMemberComesOutThrough7z) {
  TempDir dir;
  const fs::path archive = dir / "ZSTD.ZIP";
  std::string content;
  for (int i = 0; i < 50; ++i) content += "packed with Zstandard\r\n";
  const std::string zip = ZstdZip("ZSTD.TXT", content);
  ASSERT_FALSE(zip.empty()) << "zstd is not on PATH: scripts/install-deps.sh installs it";
  WriteText(archive, zip);
  ExtractOutcome o =
      ExtractThrough({AdapterPath("PKUNZIP"), "-o"}, archive.string(), {"ZSTD.TXT"}, "ZSTD.TXT");
  EXPECT_EQ(o.exitCode, 0);
  EXPECT_EQ(o.targetNames, std::vector<std::string>{"ZSTD.TXT"});
  EXPECT_EQ(o.content, content);
}

TEST_F(PkunzipTest, ShortenedDosNameFindsTheLongMember) {
  ExtractOutcome o = ExtractThrough(pkunzip_, archive_.string(), {"verylong.tex"}, "verylong.tex");
  EXPECT_EQ(o.exitCode, 0);
  EXPECT_EQ(o.content, "verylongname.text");
}

TEST_F(PkunzipTest, FailuresLeaveTheTargetEmpty) {
  struct Case {
    const char* what;
    std::string archive;
    std::vector<std::string> words;
  } cases[] = {
      {"missing member", archive_.string(), {"nothere.txt"}},
      {"missing archive", (src_ / "none.zip").string(), {"a1.txt"}},
      {"member climbing out", archive_.string(), {"../a1.txt"}},
      {"member that is a directory", archive_.string(), {"sub"}},
      {"dot", archive_.string(), {".."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ExtractOutcome o = ExtractThrough(pkunzip_, c.archive, c.words, "x");
    EXPECT_NE(o.exitCode, 0);
    EXPECT_TRUE(o.targetNames.empty());
    EXPECT_TRUE(o.cwdNames.empty());
  }
}

TEST_F(PkunzipTest, ArchiveNamedWithLeadingDashAfterDoubleDash) {
  fs::path dashed = src_ / "-x.zip";
  fs::copy_file(archive_, dashed);
  TempDir dir;
  fs::create_directory(dir / "t");
  ToolRun r = RunArgv({AdapterPath("PKUNZIP"), "--", "-x.zip", "a1.txt", (dir / "t").string()},
                      src_.Path());
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(DirNames(dir / "t"), std::vector<std::string>{"a1.txt"});
}

TEST(PkunzipStopTest, StoppedWhileTheToolRunsLeavesNothingInTheTarget) {
  // The door passes a hang-up on to the adapter's process group. A tool
  // that has unpacked part of a large member when it comes must not leave
  // that behind in the work directory, where no clean-up of the door
  // reaches it.
  TempDir dir;
  fs::create_directories(dir / "bin");
  fs::create_directories(dir / "target");
  WriteText(dir / "bin" / "unzip",
            "#!/bin/sh\n"
            "while [ $# -gt 0 ]; do [ \"$1\" = -d ] && out=$2; shift; done\n"
            "echo partial > \"$out/BIG.DAT\"\n"
            "touch " +
                (dir / "started").string() +
                "\n"
                "exec sleep 30\n");
  fs::permissions(dir / "bin" / "unzip", fs::perms::owner_all);
  WriteText(dir / "a.zip", "PK");
  ChildOptions options;
  options.argv = {AdapterPath("PKUNZIP"), "-o", (dir / "a.zip").string(), "BIG.DAT",
                  (dir / "target").string() + "/"};
  options.env = {"PATH=" + (dir / "bin").string() + ":/usr/bin:/bin"};
  options.inheritEnvironment = true;
  options.errorsToTest = true;
  options.ownGroup = true;
  ChildProcess adapter(options);
  ASSERT_TRUE(adapter.Started());
  for (int i = 0; i < 500 && !fs::exists(dir / "started"); ++i) usleep(10000);
  ASSERT_TRUE(fs::exists(dir / "started"));
  adapter.Signal(SIGHUP);
  adapter.Signal(SIGTERM);
  bool ended = false;
  for (int i = 0; i < 300 && !ended; ++i) {
    ended = adapter.Ended();
    if (!ended) usleep(10000);
  }
  adapter.Signal(SIGKILL);  // as the door does after its grace time
  EXPECT_TRUE(ended) << "the adapter outlived its grace time";
  EXPECT_TRUE(DirNames(dir / "target").empty());
}

}  // namespace
}  // namespace zm::test
