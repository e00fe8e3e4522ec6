/*
 * Pins down how the door reads keys, choices, lines and numbers from the sysop's keyboard and the
 * caller's line. Tests queue input on either side, call a reader, then check its result, the echo
 * sent to the caller, what was left unread and Comms.ComStatus. Where something has to happen in
 * the middle of a wait, the line's onStatus hook does it while the door polls. A wait that ends
 * for lack of anyone to answer gives 0 or an empty string with ComStatus 1, so that status is what
 * tells it from a real answer.
 */
#include "door/io/input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "door/io/dual_output.h"
#include "platform/child_programs.h"
#include "platform/environment.h"
#include "tests/io/door_line_fixture.h"

namespace zm {
namespace {

const std::string E = "\x1b";

using InputTest = DoorLineTest;

// The caller's key was queued first but is read last. An extended key comes back with its scan
// code in the high byte and 0 in the low one: 0x48 becomes 0x4800.
TEST_F(InputTest, LocalKeyboardIsTriedFirst) {
  GoRemote();
  line.Receive("r");
  keys.Type("l");
  keys.TypeExtended(0x48);  // cursor up
  EXPECT_EQ(PollKey(), 'l');
  EXPECT_TRUE(Comms.LastKeyLocal);
  EXPECT_EQ(PollKey(), 0x4800);
  EXPECT_TRUE(Comms.LastKeyLocal);
  EXPECT_EQ(PollKey(), 'r');
  EXPECT_FALSE(Comms.LastKeyLocal);
}

// The hook delivers the key during the fourth status call, so three polls find nothing and each
// gives time away once.
TEST_F(InputTest, PollKeyWaitsGivingTimeAway) {
  GoRemote();
  int polls = 0;
  line.onStatus = [&] {
    if (++polls == 4) line.Receive("x");
  };
  EXPECT_EQ(PollKey(), 'x');
  EXPECT_EQ(idleCalls, 3);
}

// A byte still waiting on the line does not count once the carrier is gone, and a sysop at the
// keyboard does not keep the wait alive. GetChoice() gives 0 and not its default, so a lost caller
// is never taken for one who pressed Enter.
TEST_F(InputTest, CarrierLossEndsTheWait) {
  GoRemote();
  line.Receive("x");
  line.DropCarrier();
  keys.SetPresent(true);
  EXPECT_EQ(PollKey(), 0);
  EXPECT_EQ(Comms.ComStatus, 1);
  EXPECT_EQ(GetKey(), 0);
  EXPECT_EQ(GetChoice("YN", 'Y'), 0);
  EXPECT_EQ(Comms.ComStatus, 1);
  EXPECT_EQ(ReadLine(true, 8), "");
  EXPECT_EQ(ReadNumber(3), 0);
  EXPECT_EQ(Comms.ComStatus, 1);
}

// In local mode without a keyboard no key could ever come, so the wait ends at once, without one
// idle call, rather than hanging the door.
TEST_F(InputTest, NoOneToAnswerEndsEveryWait) {
  keys.SetPresent(false);
  EXPECT_EQ(PollKey(), 0);
  EXPECT_EQ(Comms.ComStatus, 1);
  EXPECT_EQ(idleCalls, 0);
  EXPECT_EQ(ReadLine(false, 10), "");
  PressEnter();  // returns, leaving its prompt
  EXPECT_EQ(ScreenRow(1), "Press [ENTER] to Continue...");
  // Keys already typed are still read.
  keys.Type("a");
  EXPECT_EQ(PollKey(), 'a');
}

// Runs in a child process, so that the hangup request cannot leak into the other tests; the exit
// code carries the outcome back. The queued key shows that the request wins over input already
// waiting.
TEST_F(InputTest, HangupRequestEndsWaitsEvenLocally) {
  EXPECT_EXIT(
      {
        keys.Type("q");
        RequestHangup();
        uint16_t k = PollKey();
        std::exit(k == 0 && Comms.ComStatus == 1 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The key and the list are both compared in upper case, so "ynq" with Q gives 'Q'. Enter stands
// for the default; with a blank default it is ignored, unless the list itself holds a CR. Reading
// stops at the first valid key: "\ry" gives 'N' and leaves the y unread.
TEST_F(InputTest, GetChoiceTable) {
  struct Case {
    const char* valid;
    char defaultChoice;
    const char* keys;
    char result;
    size_t left;  // keys not read
  } cases[] = {
      {"YNQ", 'Y', "y", 'Y', 0}, {"YNQ", 'Y', "Y", 'Y', 0},     {"YNQ", 'Y', "\r", 'Y', 0},
      {"YNQ", 'Y', "n", 'N', 0}, {"YNQ", 'Y', "xz1 q", 'Q', 0}, {"YNQ", ' ', "\rn", 'N', 0},
      {"ynq", 'N', "Q", 'Q', 0}, {"YN", 'N', "\ry", 'N', 1},    {"VD\r", ' ', "\r", '\r', 0},
  };
  for (const Case& c : cases) {
    GoRemote();
    line.Receive(c.keys);
    EXPECT_EQ(GetChoice(c.valid, c.defaultChoice), c.result) << c.valid << " " << c.keys;
    EXPECT_EQ(line.Pending(), c.left) << c.keys;
    EXPECT_EQ(line.Sent(), "") << "nothing is echoed";
    while (line.Pending()) ComReadChar();
    line.TakeSent();
  }
}

TEST_F(InputTest, GetChoiceIgnoresExtendedKeys) {
  keys.TypeExtended(0x48);
  keys.Type("n");
  EXPECT_EQ(GetChoice("YN", 'Y'), 'N');
}

// Backspace is echoed as back, blank, back, and does nothing on an empty line. Once maxlen is
// reached, further keys are dropped without echo, yet reading goes on until Enter, even with
// maxlen 0. Enter itself is not echoed. For example "ab\bc\r" in upper case echoes A, B, the
// erasing three bytes and C, and returns "AC".
TEST_F(InputTest, ReadLineTable) {
  struct Case {
    bool upcase;
    uint8_t maxlen;
    std::string keys, result, echo;
  } cases[] = {
      {true, 8, "ab\bc\r", "AC", "AB\b \bC"},
      {false, 8, "ab\bc\r", "ac", "ab\b \bc"},
      {true, 8, "123456789\r", "12345678", "12345678"},
      {false, 3, "\b\bx\r", "x", "x"},
      {false, 12, "foo.zip\r", "foo.zip", "foo.zip"},
      {true, 12, "\r", "", ""},
      {false, 5,
       std::string("a\x01"
                   "b\r",
                   4),
       "a\x01"
       "b",
       "a?b"},  // control keys are taken, echoed as "?"
      {false, 0, "abc\r", "", ""},
  };
  for (const Case& c : cases) {
    GoRemote();
    line.Receive(c.keys);
    EXPECT_EQ(ReadLine(c.upcase, c.maxlen), c.result) << c.keys;
    EXPECT_EQ(line.TakeSent(), c.echo) << c.keys;
    EXPECT_EQ(Comms.ComStatus, 0);
  }
}

// Looks at the picture instead of the bytes: the B is wiped and the C takes its cell.
TEST_F(InputTest, ReadLineLeavesTheLineOnBothScreens) {
  GoRemote();
  line.Receive("ab\bc\r");
  EXPECT_EQ(ReadLine(true, 8), "AC");
  EXPECT_EQ(ScreenRow(1), "AC");
}

TEST_F(InputTest, ReadLineIgnoresExtendedKeys) {
  keys.TypeExtended(0x3B);  // F1
  keys.Type("a");
  keys.TypeExtended(0x48);  // cursor up
  keys.Type("\r");
  EXPECT_EQ(ReadLine(false, 5), "a");
}

// What today's terminals send: DEL for Backspace, escape sequences for the
// cursor and function keys and for their own reports, LF for Enter.
TEST_F(InputTest, CallersTerminalKeysInReadLine) {
  // Rows that omit left expect every byte to be used up. In the last row the CR that breaks off
  // the sequence still counts as Enter, so "b\r" stays unread.
  struct Case {
    const char* name;
    std::string keys, result, echo;
    size_t left = 0;
  } cases[] = {
      {"DEL erases", "DEMO.ZIPX\x7F\r", "DEMO.ZIP", "DEMO.ZIPX\b \b"},
      {"DEL on an empty line",
       "\x7F\x7F"
       "a\r",
       "a", "a"},
      {"arrows change nothing", "AB\x1b[A\x1b[DC\x1bOB\r", "ABC", "ABC"},
      {"home end ins del", "a\x1b[H\x1b[F\x1b[2~\x1b[3~\x1b[1~\x1b[4~b\r", "ab", "ab"},
      {"function keys", "a\x1bOP\x1b[15~\x1b[24~\x1b[1;5P\x1b[[Ab\r", "ab", "ab"},
      {"modified keys", "a\x1b[1;5D\x1b[5;3~b\r", "ab", "ab"},
      {"terminal reports", "a\x1b[24;80R\x1b[?1;2c\x1b[>0;95;0c\x1b[?2004hb\r", "ab", "ab"},
      {"unknown sequences", "a\x1b[200~\x1b[9Zb\r", "ab", "ab"},
      {"LF alone is Enter", "ab\ncd", "ab", "ab", 2},
      {"CR LF is one Enter", "ab\r\n", "ab", "ab", 1},  // the LF is dropped at the next key
      {"a lone ESC as today", "a\x1b\r", "a\x1b", "a?"},
      {"ESC before a key as today", "\x1bx\r", "\x1bx", "?x"},
      {"a broken sequence is dropped", "a\x1b[12\rb\r", "a", "a", 2},
  };
  for (const Case& c : cases) {
    GoRemote();
    line.Receive(c.keys);
    EXPECT_EQ(ReadLine(false, 12), c.result) << c.name;
    EXPECT_EQ(line.TakeSent(), c.echo) << c.name;
    EXPECT_EQ(line.Pending(), c.left) << c.name;
    EXPECT_EQ(Comms.ComStatus, 0) << c.name;
    while (line.Pending()) ComReadChar();
  }
}

// An LF right after a CR belongs to it and is dropped; any other LF is Enter. The memory of that
// CR has to outlast the ReadLine() call it ended, because the LF may arrive only with the next
// line.
TEST_F(InputTest, CallersLineEndsOverSeveralLines) {
  GoRemote();
  line.Receive("one\r");
  EXPECT_EQ(ReadLine(false, 8), "one");
  line.Receive("\ntwo\n");  // the LF of the CR before: no empty line
  EXPECT_EQ(ReadLine(false, 8), "two");
  line.Receive("\nthree\r");  // LF after LF: Enter
  EXPECT_EQ(ReadLine(false, 8), "");
  EXPECT_EQ(ReadLine(false, 8), "three");
}

// The sysop's keys follow the same pairing. If the LF after "cd\r" counted, the third read would
// give an empty line.
TEST_F(InputTest, LocalLfIsEnterToo) {
  keys.Type("ab\ncd\r\nef\r");
  EXPECT_EQ(ReadLine(false, 8), "ab");
  EXPECT_EQ(ReadLine(false, 8), "cd");
  EXPECT_EQ(ReadLine(false, 8), "ef");
}

// A sequence whose bytes arrive apart is still one key; an ESC that nothing
// follows in time is the Esc key.
TEST_F(InputTest, CallersSequenceMayArriveInPieces) {
  GoRemote();
  line.Receive("a\x1b");
  int polls = 0;
  // Only polls that find the line empty are counted. The fifth brings the rest of a cursor key,
  // which adds nothing to the line, then b and Enter.
  line.onStatus = [&] {
    if (line.Pending() == 0 && ++polls == 5) line.Receive("[Ab\r");
  };
  EXPECT_EQ(ReadLine(false, 8), "ab");
  line.onStatus = nullptr;
  line.Receive("\x1b");
  uint64_t before = clock.milliseconds;
  EXPECT_EQ(PollKey(), 27);
  // A bare ESC can be reported only after this pause, since until then it might be the start of a
  // sequence.
  EXPECT_GE(clock.milliseconds - before, 200u);
  EXPECT_FALSE(Comms.LastKeyLocal);
}

// A caller who sends ESC [ and then a digit every 100 ms: the sysop's
// Alt-H is taken while the sequence is still open.
TEST_F(InputTest, AltHWorksWhileTheCallerDripsAnEscapeSequence) {
  GoRemote();
  line.Receive("\x1b[");
  uint64_t nextDrip = 100;
  bool typed = false;
  // With a digit at 100, 200, 300 ms and so on, no gap is ever long enough to end the sequence.
  // Alt-H is typed at 500 ms and must be taken before 600, so the keyboard has to be looked at
  // while the sequence is being collected.
  line.onStatus = [&] {
    if (clock.milliseconds >= nextDrip) {
      line.Receive("1");
      nextDrip += 100;
    }
    if (clock.milliseconds >= 500 && !typed) {
      keys.TypeExtended(0x23);  // Alt-H
      typed = true;
    }
  };
  EXPECT_EQ(GetKey(), 0x2300);
  EXPECT_LT(clock.milliseconds, 600u);
  EXPECT_EQ(line.Calls().dtrLowered, 1);
  // The hook refers to local variables that end with this test, while the line belongs to the
  // fixture.
  line.onStatus = nullptr;
}

// Sequences that never end in time, or run past 32 bytes, are dropped: the
// caller's next key comes after them.
TEST_F(InputTest, SlowAndOverlongEscapeSequencesAreDropped) {
  // The lower time bound is inclusive, the upper one exclusive. The limit of 32 counts ESC and "["
  // too: with 29 digits and the final A the sequence is exactly 32 long and still a cursor key. A
  // longer one is discarded up to and including its final letter, but a control byte that cuts it
  // short is kept as the next key. The dripping caller is cut off after about a second, and the
  // next digit is then an ordinary key.
  struct Case {
    const char* what;
    std::string bytes;
    bool drip;  // "1" every 100 ms after the bytes
    uint16_t key;
    uint64_t atLeastMs, beforeMs;
  } cases[] = {
      {"a digit every 100 ms", "\x1b[", true, '1', 1000, 1300},
      {"40 parameter bytes", "\x1b[" + std::string(40, '1') + "mx", false, 'x', 0, 50},
      {"40 parameter bytes, then a control byte", "\x1b[" + std::string(40, ';') + "\r", false,
       '\r', 0, 50},
      {"32 bytes end as one sequence: cursor up", "\x1b[" + std::string(29, '1') + "Ax", false,
       0x4800, 0, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GoRemote();
    // The scripted clock runs on from case to case, so times are measured from here.
    const uint64_t start = clock.milliseconds;
    line.Receive(c.bytes);
    uint64_t nextDrip = start + 100;
    line.onStatus = [&] {
      if (c.drip && clock.milliseconds >= nextDrip) {
        line.Receive("1");
        nextDrip += 100;
      }
    };
    EXPECT_EQ(PollKey(), c.key);
    EXPECT_GE(clock.milliseconds - start, c.atLeastMs);
    EXPECT_LT(clock.milliseconds - start, c.beforeMs);
    line.onStatus = nullptr;
    while (line.Pending()) ComReadChar();
    ComClose();
  }
}

// The caller's sequences turn into the codes a PC keyboard would give, for instance ESC [ A into
// 0x4800. ESC followed by a plain letter stays two keys, so a caller cannot produce an Alt key
// this way and DTR is not touched.
TEST_F(InputTest, CallersCursorKeysArePcKeysButNeverSysopKeys) {
  GoRemote();
  line.Receive(
      "\x1b[A\x1b[3~\x1bOS\x1b"
      "h");
  EXPECT_EQ(GetKey(), 0x4800);
  EXPECT_EQ(GetKey(), 0x5300);
  EXPECT_EQ(GetKey(), 0x3E00);
  EXPECT_EQ(GetKey(), 27);  // ESC h from the caller is no Alt-H
  EXPECT_EQ(GetKey(), 'h');
  EXPECT_EQ(line.Calls().setDtr, 0);
}

// Both arrows are passed over, and the LF then picks the default as Enter does.
TEST_F(InputTest, GetChoiceIgnoresTheCallersArrows) {
  GoRemote();
  line.Receive("\x1b[A\x1b[B\n");
  EXPECT_EQ(GetChoice("YN", 'N'), 'N');
  EXPECT_EQ(line.Pending(), 0u);
}

// Anything but a digit is ignored, a minus sign included, so "x-5" gives 5. maxlen limits the
// digits taken: "1234" with 3 gives 123. Values too large for int16_t stop at 32767 instead of
// wrapping, as 99999 shows. Enter alone gives 0, the same as a lost line, and only ComStatus tells
// them apart.
TEST_F(InputTest, ReadNumberTable) {
  struct Case {
    uint8_t maxlen;
    std::string keys;
    int16_t result;
    std::string echo;
  } cases[] = {
      {3, "1a2\r", 12, "12"},         {3, "\r", 0, ""},
      {3, "1234\r", 123, "123"},      {3, "x-5\r", 5, "5"},
      {4, "0042\r", 42, "0042"},      {3, "12\b7\r", 17, "12\b \b7"},
      {5, "32767\r", 32767, "32767"}, {5, "99999\r", 32767, "99999"},
  };
  for (const Case& c : cases) {
    GoRemote();
    line.Receive(c.keys);
    EXPECT_EQ(ReadNumber(c.maxlen), c.result) << c.keys;
    EXPECT_EQ(line.TakeSent(), c.echo) << c.keys;
  }
}

// The carrier drops only after both keys have been read and echoed, so the loss falls into the
// wait for a third.
TEST_F(InputTest, ReadLineStopsWhenTheCallerHangsUp) {
  GoRemote();
  line.Receive("ab");
  line.onStatus = [&] {
    if (line.Pending() == 0 && line.Sent() == "ab") line.DropCarrier();
  };
  ReadLine(false, 10);
  EXPECT_EQ(Comms.ComStatus, 1);
  EXPECT_EQ(line.Sent(), "ab");
}

// Other keys are swallowed without echo. The prompt is removed by a CR and a clear to the end of
// the line, which works because the prompt began in column 1.
TEST_F(InputTest, PressEnterWaitsForEnterAndErasesItsPrompt) {
  GoRemote();
  line.Receive("x \r");
  PressEnter();
  EXPECT_EQ(line.Sent(), "Press [ENTER] to Continue...\r" + E + "[K");
  EXPECT_EQ(line.Pending(), 0u);
  EXPECT_EQ(ScreenRow(1), "");
}

// The hook drops the carrier once the x has been read. Without an Enter, no erasing sequence
// follows the prompt.
TEST_F(InputTest, PressEnterLeavesItsPromptWhenCarrierGoes) {
  GoRemote();
  line.Receive("x");
  line.onStatus = [&] {
    if (line.Pending() == 0) line.DropCarrier();
  };
  PressEnter();
  EXPECT_EQ(line.Sent(), "Press [ENTER] to Continue...");
  EXPECT_EQ(Comms.ComStatus, 1);
}

// ----- sysop keys ---------------------------------------------------------

TEST_F(InputTest, BellKeyRingsBothSidesAndWaitsOn) {
  // Alt-G is used up inside GetKey(), which then goes on waiting; the caller of GetKey() sees only
  // the k.
  GoRemote();
  keys.TypeExtended(0x22);  // Alt-G
  keys.Type("k");
  EXPECT_EQ(GetKey(), 'k');
  EXPECT_EQ(line.Sent(), "\a");
  EXPECT_FALSE(speaker.events.empty());
}

// Unlike Alt-G, this key is handed back after the hang-up, so the code that asked for a key learns
// what happened.
TEST_F(InputTest, HangUpKeyHangsUpAndIsReturned) {
  GoRemote();
  keys.TypeExtended(0x23);  // Alt-H
  EXPECT_EQ(GetKey(), 0x2300);
  EXPECT_EQ(line.Calls().dtrLowered, 1);
  EXPECT_EQ(line.Calls().dtrRaised, 1);
  EXPECT_EQ(Comms.ComStatus, 1);
}

TEST_F(InputTest, HangUpKeyInLocalModeOnlyReturns) {
  keys.TypeExtended(0x23);
  EXPECT_EQ(GetKey(), 0x2300);
  EXPECT_EQ(line.Calls().Total(), 0);
  EXPECT_EQ(Comms.ComStatus, 0);
}

// On a PC keyboard a 0 followed by 0x23 would mean Alt-H. From the line they must stay two
// separate keys, or a caller could trigger the sysop's functions. The first result is 0 as on a
// lost line, hence the check of ComStatus.
TEST_F(InputTest, CallerBytesAreNeverSysopKeys) {
  GoRemote();
  line.Receive(std::string("\0\x23", 2));
  EXPECT_EQ(GetKey(), 0);  // the caller's NUL is an ordinary key
  EXPECT_EQ(Comms.ComStatus, 0);
  EXPECT_EQ(GetKey(), 0x23);
  EXPECT_EQ(line.Calls().setDtr, 0);
}

TEST_F(InputTest, LineNoiseSendsHighCharacters) {
  GoRemote();
  clock.milliseconds = 12345;
  keys.TypeExtended(0x31);  // Alt-N
  keys.Type("k");
  EXPECT_EQ(GetKey(), 'k');
  std::string noise = line.Sent();
  EXPECT_GE(noise.size(), 6u);
  EXPECT_LE(noise.size(), 49u);
  // The cast matters where char is signed: there a high character would compare as negative.
  for (char c : noise) EXPECT_GE(uint8_t(c), 128);
  // Bounds the pauses to 49 ms per character, so 6 characters may take 294 ms at most.
  EXPECT_LE(clock.milliseconds - 12345, 49u * noise.size());
}

// Keeps a copy of each request and starts no program, so the test can inspect the environment the
// shell would have been given.
class RecordingChildren : public ChildPrograms {
 public:
  std::vector<ExecRequest> runs;
  ExecResult Exec(const ExecRequest& request) override {
    runs.push_back(request);
    return {};
  }
};

// The new PROMPT wraps the old one: the door's reminder with VersionText comes first, then the
// former value, $P$G, in brackets. The caller is told before and after the shell runs, and
// GetKey() then goes on waiting for the k.
TEST_F(InputTest, ShellKeyRunsTheShellWithTheDoorsPrompt) {
  RecordingChildren children;
  ScriptedEnvironment env;
  env.entries = {"COMSPEC=/bin/sh", "PROMPT=$P$G"};
  MachineScope shell(Machine{.environment = &env, .children = &children});
  VersionText = "Zomrel 1.08";
  GoRemote();
  keys.TypeExtended(0x24);  // Alt-J
  keys.Type("k");
  EXPECT_EQ(GetKey(), 'k');
  ASSERT_EQ(children.runs.size(), 1u);
  EXPECT_NE(std::find(children.runs[0].environment.begin(), children.runs[0].environment.end(),
                      "PROMPT=Shelled out! Type 'EXIT' to return to Zomrel 1.08... $_ [$P$G]"),
            children.runs[0].environment.end());
  EXPECT_EQ(line.Sent(), "\r\n" + E + "[0;1;31;40mSysOp is Shelling to DOS... Please wait...\r\n" +
                             "SysOp is Back from DOS... Thank you for Waiting...\r\n");
}

}  // namespace
}  // namespace zm
