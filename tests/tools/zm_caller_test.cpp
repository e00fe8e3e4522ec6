// zm_caller, which makes the README's pictures: the caller's screen it keeps
// must be the one an ANSI-BBS terminal shows (clear and home, wrap at once
// in column 80, scrolling, colours, ANSI music left out), and a script must
// fail loudly when the door does not say what it expects.
#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace zm {
namespace {

const std::string kCaller = std::string(ZM_BIN_DIR) + "/zm_caller";

// The rows of a kept screen: each "ESC [ r ; 1 H" starts row r, colour
// sequences are dropped.
std::map<int, std::string> Rows(const std::string& ans) {
  std::map<int, std::string> rows;
  int row = 0;
  for (size_t i = 0; i < ans.size(); ++i) {
    if (ans[i] != '\x1b') {
      if (row > 0) rows[row] += ans[i];
      continue;
    }
    size_t end = ans.find_first_of("Hm", i);
    if (end == std::string::npos) break;
    if (ans[end] == 'H') row = std::atoi(ans.c_str() + i + 2);
    i = end;
  }
  return rows;
}

int RunShell(const std::string& command) {
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct ScreenCase {
  const char* name;
  std::string sent;
  std::map<int, std::string> rows;  // rows that must read so (others are not checked)
};

class CallerScreen : public ::testing::TestWithParam<ScreenCase> {};

// A stand-in door writes the bytes on the caller's line (descriptor 3) and
// waits; the caller keeps the screen.
TEST_P(CallerScreen, KeepsWhatAnAnsiBbsTerminalShows) {
  const ScreenCase& c = GetParam();
  TempDir dir;
  dir.WriteFile("sent.bin", c.sent);
  dir.WriteFile("script", "sleep 500\nshot screen\n");
  std::string door = "cat '" + dir.Join("sent.bin") + "' >&3; cat <&3 >/dev/null";
  ASSERT_EQ(RunShell("'" + kCaller + "' '" + dir.Join("script") + "' '" + dir.Path() +
                     "' -- /bin/sh -c \"" + door + "\""),
            0);
  std::map<int, std::string> rows = Rows(dir.ReadFile("screen.ans"));
  for (const auto& [row, text] : c.rows) EXPECT_EQ(rows[row], text) << c.name << " row " << row;
}

std::string Lines(int from, int to) {
  std::string text;
  for (int i = from; i <= to; ++i) text += "L" + std::to_string(i) + (i < to ? "\r\n" : "");
  return text;
}

void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.name; }

INSTANTIATE_TEST_SUITE_P(
    Sequences, CallerScreen,
    ::testing::Values(
        ScreenCase{"ClearHomesTheCursor", "old text\r\nmore\x1b[2JAB\r\nC", {{1, "AB"}, {2, "C"}}},
        ScreenCase{"WrapsAtOnceInColumn80",
                   std::string(80, 'x') + "\r\ny",
                   {{1, std::string(80, 'x')}, {2, ""}, {3, "y"}}},
        ScreenCase{"ScrollsAtTheBottom", Lines(1, 26), {{1, "L2"}, {24, "L25"}, {25, "L26"}}},
        ScreenCase{"CursorMovesAndErase",
                   "\x1b[2J\x1b[3;5Habcdef\x1b[3;7H\x1b[K\x1b[1;1H\x1b[2Bq\x1b[s\x1b[10;1Hz\x1b[u!",
                   {{3, "q!  ab"}, {10, "z"}}},
        ScreenCase{"MusicIsNotShown",
                   "\x1b[2Ja\x1b[MFT120 L8 CDE\x0e"
                   "b\x07",
                   {{1, "ab"}}},
        ScreenCase{"BackspaceBlankBackspaceErases", "\x1b[2Jabc\b \bd", {{1, "abd"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Colours are written as PC attributes: bold for the bright half, the ANSI
// colour numbers of the PC colours, light grey on black after a reset.
TEST(CallerScreenColours, KeepsEachCellsColour) {
  TempDir dir;
  dir.WriteFile("script", "expect Z\nshot screen\n");
  std::string door =
      "printf '\\033[2J\\033[0;1;33;44mY\\033[0mW\\033[31;42mZ' >&3; cat <&3 >/dev/null";
  ASSERT_EQ(RunShell("'" + kCaller + "' '" + dir.Join("script") + "' '" + dir.Path() +
                     "' -- /bin/sh -c \"" + door + "\""),
            0);
  std::string ans = dir.ReadFile("screen.ans");
  EXPECT_NE(ans.find("\x1b[0;1;33;44mY\x1b[0;37;40mW\x1b[0;31;42mZ"), std::string::npos) << ans;
}

// A local screen given row by row (tmux capture-pane -e -N): UTF-8 glyphs
// become their code page 437 bytes, a full last row does not scroll.
TEST(CallerRender, TurnsATextScreenIntoCodePage437) {
  TempDir dir;
  std::string text = "\xE2\x95\x92\xE2\x95\x90 \xE2\x96\xA0 caf\xC3\xA9\n\x1b[93m\x1b[44mbar\n";
  for (int i = 3; i <= 24; ++i) text += "\n";
  text += std::string(80, '#') + "\n";
  dir.WriteFile("screen.txt", text);
  ASSERT_EQ(RunShell("'" + kCaller + "' --render '" + dir.Join("screen.txt") + "' '" +
                     dir.Join("screen.ans") + "'"),
            0);
  std::string ans = dir.ReadFile("screen.ans");
  std::map<int, std::string> rows = Rows(ans);
  EXPECT_EQ(rows[1], "\xD5\xCD \xFE caf\x82");
  EXPECT_EQ(rows[2], "bar");
  EXPECT_EQ(rows[25], std::string(80, '#'));
  EXPECT_NE(ans.find("\x1b[0;1;33;44mbar"), std::string::npos);
}

// A step that is not met ends the script with 1 and keeps what arrived; the
// door's exit code is checked by "exit".
TEST(CallerScript, FailsWhenTheDoorDoesNotAnswer) {
  TempDir dir;
  dir.WriteFile("expect", "expect Enter Filename: \n");
  dir.WriteFile("exit", "expect hello\nsend x\nexit 3\n");
  std::string door = "printf hello >&3; read -r -n 1 key <&3; exit 3";
  EXPECT_EQ(RunShell("'" + kCaller + "' '" + dir.Join("exit") + "' '" + dir.Path() +
                     "' -- /bin/bash -c \"" + door + "\""),
            0);
  std::string silent = "printf nothing >&3; exit 0";
  EXPECT_EQ(RunShell("'" + kCaller + "' '" + dir.Join("expect") + "' '" + dir.Path() +
                     "' -- /bin/sh -c \"" + silent + "\" 2>/dev/null"),
            1);
  EXPECT_EQ(dir.ReadFile("failed.raw"), "nothing");
  dir.WriteFile("wrong", "exit 0\n");
  EXPECT_EQ(RunShell("'" + kCaller + "' '" + dir.Join("wrong") + "' '" + dir.Path() +
                     "' -- /bin/sh -c 'exit 4' 2>/dev/null"),
            1);
}

}  // namespace
}  // namespace zm
