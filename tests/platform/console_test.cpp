// The local text console (window, cursor, writing, scrolling, modes), the
// code page 437 table, the terminal presenter and the screen dump at exit.
#include "platform/console.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <tuple>
#include <utility>

#include "platform/host_terminal.h"
#include "platform/keyboard.h"
#include "platform/terminal_presenter.h"
#include "tests/support/door_process.h"
#include "tests/support/scripted_machine.h"
#include "tests/support/temp_dir.h"

namespace zm {
namespace {

using test::Hear;
using test::PtyChild;
using test::Say;

// Takes screen coordinates, not window ones, and returns raw code page 437 bytes. On a blank row
// find_last_not_of gives npos, which plus one wraps to 0, so the whole string is erased.
std::string Row(const Console& con, int row) {
  std::string s;
  for (int col = 1; col <= kScreenColumns; ++col) s += char(con.Cell(col, row).character);
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// ----- window and cursor --------------------------------------------------

TEST(ConsoleTest, WindowRelativeCursorIgnoresPositionsOutside) {
  Console con;
  // Columns 11-30 and rows 6-10 make a window of 20 by 5. Its cell (20, 5) is therefore cell (30,
  // 10) of the screen.
  con.Window(11, 6, 30, 10);
  EXPECT_EQ(con.WhereX(), 1);  // a new window puts the cursor home
  EXPECT_EQ(con.WhereY(), 1);
  con.GotoXY(20, 5);
  EXPECT_EQ(con.WhereX(), 20);
  EXPECT_EQ(con.WhereY(), 5);
  // Each pair has one coordinate just outside, such as 21 of 20 columns or row 6 of 5, or a zero
  // or negative one. The cursor stays where it was and isn't moved to the nearest edge.
  for (auto [x, y] : {std::pair{21, 1}, {1, 6}, {0, 1}, {1, 0}, {-3, 2}}) {
    con.GotoXY(x, y);
    EXPECT_EQ(con.WhereX(), 20) << x << "," << y;
    EXPECT_EQ(con.WhereY(), 5) << x << "," << y;
  }
  con.Write('*');  // last cell of the window: wraps, scrolls, stays inside
  // Written in screen row 10, then carried up to row 9 by the scroll that the wrap caused.
  EXPECT_EQ(con.Cell(30, 9).character, '*');
  EXPECT_EQ(con.WhereX(), 1);
  EXPECT_EQ(con.WhereY(), 5);

  // Invalid windows are ignored.
  for (auto [x1, y1, x2, y2] :
       {std::tuple{0, 1, 80, 25}, {1, 1, 81, 25}, {1, 1, 80, 26}, {10, 1, 9, 25}, {1, 10, 80, 9}}) {
    // The five are a column of 0, a column past 80, a row past 25, and the left and right or the
    // top and bottom edges exchanged.
    con.Window(x1, y1, x2, y2);
    EXPECT_EQ(con.WindowX1(), 11);
    EXPECT_EQ(con.WindowY2(), 10);
  }
}

TEST(ConsoleTest, WritingWrapsAndScrollsOnlyTheWindow) {
  Console con;
  con.Window(1, 25, 80, 25);
  con.Write("status");
  con.Window(1, 1, 80, 24);
  con.GotoXY(1, 23);
  con.Write(std::string(80, 'a'));  // the last column wraps at once
  EXPECT_EQ(con.WhereX(), 1);
  EXPECT_EQ(con.WhereY(), 24);
  con.Write(std::string(80, 'b'));  // bottom row full: the window scrolls
  // The last b wraps past row 24, so the window moves up by one: the a's go from row 23 to 22 and
  // the b's from 24 to 23. Row 25 lies outside the window and keeps its text.
  EXPECT_EQ(Row(con, 22), std::string(80, 'a'));
  EXPECT_EQ(Row(con, 23), std::string(80, 'b'));
  EXPECT_EQ(Row(con, 24), "");
  EXPECT_EQ(Row(con, 25), "status");
  EXPECT_EQ(con.WhereY(), 24);
}

// Start position, text, end position and screen row 3 without trailing blanks. In the first case a
// and b go to columns 5 and 6, BS steps back from 7 to 6, and X replaces b, which leaves the
// cursor at 7.
struct ControlCase {
  int x, y;
  const char* text;
  int endX, endY;
  const char* row3;
};

TEST(ConsoleTest, ControlCharacters) {
  const ControlCase cases[] = {
      {5, 3, "ab\bX", 7, 3, "    aX"},  // BS one left, nothing erased
      {1, 3, "\bX", 2, 3, "X"},         // BS at the left edge stays
      {5, 3, "ab\rX", 2, 3, "X   ab"},  // CR to column 1
      {5, 3, "ab\nX", 8, 4, "    ab"},  // LF keeps the column
      {5, 3, "a\r\nX", 2, 4, "    a"},
  };
  for (const ControlCase& c : cases) {
    SCOPED_TRACE(c.text);
    Console con;
    con.GotoXY(c.x, c.y);
    con.Write(c.text);
    EXPECT_EQ(con.WhereX(), c.endX);
    EXPECT_EQ(con.WhereY(), c.endY);
    EXPECT_EQ(Row(con, 3), c.row3);
  }
}

TEST(ConsoleTest, BellIsAShortToneAndShowsNothing) {
  ScriptedMachine machine;
  RecordingSpeaker speaker;
  MachineScope scope(Machine{.speaker = &speaker});
  Console con;
  // The literal is split because a hex escape takes every hex digit that follows: written in one
  // piece, the b would become part of the character's code.
  con.Write(
      "a\x07"
      "b");
  EXPECT_EQ(Row(con, 1), "ab");
  ASSERT_EQ(speaker.events.size(), 2u);
  EXPECT_GT(speaker.events[0].hertz, 0);
  EXPECT_EQ(speaker.events[1].hertz, 0);
  // The first event starts the tone and the second, at 0 hertz, ends it, so their distance is the
  // length of the beep.
  EXPECT_EQ(speaker.events[1].atMs - speaker.events[0].atMs, Console::kBeepMs);
  machine.Install();
}

// ----- clearing and lines ---------------------------------------------------

class WindowFilled : public ::testing::Test {
 protected:
  void SetUp() override {
    // Cells are set directly because writing a full screen of text would wrap and scroll it.
    for (int y = 1; y <= 25; ++y)
      for (int x = 1; x <= 80; ++x) con.Cell(x, y) = ScreenCell{uint8_t('a' + y - 1), 7};
    con.Window(11, 6, 30, 10);  // rows f..j, columns 11-30
    con.TextAttr = 0x1F;
  }
  std::string Cols(int row) const {  // columns 10-31 of a row
    // Index 9 is column 10, so the slice holds the window's 20 columns and one neighbour on each
    // side. This needs a letter in column 80, or Row would have trimmed the end away.
    return Row(con, row).substr(9, 22);
  }
  Console con;
};

TEST_F(WindowFilled, ClrScrAndClrEolStayInTheWindow) {
  con.GotoXY(15, 2);
  con.ClrEol();
  // Window column 15 is screen column 25 and window row 2 is screen row 7. The 14 columns 11-24
  // keep their g, the 6 columns 25-30 are blank, and the neighbours on both sides remain.
  EXPECT_EQ(Cols(7), "g" + std::string(14, 'g') + std::string(6, ' ') + "g");
  EXPECT_EQ(con.Cell(25, 7).attribute, 0x1F);
  EXPECT_EQ(con.WhereX(), 15);
  con.ClrScr();
  for (int y = 6; y <= 10; ++y)
    EXPECT_EQ(Cols(y),
              std::string(1, char('a' + y - 1)) + std::string(20, ' ') + char('a' + y - 1));
  EXPECT_EQ(Cols(5), std::string(22, 'e'));
  EXPECT_EQ(Cols(11), std::string(22, 'k'));
  EXPECT_EQ(con.WhereX(), 1);
  EXPECT_EQ(con.WhereY(), 1);
}

TEST_F(WindowFilled, InsLineAndDelLineMoveTheRowsBelow) {
  // Reads one row above and one below the window as well, so e and k must stay in place at both
  // ends.
  auto column11 = [&] {
    std::string s;
    for (int y = 5; y <= 11; ++y) s += char(con.Cell(11, y).character);
    return s;
  };
  con.GotoXY(3, 2);
  // Inserting at screen row 7 turns the window's f g h i j into f, blank, g, h, i.
  con.InsLine();
  EXPECT_EQ(column11(), "ef ghik");           // i falls off the window's bottom
  EXPECT_EQ(con.Cell(10, 7).character, 'g');  // outside the window: untouched
  EXPECT_EQ(con.Cell(11, 7).attribute, 0x1F);
  con.DelLine();
  // The first deletion takes out the blank row again and the second removes g. The rows below move
  // up, and two blank rows fill the bottom: f, h, i, blank, blank.
  con.DelLine();
  EXPECT_EQ(column11(), "efhi  k");
  EXPECT_EQ(con.WhereX(), 3);
  EXPECT_EQ(con.WhereY(), 2);
}

// ----- attributes and modes -------------------------------------------------

TEST(ConsoleTest, TextColorAndBackgroundKeepTheOtherBits) {
  Console con;
  con.TextAttr = 0x1E;
  con.TextColor(4);
  EXPECT_EQ(con.TextAttr, 0x14);
  // 143 is 0x8F, colour 15 with the blink bit. Background 1 stays, so 0x14 becomes 0x9F.
  con.TextColor(15 + 128);
  EXPECT_EQ(con.TextAttr, 0x9F);
  // The background sits in bits 4-6. Replacing it with 6 keeps blink and foreground: 0x80, 0x60
  // and 0x0F make 0xEF.
  con.TextBackground(6);
  EXPECT_EQ(con.TextAttr, 0xEF);
  // Just the low three bits count: 9 becomes 1, and the attribute is 0x9F again.
  con.TextBackground(9);  // only 0-7
  EXPECT_EQ(con.TextAttr, 0x9F);
}

// Everything changed before the switch must be back at its default after it, including the cursor
// that was hidden.
TEST(ConsoleTest, TextModeResetsWindowAttributeAndScreen) {
  Console con;
  con.Window(5, 5, 20, 20);
  con.TextAttr = 0x4E;
  con.Write("x");
  con.DirectVideo = false;
  con.SetCursorShape(0x26, 0x07);
  con.TextMode(kCo40);
  EXPECT_EQ(con.LastMode(), kCo40);
  EXPECT_EQ(con.Columns(), 40);
  EXPECT_EQ(con.WindowX2(), 40);
  EXPECT_EQ(con.WindowY2(), 25);
  EXPECT_EQ(con.TextAttr, 7);
  EXPECT_TRUE(con.DirectVideo);
  EXPECT_EQ(con.CursorShape(), 0x0607);
  EXPECT_EQ(Row(con, 5), "");
  con.TextMode(kCo80);
  EXPECT_EQ(con.WindowX2(), 80);
}

// ----- code page 437 ----------------------------------------------------------

TEST(Cp437Test, GlyphsOfTheWholeTable) {
  const std::pair<uint8_t, char32_t> samples[] = {
      {0x00, U' '},      {0x01, U'\u263A'}, {0x0E, U'\u266B'}, {0x1B, U'\u2190'}, {0x20, U' '},
      {0x41, U'A'},      {0x7E, U'~'},      {0x7F, U'\u2302'}, {0x80, U'\u00C7'}, {0x9E, U'\u20A7'},
      {0xA8, U'\u00BF'}, {0xB0, U'\u2591'}, {0xB3, U'\u2502'}, {0xC4, U'\u2500'}, {0xC9, U'\u2554'},
      {0xDB, U'\u2588'}, {0xE1, U'\u00DF'}, {0xE6, U'\u00B5'}, {0xF9, U'\u2219'}, {0xFA, U'\u00B7'},
      {0xFE, U'\u25A0'}, {0xFF, U'\u00A0'},
  };
  for (auto [byte, cp] : samples) EXPECT_EQ(Cp437ToUnicode(byte), cp) << int(byte);
  // Every byte but NUL has a glyph of its own, and maps back.
  for (int i = 1; i < 256; ++i) EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode(uint8_t(i))), i) << i;
  // 0 is the answer for a character the table lacks.
  EXPECT_EQ(UnicodeToCp437(U'\u20AC'), 0);  // no euro sign on the PC
  EXPECT_EQ(Cp437ToUtf8("\xFE Ok \xC9\xCD"), "\u25A0 Ok \u2554\u2550");
}

// ----- screen dump ----------------------------------------------------------

TEST(ConsoleTest, DumpIs25Utf8LinesWithoutTrailingBlanks) {
  TempDir dir;
  Console con;
  con.GotoXY(3, 2);
  con.Write("\xFE Hello  ");
  con.GotoXY(1, 25);
  con.Write("last\xB3");
  ASSERT_TRUE(con.DumpTo(dir.Join("screen.txt")));
  // One empty line, the text, 22 empty lines for rows 3-24 and the last row make 25. The two
  // blanks written after Hello are cut off.
  std::string expected = "\n  \u25A0 Hello\n" + std::string(22, '\n') + "last\u2502\n";
  EXPECT_EQ(dir.ReadFile("screen.txt"), expected);
  EXPECT_FALSE(con.DumpTo(dir.Join("no/such/dir/screen.txt")));
}

// Runs `body` in a child process; returns its wait status.
int RunChild(const std::function<void()>& body) {
  test::ChildOptions options;
  options.keepStreams = true;
  test::ChildProcess child(options, [&] {
    body();
    // Reached only if the body returns. Status 99 keeps that apart from the endings the tests
    // expect, and _exit leaves out the exit handlers inherited from the test program.
    _exit(99);
    return 0;
  });
  child.Wait(600000);
  return child.Status();
}

// Each ending needs a process of its own, since it really has to die.
TEST(HostConsoleTest, ScreenDumpIsWrittenAtExitAndOnFatalSignals) {
  const struct {
    const char* name;
    std::function<void()> end;
    int signal;  // 0: exits with status 3
  } endings[] = {
      {"exit", [] { std::exit(3); }, 0},
      {"abort", [] { std::abort(); }, SIGABRT},
      {"SIGTERM", [] { raise(SIGTERM); }, SIGTERM},
  };
  for (const auto& ending : endings) {
    SCOPED_TRACE(ending.name);
    TempDir dir;
    std::string path = dir.Join("dump.txt");
    int status = RunChild([&] {
      setenv("ZM_SCREEN_DUMP", path.c_str(), 1);
      freopen("/dev/null", "w", stdout);  // no terminal: the screen is memory only
      // Done before the console is created, so that an inherited disposition doesn't matter and a
      // handler set up with the console isn't replaced.
      signal(SIGTERM, SIG_DFL);
      Console* con = CreateHostConsole();
      con->Write("seen by the sysop");
      ending.end();
    });
    if (ending.signal) {
      ASSERT_TRUE(WIFSIGNALED(status));
      // Writing the dump must not turn the signal into a normal exit: the parent still has to see
      // the process killed by that same signal.
      EXPECT_EQ(WTERMSIG(status), ending.signal);
    } else {
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 3);
    }
    // The text shares its line with the first newline; the other 24 are the blank rows.
    EXPECT_EQ(dir.ReadFile("dump.txt"), "seen by the sysop" + std::string(25, '\n'));
  }
}

// A line on the door's own standard input or output is the caller's
// terminal, never the sysop's screen.
TEST(HostConsoleTest, CallerOnStdioKeepsTheScreenInMemory) {
  const struct {
    const char* value;
    bool onStdio;
  } cases[] = {
      {"stdio", true},        {"stdio-telnet", true},    {"socket:0", true},
      {"raw-socket:1", true}, {"socket:5", false},       {"socket:10", false},
      {"stdio-x", false},     {"tty:/dev/ttyS0", false}, {"listen:127.0.0.1:2323", false},
  };
  for (const auto& c : cases) {
    // A child per case keeps the variable out of the test's own environment. Descriptors 0 and 1
    // count as standard handles, while socket:10 and stdio-x show that a matching beginning isn't
    // enough.
    int status = RunChild([&] {
      setenv("ZM_COM12", c.value, 1);
      _exit(CallerOnStdio() == c.onStdio && LocalSideOff() == c.onStdio ? 0 : 1);
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.value;
  }
}

// ----- terminal presenter ---------------------------------------------------

TEST(PresenterTest, RepaintsOnlyWhatChanged) {
  Console con;
  // Render returns the escape text as a string, so no terminal has to be behind the presenter.
  TerminalPresenter presenter(-1);
  std::string first = presenter.Render(con);
  // With 0 as the last argument, rfind looks only at the start, so this asks whether the text
  // begins with the full paint.
  EXPECT_EQ(first.rfind("\x1b[0m\x1b[H\x1b[2J", 0), 0u);  // a full paint first
  EXPECT_EQ(presenter.Render(con), "");                   // nothing changed

  con.Cell(5, 3) = ScreenCell{'X', 0x1E};
  // Terminal positions are row first, so column 5 of row 3 is 3;5. In 0x1E, foreground 14 becomes
  // 93 and background 1 becomes 44, because the PC numbers blue as 1 and the terminal as 4.
  // Afterwards the colours are reset and the cursor goes back to its place.
  EXPECT_EQ(presenter.Render(con), "\x1b[3;5H\x1b[0;93;44mX\x1b[0m\x1b[1;1H\x1b[?25h");

  // Neighbours go out in one run; code page 437 as UTF-8; blink as 5.
  con.Cell(10, 25) = ScreenCell{0xDB, 0x8C};
  con.Cell(11, 25) = ScreenCell{0xB0, 0x8C};
  con.Cell(12, 25) = ScreenCell{'z', 0x70};
  // The three cells above touch, so one position serves them all. 0x8C gives 91, 40 and blink and
  // is sent once for two cells; 0x70 then needs a new colour sequence.
  con.GotoXY(2, 2);
  EXPECT_EQ(presenter.Render(con),
            "\x1b[25;10H\x1b[0;91;40;5m\u2588\u2591\x1b[0;30;47mz\x1b[0m\x1b[2;2H\x1b[?25h");

  // The cursor alone: moved, then hidden by the BIOS shape 2607h.
  con.GotoXY(7, 4);
  EXPECT_EQ(presenter.Render(con), "\x1b[4;7H\x1b[?25h");
  con.SetCursorShape(0x26, 0x07);
  EXPECT_EQ(presenter.Render(con), "\x1b[?25l");
  EXPECT_EQ(presenter.Render(con), "");

  presenter.Invalidate();
  EXPECT_EQ(presenter.Render(con).rfind("\x1b[0m\x1b[H\x1b[2J", 0), 0u);
}

TEST(PresenterTest, FullPaintShowsEveryGlyphInItsColours) {
  Console con;
  con.TextAttr = 0x4F;
  con.ClrScr();
  con.Write("\x01");
  TerminalPresenter presenter(-1);
  std::string out = presenter.Render(con);
  // 0x4F is foreground 15, sent as 97, on background 4, sent as 41. The blanks after the glyph
  // share its colours and follow without a new sequence.
  EXPECT_NE(out.find("\x1b[1;1H\x1b[0;97;41m\u263A   "), std::string::npos);
  // The raw byte would be a control character to the terminal.
  EXPECT_EQ(out.find('\x01'), std::string::npos);
}

TEST(PresenterTest, PaintsTheTerminalAndPutsItBackAtExit) {
  PtyChild child([](int up, int) {
    Console* con = CreateHostConsole();
    Machine m;
    m.console = con;
    SetMachine(m);
    con->TextAttr = 0x1E;
    con->Write("Hi \xFE");
    con->SetCursorShape(0x26, 0x07);
    PresentScreen();
    // Tells the parent that the first paint is done. The exclamation mark comes after it and is
    // never presented by the body itself.
    Say(up, 'P');
    con->Write("!");  // shown by the last repaint at exit
  });
  ASSERT_EQ(child.Report(), 'P');
  child.Wait();
  std::string out = child.Output();
  EXPECT_NE(out.find("\x1b[1;1H\x1b[0;93;44mHi \u25A0"), std::string::npos);
  EXPECT_NE(out.find("\x1b[?25l"), std::string::npos);
  // The first text fills columns 1-4, so the late character belongs in column 5.
  size_t bang = out.find("\x1b[1;5H\x1b[0;93;44m!");
  // Searching from the end finds the last reset. It has to follow the final repaint, or the
  // terminal would be left in the door's colours.
  size_t reset = out.rfind("\x1b[0m\x1b[?25h");
  ASSERT_NE(bang, std::string::npos);
  ASSERT_NE(reset, std::string::npos);
  EXPECT_LT(bang, reset);
}

// The letters keep parent and child in step, so each read of the output covers one known stage.
TEST(PresenterTest, SuspendedWhileAChildHasTheTerminal) {
  PtyChild child([](int up, int down) {
    Console* con = CreateHostConsole();
    con->Write("door");
    con->Present();
    Say(up, '1');
    Hear(down);
    con->SuspendPresentation();
    con->Write("x");
    con->Present();  // nothing while suspended
    Say(up, '2');
    Hear(down);
    con->ResumePresentation();  // everything again
    Say(up, '3');
    Hear(down);
  });
  ASSERT_EQ(child.Report(), '1');
  // The first paint has to be read before the child goes on, or it would turn up in the exact
  // comparison below.
  EXPECT_NE(child.Output().find("door"), std::string::npos);
  child.Tell('s');
  ASSERT_EQ(child.Report(), '2');
  // Just the reset and the visible cursor, handed over to the other program. The x written in the
  // meantime must not appear.
  EXPECT_EQ(child.Output(), "\x1b[0m\x1b[?25h");
  child.Tell('r');
  ASSERT_EQ(child.Report(), '3');
  std::string repaint = child.Output();
  EXPECT_EQ(repaint.rfind("\x1b[0m\x1b[H\x1b[2J", 0), 0u);
  // What was written during the suspension went into the screen memory, so it appears with the
  // full repaint.
  EXPECT_NE(repaint.find("doorx"), std::string::npos);
  child.Tell('q');
  child.Wait();
}

// A delay shows first what was written before it: the sysop's screen does
// not wait for the next key to be repainted.
TEST(PresenterTest, RepaintedBeforeADelay) {
  PtyChild child([](int up, int) {
    Console* con = CreateHostConsole();
    HostClock clock;
    Machine m;
    m.console = con;
    m.clock = &clock;
    SetMachine(m);
    con->Write("Only numbers 1 through 5 are valid!");
    Say(up, 'W');
    clock.Delay(3000);
  });
  ASSERT_EQ(child.Report(), 'W');
  std::string shown;
  // The text may arrive in pieces, so reads are joined until it is complete, twenty at the most.
  for (int i = 0; i < 20 && shown.find("valid!") == std::string::npos; ++i) shown += child.Output();
  EXPECT_NE(shown.find("Only numbers 1 through 5 are valid!"), std::string::npos) << shown;
  int status = 0;
  // With WNOHANG, 0 means the child is still running: the text was on the terminal before the
  // three seconds had passed.
  EXPECT_EQ(waitpid(child.Pid(), &status, WNOHANG), 0) << "the delay was over";
}

}  // namespace
}  // namespace zm
