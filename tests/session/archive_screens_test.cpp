// The archive screens in one process: the kind of a file and its slot, the
// refusals, the member table, the framed listing with its pause, the member
// number, View / Download / Quit and the clearing of the work directory.
#include "door/session/archive_screens.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>

#include "door/readers/reader_selection.h"
#include "door/session/external_tools.h"
#include "tests/session/archive_test_support.h"
#include "tests/session/session_fixture.h"

namespace zm {
namespace {

using archivetest::Members;
using archivetest::Pack;
using archivetest::Packer;

// A carriage return and the erase-to-end-of-line sequence: what is sent next overwrites the
// current line, so a "Please wait" text leaves nothing behind.
const std::string kEol = "\r\x1b[K";
std::string C(int fg, int bg = 0) { return ColorCode(uint8_t(fg), uint8_t(bg)); }
// The search resumes one byte after the start of a match, so overlapping matches count too: "aa"
// is found twice in "aaa".
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

using archivetest::Halted;
using archivetest::ThrowOnHalt;

// The start of the listing row of member j.
std::string RowStart(int j) { return "\x1b[K\xB3" + C(15) + std::to_string(j) + C(9); }
// RowStart up to the member number, so it matches a listing row whatever its number. The heading
// has \xD5 after the erase sequence and is not counted. RowStart itself closes the number with a
// colour code, which keeps RowStart(2) from matching row 23.
const std::string kAnyRow = "\x1b[K\xB3" + C(15);
const std::string kPause = C(13) + "More (Y/n/q)? " + C(12);
// The last bytes a caller gets when ShowArchive returns normally. The refusals, the GIF case and
// the exits from the prompts are all checked against this same ending.
const std::string kLeave = C(9) + "\r\nPlease wait while temporary files are cleared" + kEol;

// Fixture for the screens: SetUp builds the configuration and constant records the screens read
// and turns Halt into an exception. Tests then place files with Area or Zip, drive ShowArchive
// through Run and compare the bytes sent to the caller. The host directory root stands for drive
// C:, so root/FILES/X is C:\FILES\X.
class ArchiveScreensTest : public ToolSessionTest {
 protected:
  void SetUp() override {
    ToolSessionTest::SetUp();
    RegisterAllReaders();
    hostsim::ConfigFields config;
    config.workPath = "C:\\WORK\\";
    // With its *N filled in, this pattern gives LOG1.TXT, the file that Log() reads.
    config.logNamePattern = "C:\\LOG*N.TXT";
    hostsim::Bytes cfg = hostsim::BuildConfig(config);
    // The shorter of the two lengths bounds this copy, so the built image and the record may
    // differ in size. The constant record below is copied at its full length and needs an image at
    // least that long.
    std::copy_n(cfg.begin(), std::min(cfg.size(), ConfigRecord.size()), ConfigRecord.begin());
    hostsim::ConstantFields constant;
    constant.systemName = "Test BBS";
    constant.archivers = hostsim::AdapterArchivers();
    hostsim::Bytes c = hostsim::BuildConstant(constant);
    std::copy_n(c.begin(), ConstantRecord.size(), ConstantRecord.begin());
    // Halt would end the whole test program; with this procedure it throws Halted instead. Halt
    // clears the procedure, so a test that catches Halted must set it again before the next Halt.
    SetExitProcedure(ThrowOnHalt);
  }
  void TearDown() override {
    SetExitProcedure(nullptr);
    ToolSessionTest::TearDown();
  }

  fs::path Area(const std::string& name) const { return root / "FILES" / name; }
  void Zip(const std::string& name, const Members& members) {
    // ASSERT_TRUE returns from this helper alone: a failed packing is reported, but the calling
    // test carries on with its next statement.
    ASSERT_TRUE(Pack(Packer::Zip, Area(name), members));
  }
  // Runs the screens for FILES\name with the caller typing `keys`.
  std::string Run(const std::string& name, const std::string& keys) {
    // The keys are queued before the screens start, so a case must supply exactly what its prompts
    // consume. A key left over fails the check below, which shows that a prompt was skipped or
    // that the screens ended early.
    SelectedFile = name;
    line.Receive(keys);
    ShowArchive();
    EXPECT_EQ(line.Pending(), 0u) << "keys left over";
    return line.TakeSent();
  }
  std::string Log() const { return Read(root / "LOG1.TXT"); }
};

// Members named M01.TXT ... with sizes 1, 2, ...; the fourth is empty and
// the fifth a directory.
Members Numbered(int count) {
  // Members 4 and 5 take the place of M04.TXT and M05.TXT, so the later names still match their
  // member numbers: member 23 is M23.TXT with 23 bytes.
  Members members;
  for (int i = 1; i <= count; ++i) {
    char name[16];
    snprintf(name, sizeof name, "M%02d.TXT", i);
    if (i == 4)
      members.push_back({"EMPTY.TXT", ""});
    else if (i == 5)
      members.push_back({"SUB/", ""});
    else
      members.push_back({name, std::string(size_t(i), 'x')});
  }
  return members;
}

TEST_F(ArchiveScreensTest, SlotFollowsTheContentThenTheSelfExtractor) {
  std::string zip = archivetest::StoredZip({{"A.TXT", "a"}});
  // The two signature bytes of an ARJ header followed by zeros. That is enough for the kind to be
  // told, both at the start of a file and behind a program image.
  std::string arjHeader = std::string("\x60\xEA", 2) + std::string(40, '\0');
  struct Case {
    const char* name;
    std::string content;
    int slot;
  } cases[] = {
      {"FOO.ZIP", zip, 0},
      {"FOO.ARJ", zip, 0},  // a ZIP by any other name
      {"FOO.ARJ", arjHeader, 2},
      {"FOO.LZH", std::string("xx-lh5-", 7), 1},
      {"FOO.SQZ", "HLSQZ", 6},
      {"FOO.EXE", archivetest::ProgramImage(zip), 0},
      {"FOO.EXE", archivetest::ProgramImage(arjHeader), 2},
      // WinRAR's Windows module with a RAR 5.0 archive behind it.
      {"FOO.EXE", archivetest::Slurp(std::string(ZM_FIXTURE_DIR) + "/rar5/libarchive_rar5_sfx.exe"),
       7},
      {"FOO.EXE", archivetest::ProgramImage(), kNoSlot},     // nothing behind the image
      {"FOO.COM", archivetest::ProgramImage(zip), kNoSlot},  // only .EXE is looked into
      {"FOO.TXT", "plain text", kNoSlot},
      {"FOO", "", kNoSlot},
  };
  for (const auto& c : cases) {
    // Several cases share a name such as FOO.EXE, so the slot is added to tell which of them
    // failed.
    SCOPED_TRACE(std::string(c.name) + " slot " + std::to_string(c.slot));
    Write(Area(c.name), c.content);
    EXPECT_EQ(ArchiveSlotOf("C:\\FILES\\" + std::string(c.name), c.name), c.slot);
  }
  // Of several slots with the same type, the highest.
  PathsRecord.SetHandlerExt(4, "ZIP");
  Write(Area("TWO.ZIP"), zip);
  // Slot 0 takes ZIP as well, and gave 0 for the same bytes in the first case. With the type also
  // set for slot 4, the answer moves to 4.
  EXPECT_EQ(ArchiveSlotOf("C:\\FILES\\TWO.ZIP", "TWO.ZIP"), 4);
}

TEST_F(ArchiveScreensTest, RefusalsSayWhyAndLeave) {
  Write(Area("NOTES.TXT"), "plain text");
  Write(Area("PLAIN.EXE"), archivetest::ProgramImage());
  Write(Area("PACK.ARJ"), std::string("\x60\xEA", 2) + std::string(40, '\0'));
  // The ARJ slot keeps its type but loses its program. PACK.ARJ is therefore recognised and
  // refused as unsupported, without a log line, while the other two files find no slot at all and
  // are logged.
  PathsRecord.SetHandlerPath(2, kUnused);
  const std::string wait = kEol + "Please wait while the file is processed . . . ";
  struct Case {
    const char* name;
    std::string shown;
    std::string logged;
  } cases[] = {
      {"NOTES.TXT", kEol + "Sorry! NOTES.TXT is not a valid archive type!",
       "User attempted to view a TXT file!"},
      {"PLAIN.EXE", kEol + "Sorry! PLAIN.EXE is not a valid archive type!",
       "User attempted to view a EXE file!"},
      {"PACK.ARJ", kEol + "Sorry, Test BBS does not support the .ARJ format!", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The log is removed before each case, since an entry from the case before would break the
    // check that PACK.ARJ logs nothing.
    fs::remove(root / "LOG1.TXT");
    // The whole output is compared and no keys are given: a refusal goes straight from its message
    // to the leaving text without a prompt.
    EXPECT_EQ(Run(c.name, ""), wait + c.shown + kLeave);
    if (c.logged.empty())
      EXPECT_EQ(Log(), "");
    else
      EXPECT_NE(Log().find("  " + c.logged + "\r\n"), std::string::npos) << Log();
  }
}

TEST_F(ArchiveScreensTest, ListingLinesByteForByte) {
  Zip("ONE.ZIP", {{"README.TXT", std::string(1234, 'r')}});
  // 03-15-1994 12:34:56 for the archive's own line.
  ASSERT_EQ(
      SetFileTime("C:\\FILES\\ONE.ZIP", (uint32_t(((1994 - 1980) << 9) | (3 << 5) | 15) << 16) |
                                            ((12 << 11) | (34 << 5) | 28)),
      0);
  // The size comes from the file itself because the real archiver decides how far the 1234 bytes
  // shrink.
  int32_t size = int32_t(fs::file_size(Area("ONE.ZIP")));
  std::string sent = Run("ONE.ZIP", "\r");
  const std::string sizeText = std::to_string(size);
  // The name is padded to 12 columns and the size to 8. The time was set above with 28 in its
  // seconds field, which DOS counts in steps of two, so the line shows 56.
  std::string archiveLine = "\x1b[2J" + C(12, 1) + "Zomrel: " + C(11, 1) + "ONE.ZIP     " +
                            "     " + sizeText + " bytes" + std::string(8 - sizeText.size(), ' ') +
                            " 03-15-1994   12:34:56 \r\n";
  // The heading puts its frame characters in columns 0, 7, 24, 39, 52 and 61. For example,
  // "Filename" and eight bars fill the 16 columns between 7 and 24.
  std::string head = C(3) + "\x1b[K\xD5" + C(11) + "Number" + C(3) + "\xD1" + C(11) + "Filename" +
                     C(3) + std::string(8, '\xCD') + "\xD1" + C(11) + "Size" + C(3) +
                     std::string(10, '\xCD') + "\xD1" + C(11) + "Date" + C(3) +
                     std::string(8, '\xCD') + "\xD1" + C(11) + "Time" + C(3) +
                     std::string(4, '\xCD') + "\xB8\r\n";
  // The archiver stamps the member with the time of its staged file, so the expected row takes
  // date and time from the table. The lengths are checked first because the row pads on the
  // assumption of 10 and 8 characters to meet the frame.
  ASSERT_TRUE(MemberTable[1].MemberDate.size() == 10 && MemberTable[1].MemberTime.size() == 8);
  std::string row = C(3) + RowStart(1) + " -   " + C(3) + "\xB3" + C(13) + "README.TXT    " + "  " +
                    C(3) + "\xB3" + C(10) + "1234" + C(15) + " bytes    " + C(3) + "\xB3" + C(9) +
                    MemberTable[1].MemberDate + C(3) + "  \xB3" + C(13) +
                    MemberTable[1].MemberTime + C(3) + "\xB3\r\n";
  std::string clearRows;
  // The archive's line, the heading and the one member fill rows 1 to 3. Everything from row 4
  // down is erased, then the cursor returns to row 4 for the prompt.
  for (int r = 4; r <= 24; ++r) clearRows += "\x1b[" + std::to_string(r) + ";1H\x1b[K";
  // Four blanks in the input colours draw the entry field, and \x1b[4D moves the cursor back to
  // its first column.
  std::string prompt = C(9) + "ONE.ZIP" + C(11) + " - File number to View / Download" + C(12) +
                       " [Enter] to Quit" + C(11) + ":  " + C(15, 1) + "    \x1b[4D" + C(11);
  EXPECT_EQ(sent, kEol + "Please wait while the file is processed . . . " + C(3) +
                      "Scanning files: " + kEol + "1 files found\r\n" + archiveLine + head + row +
                      C(9) + clearRows + "\x1b[4;1H" + prompt + kLeave);
}

// The listing's rows as the caller's terminal shows them: colour codes out.
std::vector<std::string> ShownRows(const std::string& sent) {
  // Starts with one empty row so that text before the first line feed has a place to go. Rows are
  // split at line feeds alone: cursor moves are dropped, not followed, and text that a carriage
  // return would overwrite stays in the row.
  std::vector<std::string> rows(1);
  for (size_t i = 0; i < sent.size(); ++i) {
    // Skips to the letter that ends the sequence; the loop's own step then passes that letter. For
    // \x1b[24;1H the skip stops at H. The cast is needed because frame characters such as \xB3 may
    // be negative as char, which isalpha does not accept.
    if (sent[i] == '\x1b') {
      while (i < sent.size() && !std::isalpha(static_cast<unsigned char>(sent[i]))) ++i;
      continue;
    }
    if (sent[i] == '\n') rows.emplace_back();
    if (sent[i] != '\r' && sent[i] != '\n') rows.back() += sent[i];
  }
  return rows;
}

// The frame's columns of a row: where its box characters stand.
std::vector<size_t> FrameColumns(const std::string& row) {
  // Heading and member rows use different box characters, but both yield the same list when they
  // line up: 0, 7, 24, 39, 52, 61 at the usual width.
  std::vector<size_t> at;
  for (size_t i = 0; i < row.size(); ++i)
    if (std::strchr("\xD5\xD1\xB8\xB3", row[i]) != nullptr) at.push_back(i);
  return at;
}

TEST_F(ArchiveScreensTest, SizesOfEveryLengthKeepTheFrameInLine) {
  for (uint32_t big : {7u, 12345678u, 123456789u, 1234567890u}) {
    SCOPED_TRACE(big);
    // A stored member whose headers claim `big` bytes.
    std::string zip = archivetest::StoredZip({{"SMALL.TXT", "hello"}, {"HUGE.DAT", "x"}});
    // ZIP stores numbers with the low byte first. The size field to overwrite lies 22 bytes into a
    // local header and 24 bytes into a central one; the packed size just before it keeps its true
    // value of 1.
    const char sizeBytes[4] = {char(big), char(big >> 8), char(big >> 16), char(big >> 24)};
    // HUGE.DAT is the second member. Searching from 1 passes over the local header at offset 0,
    // and the central signature is searched for twice to reach the second entry.
    size_t local = zip.find("PK\x03\x04", 1), central = zip.find("PK\x01\x02");
    central = zip.find("PK\x01\x02", central + 1);
    ASSERT_NE(central, std::string::npos);
    zip.replace(local + 22, 4, sizeBytes, 4);
    zip.replace(central + 24, 4, sizeBytes, 4);
    Write(Area("BIG.ZIP"), zip);
    std::vector<std::string> rows = ShownRows(Run("BIG.ZIP", "\r"));
    std::vector<std::string> table;
    for (const std::string& row : rows)
      if (!row.empty() && (row[0] == '\xD5' || row[0] == '\xB3')) table.push_back(row);
    // The heading and two member rows. The archive's own line and the prompt do not begin with a
    // frame character and were filtered out.
    ASSERT_EQ(table.size(), 3u);
    const std::vector<size_t> head = FrameColumns(table[0]);
    ASSERT_EQ(head.size(), 6u) << table[0];
    EXPECT_EQ(FrameColumns(table[1]), head) << table[1];
    EXPECT_EQ(FrameColumns(table[2]), head) << table[2];
    EXPECT_NE(table[2].find(std::to_string(big) + " bytes"), std::string::npos) << table[2];
    // The usual width up to eight digits; one more column for each beyond.
    const size_t digits = std::to_string(big).size();
    // Eight digits and " bytes" fill the 14 columns of the size field exactly. The ten digits of
    // 1234567890 push the right edge from 61 to 63, in the heading too, although that member is
    // listed last.
    EXPECT_EQ(head.back(), 61 + (digits > 8 ? digits - 8 : 0)) << table[0];
  }
}

// Rows 1 and 2 hold the archive's line and the heading. The members of a page take rows 3 to 23,
// 21 in all, and the pause falls on row 24.
TEST_F(ArchiveScreensTest, PagesOfTwentyOneRowsAndThePauseAnswers) {
  Zip("BIG.ZIP", Numbered(30));  // 28 rows: the empty member and the directory have none
  struct Case {
    const char* what;
    std::string keys;
    size_t rows;
    // Tells whether the number prompt follows the pause. Where it does, the keys end with one more
    // Enter to leave it; Q needs none.
    bool prompt;
    std::string afterPause;
  } cases[] = {
      {"Y shows the next page from row 3", "Y\r", 28, true, "Yes " + kEol + "\x1b[3;1H"},
      {"Enter is Y", "\r\r", 28, true, "Yes " + kEol + "\x1b[3;1H"},
      {"N goes to the number prompt", "N\r", 21, true,
       "No " + kEol + C(9) + "\x1b[24;1H\x1b[K\x1b[24;1H"},
      {"Q leaves the archive", "Q", 21, false, "Quit " + kEol + kLeave},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string sent = Run("BIG.ZIP", c.keys);
    EXPECT_EQ(MemberCount, 30);
    EXPECT_EQ(Count(sent, kAnyRow), c.rows);
    EXPECT_EQ(Count(sent, kPause), 1u);
    size_t pause = sent.find(kPause);
    ASSERT_NE(pause, std::string::npos);
    // 21 rows before the pause: members 1-3 and 6-23.
    EXPECT_EQ(Count(sent.substr(0, pause), kAnyRow), 21u);
    EXPECT_NE(sent.find(RowStart(23)), std::string::npos);
    EXPECT_LT(sent.find(RowStart(23)), pause);
    EXPECT_EQ(sent.find(RowStart(4)), std::string::npos);
    EXPECT_EQ(sent.find(RowStart(5)), std::string::npos);
    // Compared at the exact position after the pause, so the echoed word and the cursor move must
    // follow it with nothing in between.
    EXPECT_EQ(sent.compare(pause + kPause.size(), c.afterPause.size(), c.afterPause), 0)
        << sent.substr(pause + kPause.size(), 80);
    EXPECT_EQ(sent.find(" - File number") != std::string::npos, c.prompt);
  }
}

TEST_F(ArchiveScreensTest, EveryLaterPageAlsoHoldsTwentyOneRows) {
  Zip("HUGE.ZIP", Numbered(50));  // 48 rows: 21, 21 after the first Y, 6 after the second
  std::string sent = Run("HUGE.ZIP", "YY\r");
  // Two pauses for three pages: the last page runs straight on to the number prompt, which takes
  // the final Enter.
  ASSERT_EQ(Count(sent, kPause), 2u);
  size_t first = sent.find(kPause), second = sent.find(kPause, first + 1);
  EXPECT_EQ(Count(sent.substr(0, first), kAnyRow), 21u);
  EXPECT_EQ(Count(sent.substr(first, second - first), kAnyRow), 21u);
  EXPECT_EQ(Count(sent.substr(second), kAnyRow), 6u);
  // Each later page starts again at row 3, members 24 and 45 first.
  const std::string yes = "Yes " + kEol + "\x1b[3;1H";
  // The pages hold rows 1 to 23 (without 4 and 5), 24 to 44 and 45 to 50. The first row found
  // after a pause must be the opener of its page.
  for (auto [pause, opener] : {std::pair{first, 24}, std::pair{second, 45}}) {
    SCOPED_TRACE(opener);
    size_t after = pause + kPause.size();
    EXPECT_EQ(sent.compare(after, yes.size(), yes), 0) << sent.substr(after, 40);
    EXPECT_EQ(sent.find(kAnyRow, after), sent.find(RowStart(opener)));
  }
  // Six rows on the last page: k ends at 8, the prompt goes to row 9.
  EXPECT_NE(sent.find(C(9) + "\x1b[9;1H\x1b[K"), std::string::npos);
  // The page before was longer, so rows 9 to 24 are wiped in order. The erase of row 24 therefore
  // stands directly before the move back to row 9.
  EXPECT_NE(sent.find("\x1b[24;1H\x1b[K\x1b[9;1H" + C(9) + "HUGE.ZIP"), std::string::npos);
}

TEST_F(ArchiveScreensTest, ScreenLengthZeroNeverPauses) {
  SetScreenLength(0);
  Zip("BIG.ZIP", Numbered(30));
  std::string sent = Run("BIG.ZIP", "\r");
  EXPECT_EQ(Count(sent, kAnyRow), 28u);
  EXPECT_EQ(Count(sent, kPause), 0u);
}

TEST_F(ArchiveScreensTest, NumberPromptAnswers) {
  Zip("SET.ZIP", Numbered(6));
  const std::string prompt = " - File number to View / Download";
  struct Case {
    const char* what;
    std::string keys;
    // How often the member list is drawn, counted by its screen clear: 1 when the caller stays at
    // the prompt or leaves, 2 when Q at [V/d/q] brings the list back.
    size_t listings;
    std::string shown;
    uint64_t waitMs = 0;
  } cases[] = {
      {"too high: a second, then the prompt again", "99\r\r", 1,
       "99" + C(11) + C(12) + kEol + "Only numbers 1 through 6 are valid!\r\x1b[K" + C(9) +
           "SET.ZIP" + C(11) + prompt,
       1000},
      {"Q at [V/d/q] lists again", "2\rQ\r", 2,
       "2" + C(11) + "\r\n" + C(11) + "File: " + C(14) + "M02.TXT" + C(11) +
           " has Been selected\r\n" + "Do you want to View / Download / Quit?" + C(14) +
           " [V/d/q]:  " + C(12) + "Quit" + kEol + "\x1b[2J"},
      {"an unlisted number is still a choice", "4\rQ\r", 2,
       "File: " + C(14) + "EMPTY.TXT" + C(11) + " has Been selected"},
      {"Enter leaves", "\r", 1, "    \x1b[4D" + C(11) + kLeave},
      {"0 leaves", "0\r", 1, "0" + C(11) + kLeave},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The wait is measured as a difference on the fixture's clock because the clock runs on
    // between cases. Cases that leave waitMs at 0 must not wait at all.
    uint64_t before = clock.milliseconds;
    std::string sent = Run("SET.ZIP", c.keys);
    EXPECT_NE(sent.find(c.shown), std::string::npos) << sent;
    EXPECT_EQ(Count(sent, "\x1b[2J"), c.listings);
    EXPECT_EQ(sent.substr(sent.size() - kLeave.size()), kLeave);
    EXPECT_EQ(clock.milliseconds - before, c.waitMs);
  }
}

// A file of a slot's kind from which no member can be read gets one line
// that says why, on the screen and in the log, instead of an empty table.
TEST_F(ArchiveScreensTest, FilesWhoseMembersCannotBeReadSayWhy) {
  const std::string fixtures = ZM_FIXTURE_DIR;
  const std::string wait = kEol + "Please wait while the file is processed . . . ";
  const std::string damaged = "(the archive is damaged or of a version the door does not read).";
  const std::string encrypted = "(the archive's headers are encrypted).";
  // A 7-Zip directory packed under a password, and a gzip stream that
  // holds no tar (a gzip file is the TAR slot's kind), made by 7z and gzip.
  const fs::path made = root / "MADE";
  // The directory is used twice: for the 7-Zip and gzip files read into the cases, and later for
  // A.TXT, from which the empty ZIP is made.
  fs::create_directories(made);
  ASSERT_EQ(std::system(("cd '" + made.string() +
                         "' && printf 'secret' > A.TXT && 7z a -bd -bso0 -psecret -mhe=on L.7Z "
                         "A.TXT && gzip -c A.TXT > A.GZ")
                            .c_str()),
            0);
  // Slurp runs while this table is being built, so the command above must already have made its
  // files.
  struct Case {
    const char* name;
    std::string bytes;
    std::string why;
    const char* logged;  // within the log line's 68 characters
  } cases[] = {
      {"JUNK.ZIP", "PK but nothing a reader takes", damaged, "damaged or newer version"},
      {"JUNK.ARJ", std::string("\x60\xEA\xFF\xFF", 4) + std::string(40, 'x'), damaged,
       "damaged or newer version"},
      // RAR 2.x to 4.x with main header flag 80h, and RAR 5.0 with an
      // archive encryption header.
      {"LOCKED.RAR", archivetest::Slurp(fixtures + "/rar/libarchive_rar_encryption_header.rar"),
       encrypted, "headers encrypted"},
      {"LOCKED5.RAR",
       archivetest::Slurp(fixtures + "/rar5/libarchive_rar5_encrypted_filenames.rar"), encrypted,
       "headers encrypted"},
      {"LOCKED.7Z", archivetest::Slurp(made / "L.7Z"), encrypted, "headers encrypted"},
      {"TEXT.TGZ", archivetest::Slurp(made / "A.GZ"), damaged, "damaged or newer version"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(root / "LOG1.TXT");
    Write(Area(c.name), c.bytes);
    const std::string text =
        "Sorry! The members of " + std::string(c.name) + " cannot be listed " + c.why;
    // The ARJ slot's table comes from the ARJ program, which runs first.
    const std::string ran = std::string(c.name).ends_with(".ARJ") ? "Swapping...\r" : "";
    // No keys are given: these files never reach the number prompt, so the message is followed at
    // once by the leaving text.
    EXPECT_EQ(Run(c.name, ""), wait + ran + C(12) + kEol + text + kLeave);
    EXPECT_EQ(MemberCount, 0);
    EXPECT_NE(Log().find("  Members of " + std::string(c.name) + " cannot be listed: " + c.logged +
                         "\r\n"),
              std::string::npos)
        << Log();
  }
  // An archive that holds no member is listed, empty, as before: an ARC
  // end mark alone, and a ZIP whose last member zip deleted (its end
  // record alone).
  Write(Area("EMPTY.ARC"), std::string("\x1A\x00\x00\x00\x00", 5));
  ASSERT_EQ(std::system(("cd '" + made.string() +
                         "' && zip -q E.ZIP A.TXT && zip -q -d E.ZIP A.TXT && cp E.ZIP '" +
                         Area("EMPTY.ZIP").string() + "'")
                            .c_str()),
            0);
  for (const char* name : {"EMPTY.ARC", "EMPTY.ZIP"}) {
    SCOPED_TRACE(name);
    // An empty listing, unlike the refusals above, does stop at the number prompt and needs an
    // Enter to leave.
    std::string sent = Run(name, "\r");
    EXPECT_NE(sent.find(kEol + "0 files found\r\n"), std::string::npos) << sent;
    EXPECT_EQ(sent.find("Sorry!"), std::string::npos);
  }
}

// An archive inside the archive whose headers are encrypted: its header,
// then the line that says why no member follows.
TEST_F(ArchiveScreensTest, AnInnerArchiveWithEncryptedHeadersSaysWhy) {
  Zip("NEST.ZIP",
      {{"LOCKED.RAR", archivetest::Slurp(std::string(ZM_FIXTURE_DIR) +
                                         "/rar5/libarchive_rar5_encrypted_filenames.rar")}});
  // The keys in order: 1 and Enter pick the member, V views it, Enter answers "Press [ENTER] to
  // Continue...", and the last Enter leaves the list that comes back.
  std::string sent = Run("NEST.ZIP", "1\rV\r\r");
  const size_t header = sent.find("Filename    : LOCKED.RAR");
  ASSERT_NE(header, std::string::npos) << sent;
  EXPECT_NE(sent.find(C(12) +
                          "Sorry! The members of LOCKED.RAR cannot be listed (the archive's "
                          "headers are encrypted).\r\n" +
                          "Press [ENTER] to Continue...",
                      header),
            std::string::npos)
      << sent;
}

// An encrypted member carries its mark behind its name; View and Download
// answer that it is encrypted, and no archiver runs for it.
TEST_F(ArchiveScreensTest, EncryptedMembersAreMarkedAndNotExtracted) {
  const fs::path dir = root / "FILES";
  Write(dir / "OPEN.TXT", "open text\r\n");
  Write(dir / "SECRET.TXT", "secret text\r\n");
  // Two zip calls add to the same archive, so OPEN.TXT becomes member 1 without a password and
  // SECRET.TXT member 2 with one.
  ASSERT_EQ(std::system(("cd '" + dir.string() +
                         "' && zip -q -X LOCKED.ZIP OPEN.TXT && "
                         "zip -q -X -e -P password LOCKED.ZIP SECRET.TXT")
                            .c_str()),
            0);
  const std::string sorry =
      C(12) + "Sorry! SECRET.TXT is encrypted and cannot be viewed or downloaded!\r\n";
  for (const char* action : {"V", "D"}) {
    SCOPED_TRACE(action);
    std::string sent = Run("LOCKED.ZIP", std::string("2\r") + action + "\r\r");
    // The mark takes its room from the padding, so the name column stays 16 wide: 8 letters and 8
    // blanks here, 10 letters and the 6 characters of " -EN  " below.
    EXPECT_NE(sent.find(C(13) + "OPEN.TXT        " + C(3)), std::string::npos) << sent;
    EXPECT_NE(sent.find(C(13) + "SECRET.TXT" + C(12) + " -EN  " + C(3)), std::string::npos) << sent;
    EXPECT_NE(sent.find(std::string(action) == "V" ? "View" : "Download"), std::string::npos);
    EXPECT_NE(sent.find(sorry + "Press [ENTER] to Continue..."), std::string::npos) << sent;
    EXPECT_EQ(sent.find("Extracting using"), std::string::npos);
    EXPECT_EQ(sent.find("Adding selected file"), std::string::npos);
    EXPECT_FALSE(fs::exists(root / "WORK" / "CUSTOM1.ZIP"));
  }
  // The member beside it is viewed as ever.
  std::string sent = Run("LOCKED.ZIP", "1\rV\r\r");
  EXPECT_NE(sent.find("open text"), std::string::npos) << sent;
}

TEST_F(ArchiveScreensTest, ViewDispatchesByWhatTheMemberIs) {
  std::string inner = archivetest::StoredZip({{"DEEP.TXT", "deep"}, {"DEEPER.TXT", "deeper"}});
  Zip("MIX.ZIP", {{"README.TXT", "line one\r\nline two\r\n"},
                  {"INNER.ZIP", inner},
                  {"PIC.GIF", archivetest::Gif(320, 200)},
                  {"PROG.EXE", archivetest::ProgramImage("code")}});
  struct Case {
    const char* number;
    std::vector<std::string> shown;  // in this order
  } cases[] = {
      {"1",
       {"View\x1b[2J", "File: README.TXT  Page: 1", "line one\r\nline two\r\n", "End of file - "}},
      {"2", {"Filename    : INNER.ZIP", "DEEP.TXT", "DEEPER.TXT", "Press [ENTER] to Continue..."}},
      {"3",
       {"Getting GIF info . . .", "PIC.GIF", "GIF89a   [320 200", "Press [ENTER] to Continue..."}},
      {"4", {C(12) + "\n\rEXEcutable files cannot be viewed!\r\n", "Press [ENTER] to Continue..."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    std::string sent = Run("MIX.ZIP", std::string(c.number) + "\rV\r\r");
    // The search begins at the extraction message because names such as INNER.ZIP and PIC.GIF
    // already appear in the listing before it. Each piece is then looked for after the end of the
    // one before, which proves their order.
    size_t at = sent.find("Extracting using PKUNZIP.EXE. . .");
    ASSERT_NE(at, std::string::npos) << sent;
    for (const std::string& piece : c.shown) {
      size_t next = sent.find(piece, at);
      ASSERT_NE(next, std::string::npos) << piece << "\n" << sent.substr(at);
      at = next + piece.size();
    }
    // The list is drawn before and after the view, which makes 2 clears; the text viewer adds one
    // of its own. The std::string makes this a comparison of text, since two char pointers would
    // be compared by address.
    EXPECT_EQ(Count(sent, "\x1b[2J"), c.number == std::string("1") ? 3u : 2u);
    EXPECT_TRUE(fs::is_empty(work()));
  }
}

TEST_F(ArchiveScreensTest, SelfExtractorAndMisnamedArchiveUseTheZipPrograms) {
  std::string zipped = archivetest::StoredZip({{"INSIDE.TXT", "inside"}});
  // 14500 bytes of program put the archive within the 14000 to 16000 range where ZIP
  // self-extractors keep theirs.
  Write(Area("SETUP.EXE"), archivetest::ProgramImage(zipped, 14500));
  Write(Area("ODD.ARJ"), zipped);
  for (const char* name : {"ODD.ARJ", "SETUP.EXE"}) {
    SCOPED_TRACE(name);
    std::string sent = Run(name, "\r");
    EXPECT_NE(sent.find("1 files found"), std::string::npos) << sent;
    EXPECT_NE(sent.find("INSIDE.TXT"), std::string::npos);
  }
  // The content decides about the extraction as well as the listing: PKUNZIP runs for a file named
  // .ARJ.
  std::string sent = Run("ODD.ARJ", "1\rV\r\r");
  EXPECT_NE(sent.find("Extracting using PKUNZIP.EXE"), std::string::npos);
  EXPECT_NE(sent.find("inside"), std::string::npos);
}

TEST_F(ArchiveScreensTest, ArjArchivesAreListedByTheArjProgram) {
  ASSERT_TRUE(
      Pack(Packer::Arj, Area("PACK.ARJ"), {{"NOTES.TXT", "arj notes"}, {"MORE.TXT", "more"}}));
  std::string sent = Run("PACK.ARJ", "1\rV\r\r");
  // The member table still holds its entries after ShowArchive has returned, so it can be checked
  // here. "arj notes" is 9 bytes long.
  EXPECT_EQ(MemberCount, 2);
  EXPECT_EQ(MemberTable[1].MemberName, "NOTES.TXT");
  EXPECT_EQ(MemberTable[1].MemberSize, 9);
  EXPECT_NE(sent.find("Extracting using ARJ.EXE"), std::string::npos);
  EXPECT_NE(sent.find("arj notes"), std::string::npos);
}

TEST_F(ArchiveScreensTest, NamesLeavingTheWorkDirectoryGetTheErrorLine) {
  Write(Area("EVIL.ZIP"),
        archivetest::StoredZip(
            {{"../../x", "up"}, {"..\\..\\y", "up"}, {"..", "dots"}, {"OK.TXT", "ok"}}));
  fs::create_directories(root / "FILES" / "SUB");
  // A snapshot of the files taken before the runs. Each refused member must leave it unchanged, so
  // nothing may be written either inside or outside the work directory.
  std::vector<std::string> before = AllFiles();
  for (const char* number : {"1", "2", "3"}) {
    SCOPED_TRACE(number);
    std::string sent = Run("EVIL.ZIP", std::string(number) + "\rV\r\r");
    EXPECT_NE(sent.find("An error occured extracting the file!!!  Notify SysOp!"),
              std::string::npos);
    // "Swapping" is shown when an archiver is run; without it, the name was refused before a
    // program was started.
    EXPECT_EQ(sent.find("Swapping"), std::string::npos);
    EXPECT_EQ(AllFiles(), before);
  }
  // In the table the folder part of ../../x is shortened to "...", while a bare ".." has no folder
  // part and stays as it is.
  EXPECT_EQ(MemberTable[1].MemberName, "...\\x");
  EXPECT_EQ(MemberTable[3].MemberName, "..");
}

TEST_F(ArchiveScreensTest, TheTableKeepsTheFirst255Members) {
  Members members;
  for (int i = 1; i <= 300; ++i) members.push_back({"F" + std::to_string(i) + ".TXT", "x"});
  Zip("HUGE.ZIP", members);
  // FillMemberTable is called directly here, so the table is emptied first. Members are numbered
  // from 1 and entry 0 stays empty; of the 300 members, F256.TXT and those after it are dropped.
  ClearMemberTable();
  FillMemberTable("C:\\FILES\\HUGE.ZIP", 0);
  EXPECT_EQ(MemberCount, 255);
  EXPECT_EQ(MemberTable[255].MemberName, "F255.TXT");
  EXPECT_EQ(MemberTable[1].MemberName, "F1.TXT");
  EXPECT_TRUE(MemberTable[0].MemberName.empty());
  ClearMemberTable();
  EXPECT_EQ(MemberCount, 0);
  EXPECT_TRUE(MemberTable[255].MemberName.empty());
  EXPECT_EQ(MemberTable[255].MemberSize, 0);
}

TEST_F(ArchiveScreensTest, LostCarrierAtAnyPromptEndsTheProgramWithZero) {
  Zip("BIG.ZIP", Numbered(30));
  struct Case {
    const char* where;
    std::string keys;  // typed before the line drops
  } cases[] = {{"the pause", ""}, {"the number prompt", "N"}, {"[V/d/q]", "N1\r"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    // ShowArchive is called directly and not through Run, as it is expected to end in an
    // exception. Carrier and status are restored first because the case before dropped the line.
    SelectedFile = "BIG.ZIP";
    line.RaiseCarrier();
    Comms.ComStatus = 0;
    line.Receive(c.keys);
    // The line drops once all typed keys have been read, so the loss meets the prompt that waits
    // for the next key. With "N" the pause is answered and the number prompt is the one cut off.
    line.onStatus = [this] {
      if (line.Pending() == 0) line.DropCarrier();
    };
    try {
      ShowArchive();
      ADD_FAILURE() << "the screens went on";
    } catch (const Halted& h) {
      EXPECT_EQ(h.code, 0);
    }
    // The hook must go before the next case, or it would drop the line again. The exit procedure
    // is set again because Halt cleared it, and the output so far is discarded.
    line.onStatus = nullptr;
    SetExitProcedure(ThrowOnHalt);
    line.TakeSent();
  }
}

TEST_F(ArchiveScreensTest, LeavingClearsReadOnlyMembersAndSurvivesAHeldFile) {
  // An extract program that leaves the member read-only.
  WriteScript(root / "BIN" / "RO", "printf 'ro text' > \"$3$2\"\nchmod 444 \"$3$2\"\n");
  hostsim::ConstantFields constant;
  constant.archivers = hostsim::AdapterArchivers();
  constant.archivers[5] = {"RO.EXE", "", "RO.EXE", ""};
  SetConstant(constant);
  PathsRecord.SetHandlerPath(5, "C:\\BIN\\");
  Write(Area("OLD.ZOO"), std::string("ZOO 2.10 Archive.\x1a", 18) + std::string(100, '\0'));
  // The table is filled by hand, since the stub archive has only a ZOO signature and zeros. The
  // size of 7 matches the "ro text" that the script writes.
  ClearMemberTable();
  MemberTable[1].MemberName = "RO.TXT";
  MemberTable[1].MemberSize = 7;
  MemberCount = 1;
  SelectedFile = "OLD.ZOO";
  ASSERT_TRUE(ExtractMember(1, 5));
  // Makes sure the file really is read-only; otherwise its removal below would prove nothing.
  ASSERT_EQ(fs::status(work() / "RO.TXT").permissions() & fs::perms::owner_write, fs::perms::none);

  Write(work() / "HELD.TXT", "held");
  Write(work() / "PLAIN.TXT", "plain");
  fs::create_directories(work() / "KEEPDIR");
  // A file held open stays behind, but the clearing must neither throw nor stop there: the other
  // files still go. Directories are left alone.
  DosFile held;
  ASSERT_EQ(held.Open("C:\\WORK\\ARCV_1\\HELD.TXT", OpenFor::ReadShared), 0);
  EXPECT_NO_THROW(ClearWorkDirectory());
  held.Close();
  EXPECT_FALSE(fs::exists(work() / "RO.TXT"));
  EXPECT_FALSE(fs::exists(work() / "PLAIN.TXT"));
  EXPECT_TRUE(fs::exists(work() / "HELD.TXT"));
  EXPECT_TRUE(fs::is_directory(work() / "KEEPDIR"));
}

TEST_F(ArchiveScreensTest, GifPickedAtTheFilePromptIsDescribed) {
  Write(Area("PIC.GIF"), archivetest::Gif(640, 480));
  // No keys are needed: a GIF chosen directly is described and the screens leave, with no listing
  // and no wait for Enter.
  std::string sent = Run("PIC.GIF", "");
  EXPECT_NE(sent.find("Getting GIF info . . ."), std::string::npos);
  EXPECT_NE(sent.find("[640 480"), std::string::npos);
  EXPECT_EQ(sent.find("files found"), std::string::npos);
  EXPECT_EQ(sent.substr(sent.size() - kLeave.size()), kLeave);
}

// The name is P.EXE throughout, so the content alone decides. Two bytes "MZ" suffice, a single "M"
// or an empty file is too short, "ZM" in reverse order does not count, and a file that does not
// exist gives false.
TEST_F(ArchiveScreensTest, IsExecutableLooksAtTheFirstTwoBytes) {
  struct Case {
    const char* content;
    bool executable;
  } cases[] = {{"MZ\x90", true}, {"MZ", true}, {"M", false}, {"ZM..", false}, {"", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    Write(Area("P.EXE"), c.content);
    EXPECT_EQ(IsExecutable("C:\\FILES\\P.EXE"), c.executable);
  }
  EXPECT_FALSE(IsExecutable("C:\\FILES\\NONE.EXE"));
}

}  // namespace
}  // namespace zm
