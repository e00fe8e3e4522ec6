// End-to-end runs of build/bin/zm_setup under a pseudo-terminal: the test
// types the sysop's keys and reads what the program left on the screen
// (ZM_SCREEN_DUMP) and on disk.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/byte_reader.h"
#include "common/paths_record.h"
#include "hostsim/host_files.h"
#include "tests/support/door_process.h"
#include "tests/support/temp_dir.h"

namespace zm {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct SetupRun {
  int exitCode = -1;
  std::string screen;  // the final screen, 25 lines of text
};

// A board on drive C: Ezycom in C:\EZY, the door's directory C:\DOOR (the
// current directory of the run) and a directory on PATH that holds the
// ZIP archiver.
class SetupBoard {
 public:
  SetupBoard() {
    dir.MakeDir("c/EZY");
    dir.MakeDir("c/DOOR");
    dir.MakeDir("bin");
    hostsim::ConfigFields config;
    config.workPath = "C:\\EZY\\WORK\\";
    config.fileBasePath = "C:\\EZY\\";
    Write("c/EZY/CONFIG.EZY", hostsim::BuildConfig(config));
    hostsim::ConstantFields constant;
    constant.sysopName = "Jim Sysop";
    constant.archivers = hostsim::AdapterArchivers();
    Write("c/EZY/CONSTANT.EZY", hostsim::BuildConstant(constant));
    dir.WriteFile("c/DOOR/ZOMREL.EXE", "MZ door");
    dir.WriteFile("bin/PKUNZIP", "#!/bin/sh\n");
  }

  void Write(const std::string& relative, const hostsim::Bytes& bytes) {
    dir.WriteFile(relative, std::string(bytes.begin(), bytes.end()));
  }

  // The DOS form of the PATH directory: drive Z: is the host's root.
  std::string BinDos() const {
    std::string host = dir.Join("bin");
    std::string dos = "Z:";
    for (char c : host) dos += c == '/' ? '\\' : char(std::toupper(uint8_t(c)));
    return dos + "\\";
  }

  // Types `keys` one by one into the program, then waits for it to end;
  // when it is still waiting after the last key it is ended with SIGTERM,
  // which leaves the screen of that moment in the dump.
  SetupRun Run(const std::string& keys, bool withComspec = true) {
    std::string dump = dir.Join("screen.txt");
    fs::remove(dump);
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
      if (chdir(dir.Join("c/DOOR").c_str()) != 0) _exit(126);
      clearenv();
      setenv("TERM", "xterm", 1);
      setenv("ZM_DRIVE_C", dir.Join("c").c_str(), 1);
      setenv("EZY", "C:\\EZY", 1);
      setenv("PATH", dir.Join("bin").c_str(), 1);
      setenv("ZM_SCREEN_DUMP", dump.c_str(), 1);
      if (withComspec) setenv("COMSPEC", "/bin/sh", 1);
      std::string program = std::string(ZM_BIN_DIR) + "/zm_setup";
      execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    SetupRun run;
    if (pid < 0) return run;
    auto drain = [&](std::chrono::milliseconds quiet) {
      // Reads the terminal until it has been silent for `quiet`.
      char buf[4096];
      for (;;) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, int(quiet.count())) <= 0) return;
        if (read(master, buf, sizeof buf) <= 0) return;
      }
    };
    drain(400ms);
    for (char key : keys) {
      if (write(master, &key, 1) != 1) break;
      drain(60ms);
    }
    drain(400ms);
    // The terminal reads end (EIO) as the program closes it, which can be
    // a moment before it can be reaped: wait in real pauses for its status.
    int status = 0;
    bool reaped = waitpid(pid, &status, WNOHANG) == pid;
    if (!reaped) kill(pid, SIGTERM);
    for (int i = 0; i < 500 && !reaped; ++i) {
      drain(10ms);
      std::this_thread::sleep_for(10ms);
      reaped = waitpid(pid, &status, WNOHANG) == pid;
    }
    if (!reaped) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    close(master);
    run.exitCode = reaped && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.screen = dir.ReadFile("screen.txt");
    return run;
  }

  PathsRecordType SavedPaths(const std::string& relative = "c/DOOR/PATHS.ZM") const {
    PathsRecordType record;
    std::string bytes = dir.ReadFile(relative);
    EXPECT_EQ(bytes.size(), kPathsRecordSize) << relative;
    std::copy_n(bytes.begin(), std::min(bytes.size(), kPathsRecordSize), record.bytes.begin());
    return record;
  }

  TempDir dir;
};

const std::string kBullet = "\u25A0 ";  // character 254 of the PC set

// First run: Enter and Y at the first-time question, Enter at "Using
// PATHS.ZM", Enter at the field number, Enter at the node count.
const std::string kFirstRunToEditing = "\ry\r";

TEST(ZmSetup, FirstRunFindsTheDoorAndTheZipArchiver) {
  SetupBoard board;
  SetupRun run = board.Run(kFirstRunToEditing.substr(0, 2));  // stop at "Hit [Enter]"
  EXPECT_NE(run.screen.find(kBullet + "Found PKUNZIP.EXE in " + board.BinDos()), std::string::npos)
      << run.screen;
  EXPECT_NE(run.screen.find(kBullet + "Zomrel 1.08 directory is C:\\DOOR\\"), std::string::npos);
  EXPECT_NE(run.screen.find(kBullet + "Using PATHS.ZM in C:\\DOOR\\"), std::string::npos);
}

TEST(ZmSetup, GreetsTheSysopByHisFirstWord) {
  SetupBoard board;
  SetupRun run = board.Run("");  // stop at the first-time question
  EXPECT_NE(run.screen.find(kBullet + "Thankyou for making the intelligent choice, Jim\n"),
            std::string::npos)
      << run.screen;
  EXPECT_NE(run.screen.find(kBullet + "Ezycom v1.48 detected"), std::string::npos);
  EXPECT_NE(run.screen.find(kBullet + "File (PATHS.ZM) Not Found in current directory!"),
            std::string::npos);
}

TEST(ZmSetup, FirstRunSavesTheDetectedRecordAndOneQuestionnaire) {
  SetupBoard board;
  SetupRun run = board.Run(kFirstRunToEditing + "\r\r\r");
  ASSERT_EQ(run.exitCode, 0) << run.screen;
  PathsRecordType saved = board.SavedPaths();
  EXPECT_EQ(saved.Version(), "Zomrel 1.08");
  EXPECT_EQ(saved.DoorPath(), "C:\\DOOR\\");
  EXPECT_EQ(saved.EzycomPath(), "C:\\EZY\\");
  EXPECT_EQ(saved.HandlerPath(0), board.BinDos());
  for (int slot = 1; slot < 8; ++slot) EXPECT_EQ(saved.HandlerPath(slot), "Unused") << slot;
  const char* ext[] = {"ZIP", "LZH", "ARJ", "ARC", "PAK", "ZOO", "SQZ", "RAR"};
  for (int slot = 0; slot < 8; ++slot) EXPECT_EQ(saved.HandlerExt(slot), ext[slot]);
  for (size_t i = PathsLayout::kHandlerPath.Entry(8).offset; i < PathsLayout::kHandlerExt.offset;
       ++i)
    ASSERT_EQ(saved.bytes[i], 0) << i;
  EXPECT_EQ(saved.CommentFile(), "Unused");
  EXPECT_EQ(saved.FileToAdd(), "Unused");
  EXPECT_EQ(saved.RunCount(), 0);
  EXPECT_FALSE(saved.ShowFileIdDiz());
  EXPECT_EQ(board.dir.ReadFile("c/EZY/ZOMREL1.Q-A"),
            "MenuCmnd 7 C:\\DOOR\\ZOMREL.EXE -N*N -PC:\\DOOR\\ *M\r\n"
            "GoSub Custom\r\nQuit\r\n\r\n:Custom\r\n");
  EXPECT_FALSE(board.dir.Exists("c/EZY/ZOMREL2.Q-A"));
  EXPECT_NE(run.screen.find(kBullet + "Thats it!"), std::string::npos) << run.screen;
  EXPECT_NE(run.screen.find("  2) On the 'Data:' line, place 'ZOMREL*N /NOLOG /NOWRITE'"),
            std::string::npos);
}

struct FieldNumberCase {
  const char* typed;
};

class RefusedFieldNumber : public ::testing::TestWithParam<FieldNumberCase> {};

TEST_P(RefusedFieldNumber, IsAnInvalidCommand) {
  SetupBoard board;
  SetupRun run = board.Run(kFirstRunToEditing + GetParam().typed + "\r");
  EXPECT_NE(run.screen.find("Invalid Command Entered!  Press [ENTER]"), std::string::npos)
      << run.screen;
}

INSTANTIATE_TEST_SUITE_P(Numbers, RefusedFieldNumber,
                         ::testing::Values(FieldNumberCase{"01"}, FieldNumberCase{"15"},
                                           FieldNumberCase{"0"}, FieldNumberCase{"1a5"},
                                           FieldNumberCase{"013"}));

TEST(ZmSetup, EditedFieldsAreSavedAsTyped) {
  SetupBoard board;
  board.dir.WriteFile("c/EXTRA/ADD.TXT", "added to every archive\r\n");
  board.dir.WriteFile("c/EXTRA/COMMENT.TXT", "welcome\r\n");
  board.dir.MakeDir("c/ZIPS");
  board.dir.WriteFile("c/ZIPS/PKUNZIP.EXE", "MZ");
  std::string keys = kFirstRunToEditing;
  keys += "1\r  c:\\door  \ry";  // field 1: trimmed, upper case, backslash
  keys += "2\rn c:\\zips \ry";   // field 2: refuse the offer, type another
  keys += "10\rc:\\extra\\comment.txt\ry";
  keys += "11\rc:\\extra\\add.txt\ry";
  keys += "12\ry";
  keys += "\r\r\r";
  SetupRun run = board.Run(keys);
  ASSERT_EQ(run.exitCode, 0) << run.screen;
  PathsRecordType saved = board.SavedPaths();
  EXPECT_EQ(saved.DoorPath(), "C:\\DOOR\\");
  EXPECT_EQ(saved.HandlerPath(0), "C:\\ZIPS\\");
  EXPECT_EQ(saved.CommentFile(), "C:\\EXTRA\\COMMENT.TXT");
  EXPECT_EQ(saved.FileToAdd(), "C:\\EXTRA\\ADD.TXT");
  EXPECT_TRUE(saved.ShowFileIdDiz());
}

// The 7-Zip and tar slots come after the other fields, as 13 and 14. An
// archiver table that names no program for them (boards of before) shows
// the delivered adapters' names; the empty slots read as "Unused" until a
// directory is set, which writes the slot's type name beside it.
TEST(ZmSetup, SevenZipAndTarSlotsAreFieldsThirteenAndFourteen) {
  SetupBoard board;
  hostsim::ConstantFields constant;
  constant.sysopName = "Jim Sysop";
  constant.archivers = hostsim::AdapterArchivers();
  constant.archivers[8] = {};
  constant.archivers[9] = {};
  board.Write("c/EZY/CONSTANT.EZY", hostsim::BuildConstant(constant));
  board.dir.WriteFile("c/SEVEN/7Z.EXE", "MZ");
  SetupRun shown = board.Run(kFirstRunToEditing);
  auto row = [&](const std::string& start) {
    size_t at = shown.screen.find(start);
    if (at == std::string::npos) return std::string();
    return shown.screen.substr(at, shown.screen.find('\n', at) - at);
  };
  EXPECT_EQ(row(" 13) 7Z.EXE"), " 13) 7Z.EXE - (7Z handler)           Unused") << shown.screen;
  EXPECT_EQ(row(" 14) TAR.EXE"), " 14) TAR.EXE - (TAR handler)         Unused") << shown.screen;
  EXPECT_EQ(row(" 1) "), " 1)  Zomrel 1.08 path                C:\\DOOR\\") << shown.screen;

  fs::remove(board.dir.Join("c/DOOR/PATHS.ZM"));
  SetupRun run = board.Run(kFirstRunToEditing + "13\rc:\\seven\ry" + "\r\r\r");
  ASSERT_EQ(run.exitCode, 0) << run.screen;
  PathsRecordType saved = board.SavedPaths();
  EXPECT_EQ(ReadField(saved.bytes, PathsLayout::kHandlerExt.Entry(8)), "7Z");
  EXPECT_EQ(saved.HandlerPath(8), "C:\\SEVEN\\");
  EXPECT_EQ(ReadField(saved.bytes, PathsLayout::kHandlerExt.Entry(9)), "");
  EXPECT_EQ(saved.HandlerExt(9), "TAR");
  EXPECT_EQ(saved.HandlerPath(9), "Unused");
}

TEST(ZmSetup, ADirectoryWithoutTheProgramIsAskedAgain) {
  SetupBoard board;
  board.dir.MakeDir("c/EMPTY");
  SetupRun run = board.Run(kFirstRunToEditing + "2\rnc:\\empty\ry");
  EXPECT_NE(run.screen.find("PKUNZIP.EXE Was NOT found in C:\\EMPTY\\!"), std::string::npos)
      << run.screen;
}

TEST(ZmSetup, TheDoorPathCannotBeLeftBlank) {
  SetupBoard board;
  fs::remove(board.dir.Join("c/DOOR/ZOMREL.EXE"));
  SetupRun refused = board.Run(kFirstRunToEditing + "\r");
  EXPECT_NE(refused.screen.find(kBullet + "You cannot leave the Zomrel 1.08 path field blank!"),
            std::string::npos)
      << refused.screen;
  fs::remove(board.dir.Join("c/DOOR/PATHS.ZM"));
  board.dir.WriteFile("c/ELSEWHERE/ZOMREL.EXE", "MZ door");
  SetupRun fixed = board.Run(kFirstRunToEditing + "\r\r" + "1\rc:\\elsewhere\ry" + "\r\r\r");
  EXPECT_EQ(fixed.exitCode, 0) << fixed.screen;
  EXPECT_EQ(board.SavedPaths("c/ELSEWHERE/PATHS.ZM").DoorPath(), "C:\\ELSEWHERE\\");
  EXPECT_FALSE(board.dir.Exists("c/DOOR/PATHS.ZM"));
}

TEST(ZmSetup, NoZipArchiverIsWarnedAboutButAllowed) {
  SetupBoard board;
  fs::remove(board.dir.Join("bin/PKUNZIP"));
  SetupRun run = board.Run(kFirstRunToEditing + "\r");
  EXPECT_NE(run.screen.find(kBullet + "Custom archive creation is disabled.  Hit [ENTER]"),
            std::string::npos)
      << run.screen;
}

TEST(ZmSetup, ACommentFileWithoutComspecIsWarnedAbout) {
  SetupBoard board;
  board.dir.WriteFile("c/EXTRA/COMMENT.TXT", "welcome\r\n");
  SetupRun run = board.Run(kFirstRunToEditing + "10\rc:\\extra\\comment.txt\ry", false);
  EXPECT_NE(run.screen.find("In order to use zipfile comments, you must set the COMSPEC"),
            std::string::npos)
      << run.screen;
}

struct NodeCountCase {
  const char* typed;
  int files;
};

class NodeCount : public ::testing::TestWithParam<NodeCountCase> {};

TEST_P(NodeCount, WritesOneQuestionnairePerNode) {
  SetupBoard board;
  // Stops at the closing "Hit [Enter]": the files are written by then.
  SetupRun run = board.Run(kFirstRunToEditing + "\r" + GetParam().typed + "\r");
  std::string first = board.dir.ReadFile("c/EZY/ZOMREL1.Q-A");
  for (int node = 1; node <= 4; ++node) {
    std::string name = "c/EZY/ZOMREL" + std::to_string(node) + ".Q-A";
    EXPECT_EQ(board.dir.Exists(name), node <= GetParam().files) << name;
    if (node <= GetParam().files) {
      EXPECT_EQ(board.dir.ReadFile(name), first);
    }
  }
  EXPECT_NE(run.screen.find("ZOMREL*N.Q-A's written to C:\\EZY\\ (Ezycom system dir)"),
            std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Counts, NodeCount,
                         ::testing::Values(NodeCountCase{"", 1}, NodeCountCase{"3", 3},
                                           NodeCountCase{"0", 0},
                                           // only three digits are taken: 0003 is 000
                                           NodeCountCase{"0003", 0}));

TEST(ZmSetup, ASecondRunKeepsWhatWasNotEdited) {
  SetupBoard board;
  PathsRecordType old = NewPathsRecord();
  old.SetVersion("Zomrel 1.08");
  old.SetDoorPath("C:\\DOOR\\");
  old.SetEzycomPath("X:\\ELSEWHERE\\");
  old.SetHandlerPath(0, "C:\\ZIPS\\");
  old.SetRunCount(4711);
  old.SetHandlerPath(8, "SLOT EIGHT");
  old.SetHandlerExt(9, "NINE");
  old.bytes[PathsLayout::kDoorPath.offset + 200] = 0x5A;  // behind the text
  board.dir.WriteFile("c/DOOR/PATHS.ZM", std::string(old.bytes.begin(), old.bytes.end()));
  SetupRun run = board.Run("\r\r\r\r");
  ASSERT_EQ(run.exitCode, 0) << run.screen;
  PathsRecordType saved = board.SavedPaths();
  EXPECT_EQ(saved.bytes, old.bytes);
}

TEST(ZmSetup, ASysopNameWithoutABlankIsGreetedWhole) {
  SetupBoard board;
  hostsim::ConstantFields constant;
  constant.sysopName = "Sysop";
  constant.archivers = hostsim::AdapterArchivers();
  board.Write("c/EZY/CONSTANT.EZY", hostsim::BuildConstant(constant));
  SetupRun run = board.Run("");
  EXPECT_NE(run.screen.find(kBullet + "Thankyou for making the intelligent choice, Sysop\n"),
            std::string::npos)
      << run.screen;
}

// The first-run search takes the current directory as the empty directory;
// the prompt's own search offers the same program with its full path.
TEST(ZmSetup, AnArchiverInTheCurrentDirectory) {
  SetupBoard board;
  board.dir.WriteFile("c/DOOR/PKUNZIP.EXE", "MZ");  // found before the one on PATH
  SetupRun first = board.Run(kFirstRunToEditing + "\r\r\r");
  ASSERT_EQ(first.exitCode, 0) << first.screen;
  EXPECT_EQ(board.SavedPaths().HandlerPath(0), "");
  SetupRun again = board.Run("\r2\r");
  EXPECT_NE(again.screen.find("Is \"C:\\DOOR\\\" the correct Path to PKUNZIP.EXE? (Y/N)"),
            std::string::npos)
      << again.screen;
}

TEST(ZmSetup, ACommentFileAlsoInTheCurrentDirectoryIsNotFound) {
  SetupBoard board;
  board.dir.WriteFile("c/EXTRA/COMMENT.TXT", "welcome\r\n");
  board.dir.WriteFile("c/DOOR/COMMENT.TXT", "another\r\n");
  SetupRun run = board.Run(kFirstRunToEditing + "10\rc:\\extra\\comment.txt\ry");
  EXPECT_NE(run.screen.find("C:\\EXTRA\\COMMENT.TXT Was NOT found!"), std::string::npos)
      << run.screen;
}

// The archiver table may name a program in lower case; DOS shows the entry
// in upper case, so a typed directory holding it does not count.
TEST(ZmSetup, TheProgramEntryMustCarryTheTableName) {
  SetupBoard board;
  hostsim::ConstantFields constant;
  constant.archivers = hostsim::AdapterArchivers();
  constant.archivers[1].extractProgram = "lha.exe";
  board.Write("c/EZY/CONSTANT.EZY", hostsim::BuildConstant(constant));
  board.dir.WriteFile("c/LHA/LHA.EXE", "MZ");
  SetupRun run = board.Run(kFirstRunToEditing + "3\rc:\\lha\ry");
  EXPECT_NE(run.screen.find("lha.exe Was NOT found in C:\\LHA\\!"), std::string::npos)
      << run.screen;
}

// A file that cannot be read, created or written stops the setup with the
// error's code; one that can never be opened is not retried for ever.
struct FileErrorCase {
  const char* name;
  void (*arrange)(SetupBoard&);
  std::string keys;
  int exitCode;
  const char* message;
};

class FileError : public ::testing::TestWithParam<FileErrorCase> {};

TEST_P(FileError, StopsTheSetupWithItsCode) {
  SetupBoard board;
  GetParam().arrange(board);
  SetupRun run = board.Run(GetParam().keys);
  EXPECT_EQ(run.exitCode, GetParam().exitCode) << run.screen;
  EXPECT_NE(run.screen.find(kBullet + GetParam().message), std::string::npos) << run.screen;
}

INSTANTIATE_TEST_SUITE_P(
    Files, FileError,
    ::testing::Values(FileErrorCase{"ShortConstant",
                                    [](SetupBoard& b) {
                                      hostsim::ConstantFields constant;
                                      hostsim::Bytes bytes = hostsim::BuildConstant(constant);
                                      bytes.resize(2000);
                                      b.Write("c/EZY/CONSTANT.EZY", bytes);
                                    },
                                    "", 100, "Setup stopped: error 100 on C:\\EZY\\CONSTANT.EZY"},
                      FileErrorCase{"ShortPathsFile",
                                    [](SetupBoard& b) {
                                      b.dir.WriteFile("c/DOOR/PATHS.ZM", std::string(100, 'x'));
                                    },
                                    "\r", 100, "Setup stopped: error 100 on PATHS.ZM"},
                      FileErrorCase{"PathsFileIsADirectory",
                                    [](SetupBoard& b) { b.dir.MakeDir("c/DOOR/PATHS.ZM"); }, "", 5,
                                    "Setup stopped: error 5 on PATHS.ZM"},
                      FileErrorCase{"QuestionnaireIsADirectory",
                                    [](SetupBoard& b) { b.dir.MakeDir("c/EZY/ZOMREL2.Q-A"); },
                                    kFirstRunToEditing + "\r3\r", 5,
                                    "Setup stopped: error 5 on C:\\EZY\\ZOMREL2.Q-A"}),
    [](const ::testing::TestParamInfo<FileErrorCase>& info) { return info.param.name; });

TEST(ZmSetup, AnOlderVersionIsOverwrittenOnSaving) {
  SetupBoard board;
  PathsRecordType old = NewPathsRecord();
  old.SetVersion("Zomrel 1.07");
  old.SetDoorPath("C:\\DOOR\\");
  board.dir.WriteFile("c/DOOR/PATHS.ZM", std::string(old.bytes.begin(), old.bytes.end()));
  SetupRun run = board.Run("\r\r\r\r\r");  // the no-ZIP warning takes one Enter more
  ASSERT_EQ(run.exitCode, 0) << run.screen;
  EXPECT_EQ(board.SavedPaths().Version(), "Zomrel 1.08");
}

// Field 2 names the ZIP archiver: the hint about PKZIP comes with it only.
TEST(ZmSetup, TheZipFieldRemindsOfPkzip) {
  const std::string hint = kBullet + "PKZIP.EXE and PKUNZIP.EXE should be in the same directory";
  SetupBoard board;
  SetupRun zip = board.Run(kFirstRunToEditing + "2\r");
  EXPECT_NE(zip.screen.find(hint), std::string::npos) << zip.screen;
  SetupRun lha = board.Run("\r3\r");
  EXPECT_EQ(lha.screen.find(hint), std::string::npos) << lha.screen;
  EXPECT_NE(lha.screen.find("Enter the drive and path to LHA.EXE [ENTER] Skips"),
            std::string::npos);
}

TEST(ZmSetup, ThePathsFileItWritesIsAcceptedByTheDoor) {
  SetupBoard board;
  ASSERT_EQ(board.Run(kFirstRunToEditing + "\r\r\r").exitCode, 0);
  PathsRecordType saved = board.SavedPaths();
  EXPECT_EQ(saved.Version(), kZomrelVersion);
  // The door's own start-up check compares exactly this text.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(saved.bytes.data()) + 1, saved.bytes[0]),
            "Zomrel 1.08");
}

}  // namespace
}  // namespace zm

namespace zm {
namespace {

// zm_setup started without a terminal, as a script or a BBS would: what
// stopped it is one line on standard error naming the host path.
struct HeadlessCase {
  const char* name;
  std::vector<std::string> args;
  std::string ezy;
  void (*spoil)(SetupBoard&);
  int exitCode;
  std::vector<std::string> stderrLines;  // the starts of the lines, "{c}" the drive's directory
};

void PrintTo(const HeadlessCase& c, std::ostream* os) { *os << c.name; }

class Headless : public ::testing::TestWithParam<HeadlessCase> {};

TEST_P(Headless, StopsWithOneLineOnStandardError) {
  const HeadlessCase& c = GetParam();
  SetupBoard board;
  c.spoil(board);
  const std::string out = board.dir.Join("stderr.txt");
  test::ChildOptions options;
  options.argv = {std::string(ZM_BIN_DIR) + "/zm_setup"};
  options.argv.insert(options.argv.end(), c.args.begin(), c.args.end());
  options.env = {"ZM_DRIVE_C=" + board.dir.Join("c"), "EZY=" + c.ezy,
                 "PATH=" + board.dir.Join("bin")};
  options.cwd = board.dir.Join("c/DOOR");
  options.errors = out;
  EXPECT_EQ(test::RunProgram(options).exitCode, c.exitCode);
  std::string text = board.dir.ReadFile("stderr.txt");
  std::vector<std::string> lines;
  for (size_t start = 0, end; start < text.size(); start = end + 1) {
    end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
  }
  ASSERT_EQ(lines.size(), c.stderrLines.size()) << text;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string expected = c.stderrLines[i];
    if (size_t at = expected.find("{c}"); at != std::string::npos)
      expected.replace(at, 3, board.dir.Join("c"));
    EXPECT_EQ(lines[i].substr(0, expected.size()), expected) << text;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Headless,
    ::testing::Values(
        HeadlessCase{"EzyWrong",
                     {},
                     "C:\\NOPE",
                     [](SetupBoard&) {},
                     1,
                     {"zm_setup: System Path Invalid: Ezycom's system directory C:\\NOPE\\ "
                      "(host {c} has no NOPE); set EZY (now C:\\NOPE)"}},
        HeadlessCase{
            "ConstantMissing",
            {},
            "C:\\EZY",
            [](SetupBoard& b) { std::filesystem::remove(b.dir.Join("c/EZY/CONSTANT.EZY")); },
            1,
            {"zm_setup: CONSTANT.EZY not found: C:\\EZY\\CONSTANT.EZY "
             "(host {c}/EZY/CONSTANT.EZY); set EZY (now C:\\EZY)"}},
        HeadlessCase{"NoKeyboard",
                     {},
                     "C:\\EZY",
                     [](SetupBoard&) {},
                     1,
                     {"zm_setup: no keyboard to answer the questions: standard input is no "
                      "terminal"}},
        HeadlessCase{"ShortConstantAndAnUnknownOption",
                     {"--bogus", "*M"},
                     "C:\\EZY",
                     [](SetupBoard& b) {
                       hostsim::Bytes bytes = hostsim::BuildConstant(hostsim::ConstantFields{});
                       bytes.resize(2000);
                       b.Write("c/EZY/CONSTANT.EZY", bytes);
                     },
                     100,
                     {"zm_setup: unknown option --bogus ignored",
                      "zm_setup: Runtime error 100: I/O error on C:\\EZY\\CONSTANT.EZY "
                      "(host {c}/EZY/CONSTANT.EZY): read error"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zm
