// The custom download archive in one process: members added with slot 0's
// add program whatever their archive, the refusals, the offer at the end of
// the session with its size, the download line and the finishing command.
#include "door/session/custom_archive.h"

#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

#include "common/questionnaire.h"
#include "door/io/dual_output.h"
#include "door/session/zmodem_send.h"
#include "platform/fossil_linux.h"
#include "tests/session/archive_test_support.h"
#include "tests/session/session_fixture.h"

namespace zm {
namespace {

using archivetest::CommandOutput;
using archivetest::Halted;
using archivetest::Pack;
using archivetest::Packer;
using archivetest::ThrowOnHalt;

// Runs the custom archive through its life in one process, on a scratch drive and with a simulated
// caller's line. AddToCustomArchive extracts the chosen member into the work directory and adds it
// to C:\WORK\CUSTOM1.ZIP; OfferCustomArchive shows the size and, on a yes, runs the finishing
// command and appends a download line to the questionnaire. These functions take much of their
// input from global records, so the fixture fills those first, and keys are queued before the call
// that reads them. The tests then compare the text sent, the log, the questionnaire and the
// archive on disk. The last test sends an archive by ZMODEM over a real socket pair.
const std::string kEol = "\r\x1b[K";
std::string C(int fg, int bg = 0) { return ColorCode(uint8_t(fg), uint8_t(bg)); }
// The questionnaire as WriteQuestionnaireStart leaves it. It ends just after the :Custom label, so
// a line appended to the file falls under that label. Tests compare the whole file with this text,
// with or without one more line.
const std::string kStartForm =
    "MenuCmnd 7 C:\\DOOR\\ZOMREL.EXE -N*N -PC:\\DOOR\\ *M\r\nGoSub Custom\r\n"
    "Quit\r\n\r\n:Custom\r\n";

class CustomArchiveTest : public ToolSessionTest {
 protected:
  void SetUp() override {
    ToolSessionTest::SetUp();
    hostsim::ConfigFields config;
    config.workPath = "C:\\WORK\\";
    // The *N in the pattern becomes 1 here, which is why Log() reads LOG1.TXT.
    config.logNamePattern = "C:\\LOG*N.TXT";
    hostsim::Bytes cfg = hostsim::BuildConfig(config);
    // The smaller of the two sizes bounds the copy, so neither the built bytes nor the record is
    // overrun if their lengths differ.
    std::copy_n(cfg.begin(), std::min(cfg.size(), ConfigRecord.size()), ConfigRecord.begin());
    hostsim::ConstantFields constant;
    constant.systemName = "Test BBS";
    hostsim::Bytes c = hostsim::BuildConstant(constant);
    std::copy_n(c.begin(), ConstantRecord.size(), ConstantRecord.begin());
    PathsRecord.SetEzycomPath("C:\\EZY\\");
    PathsRecord.SetDoorPath("C:\\DOOR\\");
    fs::create_directories(root / "EZY");
    // Needs the EZY directory made just above and writes the file that Questionnaire() reads.
    WriteQuestionnaireStart("C:\\EZY\\");
    // Ending the program would end the test run with it; this procedure throws Halted instead,
    // which a test can expect.
    SetExitProcedure(ThrowOnHalt);
  }
  void TearDown() override {
    SetExitProcedure(nullptr);
    ToolSessionTest::TearDown();
  }

  // The host's path of what the door calls C:\WORK\CUSTOM1.ZIP.
  fs::path Custom() const { return root / "WORK" / "CUSTOM1.ZIP"; }
  std::string Questionnaire() const { return Read(root / "EZY" / "ZOMREL1.Q-A"); }
  std::string Log() const { return Read(root / "LOG1.TXT"); }
  // The names the real unzip sees in the custom archive.
  std::string CustomNames() const {
    // Error output is taken in too, so a missing or damaged archive shows unzip's own message in
    // the failed comparison.
    return CommandOutput("unzip -Z1 " + Custom().string() + " 2>&1");
  }
  // Leaves the globals as if the caller had opened this archive and it listed one member. The
  // member goes into entry 1, the number the tests pass as the first argument of
  // AddToCustomArchive.
  void Choose(const std::string& archive, const std::string& member) {
    SelectedFile = archive;
    MemberTable[1].MemberName = member;
    MemberCount = 1;
  }
  // Slot 0 served by stand-in scripts in C:\BIN\.
  void ScriptedZipSlot(const std::string& extract, const std::string& add) {
    // The extract script gets the member's name as $2 and the target directory, with its closing
    // slash, as $3, so "$3$2" is the file to make. The add script gets the archive as $1 and the
    // file to add as $2.
    WriteScript(root / "BIN" / "UNZ", extract);
    WriteScript(root / "BIN" / "ADD", add);
    hostsim::ConstantFields constant;
    constant.archivers = hostsim::AdapterArchivers();
    // The first field is the extracting program and the third the adding one.
    constant.archivers[0] = {"UNZ.EXE", "", "ADD.EXE", ""};
    SetConstant(constant);
    PathsRecord.SetHandlerPath(0, "C:\\BIN\\");
  }
};

TEST_F(CustomArchiveTest, AddsMembersOfZipAndArjArchivesWithTheZipSlot) {
  ASSERT_TRUE(Pack(Packer::Zip, root / "FILES" / "DOCS.ZIP", {{"README.TXT", "zip member"}}));
  ASSERT_TRUE(Pack(Packer::Arj, root / "FILES" / "PACK.ARJ", {{"NOTES.TXT", "arj member"}}));
  Choose("DOCS.ZIP", "README.TXT");
  AddToCustomArchive(1, 0);
  EXPECT_EQ(line.TakeSent(), C(10) + kEol + "Extracting using PKUNZIP.EXE. . .\r\nSwapping...\r" +
                                 "Adding selected file to archive via PKZIP.EXE\r\nSwapping...\r");
  Choose("PACK.ARJ", "NOTES.TXT");
  // The 2 is the slot that extracts, so ARJ.EXE unpacks the member; the adding is still done by
  // PKZIP.EXE of slot 0, and the result stays one ZIP file.
  AddToCustomArchive(1, 2);
  EXPECT_EQ(line.TakeSent(), C(10) + kEol + "Extracting using ARJ.EXE. . .\r\nSwapping...\r" +
                                 "Adding selected file to archive via PKZIP.EXE\r\nSwapping...\r");
  // The second add must extend the archive and not replace it: both names are there, in the order
  // they were added.
  EXPECT_EQ(CustomNames(), "README.TXT\nNOTES.TXT\n");
  EXPECT_EQ(CommandOutput("unzip -p " + Custom().string() + " NOTES.TXT"), "arj member");
  EXPECT_NE(Log().find("  File: README.TXT added to C:\\WORK\\CUSTOM1.ZIP\r\n"), std::string::npos)
      << Log();
  EXPECT_NE(Log().find("  File: NOTES.TXT added to C:\\WORK\\CUSTOM1.ZIP\r\n"), std::string::npos);
  // The extracted members stay until the caller leaves the archive.
  EXPECT_TRUE(fs::exists(work() / "NOTES.TXT"));
}

TEST_F(CustomArchiveTest, WithoutAZipHandlerNothingIsExtracted) {
  ASSERT_TRUE(Pack(Packer::Zip, root / "FILES" / "DOCS.ZIP", {{"README.TXT", "zip member"}}));
  PathsRecord.SetHandlerPath(0, kUnused);
  Choose("DOCS.ZIP", "README.TXT");
  // Answers the pause at the end of the refusal; it has to be queued before the call, which
  // returns only after the pause.
  line.Receive("\r");
  AddToCustomArchive(1, 0);
  EXPECT_EQ(line.TakeSent(), C(12) +
                                 "Because Test BBS does not have a ZIP handler configured,\r\n" +
                                 "you are unable to create a custom file to download.\r\n" + C(10) +
                                 "Press [ENTER] to Continue..." + kEol);
  // The refusal comes before the extraction, so not even a member is left in the work directory.
  EXPECT_TRUE(fs::is_empty(work()));
  EXPECT_FALSE(fs::exists(Custom()));
}

TEST_F(CustomArchiveTest, FailuresOfTheAddAndOfTheExtraction) {
  const std::string addError = C(12) + "Error creating custom download file!\r\n";
  struct Case {
    const char* what;
    std::string extract, add, member;
    bool extracted, addRuns, archived, waits;
  } cases[] = {
      {"the add program makes no archive", "printf m > \"$3$2\"\n", "exit 0\n", "A.TXT", true, true,
       false, false},
      {"the member cannot be extracted", "exit 1\n", "touch \"$1\"\n", "A.TXT", false, false, false,
       true},
      // Each name reaches the add program as one argument, whatever it holds.
      {"a name with blanks, quotes and a $ is added whole", "printf m > \"$3$2\"\n",
       R"([ $# = 2 ] && [ "$2" = "${2%/*}/A \"B\" \$C.TXT" ] && touch "$1")"
       "\n",
       "A \"B\" $C.TXT", true, true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts without the log, archive and extracted members of the one before. An error
    // line left in the log, for example, would be found again in a case that expects none.
    fs::remove(root / "LOG1.TXT");
    fs::remove(Custom());
    fs::remove_all(work());
    fs::create_directories(work());
    ScriptedZipSlot(c.extract, c.add);
    Choose("ANY.ZIP", c.member);
    if (c.waits) line.Receive("\r");
    AddToCustomArchive(1, 0);
    std::string sent = line.TakeSent();
    EXPECT_NE(sent.find("Extracting using"), std::string::npos);
    EXPECT_EQ(sent.find("Adding selected file") != std::string::npos, c.addRuns) << sent;
    EXPECT_EQ(fs::exists(work() / c.member), c.extracted);
    EXPECT_EQ(fs::exists(Custom()), c.archived);
    // This message belongs to a failed add only. When the extraction fails the add program never
    // starts, and neither the caller nor the log gets it.
    EXPECT_EQ(sent.find(addError) != std::string::npos, c.addRuns && !c.archived) << sent;
    EXPECT_EQ(Log().find("Error encountered creating custom file") != std::string::npos,
              c.addRuns && !c.archived);
    // The Enter queued for the failed extraction was used up, so that case did pause; the others
    // had no key waiting.
    EXPECT_EQ(line.Pending(), 0u);
  }
}

// An add program that reports failure leaves the archive as it was, and the
// caller is told that the member was not added.
TEST_F(CustomArchiveTest, FailedAddToAnExistingArchiveIsReported) {
  ASSERT_TRUE(Pack(Packer::Zip, Custom(), {{"FIRST.TXT", "first"}}));
  const std::string before = Read(Custom());
  // The archive is there before and after, so its presence cannot reveal the failure; the exit
  // code 12 has to. The test above has the opposite case, exit code 0 with no archive made. Both
  // must be reported.
  ScriptedZipSlot("printf m > \"$3$2\"\n", "exit 12\n");
  Choose("ANY.ZIP", "A.TXT");
  AddToCustomArchive(1, 0);
  EXPECT_NE(line.TakeSent().find("Error creating custom download file!"), std::string::npos);
  EXPECT_EQ(Read(Custom()), before);
  EXPECT_NE(Log().find("Error encountered creating custom file"), std::string::npos);
}

// Sizes go to the nearest kilobyte of 1024 bytes, with halves going up: 1535 is just under 1.5 and
// shows 1, 1536 is 1.5 and shows 2. 2560 is 2.5 and shows 3, which rounding to the even number
// would make 2. A missing archive shows 0, as an empty one does.
TEST_F(CustomArchiveTest, OfferShowsTheRoundedSizeAndDeclineLeavesTheQuestionnaire) {
  struct Case {
    int size;  // -1: no archive
    const char* kilobytes;
  } cases[] = {{1535, "1"}, {1536, "2"}, {2560, "3"}, {511, "0"}, {512, "1"}, {0, "0"}, {-1, "0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    fs::remove(Custom());
    if (c.size >= 0) Write(Custom(), std::string(size_t(c.size), 'z'));
    line.Receive("n");
    OfferCustomArchive();
    EXPECT_EQ(line.TakeSent(), C(13) + "Custom .ZIP file created! " + C(11) +
                                   "Approx. Size: " + c.kilobytes + " kilobytes\r\n" + C(10) +
                                   "Would you like to download your selected files?" + C(14) +
                                   "  (Y/n) " + C(12) + "No" + kEol);
  }
  // Checked once after all seven refusals, as none of them may add a line.
  EXPECT_EQ(Questionnaire(), kStartForm);
}

TEST_F(CustomArchiveTest, AcceptingAppendsTheDownloadLine) {
  // Enter alone takes the default of the (Y/n) prompt, so both rounds must end in the same way.
  for (const char* answer : {"Y", "\r"}) {
    SCOPED_TRACE(answer[0] == 'Y' ? "Y" : "Enter");
    // Accepting appends to the questionnaire, so each round needs a fresh one; otherwise the
    // second would find two download lines.
    WriteQuestionnaireStart("C:\\EZY\\");
    Write(Custom(), "PK");
    ScriptedZipSlot("exit 1\n", "exit 0\n");
    line.Receive(answer);
    OfferCustomArchive();
    std::string sent = line.TakeSent();
    EXPECT_NE(sent.find(C(12) + "Yes" + kEol), std::string::npos) << sent;
    // The caller knows who sends the archive, and when.
    EXPECT_NE(sent.find(C(11) + "Test BBS will send you CUSTOM1.ZIP when the door ends.\r\n"),
              std::string::npos)
        << sent;
    EXPECT_EQ(Questionnaire(), kStartForm + "MenuCmnd 48 C:\\WORK\\CUSTOM1.ZIP\r\n");
  }
}

TEST_F(CustomArchiveTest, FinishingCommandForEachSetting) {
  environment.entries.push_back("COMSPEC=C:\\BIN\\COMMAND.COM");
  // Must remove exactly the COMSPEC entry, which has to stand first in the list; the one appended
  // above is then the only one to be found.
  environment.entries.erase(environment.entries.begin());  // the first COMSPEC
  const std::string zip = PathsRecord.HandlerPath(0) + "PKZIP.EXE";
  // A comment is fed to the zip program by "<", which only a command interpreter understands, so
  // these cases run COMSPEC with /C. Without a comment the zip program is started directly, with
  // or without a file to add.
  struct Case {
    const char* comment;
    const char* toAdd;
    std::string program, arguments;
  } cases[] = {
      {kUnused, kUnused, zip, " -a C:\\WORK\\CUSTOM1.ZIP"},
      {kUnused, "C:\\EZY\\BBSAD.TXT", zip, " -a C:\\WORK\\CUSTOM1.ZIP C:\\EZY\\BBSAD.TXT"},
      {"C:\\EZY\\COMMENT.TXT", kUnused, "C:\\BIN\\COMMAND.COM",
       " /C " + zip + " -a C:\\WORK\\CUSTOM1.ZIP -z < C:\\EZY\\COMMENT.TXT"},
      {"C:\\EZY\\COMMENT.TXT", "C:\\EZY\\BBSAD.TXT", "C:\\BIN\\COMMAND.COM",
       " /C " + zip + " -a C:\\WORK\\CUSTOM1.ZIP C:\\EZY\\BBSAD.TXT -z < C:\\EZY\\COMMENT.TXT"},
      // The programs run in a directory of their own: relative names in full.
      {"COMMENT.TXT", "AD.TXT", "C:\\BIN\\COMMAND.COM",
       " /C " + zip + " -a C:\\WORK\\CUSTOM1.ZIP C:\\CWD\\AD.TXT -z < C:\\CWD\\COMMENT.TXT"},
  };
  hostsim::ConstantFields constant;
  constant.archivers = hostsim::AdapterArchivers();
  SetConstant(constant);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.comment) + " / " + c.toAdd);
    PathsRecord.SetCommentFile(c.comment);
    PathsRecord.SetFileToAdd(c.toAdd);
    // Reads the settings from PathsRecord at each call, so both must be set first, also to
    // kUnused, or a case would keep the value of the one before.
    FinishingCommand finishing = CustomArchiveFinishing();
    EXPECT_EQ(finishing.program, c.program);
    EXPECT_EQ(finishing.arguments, c.arguments);
  }
}

TEST_F(CustomArchiveTest, FinishingSetsTheCommentAndAddsTheSysopsFile) {
  ASSERT_TRUE(Pack(Packer::Zip, Custom(), {{"MEMBER.TXT", "member"}}));
  // The text ends as a DOS file may, with a Ctrl-Z. Neither that byte nor the carriage return may
  // show in the comment that unzip prints below.
  Write(root / "EZY" / "COMMENT.TXT", "Downloaded from Test BBS\r\n\x1a");
  Write(root / "EZY" / "BBSAD.TXT", "call us");
  PathsRecord.SetCommentFile("C:\\EZY\\COMMENT.TXT");
  PathsRecord.SetFileToAdd("C:\\EZY\\BBSAD.TXT");
  line.Receive("y");
  OfferCustomArchive();
  EXPECT_EQ(CustomNames(), "MEMBER.TXT\nBBSAD.TXT\n");
  // unzip -z prints a line with the archive's name first; tail keeps only the comment.
  EXPECT_EQ(CommandOutput("unzip -z " + Custom().string() + " | tail -n 1"),
            "Downloaded from Test BBS\n");
}

TEST_F(CustomArchiveTest, LostCarrierAtTheOfferAddsNoDownloadLine) {
  Write(Custom(), "PK");
  // No answer is queued: the lost carrier alone must end the offer, through the exit procedure
  // that throws Halted.
  line.DropCarrier();
  EXPECT_THROW(OfferCustomArchive(), Halted);
  EXPECT_EQ(Questionnaire(), kStartForm);
}

TEST_F(CustomArchiveTest, QuestionnaireThatCannotBeAppendedToEndsTheProgram) {
  Write(Custom(), "PK");
  fs::remove(root / "EZY" / "ZOMREL1.Q-A");
  line.Receive("y");
  try {
    OfferCustomArchive();
    // Reached only if the offer returns as usual, which would hide the missing questionnaire.
    ADD_FAILURE() << "the offer went on";
  } catch (const IoRunTimeError& e) {
    // Run-time error 2 is DOS's "file not found", which fits the file removed above.
    EXPECT_EQ(e.code(), 2);
  }
}

// A download that ZMODEM cannot send goes to the host as without it: no
// caller's line, no sz on PATH, a ZM_SEND that names no way.
TEST_F(CustomArchiveTest, ADownloadThatZmodemCannotSendGoesToTheHost) {
  const struct {
    const char* send;
    bool local;
    const char* told;  // empty: nothing about ZMODEM
  } cases[] = {
      {"ZM_SEND=zmodem", true, ""},
      {"ZM_SEND=zmodem", false, "Sorry! CUSTOM1.ZIP cannot be sent by ZMODEM on this system."},
      {"ZM_SEND=pigeon", false, ""},
  };
  // PATH is narrowed to the archivers' directory, so that sz is not found even on a host that has
  // it.
  for (auto& entry : environment.entries)
    if (entry.starts_with("PATH=")) entry = "PATH=" + std::string(ZM_BIN_DIR) + "/archivers";
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.send) + (c.local ? " local" : " remote"));
    // Takes out the setting of the case before, so that only one ZM_SEND is in the environment.
    std::erase_if(environment.entries,
                  [](const std::string& e) { return e.starts_with("ZM_SEND="); });
    environment.entries.push_back(c.send);
    WriteQuestionnaireStart("C:\\EZY\\");
    Write(Custom(), "PK");
    ScriptedZipSlot("exit 1\n", "exit 0\n");
    if (c.local) {
      // With both directions off there is no caller, so the answer must come from the keyboard.
      // The echoed "Yes" is therefore looked for on the line in remote cases only.
      Comms.RemoteOut = Comms.RemoteIn = false;
      keys.Type("Y");
    } else {
      line.Receive("Y");
    }
    OfferCustomArchive();
    std::string sent = line.TakeSent();
    if (!c.local) {
      EXPECT_NE(sent.find("Yes" + kEol), std::string::npos) << sent;
    }
    if (*c.told) {
      EXPECT_NE(sent.find(c.told), std::string::npos) << sent;
    } else {
      EXPECT_EQ(sent.find("ZMODEM"), std::string::npos) << sent;
    }
    // Whatever the reason ZMODEM was not used, the host gets the same download line, and the
    // archive must stay for it to send.
    EXPECT_EQ(Questionnaire(), kStartForm + "MenuCmnd 48 C:\\WORK\\CUSTOM1.ZIP\r\n");
    EXPECT_TRUE(fs::exists(Custom()));
    // Put back for the cases that follow, which talk to the caller again.
    if (c.local) Comms.RemoteOut = Comms.RemoteIn = true;
  }
}

// The sysop's Alt-H during a ZMODEM transfer: sz is stopped with all it
// started, the caller is hung up, and the transfer counts as not completed.
TEST_F(CustomArchiveTest, TheSysopsHangUpKeyStopsAZmodemTransfer) {
  // One end becomes the door's line and the other, fds[1], is the caller's, read by the test
  // itself.
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  // The driver learns its descriptor from this variable, so it is set before the driver is made.
  setenv("ZM_COM1", ("raw-socket:" + std::to_string(fds[0])).c_str(), 1);
  std::unique_ptr<FossilDriver> hostLine(CreateHostFossil());
  ASSERT_EQ(hostLine->Initialise(0).ax, kFossilSignature);
  // Declared after hostLine and so destroyed before it; the machine never holds a pointer to a
  // deleted driver.
  MachineScope hostLineScope(Machine{.fossil = hostLine.get()});
  Write(Custom(), std::string(200000, 'z'));
  keys.TypeExtended(0x23);  // Alt-H, waiting as the transfer starts
  EXPECT_FALSE(SendByZmodem("C:\\WORK\\CUSTOM1.ZIP"));
  // The caller's end sees the line close.
  std::string received;
  char buffer[4096];
  // Reads what was sent before the hang-up until the line closes, or gives up after five seconds
  // of silence.
  for (;;) {
    pollfd p{fds[1], POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0) break;
    long n = read(fds[1], buffer, sizeof buffer);
    if (n <= 0) break;
    received.append(buffer, size_t(n));
  }
  pollfd p{fds[1], POLLIN, 0};
  // Tells the two ways out of the loop apart. A closed line is readable at once and gives 0 bytes,
  // while one that merely fell silent is not readable and fails here.
  EXPECT_EQ(poll(&p, 1, 0), 1);
  EXPECT_EQ(read(fds[1], buffer, 1), 0) << "the caller is still connected";
  EXPECT_NE(received.find("Press Ctrl-X five times to cancel."), std::string::npos) << received;
  // A caller whose terminal does not start ZMODEM is told what to do.
  EXPECT_NE(received.find("start its ZMODEM\r\nreceive now (plain telnet cannot: call with "
                          "ztelnet, minicom or SyncTERM)."),
            std::string::npos)
      << received;
  // A transfer that was stopped must not cost the caller his archive.
  EXPECT_TRUE(fs::exists(Custom()));
  // No sz names the archive any more.
  DIR* proc = opendir("/proc");
  // Looks through the command lines of the running processes for the archive's host path; a
  // sending program left behind would still carry it. If /proc cannot be opened, the loop does not
  // run.
  while (dirent* e = proc ? readdir(proc) : nullptr) {
    std::string cmdline = Read(fs::path("/proc") / e->d_name / "cmdline");
    EXPECT_EQ(cmdline.find(Custom().string()), std::string::npos) << cmdline;
  }
  if (proc) closedir(proc);
  EXPECT_NE(Log().find("ZMODEM: CUSTOM1.ZIP not sent, "), std::string::npos) << Log();
  hostLine->Deinitialise(0);
  close(fds[1]);
  unsetenv("ZM_COM1");
}

}  // namespace
}  // namespace zm
