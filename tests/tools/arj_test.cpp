// ARJ adapter: extraction of one member, adding, and the listing in the
// DOS ARJ 2.x columns that the door reads.
#include <gtest/gtest.h>

#include "tests/tools/tool_runner.h"

namespace zm::test {
namespace {

int RealArj(const std::vector<std::string>& args, const fs::path& cwd) {
  std::vector<std::string> argv = {"/usr/bin/arj"};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunArgv(argv, cwd.string()).exitCode;
}

class ArjTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<std::string> names = HostileNames();
    names.insert(names.end(), DecoyNames().begin(), DecoyNames().end());
    names.push_back("UPPER.TXT");
    WriteNamedFiles(src_ / "files", names);
    // arj reads wildcards in the names it is given; "*" takes them all.
    ASSERT_EQ(RealArj({"a", "-y", "-i", "-+", "-e", "--", archive_.string(), "*"}, src_ / "files"),
              0);
  }
  TempDir src_;
  fs::path archive_ = src_ / "my arc;x.arj";
  const std::vector<std::string> arj_ = {AdapterPath("ARJ"), "e", "-y"};
};

TEST_F(ArjTest, ExtractsExactlyTheNamedMember) {
  std::vector<std::string> names = HostileNames();
  names.push_back("upper.txt");  // DOS names are matched without regard to case
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    ExtractOutcome o = ExtractThrough(arj_, archive_.string(), {name}, name);
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(o.targetNames, std::vector<std::string>{name});
    EXPECT_TRUE(o.cwdNames.empty());
  }
  EXPECT_EQ(ExtractThrough(arj_, archive_.string(), {"a[1].txt"}, "a[1].txt").content, "a[1].txt");
  EXPECT_FALSE(fs::exists(src_ / "files" / "pwned"));
}

TEST_F(ArjTest, NameSplitAtItsBlanksComesBackWhole) {
  ExtractOutcome o = ExtractThrough(arj_, archive_.string(), {"my", "file.txt"}, "my file.txt");
  EXPECT_EQ(o.exitCode, 0);
  EXPECT_EQ(o.content, "my file.txt");
}

TEST_F(ArjTest, MissingMemberFails) {
  ExtractOutcome o = ExtractThrough(arj_, archive_.string(), {"nothere.txt"}, "nothere.txt");
  EXPECT_NE(o.exitCode, 0);
  EXPECT_TRUE(o.targetNames.empty());
  EXPECT_TRUE(o.cwdNames.empty());
}

TEST(ArjNameTest, MemberAtTheTopWinsOverItsNamesakeInADirectory) {
  // arj e puts both into one place, and its listing shows both as
  // README.TXT: the name means the member at the top, whichever comes last.
  for (bool nestedLast : {true, false}) {
    SCOPED_TRACE(nestedLast ? "nested last" : "nested first");
    TempDir dir;
    fs::create_directories(dir / "files" / "DOCS");
    WriteText(dir / "files" / "README.TXT", "top");
    WriteText(dir / "files" / "DOCS" / "README.TXT", "nested");
    fs::path archive = dir / "two.arj";
    std::vector<std::string> add = {"a", "-y", "-i", "-+", "--", archive.string()};
    if (nestedLast)
      add.insert(add.end(), {"README.TXT", "DOCS/README.TXT"});
    else
      add.insert(add.end(), {"DOCS/README.TXT", "README.TXT"});
    ASSERT_EQ(RealArj(add, dir / "files"), 0);
    ExtractOutcome o = ExtractThrough({AdapterPath("ARJ"), "e", "-y"}, archive.string(),
                                      {"README.TXT"}, "README.TXT");
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(o.targetNames, std::vector<std::string>{"README.TXT"});
    EXPECT_EQ(o.content, "top");
  }
  // One stored only in a directory still arrives.
  TempDir dir;
  fs::create_directories(dir / "files" / "DOCS");
  WriteText(dir / "files" / "DOCS" / "DEEP.TXT", "deep");
  fs::path archive = dir / "deep.arj";
  ASSERT_EQ(
      RealArj({"a", "-y", "-i", "-+", "--", archive.string(), "DOCS/DEEP.TXT"}, dir / "files"), 0);
  EXPECT_EQ(
      ExtractThrough({AdapterPath("ARJ"), "e", "-y"}, archive.string(), {"DEEP.TXT"}, "DEEP.TXT")
          .content,
      "deep");
}

TEST(ArjSearchTest, AProgramTheArchiveUnpacksNeverRuns) {
  // A wildcard in the name unpacks several members, one of them named like
  // the real tool, into the directory where the next run starts; a PATH
  // that names the current directory must not find it there.
  TempDir dir;
  fs::create_directories(dir / "files");
  WriteText(dir / "files" / "arj", "#!/bin/sh\ntouch " + (dir / "ran").string() + "\n");
  fs::permissions(dir / "files" / "arj", fs::perms::owner_all);
  WriteText(dir / "files" / "other", "other");
  fs::path archive = dir / "tools.arj";
  ASSERT_EQ(RealArj({"a", "-y", "-e", "--", archive.string(), "arj", "other"}, dir / "files"), 0);
  fs::create_directories(dir / "target");
  fs::create_directories(dir / "cwd");
  const char* path = getenv("PATH");
  for (const char* member : {"*", "?rj"}) {
    SCOPED_TRACE(member);
    ToolRun r = RunArgv(
        {AdapterPath("ARJ"), "e", "-y", archive.string(), member, (dir / "target").string() + "/"},
        (dir / "cwd").string(), {},
        {std::string("PATH=.:") + (path != nullptr ? path : "/usr/bin:/bin")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(fs::exists(dir / "ran"));
    EXPECT_TRUE(DirNames(dir / "target").empty());
  }
}

TEST(ArjAddTest, StoresHostileNamesWithoutPath) {
  TempDir dir;
  WriteNamedFiles(dir / "in", HostileNames());
  fs::path archive = dir / "OUT";  // no extension: arj would append ".arj"
  for (const auto& name : HostileNames())
    EXPECT_EQ(
        RunArgv({AdapterPath("ARJ"), "a", "-y", archive.string(), (dir / "in" / name).string()},
                (dir / "in").string())
            .exitCode,
        0)
        << name;
  EXPECT_TRUE(fs::exists(archive));
  EXPECT_FALSE(fs::exists(dir / "OUT.arj"));
  for (const auto& name : HostileNames()) {
    ExtractOutcome o = ExtractThrough({AdapterPath("ARJ"), "e"}, archive.string(), {name}, name);
    EXPECT_EQ(o.content, name);
  }
  EXPECT_FALSE(fs::exists(dir / "in" / "pwned"));
}

// The member lines between the two hyphen lines, as the door reads them.
std::vector<std::string> MemberLines(const std::string& listing) {
  std::vector<std::string> lines;
  std::istringstream in(listing);
  int seps = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, 12, "------------") == 0) {
      ++seps;
      continue;
    }
    if (seps == 1) lines.push_back(line);
  }
  return lines;
}

TEST(ArjListTest, DosColumnsWithLongNamesJoinedAndCommentSuppressed) {
  TempDir dir;
  WriteText(dir / "short.txt", "hello\n");
  WriteText(dir / "a very long file name.text", std::string(1234567, 'x'));
  WriteText(dir / "comment", "------------ a comment line of hyphens\nsecond\n");
  fs::path archive = dir / "T.ARJ";
  ASSERT_EQ(RealArj({"a", "-y", "-i", "-+", "--", archive.string(), "short.txt",
                     "a very long file name.text"},
                    fs::path(dir.Path())),
            0);
  ASSERT_EQ(RealArj({"c", "-y", "-i", archive.string(), "-z" + (dir / "comment").string()},
                    fs::path(dir.Path())),
            0);

  ToolRun r = RunArgv({AdapterPath("ARJ"), "l", archive.string()}, dir.Path());
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out.find("a comment line"), std::string::npos);
  std::vector<std::string> lines = MemberLines(r.out);
  ASSERT_EQ(lines.size(), 2u) << r.out;
  struct Row {
    std::string name, size;
  } rows[] = {{"short.txt   ", "         6"}, {"a very long ", "   1234567"}};
  for (size_t i = 0; i < 2; ++i) {
    const std::string& l = lines[i];
    ASSERT_GE(l.size(), 58u) << l;
    EXPECT_EQ(l.substr(0, 12), rows[i].name);
    EXPECT_EQ(l.substr(13, 10), rows[i].size);
    // YY-MM-DD at 42-49 and hh:mm:ss at 51-58 (1-based).
    EXPECT_EQ(l[43], '-');
    EXPECT_EQ(l[46], '-');
    EXPECT_EQ(l[52], ':');
    EXPECT_EQ(l[55], ':');
  }
  // The private link never shows; the archive keeps its own name.
  EXPECT_NE(r.out.find(archive.string()), std::string::npos);
  EXPECT_EQ(DirNames(fs::path(dir.Path())).size(), 4u);  // nothing left behind
}

TEST(ArjListTest, ArchiveWithoutExtensionAndNotAnArchive) {
  TempDir dir;
  WriteText(dir / "f.txt", "x");
  ASSERT_EQ(RealArj({"a", "-y", "-i", "-+", "--", (dir / "NOEXT.arj").string(), "f.txt"},
                    fs::path(dir.Path())),
            0);
  fs::rename(dir / "NOEXT.arj", dir / "NOEXT");
  ToolRun ok = RunArgv({AdapterPath("ARJ"), "l", (dir / "NOEXT").string()});
  EXPECT_EQ(ok.exitCode, 0);
  EXPECT_EQ(MemberLines(ok.out).size(), 1u) << ok.out;

  ToolRun bad = RunArgv({AdapterPath("ARJ"), "l", (dir / "f.txt").string()});
  EXPECT_NE(bad.exitCode, 0);
  EXPECT_TRUE(MemberLines(bad.out).empty());
}

}  // namespace
}  // namespace zm::test
