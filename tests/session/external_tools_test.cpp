// External tools: the launcher, extraction into the node's work directory
// through the real adapters, refused member names, the ARJ listing and the
// plain file copy.
#include "door/session/external_tools.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include "tests/session/archive_test_support.h"
#include "tests/session/session_fixture.h"

namespace zm {
namespace {

const std::string kEol = "\r\x1b[K";
const std::string kLightRed = "\x1b[0;1;31;40m";
// Compared byte for byte with what the caller is sent, so the spelling here has to match the
// door's own text exactly.
const std::string kExtractError = "An error occured extracting the file!!!  Notify SysOp!";

class ExternalToolsTest : public ToolSessionTest {
 protected:
  // A ZIP archive in the file area, made by the real zip.
  void MakeZip(const std::string& archive,
               const std::vector<std::pair<std::string, std::string>>& files) {
    fs::path src = root / "SRC";
    fs::create_directories(src);
    std::string tail = " -q -j " + (root / "FILES" / archive).string();
    for (const auto& [name, content] : files) Write(src / name, content);
    ExecRequest req;
    req.program = "/usr/bin/zip";
    // The -j switch drops the source directories, so the members are stored under their bare
    // names, just as Select gives them.
    req.commandTail = "-q -j " + (root / "FILES" / archive).string();
    for (const auto& f : files) req.commandTail += " " + (src / f.first).string();
    // ASSERT_EQ returns from the current function, which is why this helper has to return void.
    ASSERT_EQ(children.Exec(req).exitCode, 0);
    fs::remove_all(src);
  }
  // Fills row 1 of the member table, the row that the tests pass to ExtractMember. Clearing
  // StoredName makes the listed name count; a test that needs a stored name sets it after this
  // call. MemberSize keeps its earlier value, so a test that depends on the listed size has to set
  // that as well.
  void Select(const std::string& archive, const std::string& member) {
    SelectedFile = archive;
    MemberTable[1].MemberName = member;
    MemberTable[1].StoredName.clear();
    MemberCount = 1;
  }
};

TEST_F(ExternalToolsTest, ExtractsThroughTheAdapters) {
  MakeZip("FOO.ZIP", {{"README.TXT", "zip text\r\n"}, {"OTHER.TXT", "x"}});
  Write(root / "FILES" / "BAR.LZH", Read(std::string(ZM_FIXTURE_DIR) + "/lha/lha213_lh5.lzh"));
  struct Case {
    const char* archive;
    const char* member;
    // Index of the archiver entry to use: 0 runs PKUNZIP and 1 runs LHA here, and the next test
    // uses 2 for ARJ.
    int slot;
    const char* program;
  } cases[] = {
      {"FOO.ZIP", "README.TXT", 0, "PKUNZIP.EXE"},
      {"FOO.ZIP", "README.TXT", 0, "PKUNZIP.EXE"},  // again: the first copy is overwritten
      {"BAR.LZH", "GPL-2", 1, "LHA.EXE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.member);
    Select(c.archive, c.member);
    EXPECT_TRUE(ExtractMember(1, c.slot));
    // The whole output is compared, so a successful run may add neither text from the archiver nor
    // a prompt.
    EXPECT_EQ(line.TakeSent(),
              kEol + "Extracting using " + c.program + ". . .\r\n" + "Swapping...\r");
    EXPECT_TRUE(fs::exists(work() / c.member));
  }
  EXPECT_EQ(Read(work() / "README.TXT"), "zip text\r\n");
  EXPECT_TRUE(fs::is_empty(root / "CWD"));
}

TEST_F(ExternalToolsTest, ExtractsFromArjWithSlotTwo) {
  fs::path src = root / "SRC";
  Write(src / "NOTES.TXT", "arj text");
  ExecRequest req;
  req.program = "/usr/bin/arj";
  req.commandTail =
      "a -y -i -e " + (root / "FILES" / "PACK.ARJ").string() + " " + (src / "NOTES.TXT").string();
  // NUL is the DOS null device, which keeps arj's own messages out of the test output.
  req.standardOutput = "NUL";
  ASSERT_EQ(children.Exec(req).exitCode, 0);
  Select("PACK.ARJ", "NOTES.TXT");
  EXPECT_TRUE(ExtractMember(1, 2));
  EXPECT_EQ(Read(work() / "NOTES.TXT"), "arj text");
}

TEST_F(ExternalToolsTest, MissingMemberShowsTheErrorAndWaitsForEnter) {
  MakeZip("FOO.ZIP", {{"README.TXT", "x"}});
  Select("FOO.ZIP", "NOTHERE.TXT");
  line.Receive("\r");
  EXPECT_FALSE(ExtractMember(1, 0));
  // The closing kEol is a carriage return and a clear to end of line, which wipes the prompt once
  // Enter has been read.
  EXPECT_EQ(line.TakeSent(), kEol + "Extracting using PKUNZIP.EXE. . .\r\nSwapping...\r" +
                                 kLightRed + kExtractError + "\r\nPress [ENTER] to Continue..." +
                                 kEol);
  EXPECT_TRUE(fs::is_empty(work()));
}

TEST_F(ExternalToolsTest, NamesLeavingTheWorkDirectoryAreNeverExtracted) {
  // An archiver that would obey such a name: it writes where it is told.
  WriteScript(root / "BIN" / "OBEY", "echo pwned > \"$3$2\"\necho pwned > \"$2\"\n");
  hostsim::ConstantFields constant;
  constant.archivers = hostsim::AdapterArchivers();
  constant.archivers[5] = {"OBEY.EXE", "", "OBEY.EXE", ""};
  SetConstant(constant);
  PathsRecord.SetHandlerPath(5, "C:\\BIN\\");
  Write(root / "FILES" / "EVIL.ZOO", "zoo");
  // Other programs on the machine may own a file of that name beside the scratch root.
  const bool besideRootBefore = fs::exists(root.parent_path() / "x");
  // Mixes DOS and Unix forms: parent steps, drive prefixes, absolute paths, and empty or dot
  // parts. Names like sub//x and ./x would stay inside the work directory, yet they are refused
  // too, so an empty or dot part is enough for refusal.
  for (const char* name : {"../../x", "..\\..\\x", "C:X", "..", ".", "/tmp/x", "", "../x", "C:\\x",
                           "/etc/x", "sub/../../x", "sub\\..\\..\\x", "sub//x", "./x"}) {
    // As the listed name, and as the stored name behind a harmless one.
    for (bool stored : {false, true}) {
      if (stored && *name == '\0') continue;  // no stored name: the listed one counts
      SCOPED_TRACE(std::string(name) + (stored ? " stored" : " listed"));
      Select("EVIL.ZOO", stored ? "X" : name);
      // The listed name is the harmless X in this pass, so a refusal can come only from the stored
      // name.
      if (stored) MemberTable[1].StoredName = name;
      line.Receive("\r");
      std::vector<std::string> before = AllFiles();
      EXPECT_FALSE(ExtractMember(1, 5));
      std::string sent = line.TakeSent();
      // The swapping notice goes out when a program is started, so its absence shows that the name
      // was refused before the archiver ran, not cleaned up afterwards.
      EXPECT_EQ(sent.find("Swapping"), std::string::npos);
      EXPECT_NE(sent.find(kExtractError), std::string::npos);
      EXPECT_EQ(AllFiles(), before);
    }
  }
  EXPECT_FALSE(fs::exists(root / "x"));
  EXPECT_EQ(fs::exists(root.parent_path() / "x"), besideRootBefore);
  // The same archiver with an ordinary name does run.
  Select("EVIL.ZOO", "OK.TXT");
  // Without this success the loop above would also pass with an archiver entry that could not run
  // at all.
  EXPECT_TRUE(ExtractMember(1, 5));
}

// The archivers are told every path whole, whatever the area's directory
// holds; the ARJ listing goes through the command processor the same way.
TEST_F(ExternalToolsTest, AnAreaDirectoryWithBlanksQuotesAndADollar) {
  // The directory is in lower case on disk and in upper case in the DOS path below, so finding it
  // also depends on a lookup that ignores case.
  const fs::path area = root / "for sysop's \"best\" $HOME files";
  fs::create_directories(area);
  std::string dos = "C:\\FOR SYSOP'S \"BEST\" $HOME FILES\\";
  // The record holds a length byte followed by the characters from index 1. The path here is 34
  // characters long; one byte cannot describe more than 255.
  FileAreaRecord[0] = uint8_t(dos.size());
  std::copy(dos.begin(), dos.end(), FileAreaRecord.begin() + 1);
  ASSERT_TRUE(archivetest::Pack(archivetest::Packer::Zip, area / "DOCS.ZIP",
                                {{"READ ME.TXT", "zip text\r\n"}}));
  ASSERT_TRUE(
      archivetest::Pack(archivetest::Packer::Arj, area / "TOOLS.ARJ", {{"TOOL.TXT", "arj text"}}));

  ListArjArchive(AreaPath() + "TOOLS.ARJ");
  ASSERT_EQ(MemberCount, 1);
  EXPECT_EQ(MemberTable[1].MemberName, "TOOL.TXT");
  // Select is not used here on purpose of the check: row 1 must stay as ListArjArchive filled it,
  // so that a listed member is shown to be extractable without changes.
  SelectedFile = "TOOLS.ARJ";
  EXPECT_TRUE(ExtractMember(1, 2)) << line.TakeSent();
  EXPECT_EQ(Read(work() / "TOOL.TXT"), "arj text");

  Select("DOCS.ZIP", "READ ME.TXT");
  EXPECT_TRUE(ExtractMember(1, 0)) << line.TakeSent();
  EXPECT_EQ(Read(work() / "READ ME.TXT"), "zip text\r\n");
  EXPECT_EQ(Read(root / "LOG1.TXT").find("failed"), std::string::npos);
}

TEST_F(ExternalToolsTest, AFailedRunLeavesItsCommandLineAndExitCodeInTheLog) {
  hostsim::ConfigFields config;
  config.workPath = "C:\\WORK\\";
  // The log is read back below as LOG1.TXT, so *N in the pattern becomes 1 in this session.
  config.logNamePattern = "C:\\LOG*N.TXT";
  hostsim::Bytes cfg = hostsim::BuildConfig(config);
  std::copy_n(cfg.begin(), std::min(cfg.size(), ConfigRecord.size()), ConfigRecord.begin());
  fs::create_directories(root / "MY TOOLS");
  WriteScript(root / "MY TOOLS" / "BADZIP", "exit 9\n");
  hostsim::ConstantFields constant;
  // The second field holds the extract switches; -x turns up in the expected command between the
  // program and the archive. The entry names BADZIP.EXE while the script on disk is plain BADZIP.
  constant.archivers[5] = {"BADZIP.EXE", "-x", "BADZIP.EXE", ""};
  SetConstant(constant);
  PathsRecord.SetHandlerPath(5, "C:\\MY TOOLS\\");
  Write(root / "FILES" / "A.ZOO", "zoo");
  Select("A.ZOO", "A FILE.TXT");
  line.Receive("\r");
  EXPECT_FALSE(ExtractMember(1, 5));
  // Quotes stand only around the parts that contain a blank, here the program path and the member.
  // The paths are logged in their host form, and the work directory keeps its closing slash.
  const std::string command = "\"" + (root / "MY TOOLS" / "BADZIP").string() + "\" -x " +
                              (root / "FILES" / "A.ZOO").string() + " \"A FILE.TXT\" " +
                              (root / "WORK" / "ARCV_1").string() + "/";
  const std::string log = Read(root / "LOG1.TXT");
  EXPECT_NE(log.find("  BADZIP.EXE failed with exit code 9, command line:\r\n"), std::string::npos)
      << log;
  // The command line follows in pieces, each on a line of its own after
  // the time and two more blanks.
  std::string logged;
  // Each pass moves to the start of the next log line. A continuation has ten characters of
  // prefix, then four blanks at offsets 10 to 13, and its piece of the command from offset 14 to
  // the line end. The first line without those four blanks ends the loop.
  for (size_t at = log.find("command line:\r\n"); at != std::string::npos;) {
    at = log.find("\r\n", at) + 2;
    if (at >= log.size() || log.compare(at + 10, 4, "    ") != 0) break;
    size_t end = log.find("\r\n", at);
    logged += log.substr(at + 14, end - at - 14);
  }
  // The pieces are joined with nothing between them, so a character lost or added where the log
  // breaks the command would show here.
  EXPECT_EQ(logged, command) << log;

  // A program that is not there is named with the reason.
  PathsRecord.SetHandlerPath(5, "C:\\NO TOOLS\\");
  line.Receive("\r");
  EXPECT_FALSE(ExtractMember(1, 5));
  EXPECT_NE(Read(root / "LOG1.TXT").find("  Could not run BADZIP.EXE: file not found\r\n"),
            std::string::npos)
      << Read(root / "LOG1.TXT");
}

TEST_F(ExternalToolsTest, StoredFoldersAreAskedForWholeAndTheFileFoundByItsName) {
  // Three namesakes at three folder levels: the stored name picks one.
  Write(root / "FILES" / "DEEP.ZIP", archivetest::StoredZip({{"docs/sub/read.txt", "deep\r\n"},
                                                             {"docs/read.txt", "middle\r\n"},
                                                             {"read.txt", "top\r\n"}}));
  struct Case {
    // The folders may be separated by either slash: docs\read.txt is asked for as docs/read.txt,
    // as the second row shows.
    const char* stored;
    const char* asked;  // the name in the extract command
    const char* content;
  } cases[] = {{"docs/sub/read.txt", "docs/sub/read.txt", "deep\r\n"},
               {"docs\\read.txt", "docs/read.txt", "middle\r\n"},
               {"read.txt", "read.txt", "top\r\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    // The listed name has its folders shortened to dots and is the same for all three rows, so
    // only StoredName can tell the namesakes apart.
    Select("DEEP.ZIP", "...\\read.txt");
    MemberTable[1].StoredName = c.stored;
    // The argument order is switches, archive, member, target directory. The member keeps its
    // folders here, while ExtractedFile below gives the bare name in the work directory.
    EXPECT_EQ(ExtractArguments(1, 0),
              "-o " + AreaPath() + "DEEP.ZIP " + c.asked + " " + WorkDirectory());
    EXPECT_TRUE(ExtractMember(1, 0)) << line.TakeSent();
    EXPECT_EQ(ExtractedFile(1), WorkDirectory() + "read.txt");
    EXPECT_EQ(Read(work() / "read.txt"), c.content);
    // Together with the removal and the empty check after it, this shows that read.txt was the
    // sole entry and that no docs folder was left behind.
    EXPECT_EQ(fs::directory_iterator(work())->path().filename(), "read.txt");
    fs::remove(work() / "read.txt");
    EXPECT_TRUE(fs::is_empty(work()));
  }
}

TEST_F(ExternalToolsTest, MemberLeftInTheCurrentDirectoryIsMovedIn) {
  // Ignores the target directory in $3 and writes to wherever it was started, so the file reaches
  // the work directory only if ExtractMember moves it there.
  WriteScript(root / "BIN" / "STRAY", "echo stray > \"$2\"\n");
  hostsim::ConstantFields constant;
  constant.archivers[5] = {"STRAY.EXE", "", "STRAY.EXE", ""};
  SetConstant(constant);
  PathsRecord.SetHandlerPath(5, "C:\\BIN\\");
  Write(root / "FILES" / "A.ZOO", "zoo");
  Select("A.ZOO", "LOST.TXT");
  EXPECT_TRUE(ExtractMember(1, 5));
  EXPECT_EQ(Read(work() / "LOST.TXT"), "stray\n");
  EXPECT_TRUE(fs::is_empty(root / "CWD"));
}

TEST_F(ExternalToolsTest, UntouchedFileInTheCurrentDirectoryIsLeftAlone) {
  // The archiver fails; a file of the member's name was there before it ran.
  Write(root / "CWD" / "PATHS.ZM", "the door's own");
  // Exit code 0 without any file written: success reported by the archiver is not enough, the
  // member has to turn up as well.
  WriteScript(root / "BIN" / "NOOP", "exit 0\n");
  hostsim::ConstantFields constant;
  constant.archivers[5] = {"NOOP.EXE", "", "NOOP.EXE", ""};
  SetConstant(constant);
  PathsRecord.SetHandlerPath(5, "C:\\BIN\\");
  Select("A.ZOO", "PATHS.ZM");
  line.Receive("\r");
  EXPECT_FALSE(ExtractMember(1, 5));
  EXPECT_EQ(Read(root / "CWD" / "PATHS.ZM"), "the door's own");
  EXPECT_FALSE(fs::exists(work() / "PATHS.ZM"));
}

// The archivers run in a fresh directory inside the work directory: a file
// of the member's name in the door's own directory is never taken, even
// when someone rewrites it while the archiver runs.
TEST_F(ExternalToolsTest, ArchiverRunsInAPrivateDirectoryInsideTheWorkDirectory) {
  Write(root / "CWD" / "PATHS.ZM", "the door's own");
  WriteScript(root / "BIN" / "RACE",
              "pwd > \"$RUNLOG\"\necho another node > \"$DOORDIR/PATHS.ZM\"\nexit 0\n");
  // The script gets both host paths through the environment, since its command line carries only
  // the archive, the member and the work directory.
  environment.entries.push_back("RUNLOG=" + (root / "RUNLOG").string());
  environment.entries.push_back("DOORDIR=" + (root / "CWD").string());
  hostsim::ConstantFields constant;
  constant.archivers[5] = {"RACE.EXE", "", "RACE.EXE", ""};
  SetConstant(constant);
  PathsRecord.SetHandlerPath(5, "C:\\BIN\\");
  // A.ZOO is never created in this test. The archiver is started all the same, as the RUNLOG check
  // below proves.
  Select("A.ZOO", "PATHS.ZM");
  line.Receive("\r");
  EXPECT_FALSE(ExtractMember(1, 5));
  EXPECT_NE(line.TakeSent().find(kExtractError), std::string::npos);
  EXPECT_EQ(Read(root / "CWD" / "PATHS.ZM"), "another node\n");
  std::string ranIn = Read(root / "RUNLOG");
  // rfind with position 0 can match only at the start, so this tests for a prefix. The number
  // after ZOMREL-RUN- is left open.
  EXPECT_EQ(ranIn.rfind((work() / "ZOMREL-RUN-").string(), 0), 0u) << ranIn;
  // The run directory lies inside work(), so an empty work() means it was removed although the
  // extraction failed.
  EXPECT_TRUE(fs::is_empty(work()));
}

// An archiver that reports failure: what it wrote is not the member, and
// an earlier copy that it left alone still is.
TEST_F(ExternalToolsTest, FailedArchiverLeavesNothingHalfWritten) {
  struct Case {
    const char* what;
    const char* script;
    bool earlierCopy;
    bool extracted;
    const char* left;  // the work directory's file afterwards, "" for none
    // The size in the member table. With 0 the size cannot be the reason for a refusal, so those
    // rows are decided by the exit code and by what the script touched.
    int32_t listedSize;
  } cases[] = {
      {"half a file, exit 1", "printf half > \"$3$2\"\nexit 1\n", false, false, "", 0},
      {"half a file over an earlier copy", "printf half > \"$3$2\"\nexit 50\n", true, false, "", 0},
      {"fails without touching the earlier copy", "exit 1\n", true, true, "whole", 0},
      {"half a file in its own directory, exit 1", "printf half > \"$2\"\nexit 1\n", false, false,
       "", 0},
      // An archiver that does not notice its full disk.
      {"shorter than the listing says, exit 0", "printf half > \"$3$2\"\n", false, false, "", 1000},
      {"as long as the listing says", "printf half > \"$3$2\"\n", false, true, "half", 4},
  };
  hostsim::ConstantFields constant;
  constant.archivers[5] = {"FAIL.EXE", "", "FAIL.EXE", ""};
  SetConstant(constant);
  PathsRecord.SetHandlerPath(5, "C:\\BIN\\");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh work directory for each row, so that a copy from the row before cannot pass for an
    // earlier copy or for the member.
    fs::remove_all(work());
    fs::create_directories(work());
    WriteScript(root / "BIN" / "FAIL", c.script);
    if (c.earlierCopy) Write(work() / "M.TXT", "whole");
    Select("A.ZOO", "M.TXT");
    // The script writes "half", which is 4 bytes: against a listed 1000 the file is refused
    // despite exit code 0, against a listed 4 it is accepted.
    MemberTable[1].MemberSize = c.listedSize;
    if (!c.extracted) line.Receive("\r");
    EXPECT_EQ(ExtractMember(1, 5), c.extracted);
    EXPECT_EQ(line.TakeSent().find(kExtractError) == std::string::npos, c.extracted);
    if (*c.left) {
      EXPECT_EQ(Read(work() / "M.TXT"), c.left);
    } else {
      EXPECT_TRUE(fs::is_empty(work()));
    }
    EXPECT_TRUE(fs::is_empty(root / "CWD"));
  }
}

// Run directories, and an adapter's private one, left by a session that
// ended in the middle of a run go at the next start; a link in them is
// removed, never followed.
TEST_F(ExternalToolsTest, RunLeftoversAreRemovedWithoutFollowingLinks) {
  Write(root / "OUTSIDE" / "KEEP.TXT", "keep");
  Write(work() / "ZOMREL-RUN-0001" / "SUB" / "X", "x");
  // A recursive delete that followed this link would empty OUTSIDE and take KEEP.TXT with it; only
  // the link itself may go.
  fs::create_directory_symlink(root / "OUTSIDE", work() / "ZOMREL-RUN-0001" / "LINK");
  Write(work() / "ZOMREL-RUN-0007" / "Y", "y");
  Write(work() / ".zm-adapter-Ab12Cd" / "out" / "HALF.TXT", "half");
  Write(work() / "MEMBER.TXT", "a member of this session");
  RemoveRunLeftovers();
  EXPECT_FALSE(fs::exists(work() / "ZOMREL-RUN-0001"));
  EXPECT_FALSE(fs::exists(work() / "ZOMREL-RUN-0007"));
  EXPECT_FALSE(fs::exists(work() / ".zm-adapter-Ab12Cd"));
  EXPECT_EQ(Read(root / "OUTSIDE" / "KEEP.TXT"), "keep");
  EXPECT_TRUE(fs::exists(work() / "MEMBER.TXT"));
  // A run directory in use is passed over by the next one.
  fs::create_directories(work() / "ZOMREL-RUN-0001");
  RunDirectory next;
  EXPECT_EQ(next.Error(), 0);
  EXPECT_EQ(next.Path(), "C:\\WORK\\ARCV_1\\ZOMREL-RUN-0002\\");
}

TEST_F(ExternalToolsTest, MemberNamedLikeADirectoryIsNotAFile) {
  // A check that merely asked whether the name exists would find this directory and report
  // success, as the script exits with 0.
  fs::create_directories(work() / "DIR");
  WriteScript(root / "BIN" / "NOOP", "exit 0\n");
  hostsim::ConstantFields constant;
  constant.archivers[5] = {"NOOP.EXE", "", "NOOP.EXE", ""};
  SetConstant(constant);
  PathsRecord.SetHandlerPath(5, "C:\\BIN\\");
  Select("A.ZOO", "DIR");
  line.Receive("\r");
  EXPECT_FALSE(ExtractMember(1, 5));
}

TEST_F(ExternalToolsTest, RunProgramHidesOutputAndReportsMissingPrograms) {
  // Writes to both output streams, because either one could leak to the caller. The touched file
  // proves that the program ran and that the DOS path in its arguments was turned into a host
  // path.
  WriteScript(root / "BIN" / "TALK", "echo LEAK\necho LEAK >&2\ntouch \"$1\"\n");
  EXPECT_EQ(RunProgram("C:\\BIN\\TALK.EXE", " C:\\WORK\\DONE"), 0);
  EXPECT_EQ(line.TakeSent(), "Swapping...\r");
  EXPECT_TRUE(fs::exists(root / "WORK" / "DONE"));
  EXPECT_NE(RunProgram("C:\\BIN\\NONE.EXE", ""), 0);
  // A program that cannot be found sends no swapping notice, only a nonzero result.
  EXPECT_EQ(line.TakeSent(), "");
}

class ArjListingTest : public ToolSessionTest {
 protected:
  // The ARJ program on PATH prints the canned listing in $LISTING.
  void CannedListing(const std::string& listing) {
    Write(root / "LISTING", listing);
    WriteScript(root / "PATHBIN" / "ARJ", "cat \"$LISTING\"\n");
    // Replaces the whole environment. PATHBIN comes first so that the canned ARJ hides a real one,
    // and /usr/bin:/bin stays because the script needs cat.
    environment.entries = {"COMSPEC=" + std::string(ZM_BIN_DIR) + "/zm_command",
                           "PATH=" + (root / "PATHBIN").string() + ":/usr/bin:/bin",
                           "LISTING=" + (root / "LISTING").string()};
  }
};

TEST_F(ArjListingTest, ReadsTheDosColumns) {
  CannedListing(
      "ARJ 2.41 Copyright (c) 1993-94 Robert K Jung. Jun 01 1994\r\n"
      "Processing archive: C:\\FILES\\A.ARJ\r\n"
      "Filename       Original Compressed Ratio DateTime modified CRC-32   AttrBTPMGVX\r\n"
      "------------ ---------- ---------- ----- ----------------- -------- -----------\r\n"
      "README.TXT         1234        567 0.459 94-03-15 12:34:56 1234ABCD A--B       \r\n"
      "NEW.DOC              20         20 1.000 05-01-02 01:02:03 00000000 A--B       \r\n"
      "SHORT.TXT            77         70 0.909 94-03\r\n"
      "BAD.TXT             x12         70 0.909 94-03-15 12:34:56\r\n"
      "------------ ---------- ---------- -----\r\n"
      "     4 files       1331        707 0.531\r\n");
  // Only the lines between the two dashed separators become members. Dates turn from
  // year-month-day to month-day-year with a full year: 94 becomes 1994 and 05 becomes 2005. A size
  // that is not a number, like x12, counts as 0, and the row is kept.
  ListArjArchive("C:\\FILES\\A.ARJ");
  ASSERT_EQ(MemberCount, 4);
  struct Row {
    const char* name;
    int32_t size;
    const char* date;
    const char* time;
  } rows[] = {
      {"README.TXT", 1234, "03-15-1994", "12:34:56"},
      {"NEW.DOC", 20, "01-02-2005", "01:02:03"},
      {"SHORT.TXT", 77, "03--1994", ""},  // the line ends inside the date
      {"BAD.TXT", 0, "03-15-1994", "12:34:56"},
  };
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(MemberTable[i + 1].MemberName, rows[i].name);
    EXPECT_EQ(MemberTable[i + 1].MemberSize, rows[i].size);
    EXPECT_EQ(MemberTable[i + 1].MemberTime, rows[i].time);
    EXPECT_EQ(MemberTable[i + 1].MemberDate, rows[i].date);
  }
  EXPECT_EQ(MemberTable[1].MemberDate, "03-15-1994");
  EXPECT_EQ(MemberTable[2].MemberDate, "01-02-2005");
  EXPECT_EQ(MemberTable[4].MemberDate, "03-15-1994");
  EXPECT_FALSE(fs::exists(root / "WORK" / "ARJVTEMP.1"));
}

TEST_F(ArjListingTest, MoreMembersThanTheTableHoldsAreCounted) {
  std::string listing =
      "Filename       Original Compressed Ratio DateTime modified CRC-32   AttrBTPMGVX\r\n"
      "------------ ---------- ---------- ----- ----------------- -------- -----------\r\n";
  for (int i = 1; i <= 300; ++i) {
    std::string name = "M" + std::to_string(i) + ".TXT";
    // Pads the name to the 12 columns of the first field, so that the other columns stay in place:
    // M1.TXT gets six blanks, M300.TXT four.
    listing += name + std::string(12 - name.size(), ' ') +
               "         10         10 1.000 94-03-15 12:34:56 1234ABCD A--B       \r\n";
  }
  listing += "------------ ---------- ---------- -----\r\n   300 files\r\n";
  CannedListing(listing);
  ListArjArchive("C:\\FILES\\A.ARJ");
  // The table's rows run from 1 to 255. Members 256 to 300 are not stored but still raise
  // MembersFound.
  EXPECT_EQ(MemberCount, 255);
  EXPECT_EQ(MembersFound, 300);
  EXPECT_EQ(MemberTable[255].MemberName, "M255.TXT");
}

TEST_F(ArjListingTest, ListingsThatGiveNoMembers) {
  struct Case {
    const char* what;
    std::string listing;
    int count;
  } cases[] = {
      {"no separator (the processor's own complaint)", "Bad command or file name\r\n", 0},
      {"ends after the first separator", "head\r\n------------ ---\r\n", 0},
      {"the last line of the file is never a member",
       "------------ ---\r\nA.TXT                 1 \r\nB.TXT                 2 \r\n", 1},
  };
  // The order of the rows matters: the check after the loop reads the A.TXT that the last row left
  // in the table. In that row no closing separator follows, so B.TXT is the last line and is
  // dropped.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CannedListing(c.listing);
    ListArjArchive("C:\\FILES\\A.ARJ");
    EXPECT_EQ(MemberCount, c.count);
  }
  EXPECT_EQ(MemberTable[1].MemberName, "A.TXT");
}

TEST_F(ArjListingTest, RealArjThroughTheCommandProcessor) {
  fs::path src = root / "SRC";
  Write(src / "SHORT.TXT", "12345");
  Write(src / "averyverylongmembername.txt", "1");
  ExecRequest req;
  req.program = "/usr/bin/arj";
  req.commandTail = "a -y -i -e " + (root / "FILES" / "REAL.ARJ").string() + " " +
                    (src / "SHORT.TXT").string() + " " +
                    (src / "averyverylongmembername.txt").string();
  req.standardOutput = "NUL";
  ASSERT_EQ(children.Exec(req).exitCode, 0);
  ListArjArchive("C:\\FILES\\REAL.ARJ");
  ASSERT_EQ(MemberCount, 2);
  EXPECT_EQ(MemberTable[1].MemberName, "SHORT.TXT");
  EXPECT_EQ(MemberTable[1].MemberSize, 5);
  // The files have just been written, so their date is not known in advance; only the shapes
  // mm-dd-yyyy and hh:mm:ss are checked.
  EXPECT_EQ(MemberTable[1].MemberDate.size(), 10u);
  EXPECT_EQ(MemberTable[1].MemberTime.size(), 8u);
  // arj prints a long name on a line of its own; the adapter joins it.
  EXPECT_EQ(MemberTable[2].MemberName, "averyverylon");
  EXPECT_EQ(MemberTable[2].MemberSize, 1);
  EXPECT_FALSE(fs::exists(root / "WORK" / "ARJVTEMP.1"));
}

TEST_F(ArjListingTest, CommandProcessorMissing) {
  environment.entries = {"COMSPEC=/nonexistent/zm_command"};
  ListArjArchive("C:\\FILES\\A.ARJ");
  EXPECT_EQ(MemberCount, 0);
  EXPECT_EQ(line.TakeSent(), "Error Executing ARJ!\r\n");
}

TEST_F(ExternalToolsTest, CopyPlainFile) {
  std::string big(5000, '\0');
  // As 7 is odd, i * 7 runs through all 256 byte values, among them NUL, CR and ^Z, which a copy
  // in text mode could drop or stop at. The 5000 bytes take more than two blocks of 2048.
  for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 7);
  Write(root / "SRC.BIN", big);
  EXPECT_EQ(CopyPlainFile("C:\\SRC.BIN", "C:\\WORK\\DST.BIN"), kCopyDone);
  EXPECT_EQ(Read(root / "WORK" / "DST.BIN"), big);
  EXPECT_EQ(CopyPlainFile("C:\\SRC.BIN", "C:\\SRC.BIN"), kCopySameName);
  // The same file spelled in another case and through a parent step. Opening it as the destination
  // would empty the source, so the check after this looks at its content.
  EXPECT_EQ(CopyPlainFile("C:\\SRC.BIN", "c:\\work\\..\\src.bin"), kCopySameName);
  EXPECT_EQ(Read(root / "SRC.BIN"), big);
  EXPECT_EQ(CopyPlainFile("C:\\NONE.BIN", "C:\\WORK\\X.BIN"), kCopyNoSource);
  EXPECT_EQ(CopyPlainFile("C:\\SRC.BIN", "C:\\NODIR\\X.BIN"), kCopyNoDestination);
}

TEST_F(ExternalToolsTest, CopyPlainFileToAFullDiskIsNotACopy) {
  // A file size limit of 3000 bytes: the second block of 2048 is written
  // short and the next write fails, as on a disk that fills up.
  Write(root / "SRC.BIN", std::string(5000, 'd'));
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  // Only the soft limit is lowered, so the process may raise it again. The block of 2048 fits,
  // then 952 bytes of the second one reach the limit of 3000.
  small.rlim_cur = 3000;
  // The default action of SIGXFSZ ends the process; ignored, it lets the write fail with an error
  // that CopyPlainFile can report.
  void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  uint8_t result = CopyPlainFile("C:\\SRC.BIN", "C:\\WORK\\DST.BIN");
  // The limit holds for the whole test process, so it is restored before the result is checked and
  // before anything else writes a file.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(result, kCopyDiskFull);
}

}  // namespace
}  // namespace zm
