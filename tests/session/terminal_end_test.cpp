// What a sysop's 80 x 25 terminal shows after a program has ended: its
// last screen whole, row for row as the screen dump has it, and the shell's
// next output on an empty row of it instead of scrolling the top row away.
// The programs run in a tmux pane, as in a real terminal.
#include <cstdio>
#include <cstdlib>

#include "tests/support/door_process.h"

namespace zm::doortest {
namespace {

std::string Run(const std::string& command) {
  std::string text;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return text;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
  pclose(pipe);
  return text;
}

std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string TrimRight(std::string line) {
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// One tmux server of its own with one 80 x 25 pane.
class Pane {
 public:
  explicit Pane(const std::string& command)
      : tmux_("tmux -L zm_end_" + std::to_string(getpid()) + " ") {
    Run(tmux_ + "new-session -d -x 80 -y 25 -s end " + Quoted(command) + " 2>&1");
  }
  ~Pane() { Run(tmux_ + "kill-server 2>/dev/null"); }
  std::vector<std::string> Screen() {
    std::vector<std::string> rows = ScreenLines(Run(tmux_ + "capture-pane -p -t end"));
    rows.resize(25);
    for (std::string& row : rows) row = TrimRight(row);
    return rows;
  }
  bool WaitFor(const std::string& text, int ms = 15000) {
    for (int waited = 0; waited < ms; waited += 50) {
      for (const std::string& row : Screen())
        if (row.find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  void Keys(const std::string& keys) { Run(tmux_ + "send-keys -t end " + keys); }

 private:
  std::string tmux_;
};

bool HaveTmux() { return std::system("tmux -V >/dev/null 2>&1") == 0; }

// The pane's screen once the program has ended and "AFTER" was printed:
// every other row is the program's last screen as dumped.
void ExpectLastScreenWhole(Pane& pane, const fs::path& dump) {
  ASSERT_TRUE(pane.WaitFor("AFTER"));
  std::vector<std::string> shown = pane.Screen();
  std::vector<std::string> last = ScreenLines(ReadText(dump));
  last.resize(25);
  int afterRow = -1;
  for (int row = 0; row < 25; ++row) {
    if (shown[size_t(row)].rfind("AFTER", 0) == 0) {
      afterRow = row;
      continue;
    }
    EXPECT_EQ(shown[size_t(row)], TrimRight(last[size_t(row)])) << "row " << row + 1;
  }
  ASSERT_GE(afterRow, 0);
  EXPECT_EQ(TrimRight(last[size_t(afterRow)]), "") << "the shell wrote over row " << afterRow + 1;
  EXPECT_NE(TrimRight(last[0]), "");
}

TEST(TerminalAtExit, IntroLeavesItsLastScreenWhole) {
  if (!HaveTmux()) GTEST_SKIP() << "no tmux";
  Bbs bbs("intro_end");
  fs::create_directories(bbs.root);
  const fs::path dump = bbs.root / "intro.txt";
  Pane pane("env -u COLORTERM ZM_SCREEN_DUMP=" + Quoted(dump.string()) +
            " " ZM_BIN_DIR "/intro; printf AFTER; sleep 60");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  pane.Keys("Enter");
  ExpectLastScreenWhole(pane, dump);
}

TEST(TerminalAtExit, DoorLeavesItsLastScreenAndStatusLineWhole) {
  if (!HaveTmux()) GTEST_SKIP() << "no tmux";
  Bbs bbs("door_end");
  bbs.caller.portNumber = 0;
  bbs.Build();
  const fs::path dump = bbs.root / "door.txt";
  Pane pane("cd " + Quoted(bbs.drive.string()) + " && env ZM_DRIVE_C=" +
            Quoted(bbs.drive.string()) + " EZY='C:\\EZY' ZM_SCREEN_DUMP=" + Quoted(dump.string()) +
            " " ZM_BIN_DIR "/zomrel -N1 '-PC:\\DOOR\\'; printf AFTER; sleep 60");
  ASSERT_TRUE(pane.WaitFor("Enter Filename:"));
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitFor("another archive"));
  pane.Keys("n");
  ASSERT_TRUE(pane.WaitFor("Press [ENTER]"));
  pane.Keys("Enter");
  ExpectLastScreenWhole(pane, dump);
  // The status line on the last row is still there.
  EXPECT_NE(pane.Screen()[24].find("Jane Caller"), std::string::npos) << pane.Screen()[24];
}

// The standard-error line of a failure waits until the terminal is put back:
// it comes below the last screen, not into the middle of it.
TEST(TerminalAtExit, FailureLineComesBelowTheLastScreen) {
  if (!HaveTmux()) GTEST_SKIP() << "no tmux";
  Bbs bbs("door_fail_end");
  bbs.Build();  // EXITINFO names port 1, and no ZM_COM1 is set
  const fs::path dump = bbs.root / "door.txt";
  Pane pane("cd " + Quoted(bbs.drive.string()) + " && env -u ZM_COM1 ZM_DRIVE_C=" +
            Quoted(bbs.drive.string()) + " EZY='C:\\EZY' ZM_SCREEN_DUMP=" + Quoted(dump.string()) +
            " " ZM_BIN_DIR "/zomrel -N1 '-PC:\\DOOR\\'; printf AFTER; sleep 60");
  ASSERT_TRUE(pane.WaitFor("Press [ENTER]"));
  // Nothing on the terminal yet but the screen.
  for (const std::string& row : pane.Screen()) EXPECT_EQ(row.find("zomrel:"), std::string::npos);
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitFor("AFTER"));
  std::vector<std::string> shown = pane.Screen();
  std::vector<std::string> last = ScreenLines(ReadText(dump));
  last.resize(25);
  size_t failure = 0;
  while (failure < 25 && shown[failure].rfind("zomrel: Fossil Init Error", 0) != 0) {
    EXPECT_EQ(shown[failure], TrimRight(last[failure])) << "row " << failure + 1;
    ++failure;
  }
  ASSERT_LT(failure, 25u);
  EXPECT_EQ(TrimRight(last[failure]), "") << "the line took row " << failure + 1;
  EXPECT_NE(TrimRight(last[0]), "");
  EXPECT_NE(shown[24].find("Jane Caller"), std::string::npos) << shown[24];
}

}  // namespace
}  // namespace zm::doortest
