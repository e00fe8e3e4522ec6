// Members whose names hold control bytes, packed by the real archivers and
// taken out through the adapters: each comes out under the name it is
// asked for, whatever the tool wrote (unzip drops such bytes from the names
// it writes). The ARJ listing, read by the door as a DOS text, shows a CR
// of a name as "?", and that name extracts the member too.
#include <gtest/gtest.h>

#include "tests/tools/tool_runner.h"

namespace zm::test {
namespace {

const std::vector<std::string> kControlNames = {
    "A\x1b[2JB.TXT", "E\x1b]0;T\x07X.TXT", "B\bS.TXT", "C\rR.TXT", "D\x7fL.TXT", "F\x01G.TXT"};

std::string Caret(const std::string& s) {
  std::string out;
  for (unsigned char c : s)
    out += (c < 0x20 || c == 0x7f) ? "^" + std::string(1, char(c ^ 0x40)) : std::string(1, char(c));
  return out;
}

TEST(ControlNamesTest, EveryPackableFormatGivesTheNamedMember) {
  struct Format {
    const char* archive;
    std::vector<std::string> pack;  // the real tool's command, archive and names follow
    std::vector<std::string> extract;
  } formats[] = {
      {"T.ZIP", {"/usr/bin/zip", "-q"}, {AdapterPath("PKUNZIP"), "-o"}},
      {"T.ARJ", {"/usr/bin/arj", "a", "-y"}, {AdapterPath("ARJ"), "e", "-y"}},
      {"T.LZH", {"/usr/bin/jlha", "a"}, {AdapterPath("LHA"), "e"}},
      {"T.ARC", {"/usr/bin/arc", "a"}, {AdapterPath("ARC"), "e"}},
  };
  for (const Format& f : formats) {
    SCOPED_TRACE(f.archive);
    TempDir dir;
    WriteNamedFiles(dir / "in", kControlNames);
    std::vector<std::string> pack = f.pack;
    pack.push_back((dir / f.archive).string());
    pack.insert(pack.end(), kControlNames.begin(), kControlNames.end());
    ASSERT_EQ(RunArgv(pack, (dir / "in").string()).exitCode, 0);
    for (const std::string& name : kControlNames) {
      SCOPED_TRACE(Caret(name));
      ExtractOutcome o = ExtractThrough(f.extract, (dir / f.archive).string(), {name}, name);
      EXPECT_EQ(o.exitCode, 0);
      EXPECT_EQ(o.targetNames, std::vector<std::string>{name});
      EXPECT_EQ(o.content, name);
      EXPECT_TRUE(o.cwdNames.empty());
    }
  }
}

TEST(ControlNamesTest, ArjListingShowsACarriageReturnAsAQuestionMark) {
  TempDir dir;
  WriteNamedFiles(dir / "in", kControlNames);
  std::vector<std::string> pack = {"/usr/bin/arj", "a", "-y", (dir / "T.ARJ").string()};
  pack.insert(pack.end(), kControlNames.begin(), kControlNames.end());
  ASSERT_EQ(RunArgv(pack, (dir / "in").string()).exitCode, 0);
  std::string listing = RunArgv({AdapterPath("ARJ"), "l", (dir / "T.ARJ").string()}).out;
  EXPECT_EQ(listing.find('\r'), std::string::npos);
  EXPECT_NE(listing.find("C?R.TXT "), std::string::npos) << listing;
  EXPECT_NE(listing.find("A\x1b[2JB.TXT "), std::string::npos);
  ExtractOutcome o = ExtractThrough({AdapterPath("ARJ"), "e", "-y"}, (dir / "T.ARJ").string(),
                                    {"C?R.TXT"}, "C?R.TXT");
  EXPECT_EQ(o.exitCode, 0);
  EXPECT_EQ(o.content, "C\rR.TXT");
}

}  // namespace
}  // namespace zm::test
