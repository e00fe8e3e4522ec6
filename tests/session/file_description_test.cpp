// The uploader's description (FILE_ID.DIZ, DESC.SDI) between the archive
// line and the listing: the lines as the caller sees them, where it is
// found, how it is read (straight from the archive or through the slot's
// archiver) and when nothing is shown.
#include "door/session/file_description.h"

#include <gtest/gtest.h>

#include "common/paths_record.h"
#include "door/readers/reader_selection.h"
#include "door/session/archive_screens.h"
#include "tests/session/archive_test_support.h"
#include "tests/session/session_fixture.h"

namespace zm {
namespace {

using archivetest::Members;
using archivetest::Pack;
using archivetest::Packer;
using archivetest::StoredZip;

// Checks the archive's own description in two stages: DescriptionLines as a plain function from
// text to lines, then the complete archive screens with the feature switched on. The screen tests
// build an archive in the file area, queue the caller's keys, run ShowArchive and cut the
// description out of everything that was sent. Between does the cutting and Shown builds the
// expected bytes, so both have to follow the screen's colours and line endings. This helper gives
// the colour code for a foreground and a background.
std::string C(int fg, int bg = 0) { return ColorCode(uint8_t(fg), uint8_t(bg)); }

TEST(DescriptionLinesTest, AsTheCallerSeesThem) {
  const std::string sixty(60, 'w');
  std::string fourteen;
  for (int i = 1; i <= 14; ++i) fourteen += "line " + std::to_string(i) + "\r\n";
  // Some literals are split because a hex escape swallows every hex digit after it: "\x1b"
  // directly followed by 7e would be read as one number. The control byte text has an explicit
  // length of 9, since its NUL would otherwise end the string.
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"CR LF, LF and CR end lines", "one\r\ntwo\nthree\rfour", {"one", "two", "three", "four"}},
      {"ten lines of fourteen",
       fourteen,
       {"line 1", "line 2", "line 3", "line 4", "line 5", "line 6", "line 7", "line 8", "line 9",
        "line 10"}},
      {"a 60-character line is cut to 45", sixty + "\r\nnext", {std::string(45, 'w'), "next"}},
      {"colour codes are kept and take no width",
       "\x1b[1;33m" + sixty,
       {"\x1b[1;33m" + std::string(45, 'w')}},
      {"colour codes past the width are kept too",
       std::string(50, 'a') + "\x1b[0m",
       {std::string(45, 'a') + "\x1b[0m"}},
      {"other escape sequences go",
       "a\x1b[2Jb\x1b[6nc\x1b[?25ld\x1b"
       "7e\x1b[21tf",
       {"abcdef"}},
      {"OSC, DCS and APC strings go to their end",
       "x\x1b]52;c;SGVsbG8=\ay\x1bPq#0;2;0;0;0\x1b\\z\x1b_app\x1b\\!",
       {"xyz!"}},
      {"an escape sequence broken off", "ab\x1b[12", {"ab"}},
      {"control bytes show as ?",
       std::string("a\tb\x01"
                   "c\x7f"
                   "d\0e",
                   9),
       {"a?b?c?d?e"}},
      {"code page 437 bytes stay",
       "\xC9\xCD\xBB box \xB0\xB1\xB2",
       {"\xC9\xCD\xBB box \xB0\xB1\xB2"}},
      {"^Z ends the text",
       "kept\r\n\x1a"
       "dropped",
       {"kept"}},
      {"trailing empty lines go, inner ones stay", "a\r\n\r\nb\r\n\r\n   \r\n", {"a", "", "b"}},
      {"nothing", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(DescriptionLines(c.text), c.lines);
  }
}

// The archive screens with the description switched on.
class FileDescriptionTest : public ToolSessionTest {
 protected:
  void SetUp() override {
    // GoogleTest calls only this override, so the base set-up has to be called by hand, and before
    // the steps that build on it.
    ToolSessionTest::SetUp();
    RegisterAllReaders();
    PathsRecord.SetShowFileIdDiz(true);
  }
  fs::path Area(const std::string& name) const { return root / "FILES" / name; }
  // Runs the screens for FILES\name; the caller leaves at the first prompt.
  std::string Run(const std::string& name, const std::string& keys = "\r") {
    SelectedFile = name;
    // ShowArchive handles its prompts before it returns, so all the keys for the visit have to be
    // waiting beforehand.
    line.Receive(keys);
    ShowArchive();
    return line.TakeSent();
  }
  // What stands between the archive line and the table head.
  static std::string Between(const std::string& sent) {
    // The text starts two bytes after the archive line's end, past its CR LF, and stops at the
    // table's top border. A search that starts from npos finds nothing, so testing at the end is
    // enough. The placeholder differs from the empty string, which keeps a missing listing from
    // passing as a listing without a description.
    const size_t archiveLine = sent.find("Zomrel: ");
    const size_t lineEnd = sent.find("\r\n", archiveLine);
    const size_t head = sent.find(C(3) + "\x1b[K\xD5", lineEnd);
    if (archiveLine == std::string::npos || head == std::string::npos) return "(no listing)";
    return sent.substr(lineEnd + 2, head - lineEnd - 2);
  }
  // No lines give an empty string, which is also what Between returns when the table follows the
  // archive line directly.
  static std::string Shown(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += C(11) + "\x1b[K" + l + "\r\n";
    return out;
  }
};

// A text that the archivers really pack (deflate, ARJ, LHA all shrink it).
std::string PackableDescription() {
  std::string text;
  for (int i = 1; i <= 12; ++i) text += "Line " + std::to_string(i) + " of the description\r\n";
  return text;
}

TEST_F(FileDescriptionTest, PackedAndStoredDescriptionsAreShownAboveTheTable) {
  const std::string text = PackableDescription();
  const std::vector<std::string> expected(DescriptionLines(text));
  // The text has twelve lines, so this confirms that the ten-line limit really applies before the
  // result is used as the expected screen.
  ASSERT_EQ(expected.size(), 10u);
  struct Case {
    const char* what;
    std::string name;
    Packer packer;
    bool stored;
  } cases[] = {
      {"ZIP, deflated: unpacked by PKUNZIP", "DEFL.ZIP", Packer::Zip, false},
      {"ARJ: unpacked by ARJ", "PACKED.ARJ", Packer::Arj, false},
      {"LHA: unpacked by LHA", "PACKED.LZH", Packer::Lha, false},
      {"ZIP, stored: read from the archive", "STORED.ZIP", Packer::Zip, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The description is the second member, so it has to be found by name and not by position.
    const Members members = {{"README.TXT", "read me\r\n"}, {"FILE_ID.DIZ", text}};
    if (c.stored) {
      archivetest::Spill(Area(c.name), StoredZip(members));
    } else {
      ASSERT_TRUE(Pack(c.packer, Area(c.name), members));
    }
    const std::string sent = Run(c.name);
    EXPECT_EQ(Between(sent), Shown(expected));
    // A stored member needs no archiver; a packed one runs it, quietly.
    EXPECT_EQ(sent.find("Swapping...") == std::string::npos, c.stored) << sent;
    EXPECT_EQ(sent.find("An error occured"), std::string::npos);
    // The copy that an archiver unpacked for reading must be gone when the caller leaves the
    // screens.
    EXPECT_TRUE(fs::is_empty(work()));
  }
}

TEST_F(FileDescriptionTest, WhichMemberIsTheDescription) {
  struct Case {
    const char* what;
    // The oversized row is just one byte over kDescriptionMaxBytes, so it tests the limit itself.
    // Rows that expect no lines still need a listing, as Between has to return an empty string for
    // them.
    Members members;
    std::vector<std::string> lines;
  } cases[] = {
      {"any case of the name", {{"file_id.diz", "lower case"}}, {"lower case"}},
      {"DESC.SDI where there is no FILE_ID.DIZ",
       {{"DESC.SDI", "second choice"}},
       {"second choice"}},
      {"FILE_ID.DIZ wins wherever it stands",
       {{"DESC.SDI", "second choice"}, {"A.TXT", "a"}, {"FILE_ID.DIZ", "first choice"}},
       {"first choice"}},
      {"one in a folder is not the archive's", {{"SUB/FILE_ID.DIZ", "inner"}, {"A.TXT", "a"}}, {}},
      {"an empty one says nothing", {{"FILE_ID.DIZ", ""}, {"A.TXT", "a"}}, {}},
      {"one over 64 KB is no description",
       {{"FILE_ID.DIZ", std::string(size_t(kDescriptionMaxBytes) + 1, 'x')}},
       {}},
      {"none", {{"A.TXT", "a"}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    archivetest::Spill(Area("CASE.ZIP"), StoredZip(c.members));
    EXPECT_EQ(Between(Run("CASE.ZIP")), Shown(c.lines));
  }
}

TEST_F(FileDescriptionTest, ShownOnceAndNotWhenTheSysopSaysNo) {
  archivetest::Spill(Area("TWICE.ZIP"),
                     StoredZip({{"FILE_ID.DIZ", "Describes the file"}, {"A.TXT", "aaa"}}));
  // Member 2, Quit at the action prompt, then the listing again, then leave.
  std::string sent = Run("TWICE.ZIP", "2\rQ\r");
  size_t first = sent.find("Describes the file");
  ASSERT_NE(first, std::string::npos) << sent;
  EXPECT_EQ(sent.find("Describes the file", first + 1), std::string::npos);
  // The archive line has to appear twice. Otherwise a single description would prove nothing,
  // because the listing might have been drawn only once.
  EXPECT_NE(sent.find("Zomrel: ", sent.find("Zomrel: ") + 1), std::string::npos);

  PathsRecord.SetShowFileIdDiz(false);
  sent = Run("TWICE.ZIP");
  EXPECT_EQ(sent.find("Describes the file"), std::string::npos);
  EXPECT_EQ(Between(sent), "");
}

TEST_F(FileDescriptionTest, ADescribedFirstPageHoldsFewerRows) {
  std::string text;
  for (int i = 0; i < 10; ++i) text += "d\r\n";
  Members members = {{"FILE_ID.DIZ", text}};
  // With the description itself this makes 31 members, far more than one page holds.
  for (int i = 1; i <= 30; ++i) members.push_back({"M" + std::to_string(i) + ".TXT", "x"});
  archivetest::Spill(Area("LONG.ZIP"), StoredZip(members));
  // Quit at the first pause: with 24 rows, two heading lines and ten of
  // description, eleven rows fit before it.
  const std::string sent = Run("LONG.ZIP", "Q");
  // If the pause never came, find would return npos and the page would be the entire output, so
  // the row count would be too high and the test would fail.
  const std::string page = sent.substr(0, sent.find("More (Y/n/q)? "));
  size_t rows = 0;
  // Each table row is counted by its clear-line code followed by the left border byte B3. The top
  // border starts with D5 and is not counted.
  for (size_t at = page.find("\x1b[K\xB3"); at != std::string::npos;
       at = page.find("\x1b[K\xB3", at + 1))
    ++rows;
  EXPECT_EQ(rows, 11u);
}

}  // namespace
}  // namespace zm
