// The door's start-up and session driver end to end: what the caller gets,
// what the sysop sees, the questionnaire file and the exit codes.
#include <gtest/gtest.h>

#include <array>
#include <cctype>

#include "tests/session/archive_test_support.h"
#include "tests/support/door_process.h"

namespace zm::doortest {
namespace {

using namespace std::string_literals;

// Constants in one file are initialized from top to bottom. This one must stay above the colours,
// because Color reads it while they are being built.
const std::string kEsc = "\x1b";
// "0;1;34;40" becomes ESC[0;1;34;40m. The leading 0 resets the attributes first, so each colour is
// complete in itself and does not depend on the one before.
std::string Color(const char* code) { return kEsc + "[" + code + "m"; }
const std::string kWhite = Color("0;1;37;40"), kLightBlue = Color("0;1;34;40");
const std::string kLightMagenta = Color("0;1;35;40"), kLightGreen = Color("0;1;32;40");
const std::string kYellow = Color("0;1;33;40"), kLightRed = Color("0;1;31;40");
const std::string kLightCyan = Color("0;1;36;40");

// The questionnaire as it stands while a session runs. The end of the session appends "Return", so
// the tests compare the whole file with this text plus that line.
const char kStartForm[] =
    "MenuCmnd 7 C:\\DOOR\\ZOMREL.EXE -N*N -PC:\\DOOR\\ *M\r\n"
    "GoSub Custom\r\n"
    "Quit\r\n"
    "\r\n"
    ":Custom\r\n";

struct BannerCase {
  const char* name;
  // The index fixes the format, and the banner lists formats in index order: 0 is ZIP, 1 LZH, 2
  // ARJ, 6 SQZ, 7 RAR, 8 7Z and 9 TAR. Setting 0 and 2 gives " *.ZIP   *.ARJ  ".
  std::array<bool, 10> supported;
  std::string handlerPath;
  // Each format adds a space, its pattern and two spaces, which makes three spaces between
  // neighbours. With none supported the text is empty, and the banner still shows *.GIF.
  const char* formats;
};

TEST(DoorStartUp, BannerListsTheSupportedFormats) {
  const BannerCase cases[] = {
      {"all but SQZ",
       {true, true, true, true, true, true, false, true, true, true},
       "C:\\ARCHIVERS\\",
       " *.ZIP   *.LZH   *.ARJ   *.ARC   *.PAK   *.ZOO   *.RAR   *.7Z   *.TAR  "},
      {"ZIP and ARJ",
       {true, false, true, false, false, false, false, false, false, false},
       "C:\\ARCHIVERS\\",
       " *.ZIP   *.ARJ  "},
      // An empty directory is the current one, not "Unused".
      {"current directory",
       {false, false, false, false, false, false, false, true, false, false},
       "",
       " *.RAR  "},
      {"none", {false, false, false, false, false, false, false, false, false, false}, "X", ""},
      // Only "Unused" exactly is the sentinel; a directory named UNUSED counts.
      {"directory UNUSED",
       {true, false, false, false, false, false, false, false, false, false},
       "UNUSED",
       " *.ZIP  "},
      {"7-Zip and tar",
       {false, false, false, false, false, false, false, false, true, true},
       "C:\\ARCHIVERS\\",
       " *.7Z   *.TAR  "},
  };
  // Every case gets its own Bbs and its own door, since the paths must be set before Build writes
  // them. SCOPED_TRACE adds the case name to a failure.
  for (const BannerCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bbs bbs("banner");
    bbs.paths.supported = c.supported;
    bbs.paths.handlerPath = c.handlerPath;
    bbs.Build();
    Door door(bbs);
    // What follows "Running under" depends on the host. The match therefore stops there and the
    // next one picks up at the line end.
    ASSERT_TRUE(door.Expect(kLightBlue + "Zomrel 1.08\r\n" + kLightMagenta + " Running under "));
    ASSERT_TRUE(door.Expect("\r\n" + kLightBlue + "Supported archive methods on Test BBS:  \r\n" +
                            kLightGreen + "      *.GIF  " + c.formats + "\r\n"))
        << door.Received();
    door.HangUp();
    EXPECT_EQ(door.Wait(), 0);
  }
}

TEST(DoorStartUp, NormalSessionLeavesStartFormAndReturn) {
  Bbs bbs("normal");
  bbs.Build();
  // A questionnaire from an earlier session. The exact comparison at the end shows that the start
  // replaces it and does not append to it.
  bbs.Put("EZY/ZOMREL1.Q-A", Bytes{'o', 'l', 'd', '\r', '\n'});
  Door door(bbs);
  ASSERT_TRUE(door.Expect("Enter Filename: "));
  door.Send("\r");  // an empty name asks nothing more
  ASSERT_TRUE(door.Expect(kLightMagenta + "Do you want to select another archive file?" + kYellow +
                          " (y/N)  " + kLightRed));
  door.Send("n");
  // The answer key is echoed as a whole word. The carriage return and ESC[K then wipe the line, so
  // the next text starts on a clean row.
  ASSERT_TRUE(door.Expect("No\r" + kEsc + "[K" + kLightGreen +
                          "Thank-you for using Zomrel 1.08\r\n" + kLightCyan +
                          "Press [ENTER] to Continue..."));
  door.Send("\r");
  // Two colours follow each other with no text between them. The caller receives both, so the
  // expected bytes must keep both.
  ASSERT_TRUE(
      door.Expect("\r" + kEsc + "[K" + kLightRed + kLightBlue + "Now returning to Test BBS!\r\n"));
  EXPECT_EQ(door.Wait(), 0);
  // Read only after Wait, because "Return" is written as the session ends.
  EXPECT_EQ(bbs.Questionnaire(), std::string(kStartForm) + "Return\r\n");
  // The work directory is gone at the end of the session.
  EXPECT_FALSE(fs::exists(bbs.drive / "EZY/WORK/ARCV_1"));
  std::string log = bbs.Log();
  EXPECT_NE(log.find("  Zomrel 1.08 started Node: 1\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("  Zomrel 1.08 exited successfully\r\n"), std::string::npos) << log;
}

TEST(DoorStartUp, YesAsksForAnotherFile) {
  Bbs bbs("yes");
  bbs.Build();
  Door door(bbs);
  ASSERT_TRUE(door.Expect("Enter Filename: "));
  door.Send("\r");
  ASSERT_TRUE(door.Expect(" (y/N)  "));
  // One key answers without Enter, and the door then goes back to the file name prompt. Expect
  // moves on through the stream, so the second "Enter Filename: " has to be a new one.
  door.Send("y");
  ASSERT_TRUE(door.Expect("Yes\r" + kEsc + "[K"));
  ASSERT_TRUE(door.Expect("Enter Filename: "));
  door.Send("\r");
  ASSERT_TRUE(door.Expect(" (y/N)  "));
  door.Send("\r");  // Enter alone is No
  ASSERT_TRUE(door.Expect("No\r"));
  ASSERT_TRUE(door.Expect("Press [ENTER] to Continue..."));
  door.Send("\r");
  EXPECT_EQ(door.Wait(), 0);
}

TEST(DoorStartUp, LostCarrierAtAnotherArchiveEndsWithZeroAndReturn) {
  Bbs bbs("carrier");
  bbs.Build();
  Door door(bbs);
  ASSERT_TRUE(door.Expect("Enter Filename: "));
  door.Send("\r");
  ASSERT_TRUE(door.Expect(" (y/N)  "));
  // The line drops while the door waits for a key. That counts as a normal end: exit code 0 and
  // the same questionnaire as after a full goodbye.
  door.HangUp();
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_EQ(bbs.Questionnaire(), std::string(kStartForm) + "Return\r\n");
  // The exit handler's lines still reached the local screen.
  std::string screen = door.Screen();
  EXPECT_NE(screen.find("Now returning to Test BBS!"), std::string::npos) << screen;
}

TEST(DoorStartUp, HangupSignalEndsTheSessionThroughTheExitHandler) {
  // With its default action either signal would kill the process, and "Return" would never be
  // written. Code 0 together with the complete questionnaire shows that the door went through its
  // own ending.
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    Bbs bbs("signal");
    bbs.Build();
    Door door(bbs);
    ASSERT_TRUE(door.Expect("Enter Filename: "));
    door.Signal(sig);
    EXPECT_EQ(door.Wait(), 0);
    EXPECT_EQ(bbs.Questionnaire(), std::string(kStartForm) + "Return\r\n");
  }
}

TEST(DoorStartUp, StatusLineIsForTheSysopOnly) {
  Bbs bbs("status");
  bbs.Build();
  Door door(bbs);
  ASSERT_TRUE(door.Expect("Enter Filename: "));
  door.HangUp();
  EXPECT_EQ(door.Wait(), 0);
  std::vector<std::string> lines = ScreenLines(door.Screen());
  // Guards the index below: lines[24] is row 25, the last one of the screen.
  ASSERT_GE(lines.size(), 25u);
  EXPECT_EQ(lines[24], "User: Jane Caller [100] Node 1 - 28800BPS - Test BBS");
  // Received holds what went over the line to the caller, Screen what the sysop sees. The status
  // text may appear only in the second.
  EXPECT_EQ(door.Received().find("User: Jane"), std::string::npos);
  // The door's own output stays above it.
  EXPECT_NE(door.Screen().find("Zomrel 1.08\n Running under"), std::string::npos) << door.Screen();
}

TEST(DoorStartUp, MissingExitInfoGivesALocalSession) {
  Bbs bbs("noexit");
  bbs.writeExitInfo = false;
  bbs.Build();
  Door door(bbs, LocalDoor());
  EXPECT_EQ(door.Wait(), 0);
  std::string screen = door.Screen();
  // The message gives the DOS path that the door looked for, not the host path.
  EXPECT_NE(screen.find("\u25a0 File (C:\\EZY\\EXITINFO.1) Not Found!"), std::string::npos)
      << screen;
  // The session still runs: banner and prompt.
  EXPECT_NE(screen.find("Supported archive methods on Test BBS:"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Enter Filename:"), std::string::npos) << screen;
  // No status line, and no questionnaire was written at start-up.
  EXPECT_EQ(ScreenLines(screen)[24].find("User:"), std::string::npos);
  // Without EXITINFO.1 the start writes no questionnaire, and the end must not create one just to
  // add "Return".
  EXPECT_FALSE(fs::exists(bbs.drive / "EZY/ZOMREL1.Q-A"));
  EXPECT_NE(bbs.Log().find("  Exitinfo.1 not found\r\n"), std::string::npos) << bbs.Log();
}

TEST(DoorStartUp, PortZeroIsALocalSessionWithQuestionnaire) {
  Bbs bbs("port0");
  bbs.caller.portNumber = 0;
  bbs.Build();
  // A caller's line is configured but must not be used.
  DoorOptions options;
  // The default options do connect a caller, unlike those in the test above. The empty Received
  // below therefore shows that the door left a usable line alone.
  Door door(bbs, options);
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_EQ(door.Received(), "");
  std::string screen = door.Screen();
  EXPECT_NE(screen.find("Supported archive methods on Test BBS:"), std::string::npos) << screen;
  // Port 0 changes only where the session runs. EXITINFO.1 was still read, so the caller's name
  // and speed appear and the questionnaire is written.
  EXPECT_EQ(ScreenLines(screen)[24], "User: Jane Caller [100] Node 1 - 28800BPS - Test BBS");
  EXPECT_EQ(bbs.Questionnaire(), std::string(kStartForm) + "Return\r\n");
}

TEST(DoorStartUp, NoDriverForThePortIsFossilInitError) {
  Bbs bbs("fossil");
  // Each port has its own variable. The line set up for port 1 must not stand in for port 2.
  bbs.caller.portNumber = 2;  // ZM_COM2 is not set
  bbs.Build();
  Door door(bbs);
  EXPECT_EQ(door.Wait(), 1);
  EXPECT_NE(door.Screen().find("\u25a0 Fossil Init Error"), std::string::npos) << door.Screen();
}

TEST(DoorStartUp, TelnetCallerGetsTheSameBanner) {
  Bbs bbs("telnet");
  bbs.Build();
  DoorOptions options;
  options.telnet = true;
  Door door(bbs, options);
  ASSERT_TRUE(door.Expect(kLightBlue + "Zomrel 1.08\r\n"));
  ASSERT_TRUE(door.Expect("Enter Filename: "));
  // A telnet client may send Enter as CR LF or as CR NUL. This test uses both, here and at the
  // last prompt, and each pair has to count as one key press.
  door.Send("\r\n");
  ASSERT_TRUE(door.Expect(" (y/N)  "));
  door.Send("N");
  ASSERT_TRUE(door.Expect("Press [ENTER] to Continue..."));
  // The s suffix makes a std::string of two characters. As a plain literal the text would end at
  // the NUL, and only the CR would be sent.
  door.Send("\r\0"s);
  EXPECT_EQ(door.Wait(), 0);
}

TEST(DoorStartUp, ShortConstantRecordIsARunTimeError) {
  Bbs bbs("constant");
  bbs.Build();
  // Long enough for the host configuration (1511 bytes), too short for the
  // archiver table's record of 2688.
  Bytes constant = hostsim::BuildConstant(bbs.constant);
  constant.resize(2000);
  // Written after Build, which would otherwise put the full-length file back.
  bbs.Put("EZY/CONSTANT.EZY", constant);
  Door door(bbs);
  // The goodbye text still reaches the caller, so a run-time error also ends through the exit
  // handler.
  ASSERT_TRUE(door.Expect("Thank-you for using Zomrel 1.08"));
  door.HangUp();
  // The error code stands even though the caller hangs up; a hang-up alone would give 0.
  EXPECT_EQ(door.Wait(), 100);
  std::string screen = door.Screen();
  EXPECT_NE(screen.find("100"), std::string::npos) << screen;
  EXPECT_NE(screen.find("CONSTANT.EZY"), std::string::npos) << screen;
  // The questionnaire was not reached; the exit handler found none to add to.
  EXPECT_FALSE(fs::exists(bbs.drive / "EZY/ZOMREL1.Q-A"));
}

TEST(DoorStartUp, NodeConstantSuppliesTheArchiverTableOnly) {
  Bbs bbs("constn");
  bbs.Build();
  hostsim::ConstantFields node = bbs.constant;
  // The copy differs from CONSTANT.EZY only in this name. If the banner still says "Test BBS", the
  // name was not taken from CONSTANT.1.
  node.systemName = "Wrong Name";
  bbs.Put("EZY/CONSTANT.1", hostsim::BuildConstant(node));
  Door door(bbs);
  ASSERT_TRUE(door.Expect("Supported archive methods on Test BBS:"));
  door.HangUp();
  EXPECT_EQ(door.Wait(), 0);
}

// CONSTANT.1 gives the archiver table; the names still come from
// CONSTANT.EZY (checked above). The extract program named only in CONSTANT.1
// is the one announced for a member.
TEST(DoorStartUp, NodeConstantArchiverTableIsTheOneUsed) {
  Bbs bbs("constarc");
  // AddFile comes before Build so that the file is in the listing Build writes; PutFile then
  // stores the archive itself in area 1.
  bbs.AddFile(1, "ONE.ZIP");
  bbs.Build();
  bbs.PutFile(1, "ONE.ZIP", archivetest::StoredZip({{"A.TXT", "hello\r\n"}}));
  hostsim::ConstantFields node = bbs.constant;
  // Entry 0 is the one used for ZIP files. Only the node's copy is changed, so seeing this name
  // later proves which table was read.
  node.archivers[0].extractProgram = "NODEUNZ.EXE";
  bbs.Put("EZY/CONSTANT.1", hostsim::BuildConstant(node));
  Door door(bbs);
  ASSERT_TRUE(door.Expect("Enter Filename: "));
  door.Send("ONE.ZIP\r");
  ASSERT_TRUE(door.Expect(" [Enter] to Quit")) << door.Received();
  door.Send("1\r");
  ASSERT_TRUE(door.Expect(" [V/d/q]:  ")) << door.Rest();
  door.Send("V");
  // The announcement is enough to tell the tables apart, so the test hangs up here without looking
  // at the result of the extraction.
  ASSERT_TRUE(door.Expect("Extracting using NODEUNZ.EXE")) << door.Rest();
  door.HangUp();
  EXPECT_EQ(door.Wait(), 0);
}

TEST(DoorStartUp, ShortExitInfoIsARunTimeError) {
  Bbs bbs("shortexit");
  bbs.Build();
  Bytes exitInfo = hostsim::BuildExitInfo(bbs.caller);
  // A valid record is built first and then cut, so its length is the only thing wrong with it.
  exitInfo.resize(1027);
  bbs.Put("EZY/EXITINFO.1", exitInfo);
  Door door(bbs);
  EXPECT_EQ(door.Wait(), 100);
  std::string screen = door.Screen();
  std::string folded = screen;
  // Folding to upper case makes the check independent of the letter case of the message. The cast
  // is needed because toupper is undefined for negative values, and bytes above 127 in the screen
  // text can be negative as char.
  for (char& ch : folded) ch = char(std::toupper(uint8_t(ch)));
  EXPECT_NE(folded.find("100: I/O ERROR ON C:\\EZY\\EXITINFO.1"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Thank-you for using Zomrel 1.08"), std::string::npos) << screen;
  // Nothing of the session started: no status line, no questionnaire.
  EXPECT_EQ(ScreenLines(screen)[24].find("User:"), std::string::npos) << screen;
  // The end of the session must not create a questionnaire either when the start never got that
  // far.
  EXPECT_FALSE(fs::exists(bbs.drive / "EZY/ZOMREL1.Q-A"));
}

// Ezycom (or another node) still holding EXITINFO.1 makes the start wait,
// not fail and not take the session for a local one.
TEST(DoorStartUp, LockedExitInfoIsWaitedFor) {
  Bbs bbs("lockexit");
  bbs.Build();
  HeldLock lock(bbs.drive / "EZY/EXITINFO.1");
  // Without the lock the door would start at once, and the test would say nothing about waiting.
  ASSERT_TRUE(lock.Held());
  Door door(bbs);
  // Gives the door time to run into the lock. Nothing may reach the caller yet, neither a banner
  // nor an error.
  door.Drain(1200);
  EXPECT_EQ(door.Received(), "");
  lock.Release();
  ASSERT_TRUE(door.Expect("Supported archive methods on Test BBS:")) << door.Received();
  ASSERT_TRUE(door.Expect("Enter Filename: "));
  door.HangUp();
  EXPECT_EQ(door.Wait(), 0);
  // A door that gave up on the file would have shown "Not Found" and gone on as a local session,
  // without the questionnaire checked below.
  EXPECT_EQ(door.Screen().find("Not Found"), std::string::npos) << door.Screen();
  EXPECT_EQ(bbs.Questionnaire(), std::string(kStartForm) + "Return\r\n");
}

TEST(DoorStartUp, LeftoverCustomArchiveHereGoesFirst) {
  Bbs bbs("custom");
  bbs.caller.portNumber = 0;
  bbs.Build();
  WriteText(bbs.drive / "DOOR/CUSTOM1.ZIP", "old");
  WriteText(bbs.drive / "EZY/WORK/CUSTOM1.ZIP", "old");
  // The door is started with DOOR as its current directory. Of the two files with the same name
  // only the one there may go; the one in WORK shows that the deletion looks nowhere else.
  Door door(bbs, LocalDoor({"-N1", "-PC:\\DOOR\\"}, (bbs.drive / "DOOR").string()));
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_FALSE(fs::exists(bbs.drive / "DOOR/CUSTOM1.ZIP"));
  EXPECT_TRUE(fs::exists(bbs.drive / "EZY/WORK/CUSTOM1.ZIP"));
}

TEST(DoorStartUp, WorkDirectoryIsEmptiedAtStart) {
  Bbs bbs("workdir");
  bbs.Build();
  WriteText(bbs.drive / "EZY/WORK/ARCV_1/STALE.TXT", "left over");
  // An archiver may leave a member read-only.
  WriteText(bbs.drive / "EZY/WORK/ARCV_1/LOCKED.TXT", "read-only");
  // Set after the text is written, since the file can no longer be opened for writing by its
  // owner.
  fs::permissions(bbs.drive / "EZY/WORK/ARCV_1/LOCKED.TXT", fs::perms::owner_read);
  Door door(bbs);
  ASSERT_TRUE(door.Expect("Enter Filename: "));
  // Checked while the door waits at its prompt. The end of the session removes the whole
  // directory, so a later check could not tell whether the start had emptied it.
  EXPECT_TRUE(fs::is_directory(bbs.drive / "EZY/WORK/ARCV_1"));
  EXPECT_FALSE(fs::exists(bbs.drive / "EZY/WORK/ARCV_1/STALE.TXT"));
  EXPECT_FALSE(fs::exists(bbs.drive / "EZY/WORK/ARCV_1/LOCKED.TXT"));
  door.HangUp();
  EXPECT_EQ(door.Wait(), 0);
}

// The start empties the work directory of ordinary files only; the exit
// handler's search also takes the hidden ones.
TEST(DoorStartUp, ExitHandlerAlsoDeletesHiddenWorkFiles) {
  Bbs bbs("hidden");
  bbs.Build();
  const fs::path work = bbs.drive / "EZY/WORK/ARCV_1";
  WriteText(work / ".HIDDEN", "kept at the start");
  Door door(bbs);
  ASSERT_TRUE(door.Expect("Enter Filename: "));
  // A name with a leading dot is hidden on the host. It survives the start, which leaves it for
  // the exit handler to find.
  EXPECT_TRUE(fs::exists(work / ".HIDDEN"));
  // Created after the start has emptied the directory, so only the end of the session can have
  // removed it.
  WriteText(work / "PLAIN.TXT", "left by an archiver");
  door.HangUp();
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_FALSE(fs::exists(work / ".HIDDEN"));
  EXPECT_FALSE(fs::exists(work / "PLAIN.TXT"));
  EXPECT_FALSE(fs::exists(work));  // a hang-up leaves no work directory either
}

TEST(DoorStartUp, HelpNamesOptionsEnvironmentAndExitCodes) {
  Bbs bbs("help");
  bbs.Build();
  DoorOptions options = LocalDoor({"--help"});
  Door door(bbs, options);
  EXPECT_EQ(door.Wait(), 0);
  // The help goes to standard output, which is captured in this file; it is complete once Wait has
  // returned.
  std::string out = ReadText(bbs.root / "stdout.txt");
  // Only the presence of each word is tested, so the help may be reworded or reordered. A name
  // dropped from it is reported by itself.
  for (const char* word : {"-N", "-P", "EZY", "TASK", "COMSPEC", "PATH", "PROMPT", "ZM_DRIVE_",
                           "ZM_COM", "ZM_SCREEN_DUMP", "Exit codes"})
    EXPECT_NE(out.find(word), std::string::npos) << word;
}

}  // namespace
}  // namespace zm::doortest
