// The local keyboard: terminal sequences decoded into PC key codes, raw mode
// on a real pseudo-terminal and the terminal's modes back on every way out.
#include "platform/keyboard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "platform/host_terminal.h"
#include "platform/machine.h"
#include "tests/support/door_process.h"
#include "tests/support/scripted_machine.h"

namespace zm {
namespace {

using test::Hear;
using test::PtyChild;
using test::Say;

std::string Decode(std::string_view input, bool atEnd = true, size_t* used = nullptr) {
  std::deque<uint8_t> keys;
  size_t n = DecodeTerminalKeys(input, atEnd, keys);
  if (used) *used = n;
  return std::string(keys.begin(), keys.end());
}

std::string Ext(uint8_t scan) { return std::string(1, '\0') + char(scan); }

TEST(KeyDecodingTest, TerminalSequencesBecomePcKeys) {
  const struct {
    const char* name;
    std::string input;
    std::string keys;
  } cases[] = {
      {"plain", "aZ9 \r\t", "aZ9 \r\t"},
      {"ctrl keys", "\x03\x08", "\x03\x08"},
      {"DEL is backspace", "\x7F", "\b"},
      {"NUL is Ctrl-@", std::string(1, '\0'), Ext(0x03)},
      {"Alt-C",
       "\x1b"
       "c",
       Ext(0x2E)},
      {"Alt-G", "\x1bg", Ext(0x22)},
      {"Alt-H", "\x1bh", Ext(0x23)},
      {"Alt-J", "\x1bj", Ext(0x24)},
      {"Alt-N", "\x1bn", Ext(0x31)},
      {"Alt-shift-Q", "\x1bQ", Ext(0x10)},
      {"Alt-Z", "\x1bz", Ext(0x2C)},
      {"Alt-1 / Alt-0",
       "\x1b"
       "1\x1b"
       "0",
       Ext(0x78) + Ext(0x81)},
      {"arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", Ext(0x48) + Ext(0x50) + Ext(0x4D) + Ext(0x4B)},
      {"arrows, application mode", "\x1bOA\x1bOD", Ext(0x48) + Ext(0x4B)},
      {"home end", "\x1b[H\x1b[F\x1bOH\x1bOF", Ext(0x47) + Ext(0x4F) + Ext(0x47) + Ext(0x4F)},
      {"home end vt220", "\x1b[1~\x1b[4~\x1b[7~\x1b[8~",
       Ext(0x47) + Ext(0x4F) + Ext(0x47) + Ext(0x4F)},
      {"ins del pgup pgdn", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~",
       Ext(0x52) + Ext(0x53) + Ext(0x49) + Ext(0x51)},
      {"F1-F4 xterm", "\x1bOP\x1bOQ\x1bOR\x1bOS", Ext(0x3B) + Ext(0x3C) + Ext(0x3D) + Ext(0x3E)},
      {"F1-F5 vt220", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~",
       Ext(0x3B) + Ext(0x3C) + Ext(0x3D) + Ext(0x3E) + Ext(0x3F)},
      {"F6-F10", "\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~",
       Ext(0x40) + Ext(0x41) + Ext(0x42) + Ext(0x43) + Ext(0x44)},
      {"F11 F12", "\x1b[23~\x1b[24~", Ext(0x85) + Ext(0x86)},
      {"Linux console F1 F5", "\x1b[[A\x1b[[E", Ext(0x3B) + Ext(0x3F)},
      {"ctrl arrows", "\x1b[1;5D\x1b[1;5C", Ext(0x73) + Ext(0x74)},
      {"ctrl pgup, alt del", "\x1b[5;5~\x1b[3;3~", Ext(0x84) + Ext(0xA3)},
      {"shift/ctrl/alt F1", "\x1b[1;2P\x1b[1;5P\x1b[1;3P", Ext(0x54) + Ext(0x5E) + Ext(0x68)},
      {"shift F10", "\x1b[21;2~", Ext(0x5D)},
      {"unknown sequence dropped", "x\x1b[200~y\x1b[9Zz", "xyz"},
      {"terminal reports give no key", "a\x1b[?1;2cb\x1b[>0;95;0cc\x1b[24;80Rd\x1b[?2004h", "abcd"},
      {"ctrl F3 is no report", "\x1b[1;5R", Ext(0x60)},
      {"ESC ESC", "\x1b\x1b", "\x1b\x1b"},
      {"ESC then Enter", "\x1b\r", "\x1b\r"},
      {"Alt-Backspace", "\x1b\x7F", Ext(0x0E)},
      {"UTF-8 to code page 437", "\u00e9\u2592\u03c0", "\x82\xB1\xE3"},
      {"UTF-8 without a PC glyph", "a\u20ACb", "ab"},
      {"not UTF-8: the byte itself", "\x82x", "\x82x"},
  };
  for (const auto& c : cases) EXPECT_EQ(Decode(c.input), c.keys) << c.name;
}

TEST(KeyDecodingTest, IncompleteSequencesWaitForMoreUnlessTimeRanOut) {
  const struct {
    std::string input;
    size_t usedWhileWaiting;
    std::string keysAtEnd;
  } cases[] = {
      {"a\x1b", 1, "a\x1b"},                               // a lone ESC is the Esc key
      {"\x1b[", 0, Ext(0x1A)},                             // ESC [ alone: Alt-[
      {"\x1bO", 0, Ext(0x18)},                             // ESC O alone: Alt-O
      {"\x1b[1;5", 0, ""},                                 // cut short: no key, no characters
      {"\x1b[[", 0, ""},           {"b\xC3", 1, "b\xC3"},  // half a UTF-8 character
      {"\xE2\x96", 0, "\xE2\x96"},
  };
  for (const auto& c : cases) {
    size_t used = 99;
    Decode(c.input, false, &used);
    EXPECT_EQ(used, c.usedWhileWaiting) << c.input;
    EXPECT_EQ(Decode(c.input, true, &used), c.keysAtEnd) << c.input;
    EXPECT_EQ(used, c.input.size()) << c.input;
  }
  // The rest of a sequence in the next read completes it.
  std::deque<uint8_t> keys;
  std::string buffer = "\x1b[2";
  buffer.erase(0, DecodeTerminalKeys(buffer, false, keys));
  buffer += "1~";
  EXPECT_EQ(DecodeTerminalKeys(buffer, false, keys), 5u);
  EXPECT_EQ(std::string(keys.begin(), keys.end()), Ext(0x44));
}

TEST(ScriptedKeyboardTest, ExtendedKeysAreZeroThenScanCode) {
  ScriptedKeyboard keys;
  keys.Type("ab");
  keys.TypeExtended(0x2E);
  std::string got;
  while (keys.KeyPressed()) got += char(keys.ReadKey());
  EXPECT_EQ(got, "ab" + Ext(0x2E));
  EXPECT_EQ(keys.ReadKey(), 0);
}

// ----- the keyboard on a pseudo-terminal ------------------------------------

constexpr tcflag_t kLineModes = ICANON | ECHO | ISIG;

bool IsRaw(const termios& t) { return (t.c_lflag & kLineModes) == 0 && !(t.c_iflag & ICRNL); }
bool SameModes(const termios& a, const termios& b) {
  return a.c_lflag == b.c_lflag && a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag;
}

TEST(HostKeyboardTest, RawModeIsUndoneOnEveryWayOut) {
  const struct {
    const char* name;
    char how;  // told to the child: x exit, a abort; else a signal from outside
    int signal;
  } endings[] = {
      {"exit", 'x', 0},      {"abort", 'a', SIGABRT}, {"SIGTERM", 0, SIGTERM},
      {"SIGHUP", 0, SIGHUP}, {"SIGINT", 0, SIGINT},   {"SIGQUIT", 0, SIGQUIT},
  };
  for (const auto& ending : endings) {
    SCOPED_TRACE(ending.name);
    PtyChild child([](int up, int down) {
      // Static: the keyboard lives until the child's exit, as in the door.
      static Keyboard* const keyboard = CreateHostKeyboard();
      Say(up, keyboard->Present() ? 'R' : 'n');
      char how = Hear(down);
      if (how == 'x') std::exit(0);
      if (how == 'a') std::abort();
      pause();
    });
    ASSERT_EQ(child.Report(), 'R');
    ASSERT_TRUE((child.initial.c_lflag & kLineModes) == kLineModes);
    EXPECT_TRUE(IsRaw(child.Modes()));
    if (ending.how) {
      child.Tell(ending.how);
    } else {
      kill(child.Pid(), ending.signal);
    }
    int status = child.Wait();
    if (ending.signal) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == ending.signal) << status;
    } else {
      EXPECT_TRUE(WIFEXITED(status)) << status;
    }
    EXPECT_TRUE(SameModes(child.Modes(), child.initial));
  }
}

TEST(HostKeyboardTest, KeysTypedOnTheTerminal) {
  PtyChild child([](int up, int) {
    Keyboard* keyboard = CreateHostKeyboard();
    Say(up, 'R');
    for (int n = 0; n < 10; ++n) {
      while (!keyboard->KeyPressed()) usleep(1000);
      Say(up, char(keyboard->ReadKey()));
    }
  });
  ASSERT_EQ(child.Report(), 'R');
  child.Type("\x1bOPa\x1b[A\x7F");
  usleep(20000);
  child.Type("\x1b");  // alone: the Esc key after a short wait
  usleep(200000);
  child.Type("\x1bj\r");
  const int expected[] = {0, 0x3B, 'a', 0, 0x48, 8, 27, 0, 0x24};
  for (int key : expected) EXPECT_EQ(child.Report(), key);
  EXPECT_EQ(child.Report(), '\r');  // Enter stays CR in raw mode
  child.Wait();
}

TEST(HostKeyboardTest, SuspendGivesTheTerminalBackInLineMode) {
  PtyChild child([](int up, int down) {
    Keyboard* keyboard = CreateHostKeyboard();
    Say(up, 'R');
    Hear(down);
    keyboard->Suspend();
    keyboard->Suspend();  // twice changes nothing
    Say(up, keyboard->WaitDescriptor() < 0 ? 'S' : 'w');
    Hear(down);
    keyboard->Resume();
    Say(up, 'B');
    Hear(down);
  });
  ASSERT_EQ(child.Report(), 'R');
  EXPECT_TRUE(IsRaw(child.Modes()));
  child.Tell('s');
  ASSERT_EQ(child.Report(), 'S');
  EXPECT_TRUE(SameModes(child.Modes(), child.initial));
  child.Tell('r');
  ASSERT_EQ(child.Report(), 'B');
  EXPECT_TRUE(IsRaw(child.Modes()));
  child.Tell('q');
  child.Wait();
  EXPECT_TRUE(SameModes(child.Modes(), child.initial));
}

TEST(HostKeyboardTest, NoLocalKeysWhenTheCallerIsOnStdio) {
  PtyChild child([](int up, int) {
    setenv("ZM_COM1", "stdio", 1);
    Keyboard* keyboard = CreateHostKeyboard();
    Say(up, keyboard->Present() || keyboard->KeyPressed() ? 'k' : 'n');
  });
  ASSERT_EQ(child.Report(), 'n');
  EXPECT_TRUE(SameModes(child.Modes(), child.initial));
  child.Wait();
}

// A door in a background job of the terminal's session: no local keys, the
// shell's line mode left alone and no stop for reading (SIGTTIN); brought
// to the foreground it takes the keyboard over.
TEST(HostKeyboardTest, InABackgroundJobNoKeysUntilBroughtToTheForeground) {
  PtyChild child([](int up, int down) {
    signal(SIGTTOU, SIG_IGN);  // the shell's part: it hands the terminal over
    int ask[2];
    if (pipe(ask) != 0) std::exit(1);
    test::ChildOptions jobOptions;
    jobOptions.keepStreams = true;
    jobOptions.ownGroup = true;
    test::ChildProcess job(jobOptions, [&] {
      close(ask[0]);
      Keyboard* keyboard = CreateHostKeyboard();
      Say(up, keyboard->Present() ? 'P' : 'b');
      Hear(down);
      Say(up, keyboard->KeyPressed() ? 'k' : 'n');
      Hear(down);
      Say(ask[1], 'f');
      while (!OwnsTerminal(STDIN_FILENO)) usleep(1000);
      while (!keyboard->KeyPressed()) usleep(1000);
      Say(up, char(keyboard->ReadKey()));
      Hear(down);
      return 0;
    });
    close(ask[1]);
    Hear(ask[0]);
    tcsetpgrp(STDIN_FILENO, job.Pid());
    job.Wait(600000);
    tcsetpgrp(STDIN_FILENO, getpgrp());
  });
  ASSERT_EQ(child.Report(), 'b');
  child.Type("x");
  child.Tell('t');
  ASSERT_EQ(child.Report(), 'n');
  EXPECT_TRUE(SameModes(child.Modes(), child.initial));
  child.Tell('f');
  EXPECT_EQ(child.Report(), 'x');
  EXPECT_TRUE(IsRaw(child.Modes()));
  child.Tell('q');
  child.Wait();
  EXPECT_TRUE(SameModes(child.Modes(), child.initial));
}

}  // namespace
}  // namespace zm
