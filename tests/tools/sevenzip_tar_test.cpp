// The 7Z and TAR adapters on archives that 7z, tar and bsdtar write in the
// test: members with hostile names beside the decoys a wildcard or option
// reading would take, a member in a folder, names that would leave the
// target, and members that are not there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tools/tool_runner.h"

namespace zm::test {
namespace {

struct Made {
  const char* adapter;
  const char* file;
  const char* command;  // run in the source folder; ARCHIVE and the names follow
};

class MadeArchiveTest : public ::testing::TestWithParam<Made> {
 protected:
  // The archive made of every hostile name, its decoys and DOCS/INNER.TXT.
  fs::path Make() {
    fs::path src = dir_ / "src";
    std::vector<std::string> names = HostileNames();
    names.insert(names.end(), DecoyNames().begin(), DecoyNames().end());
    WriteNamedFiles(src, names);
    fs::create_directories(src / "DOCS");
    WriteText(src / "DOCS" / "INNER.TXT", "inner");
    WriteText(src / "INNER.TXT", "top");
    fs::path archive = dir_ / GetParam().file;
    std::vector<std::string> argv = {"/bin/sh", "-c",
                                     std::string(GetParam().command) + " \"$0\" -- *", archive};
    EXPECT_EQ(RunArgv(argv, src.string()).exitCode, 0) << GetParam().command;
    return archive;
  }
  std::vector<std::string> Program() const { return {AdapterPath(GetParam().adapter), "e"}; }

  TempDir dir_;
};

TEST_P(MadeArchiveTest, ExtractsExactlyTheNamedMember) {
  const fs::path archive = Make();
  for (const std::string& name : HostileNames()) {
    SCOPED_TRACE(name);
    ExtractOutcome o = ExtractThrough(Program(), archive.string(), {name}, name);
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(o.targetNames, std::vector<std::string>{name});
    EXPECT_EQ(o.content, name);
    EXPECT_TRUE(o.cwdNames.empty());
  }
  EXPECT_FALSE(fs::exists(dir_ / "src" / "pwned"));
  // The folder's member lands without its folder, and is not its namesake
  // at the top.
  ExtractOutcome inner =
      ExtractThrough(Program(), archive.string(), {"DOCS/INNER.TXT"}, "INNER.TXT");
  EXPECT_EQ(inner.exitCode, 0);
  EXPECT_EQ(inner.content, "inner");
  ExtractOutcome top = ExtractThrough(Program(), archive.string(), {"INNER.TXT"}, "INNER.TXT");
  EXPECT_EQ(top.content, "top");
  // A name split at its blank by the command tail comes back whole.
  ExtractOutcome split =
      ExtractThrough(Program(), archive.string(), {"my", "file.txt"}, "my file.txt");
  EXPECT_EQ(split.content, "my file.txt");
}

TEST_P(MadeArchiveTest, MissingAndEscapingNamesGiveNothing) {
  const fs::path archive = Make();
  struct Case {
    const char* member;
    int exitCode;
  };
  const Case cases[] = {
      {"none.txt", 1}, {"../INNER.TXT", 2}, {"/etc/passwd", 2}, {"DOCS/./INNER.TXT", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member);
    ExtractOutcome o = ExtractThrough(Program(), archive.string(), {c.member}, "INNER.TXT");
    EXPECT_EQ(o.exitCode, c.exitCode);
    EXPECT_TRUE(o.targetNames.empty());
    EXPECT_TRUE(o.cwdNames.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Adapters, MadeArchiveTest,
    ::testing::Values(Made{"7Z", "ARCHIVE.7Z", "7z a -bd -y -bso0"},
                      Made{"7Z", "SOLIDOFF.7Z", "7z a -bd -y -bso0 -ms=off -mhc=off"},
                      Made{"TAR", "ARCHIVE.TAR", "tar -cf"}, Made{"TAR", "ARCHIVE.TGZ", "tar -czf"},
                      Made{"TAR", "ARCHIVE.TXZ", "bsdtar -cJf"},
                      Made{"TAR", "ARCHIVE.TBZ", "tar -cjf"}),
    [](const auto& info) {
      std::string name = info.param.file;
      for (char& c : name)
        if (c == '.') c = '_';
      return name;
    });

}  // namespace
}  // namespace zm::test
