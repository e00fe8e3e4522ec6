// The sysop's DOS shell: the screen saved and put back, the window and the
// cursor restored, and the environment the command processor receives.
#include "door/io/dos_shell.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "door/io/dual_output.h"
#include "tests/support/fake_line.h"
#include "tests/support/scripted_machine.h"

namespace zm {
namespace {

// Records what the shell was started with and what the screen and keyboard
// looked like while it ran.
class RecordingChildren : public ChildPrograms {
 public:
  // The request is stored before anything else, so a test can count attempts even when the run is
  // set to fail. The screen is read through the installed machine at this moment, not afterwards.
  ExecResult Exec(const ExecRequest& request) override {
    requests.push_back(request);
    Console& con = *TheMachine().console;
    // Starts true and is cleared by the first cell that is not a blank. All 25 rows count, so a
    // status line left on row 25 would also fail it.
    screenBlankDuringShell = true;
    for (int y = 1; y <= kScreenRows; ++y)
      for (int x = 1; x <= kScreenColumns; ++x)
        if (con.Cell(x, y).character != ' ') screenBlankDuringShell = false;
    // Runs while the shell counts as active, the one moment when a test can sample state that is
    // undone again before DosShell returns.
    if (onExec) onExec();
    return result;
  }
  std::vector<ExecRequest> requests;
  bool screenBlankDuringShell = false;
  std::function<void()> onExec;
  ExecResult result;
};

// Counts the calls, so a test can tell one matched suspend and resume from a missing or repeated
// one.
class CountingConsole : public Console {
 public:
  void SuspendPresentation() override { ++suspended; }
  void ResumePresentation() override { ++resumed; }
  int suspended = 0, resumed = 0;
};

// Keeps only the latest state: a test has to read it from onExec to see that Suspend came before
// the shell.
class CountingKeyboard : public ScriptedKeyboard {
 public:
  void Suspend() override { suspended = true; }
  void Resume() override { suspended = false; }
  bool suspended = false;
};

class DosShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    machine.scope.Install(
        Machine{.console = &console, .keyboard = &keyboard, .children = &children});
    // Without this entry no child is started, so a test that replaces the environment has to
    // supply its own COMSPEC.
    machine.SetEnv("COMSPEC", "C:\\DOS\\COMMAND.COM");
  }

  // The door's screen: text in the window, a status line on row 25.
  void DrawDoorScreen() {
    // The status line is drawn in a one-row window so that ClrScr touches row 25 alone. The window
    // set afterwards is the one the tests expect to find again.
    console.Window(1, 25, 80, 25);
    console.TextAttr = 0x1E;
    console.ClrScr();
    console.Write("Caller: Joe  Node 1");
    console.Window(1, 1, 80, 24);
    console.TextAttr = 0x0C;
    for (int y = 1; y <= 24; ++y) {
      console.GotoXY(1, y);
      console.Write("line " + std::to_string(y));
    }
    // A position away from the corner, so a cursor that was merely homed is noticed.
    console.GotoXY(17, 9);
  }

  // On an all-blank row find_last_not_of gives npos; adding 1 wraps to 0 and the whole string is
  // erased, leaving "".
  std::string Row(int row) const {
    std::string s;
    for (int col = 1; col <= kScreenColumns; ++col) s += char(console.Cell(col, row).character);
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
  }

  // Replaces the whole environment and drops earlier requests, so it can be called repeatedly in
  // one test. An empty result may be a real empty list; the count check is what tells that from a
  // shell that never started.
  std::vector<std::string> ShellEnvironment(const std::vector<std::string>& door) {
    machine.environment.entries = door;
    children.requests.clear();
    RunShell("Back to Zomrel $_$P$G");
    EXPECT_EQ(children.requests.size(), 1u);
    if (children.requests.empty()) return {};
    return children.requests[0].environment;
  }

  ScriptedMachine machine;
  CountingConsole console;
  CountingKeyboard keyboard;
  RecordingChildren children;
};

TEST_F(DosShellTest, ScreenWindowAndCursorComeBack) {
  DrawDoorScreen();
  // Cell takes screen coordinates, not window ones, so the copy includes row 25 although the
  // window ends at row 24.
  std::vector<ScreenCell> before;
  for (int y = 1; y <= 25; ++y)
    for (int x = 1; x <= 80; ++x) before.push_back(console.Cell(x, y));
  bool keyboardSuspendedDuringShell = false;
  children.onExec = [&] { keyboardSuspendedDuringShell = keyboard.suspended; };

  DosShell("Shelled out!", TextWindow{});

  ASSERT_EQ(children.requests.size(), 1u);
  EXPECT_TRUE(children.screenBlankDuringShell);
  EXPECT_TRUE(keyboardSuspendedDuringShell);
  EXPECT_FALSE(keyboard.suspended);
  EXPECT_EQ(console.suspended, 1);
  EXPECT_EQ(console.resumed, 1);

  EXPECT_EQ(Row(25), "Caller: Joe  Node 1");
  EXPECT_EQ(console.Cell(1, 25).attribute, 0x1E);
  EXPECT_EQ(Row(24), "line 24");
  // Walks in the same order as the copy above, rows outside and columns inside; the two loops must
  // stay alike.
  size_t i = 0;
  for (int y = 1; y <= 25; ++y)
    for (int x = 1; x <= 80; ++x, ++i) {
      EXPECT_EQ(console.Cell(x, y).character, before[i].character) << x << "," << y;
      EXPECT_EQ(console.Cell(x, y).attribute, before[i].attribute) << x << "," << y;
    }
  EXPECT_EQ(console.WindowX1(), 1);
  EXPECT_EQ(console.WindowY1(), 1);
  EXPECT_EQ(console.WindowX2(), 80);
  EXPECT_EQ(console.WindowY2(), 24);
  EXPECT_EQ(console.WhereX(), 17);
  EXPECT_EQ(console.WhereY(), 9);
}

TEST_F(DosShellTest, ShellIsTheCommandProcessorWithNoArguments) {
  DosShell("p", TextWindow{});
  ASSERT_EQ(children.requests.size(), 1u);
  EXPECT_EQ(children.requests[0].program, "C:\\DOS\\COMMAND.COM");
  EXPECT_EQ(children.requests[0].commandTail, "");
  EXPECT_TRUE(children.requests[0].standardInput.empty());
  EXPECT_TRUE(children.requests[0].standardOutput.empty());
}

TEST_F(DosShellTest, HostPathOfTheCommandProcessorIsGivenInDosForm) {
  machine.SetEnv("COMSPEC", "/bin/sh");
  DosShell("p", TextWindow{});
  ASSERT_EQ(children.requests.size(), 1u);
  // Skips the first character, so any drive letter is accepted.
  EXPECT_EQ(children.requests[0].program.substr(1, 2), ":\\");
}

TEST_F(DosShellTest, CallerSeesThePendingTextBeforeTheShell) {
  FakeLine line;
  MachineScope lineScope(Machine{.fossil = &line});
  Comms.FossilActive = true;
  Comms.ComPort = 0;
  // -1 stays if the shell never ran, which fails the check below just as zero flushes would.
  int flushesBeforeShell = -1;
  children.onExec = [&] { flushesBeforeShell = line.Calls().flush; };
  DosShell("p", TextWindow{});
  EXPECT_GE(flushesBeforeShell, 1);
}

TEST_F(DosShellTest, NoCommandProcessorStillRestoresTheScreen) {
  machine.environment.entries.clear();
  DrawDoorScreen();
  DosShell("p", TextWindow{});
  EXPECT_TRUE(children.requests.empty());
  EXPECT_EQ(Row(25), "Caller: Joe  Node 1");
  EXPECT_EQ(Row(9), "line 9");
  EXPECT_EQ(console.WhereX(), 17);
  EXPECT_EQ(console.WhereY(), 9);
}

TEST_F(DosShellTest, FailedShellStillRestoresTheScreen) {
  children.result = ExecResult{};
  children.result.dosError = 2;
  DrawDoorScreen();
  DosShell("p", TextWindow{});
  EXPECT_EQ(children.requests.size(), 1u);
  EXPECT_EQ(Row(25), "Caller: Joe  Node 1");
  EXPECT_EQ(Row(1), "line 1");
  EXPECT_EQ(console.WindowY2(), 24);
}

TEST_F(DosShellTest, PromptIsReplacedInPlace) {
  std::vector<std::string> env =
      ShellEnvironment({"COMSPEC=C:\\COMMAND.COM", "PROMPT=$P$G", "PATH=C:\\DOS"});
  std::vector<std::string> expected = {"COMSPEC=C:\\COMMAND.COM", "PROMPT=Back to Zomrel $_$P$G",
                                       "PATH=C:\\DOS"};
  EXPECT_EQ(env, expected);
}

TEST_F(DosShellTest, NoPromptMeansNoneIsAdded) {
  std::vector<std::string> door = {"COMSPEC=C:\\COMMAND.COM", "PATH=C:\\DOS", "EZY=C:\\EZY"};
  EXPECT_EQ(ShellEnvironment(door), door);
}

TEST_F(DosShellTest, LongEntriesAreCutTo255) {
  // 5 + 400 = 405 characters; what remains is "LONG=" and 250 of the v's, and the next entry must
  // still follow whole.
  std::string longEntry = "LONG=" + std::string(400, 'v');
  std::vector<std::string> env =
      ShellEnvironment({"COMSPEC=C:\\COMMAND.COM", longEntry, "SHORT=1"});
  ASSERT_EQ(env.size(), 3u);
  EXPECT_EQ(env[1], longEntry.substr(0, 255));
  EXPECT_EQ(env[2], "SHORT=1");
}

TEST_F(DosShellTest, EnvironmentTooLargeForTheBlockIsPassedUnchanged) {
  // 80 entries of 255 characters and their NULs do not fit 16384 bytes:
  // the shell gets the door's own environment (an empty list).
  std::vector<std::string> door = {"COMSPEC=C:\\COMMAND.COM", "PROMPT=$P$G"};
  // Counting from 100 keeps the names equally long. Each entry is 4 + 1 + 251 = 256 characters,
  // cut to 255, so with its NUL it takes 256 bytes: 80 of them need 20480.
  for (int i = 0; i < 80; ++i)
    door.push_back("V" + std::to_string(100 + i) + "=" + std::string(251, 'x'));
  EXPECT_TRUE(ShellEnvironment(door).empty());

  // A block that just fits is built.
  door.resize(2);
  // Counts the block as built, with the new prompt instead of "$P$G": 22 + 1 and 28 + 1 bytes,
  // plus one that closes the block, 53 in all.
  size_t used = door[0].size() + 1 + std::string("PROMPT=Back to Zomrel $_$P$G").size() + 1 + 1;
  door.push_back("FILL=" + std::string(255 - 5, 'y'));
  used += 256;
  // Goes from 309 to 16181 in 62 steps. The repeated FILL entries each count, as duplicates are
  // not merged.
  while (used + 256 <= 16384) {
    door.push_back(door.back());
    used += 256;
  }
  size_t rest = 16384 - used;  // one more entry filling the block exactly
  // Keeps the unsigned rest - 3 below from wrapping round.
  ASSERT_GE(rest, 7u);
  // "Z=" and the NUL take 3 bytes. With rest at 203 that leaves 200 z's, and the block is exactly
  // 16384 bytes.
  door.push_back("Z=" + std::string(rest - 3, 'z'));
  EXPECT_EQ(ShellEnvironment(door).size(), door.size());
  door.back() += 'z';  // one byte too many
  EXPECT_TRUE(ShellEnvironment(door).empty());
}

TEST_F(DosShellTest, SaveWindowLayoutAndRestore) {
  // The character depends on x + y and the attribute on x alone, so a wrong offset or a
  // column-first order shows up. Cell (10, 5) gives 15, which is 'P' with attribute 10.
  for (int y = 1; y <= 25; ++y)
    for (int x = 1; x <= 80; ++x)
      console.Cell(x, y) = ScreenCell{uint8_t('A' + (x + y) % 26), uint8_t(x)};
  console.TextAttr = 0x07;
  ScreenSaveBuffer buf{};
  SaveWindow(buf, 10, 5, 12, 6);
  // The corners follow the cell area as left, top, right, bottom, wherever the rectangle's own
  // cells end.
  EXPECT_EQ(buf[kSavedCellBytes], 10);
  EXPECT_EQ(buf[4001], 5);
  EXPECT_EQ(buf[4002], 12);
  EXPECT_EQ(buf[4003], 6);
  // Row by row, character then attribute.
  const uint8_t expected[12] = {'P', 10, 'Q', 11, 'R', 12, 'Q', 10, 'R', 11, 'S', 12};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(buf[size_t(i)], expected[i]) << i;
  // The rectangle is the window now, and cleared.
  EXPECT_EQ(console.WindowX1(), 10);
  EXPECT_EQ(console.WindowY2(), 6);
  EXPECT_EQ(console.Cell(11, 5).character, ' ');
  EXPECT_EQ(console.Cell(13, 5).character, 'S');  // outside: untouched

  // The buffer alone says where the cells go. Afterwards the window is the whole screen, so code
  // that needs a smaller one has to set it again.
  RestoreWindow(buf);
  EXPECT_EQ(console.Cell(11, 5).character, 'Q');
  EXPECT_EQ(console.Cell(12, 6).attribute, 12);
  EXPECT_EQ(console.WindowX1(), 1);
  EXPECT_EQ(console.WindowY1(), 1);
  EXPECT_EQ(console.WindowX2(), 80);
  EXPECT_EQ(console.WindowY2(), 25);
}

TEST_F(DosShellTest, VideoSegmentFollowsTheMode) {
  ScreenSaveBuffer buf{};
  console.TextMode(kMono);
  SaveWindow(buf, 1, 1, 80, 25);
  EXPECT_EQ(VideoSegment, 0xB000);
  console.TextMode(kCo80);
  // The buffer was filled in mono mode, yet the segment must match the mode in force at the
  // restore.
  RestoreWindow(buf);
  EXPECT_EQ(VideoSegment, 0xB800);
}

}  // namespace
}  // namespace zm
