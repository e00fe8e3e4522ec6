/*
 * Runs LoadHostConfig on small made-up Ezycom directories and checks what it leaves in SystemPath,
 * ConfigRecord, ConstantRecord, NodeNumber and the console settings. The fixture maps DOS drive C
 * to a temporary directory and sets EZY, then each test writes the files it needs and makes the
 * call. Cases that end the program run as death tests, whose exit procedure copies the screen's
 * error lines to stderr for matching. The last test replaces the scripted clock with the host's
 * and lets a second process hold a real file lock.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "common/util.h"
#include "platform/dos_files.h"
#include "tests/support/door_process.h"
#include "tests/support/scripted_machine.h"
#include "tests/support/temp_dir.h"

namespace zm {
namespace {

// Record contents that show which file was read.
std::string Record(size_t size, char fill, const std::string& head = {}) {
  // The head overwrites the first bytes instead of being inserted, so the record keeps its size as
  // long as the head fits into it.
  std::string bytes(size, fill);
  bytes.replace(0, head.size(), head);
  return bytes;
}

std::string ConfigWith(char fill, bool snow) {
  std::string bytes = Record(kConfigRecordSize, fill);
  // The byte at 1632 is the snow-checking flag; LoadHostConfig is expected to carry it into the
  // console's CheckSnow.
  bytes[1632] = snow ? 1 : 0;
  return bytes;
}

// Writes the error lines of the local screen to stderr as
// "[attr]text{attr}" per line that starts with character 254, so that a
// death test can match what the sysop saw.
void DumpErrorLines() {
  const Console& console = *TheMachine().console;
  for (int row = 1; row <= kScreenRows; ++row) {
    if (console.Cell(1, row).character != 254) continue;
    std::string text;
    for (int column = 2; column <= kScreenColumns; ++column)
      text += char(console.Cell(column, row).character);
    text = TrimRight(text);
    // The attributes of columns 1 and 2 are printed without a gap, so 12 and 12 appear as "[1212]"
    // in the expected texts. The number in braces is the attribute of column 3, where the message
    // itself is already in another colour.
    std::fprintf(stderr, "[%d%d]%s{%d}\n", console.Cell(1, row).attribute,
                 console.Cell(2, row).attribute, text.c_str(), console.Cell(3, row).attribute);
  }
  std::fprintf(stderr, "attr=%d\n", console.TextAttr);
}

class HostConfigTest : public ::testing::Test {
 protected:
  // The host directory is spelled "Ezy" while EZY says "EZY", so these tests also depend on DOS
  // names being found whatever their case. The working directory is saved because some tests
  // change it.
  void SetUp() override {
    char buffer[4096];
    ASSERT_NE(getcwd(buffer, sizeof buffer), nullptr);
    savedCwd_ = buffer;
    dir_.MakeDir("c/Ezy");
    machine_.SetEnv("ZM_DRIVE_C", dir_.Join("c"));
    machine_.SetEnv("EZY", "C:\\EZY");
  }
  // Going back here happens before the fixture's members are destroyed, so the process no longer
  // stands inside the temporary directory when dir_ goes away.
  void TearDown() override { ASSERT_EQ(chdir(savedCwd_.c_str()), 0); }
  void WriteBoth() {
    dir_.WriteFile("c/Ezy/CONFIG.EZY", ConfigWith('G', true));
    dir_.WriteFile("c/Ezy/Constant.Ezy", Record(kConstantRecordSize, 'K', "constant"));
  }

  TempDir dir_;
  ScriptedMachine machine_;
  std::string savedCwd_;
};

TEST_F(HostConfigTest, EmptySystemDirectoryMeansConfigNotFound) {
  // The exit procedure must be set before EXPECT_EXIT, because the dump has to run in the child
  // process when LoadHostConfig halts there. The directory exists but is empty, which gives a
  // different message from a missing directory. The closing "attr=15" checks the text colour left
  // behind.
  SetExitProcedure(DumpErrorLines);
  EXPECT_EXIT(
      LoadHostConfig(), ::testing::ExitedWithCode(1),
      "\\[1212\\] CONFIG\\.EZY not found Make sure EZY Environment Variable is correct\\{15\\}\n"
      "\\[1212\\] Use CONFIG\\.EXE to Create it\\{15\\}\nattr=15\n");
}

TEST_F(HostConfigTest, MissingSystemDirectoryMeansSystemPathInvalid) {
  machine_.SetEnv("EZY", "C:\\NOWHERE");
  SetExitProcedure(DumpErrorLines);
  EXPECT_EXIT(LoadHostConfig(), ::testing::ExitedWithCode(1),
              "\\[1212\\] System Path Invalid\\.\\{15\\}\n"
              "\\[1212\\] Please Change EZY Environment Variable\\.\\{15\\}\nattr=15\n");
}

TEST_F(HostConfigTest, MissingConstantFile) {
  // CONFIG.EZY has to be present here, or the run would stop with the message about that file
  // before CONSTANT.EZY matters.
  dir_.WriteFile("c/Ezy/CONFIG.EZY", ConfigWith('G', false));
  SetExitProcedure(DumpErrorLines);
  EXPECT_EXIT(LoadHostConfig(), ::testing::ExitedWithCode(1),
              "\\[1212\\] CONSTANT\\.EZY not found\\{15\\}\n"
              "\\[1212\\] Use CONFIG\\.EXE to Create it\\{15\\}\nattr=15\n");
}

TEST_F(HostConfigTest, BothFilesPresentAreRead) {
  WriteBoth();
  // Starting in a 40-column mode makes the later LastMode check meaningful, since the switch to
  // kCo80 must then come from LoadHostConfig.
  machine_.console.TextMode(kBw40);
  LoadHostConfig();
  EXPECT_EQ(SystemPath, "C:\\EZY\\");
  EXPECT_EQ(std::string(ConstantRecord.begin(), ConstantRecord.end()),
            Record(kConstantRecordSize, 'K', "constant"));
  EXPECT_EQ(std::string(ConfigRecord.begin(), ConfigRecord.end()), ConfigWith('G', true));
  EXPECT_TRUE(machine_.console.CheckSnow);
  EXPECT_EQ(machine_.console.LastMode(), kCo80);  // 40 columns are switched to 80 x 25 colour
  EXPECT_FALSE(machine_.console.DirectVideo);
}

TEST_F(HostConfigTest, ShortConstantFileIsAReadError) {
  dir_.WriteFile("c/Ezy/CONFIG.EZY", ConfigWith('G', false));
  // Five bytes are less than one record. Unlike a missing file, this is thrown as run-time error
  // 100, Pascal's disk read error, and does not halt with a message.
  dir_.WriteFile("c/Ezy/CONSTANT.EZY", "short");
  try {
    LoadHostConfig();
    FAIL() << "no error";
  } catch (const IoRunTimeError& e) {
    EXPECT_EQ(e.code(), 100);
  }
}

TEST_F(HostConfigTest, SystemPathForms) {
  WriteBoth();
  struct Case {
    std::string ezy;
    std::string systemPath;
  };
  // The result is upper case and ends in exactly one backslash. In the third form the trailing
  // blanks are dropped and ".." is resolved although no WORK directory exists.
  const Case cases[] = {
      {"c:\\ezy", "C:\\EZY\\"},
      {"C:\\EZY\\", "C:\\EZY\\"},
      {"C:\\EZY\\WORK\\..  ", "C:\\EZY\\"},
      {dir_.Join("c/Ezy"), "C:\\EZY\\"},  // a host path in its DOS form
  };
  for (const Case& c : cases) {
    machine_.SetEnv("EZY", c.ezy);
    LoadHostConfig();
    EXPECT_EQ(SystemPath, c.systemPath) << c.ezy;
  }
}

TEST_F(HostConfigTest, UnsetEzyMeansTheCurrentDirectory) {
  WriteBoth();
  // An empty value stands for an unset one. The host's working directory then comes back in DOS
  // form through the mapping of drive C.
  machine_.SetEnv("EZY", "");
  ASSERT_EQ(chdir(dir_.Join("c/Ezy").c_str()), 0);
  LoadHostConfig();
  EXPECT_EQ(SystemPath, "C:\\EZY\\");
}

TEST_F(HostConfigTest, NodeNumberFromTaskAndCommandLine) {
  WriteBoth();
  struct Case {
    const char* task;
    std::vector<std::string> args;
    int node;
  };
  // A -N option beats TASK, so TASK=7 with -N12 gives 12. Numbers are held to 1-250: 0 becomes 1
  // and 251 becomes 250, and so does 99999999999, which would not fit 32 bits. Text that is no
  // number gives 1, even "12a", and "-Nx" does not fall back to TASK=3.
  const Case cases[] = {
      {"", {}, 1},          {"7", {}, 7},     {"7", {"-PC:\\DOOR\\", "-N12"}, 12},
      {"abc", {}, 1},       {"", {"-N0"}, 1}, {"", {"-N251"}, 250},
      {"", {"-N250"}, 250}, {"", {"-n9"}, 9}, {"3", {"-Nx"}, 1},
      {"12a", {}, 1},       {"-4", {}, 1},    {"99999999999", {}, 250},
  };
  for (const Case& c : cases) {
    machine_.SetEnv("TASK", c.task);
    // The list starts afresh with the program name in each round, so that an option of the
    // previous case cannot carry over.
    machine_.environment.args = {"zomrel"};
    for (const auto& a : c.args) machine_.environment.args.push_back(a);
    LoadHostConfig();
    EXPECT_EQ(int(NodeNumber), c.node) << "TASK=" << c.task;
  }
}

TEST_F(HostConfigTest, NodeConfigFileIsPreferred) {
  WriteBoth();
  // The fill '5' and the cleared snow flag both differ from CONFIG.EZY, which has 'G' and snow on,
  // so either check tells which file was read.
  dir_.WriteFile("c/Ezy/Config.5", ConfigWith('5', false));
  machine_.SetEnv("TASK", "5");
  LoadHostConfig();
  EXPECT_EQ(ConfigRecord[0], '5');
  EXPECT_FALSE(machine_.console.CheckSnow);
  EXPECT_EQ(HostFileName("CONFIG"), "C:\\EZY\\CONFIG.5");

  // There is no CONFIG.4, so node 4 gets the general CONFIG.EZY. The second load must also replace
  // what node 5 left in ConfigRecord.
  machine_.SetEnv("TASK", "4");
  LoadHostConfig();
  EXPECT_EQ(ConfigRecord[0], 'G');
  EXPECT_EQ(HostFileName("CONFIG"), "C:\\EZY\\CONFIG.EZY");
}

TEST_F(HostConfigTest, HostFileNameFallsBackToTheCurrentDirectory) {
  WriteBoth();
  // EXITINFO.EZY exists only in the current directory and is returned as a bare name. FILEPATH.EZY
  // exists in neither place, and then the name in the system directory is returned.
  dir_.WriteFile("c/here/EXITINFO.EZY", "x");
  ASSERT_EQ(chdir(dir_.Join("c/here").c_str()), 0);
  LoadHostConfig();
  EXPECT_EQ(HostFileName("EXITINFO"), "EXITINFO.EZY");
  EXPECT_EQ(HostFileName("FILEPATH"), "C:\\EZY\\FILEPATH.EZY");
}

// Another node holds CONSTANT.EZY for 1.2 s: the door waits for it in
// half-second sleeps, not by spinning, and reads it once it is free.
TEST_F(HostConfigTest, LockedConstantFileIsWaitedForWithoutSpinning) {
  WriteBoth();
  HostClock clock;
  MachineScope scope(Machine{.clock = &clock});

  // The pipe orders the two processes: the read below returns only after the child has the lock,
  // so LoadHostConfig is sure to meet a locked file.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  test::ChildProcess otherNode({}, [&] {
    int fd = open(dir_.Join("c/Ezy/Constant.Ezy").c_str(), O_RDWR);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // With l_start and l_len left at 0 the lock covers the whole file. The child opened the file
    // itself, so its exit closes the last descriptor and releases the lock. Exit codes 2 and 3
    // tell a failed lock from a failed write.
    if (fd < 0 || fcntl(fd, F_OFD_SETLK, &lock) != 0) _exit(2);
    if (write(ready[1], "L", 1) != 1) _exit(3);
    usleep(1200 * 1000);
    _exit(0);
    return 0;
  });
  ASSERT_TRUE(otherNode.Started());
  char mark = 0;
  ASSERT_EQ(read(ready[0], &mark, 1), 1);
  close(ready[0]);
  close(ready[1]);

  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  auto start = std::chrono::steady_clock::now();
  LoadHostConfig();
  auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  getrusage(RUSAGE_SELF, &after);

  EXPECT_EQ(otherNode.Wait(), 0);
  EXPECT_EQ(std::string(ConstantRecord.begin(), ConstantRecord.begin() + 8), "constant");
  // The lock lasts about 1200 ms and retries come every 500 ms, so success is expected near 1500
  // ms. The lower bound leaves room for the time that passed before the measurement began.
  EXPECT_GE(waited.count(), 1000);  // it did wait for the other node
  EXPECT_LT(waited.count(), 4000);  // and went on soon after the release
  auto cpuMs = [](const rusage& r) {
    return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000.0 +
           double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1000.0;
  };
  // User and system time together must stay below 150 ms; a loop that polled without sleeping
  // would use processor time for most of the wait.
  EXPECT_LT(cpuMs(after) - cpuMs(before), 150.0);
  machine_.Install();
}

}  // namespace
}  // namespace zm
