// RAR and ZOO adapters on the shared real fixtures (no tool here creates
// either format): the member by its name without directory, archive and
// target names with blanks, shell characters and a leading '-'.
#include <gtest/gtest.h>

#include "tests/session/archive_test_support.h"
#include "tests/tools/tool_runner.h"

namespace zm::test {
namespace {

struct Case {
  const char* adapter;
  const char* fixture;
  const char* member;
};

class RealFixtureTest : public ::testing::TestWithParam<Case> {};

TEST_P(RealFixtureTest, ExtractsOneMemberUnderHostileArchiveName) {
  const Case& c = GetParam();
  TempDir dir;
  fs::path archive = dir / "-my $(touch p);arc";
  fs::copy_file(std::string(ZM_FIXTURE_DIR) + "/" + c.fixture, archive);
  std::vector<std::string> prog = {AdapterPath(c.adapter), "e", "--"};
  ExtractOutcome o = ExtractThrough(prog, archive.string(), {c.member}, c.member);
  EXPECT_EQ(o.exitCode, 0);
  EXPECT_EQ(o.targetNames, std::vector<std::string>{c.member});
  EXPECT_FALSE(o.content.empty());
  EXPECT_TRUE(o.cwdNames.empty());
  EXPECT_FALSE(fs::exists(dir / "p"));

  ExtractOutcome missing = ExtractThrough(prog, archive.string(), {"-none.txt"}, "-none.txt");
  EXPECT_NE(missing.exitCode, 0);
  EXPECT_TRUE(missing.targetNames.empty());
  EXPECT_TRUE(missing.cwdNames.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Adapters, RealFixtureTest,
    ::testing::Values(Case{"UNRAR", "rar/patool_t.rar", "t.txt"},  // stored as t/t.txt
                      Case{"RAR", "rar/ssokolow_testfile.rar3.rar", "testfile.txt"},
                      Case{"UNRAR", "rar/sharpcompress_Rar2.rar", "test.jpg"},
                      // RAR 5.0, unpacked by unrar-free: a member in a folder, a
                      // solid archive, a self-extractor.
                      Case{"UNRAR", "rar5/sharpcompress_Rar5.rar", "test.exe"},
                      Case{"UNRAR", "rar5/libarchive_rar5_solid.rar", "test4.bin"},
                      Case{"UNRAR", "rar5/libarchive_rar5_sfx.exe", "test.txt.txt"},
                      Case{"ZOO", "zoo/patool_t.zoo", "t2.txt"}),
    [](const auto& info) { return std::string(info.param.adapter) + std::to_string(info.index); });

// ZOO 2.x members with long names in folders, as the door asks for them:
// by the whole stored name. unar writes the long names; of namesakes in
// different folders the one asked for comes out.
TEST(ZooLongNameTest, MembersAreTakenByTheirLongNamesAndFolders) {
  TempDir dir;
  const fs::path archive = dir / "LONG.ZOO";
  WriteText(archive, archivetest::StoredZoo({{"docs/sub/Long File Name.text", "deep\r\n"},
                                             {"other/Long File Name.text", "other\r\n"},
                                             {"Long File Name.text", "top\r\n"}}));
  struct Ask {
    std::string member, content;
  } asks[] = {
      {"docs/sub/Long File Name.text", "deep\r\n"},
      {"other/Long File Name.text", "other\r\n"},
      {"Long File Name.text", "top\r\n"},
  };
  for (const Ask& a : asks) {
    SCOPED_TRACE(a.member);
    ExtractOutcome o = ExtractThrough({AdapterPath("ZOO"), "e"}, archive.string(), {a.member},
                                      "Long File Name.text");
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(o.targetNames, std::vector<std::string>{"Long File Name.text"});
    EXPECT_EQ(o.content, a.content);
    EXPECT_TRUE(o.cwdNames.empty());
  }
}

}  // namespace
}  // namespace zm::test
