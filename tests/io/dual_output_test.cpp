/*
 * Checks that what the door writes reaches the caller byte for byte and the local screen as text,
 * and how the line is opened, tested for carrier and hung up. The first tests compare the escape
 * sequence builders with literal strings. The middle ones drive the output calls against a
 * scripted line and then look at the bytes sent, the driver calls counted, the screen rows and the
 * shared Comms record, where ComStatus is 0 for success, 1 for lost carrier and 2 for an inactive
 * driver. The last ones run the host driver over a socket pair, which needs ZM_COM1 set before
 * ComOpen().
 */
#include "door/io/dual_output.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "door/io/input.h"
#include "platform/fossil_linux.h"
#include "tests/io/door_line_fixture.h"

namespace zm {
namespace {

// A std::string rather than a bare literal, so that E + "[K" joins the two; two literals cannot be
// added.
const std::string E = "\x1b";

// A foreground of 8 or more gives 1 (bold), a lower one 2 (faint). A background of 8 or more puts
// 5 (blink) where the leading 0 would be. The low three bits go through ColorMap: for {14, 9}, 14
// is 8 + 6 and 6 maps to 3, 9 is 8 + 1 and 1 maps to 4, hence "5;1;33;44".
TEST(SequenceBuildersTest, ColorCodeTable) {
  struct Case {
    uint8_t fg, bg;
    const char* text;
  } cases[] = {
      {7, 0, "[0;2;37;40m"},   {15, 0, "[0;1;37;40m"}, {12, 0, "[0;1;31;40m"},
      {3, 0, "[0;2;36;40m"},   {15, 1, "[0;1;37;44m"}, {14, 9, "[5;1;33;44m"},
      {8, 0, "[0;1;30;40m"},   {0, 8, "[5;2;30;40m"},  {6, 7, "[0;2;33;47m"},
      {13, 15, "[5;1;35;47m"},
  };
  // The int() casts make a failure print numbers; a uint8_t would print as a character.
  for (const Case& c : cases)
    EXPECT_EQ(ColorCode(c.fg, c.bg), E + c.text) << int(c.fg) << "," << int(c.bg);
}

// GotoXYCode() takes the column first although the sequence wants the row first. Counts go out
// unsigned and unchanged, so 0 still yields a sequence and 65535 must not turn into -1.
TEST(SequenceBuildersTest, CursorAndClearCodes) {
  EXPECT_EQ(ClearScreenCode(), E + "[2J");
  EXPECT_EQ(ClearEolCode(), E + "[K");
  EXPECT_EQ(GotoXYCode(5, 12), E + "[12;5H");  // row first
  EXPECT_EQ(GotoXYCode(80, 1), E + "[1;80H");
  EXPECT_EQ(CursorDownCode(1), E + "[1B");
  EXPECT_EQ(CursorLeftCode(0), E + "[0D");
  EXPECT_EQ(CursorLeftCode(65535), E + "[65535D");
}

// The map trades 1 with 4 and 3 with 6 and leaves the rest alone, so one table serves both
// directions between PC and ANSI colours.
TEST(SequenceBuildersTest, ColorMapIsItsOwnInverse) {
  for (int i = 0; i < 8; ++i) EXPECT_EQ(ColorMap[ColorMap[i]], i);
  EXPECT_EQ(ColorMap[1], 4);  // PC blue is ANSI 4
  EXPECT_EQ(ColorMap[6], 3);  // PC brown is ANSI yellow
}

using DualOutputTest = DoorLineTest;

// Opening needs the exact signature 0x1954 in AX, revision 5 or later and functions up to at least
// 0x1B. A driver with the signature that falls short, such as revision 4, has been initialised and
// must be released again; without the signature there is nothing to release.
TEST_F(DualOutputTest, OpenTable) {
  struct Case {
    uint16_t ax;
    uint8_t revision, highest;
    bool opens, closes;
  } cases[] = {
      {0x1954, 5, 0x1B, true, false},  {0x1954, 6, 0x20, true, false},
      {0x1954, 4, 0x1B, false, true},  {0x1954, 5, 0x1A, false, true},
      {0x0000, 5, 0x1B, false, false}, {0x1955, 5, 0x1B, false, false},
  };
  for (const Case& c : cases) {
    // Each case gets its own line, so call counts and recorded ports start from nothing.
    FakeLine fresh;
    MachineScope freshScope(Machine{.fossil = &fresh});
    fresh.SetInitResult(c.ax, c.revision, c.highest);
    Comms.ComPort = 2;
    EXPECT_EQ(ComOpen(), c.opens) << std::hex << c.ax << " " << int(c.revision);
    EXPECT_EQ(Comms.FossilActive, c.opens);
    EXPECT_EQ(Comms.RemoteOut, c.opens);
    EXPECT_EQ(Comms.RemoteIn, c.opens);
    // Counted before the ComClose() below, which deinitialises an opened driver itself and would
    // blur the result.
    EXPECT_EQ(fresh.Calls().deinitialise, c.closes ? 1 : 0);
    EXPECT_EQ(fresh.flowModes, c.opens ? std::vector<uint8_t>{2} : std::vector<uint8_t>{});
    for (uint16_t port : fresh.ports) EXPECT_EQ(port, 2);  // DX is always Comms.ComPort
    ComClose();
  }
}

TEST_F(DualOutputTest, CloseDeinitialisesAndGoesLocal) {
  GoRemote();
  ComClose();
  EXPECT_EQ(line.Calls().deinitialise, 1);
  EXPECT_FALSE(Comms.FossilActive || Comms.RemoteIn || Comms.RemoteOut);
}

// InputField() sends the colour, as many blanks as the field is wide, then moves the cursor left
// by the same width so that typing starts at the field's first cell. A width of 0 sends no blanks
// but still the move, with count 0.
TEST_F(DualOutputTest, CallerReceivesExactBytes) {
  GoRemote();
  SetColor(15, 1);
  EXPECT_EQ(line.TakeSent(), E + "[0;1;37;44m");
  InputField(15, 1, 3);
  EXPECT_EQ(line.TakeSent(), E + "[0;1;37;44m" + "   " + E + "[3D");
  InputField(7, 0, 0);
  EXPECT_EQ(line.TakeSent(), E + "[0;2;37;40m" + E + "[0D");
  WriteOutLn("Hi");
  EXPECT_EQ(line.TakeSent(), "Hi\r\n");
  WriteOutChar(254);
  RingBell();
  EXPECT_EQ(line.TakeSent(), "\xFE\a");
  WriteOut(std::string("\0\xFF", 2));  // every byte value goes out as it is
  EXPECT_EQ(line.TakeSent(), std::string("\0\xFF", 2));
}

TEST_F(DualOutputTest, EmptyStringSendsAndRendersNothing) {
  GoRemote();
  int before = line.Calls().Total();
  WriteOut("");
  EXPECT_EQ(line.Calls().Total(), before);
  EXPECT_EQ(console.WhereX(), 1);
  EXPECT_EQ(ScreenRow(1), "");
  // A stale failure is planted here to show that even an output with nothing to send clears it.
  Comms.ComStatus = 1;
  WriteOut("");
  EXPECT_EQ(Comms.ComStatus, 0);  // every output reports afresh
}

TEST_F(DualOutputTest, LocalModeMakesNoDriverCall) {
  WriteOut("Hello");
  WriteOutLn(" world");
  WriteOutChar('!');
  SetColor(14, 0);
  InputField(15, 1, 2);
  RingBell();
  ComSendChar('x');
  ComSetDTR(false);
  ComSetDTR(true);
  HangUp();
  EXPECT_EQ(line.Calls().Total(), 0);
  EXPECT_EQ(Comms.ComStatus, 0);
  EXPECT_EQ(ScreenRow(1), "Hello world");
  // Only the first character is compared, because InputField() has worked on this row after the
  // '!'.
  EXPECT_EQ(ScreenRow(2).substr(0, 1), "!");
}

// The caller's copy stops at the lost carrier while the local screen still gets the whole text.
// The status of the failed byte must survive to the end of the call, or the door would not notice
// the loss.
TEST_F(DualOutputTest, CarrierLostMidStringKeepsLocalWhole) {
  GoRemote();
  line.DropCarrierAfter(3);
  WriteOut("HELLO");
  EXPECT_EQ(line.Sent(), "HEL");
  EXPECT_EQ(Comms.ComStatus, 1);
  EXPECT_EQ(ScreenRow(1), "HELLO");
  EXPECT_EQ(PollKey(), 0);
  EXPECT_EQ(Comms.ComStatus, 1);
}

// Once C fails, D is skipped without a carrier test, but the CR and LF are still tried, which is
// why the count is 5.
TEST_F(DualOutputTest, LineEndIsOfferedAfterCarrierLoss) {
  GoRemote();
  line.DropCarrierAfter(2);
  int before = line.Calls().status;
  WriteOutLn("ABCD");
  EXPECT_EQ(line.Sent(), "AB");
  // A, B, the failed C, then one carrier test each for CR and LF.
  EXPECT_EQ(line.Calls().status - before, 5);
  EXPECT_EQ(Comms.ComStatus, 1);
  EXPECT_EQ(ScreenRow(1), "ABCD");
  EXPECT_EQ(console.WhereY(), 2);
}

TEST_F(DualOutputTest, CarrierTestBeforeOpenSaysDriverInactive) {
  EXPECT_FALSE(ComCarrier());
  EXPECT_EQ(Comms.ComStatus, 2);
  EXPECT_EQ(line.Calls().Total(), 0);
  GoRemote();
  EXPECT_TRUE(ComCarrier());
  EXPECT_EQ(Comms.ComStatus, 0);
  line.DropCarrier();
  EXPECT_FALSE(ComCarrier());
  EXPECT_EQ(Comms.ComStatus, 1);
}

// The line still has its carrier, but the mask now selects a status bit that is not set, so the
// same line reads as lost.
TEST_F(DualOutputTest, CarrierMaskPicksTheBit) {
  GoRemote();
  Comms.CarrierMask = 0x40;  // a driver that reports carrier elsewhere
  EXPECT_FALSE(ComCarrier());
  EXPECT_EQ(Comms.ComStatus, 1);
}

TEST_F(DualOutputTest, CharReady) {
  EXPECT_FALSE(ComCharReady());  // local: no call at all
  EXPECT_EQ(line.Calls().status, 0);
  GoRemote();
  EXPECT_FALSE(ComCharReady());
  EXPECT_EQ(Comms.ComStatus, 0);
  line.Receive("k");
  EXPECT_TRUE(ComCharReady());
  EXPECT_EQ(ComReadChar(), 'k');
  line.Receive("z");
  line.DropCarrier();
  EXPECT_FALSE(ComCharReady());  // waiting data does not count without carrier
  EXPECT_EQ(Comms.ComStatus, 1);
}

// Three busy polls cost three idle calls, and the byte is handed over once, only when there is
// room.
TEST_F(DualOutputTest, SendWaitsForRoomGivingTimeAway) {
  GoRemote();
  line.SetBusyPolls(3);
  ComSendChar('Q');
  EXPECT_EQ(line.Sent(), "Q");
  EXPECT_EQ(idleCalls, 3);
  EXPECT_EQ(line.Calls().transmit, 1);
}

TEST_F(DualOutputTest, HangUpLowersUntilCarrierGoesThenRaises) {
  GoRemote();
  HangUp();
  EXPECT_EQ(line.Calls().dtrLowered, 1);
  EXPECT_EQ(line.Calls().dtrRaised, 1);
  EXPECT_EQ(Comms.ComStatus, 1);
}

// DTR is lowered again on each of 100 tries with 20 ms between them, so 99 pauses make 1980 ms.
// DTR is raised at the end in this case too, and the status stays 0 because the carrier never
// went.
TEST_F(DualOutputTest, HangUpGivesUpOnAStubbornModem) {
  GoRemote();
  line.dropCarrierOnDtrLow = false;
  HangUp();
  EXPECT_EQ(line.Calls().dtrLowered, 100);
  EXPECT_EQ(line.Calls().dtrRaised, 1);
  EXPECT_EQ(clock.milliseconds, 99u * 20u);  // about two seconds at most
  EXPECT_EQ(Comms.ComStatus, 0);
}

// ----- a caller on a real socket ------------------------------------------

class SocketCallerTest : public DoorLineTest {
 protected:
  // The kind ends in a colon and the descriptor number is added to it, so descriptor 7 gives
  // "socket:7". The driver must be installed before ComOpen(), which talks to whatever driver the
  // machine holds. Reading the greeting here keeps it out of each test's own first Read().
  void Open(const char* kind) {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
    std::string spec = std::string(kind) + std::to_string(fds_[0]);
    setenv("ZM_COM1", spec.c_str(), 1);
    host_.reset(CreateHostFossil());
    scope.Install(Machine{.fossil = host_.get()});
    ASSERT_TRUE(ComOpen());
    if (std::string(kind) == "socket:") {
      // The client says nothing of its type, and is asked for it all the same.
      EXPECT_EQ(Read(), TelnetGreeting() + "\xFF\xFA\x18\x01\xFF\xF0");
    }
  }
  // The line is closed while the host driver still exists. The check for -1 covers a test that has
  // already closed the caller's end.
  void TearDown() override {
    ComClose();
    unsetenv("ZM_COM1");
    if (fds_[1] >= 0) close(fds_[1]);
  }
  // What reached the caller, once the door waits for input.
  std::string Read() {
    // The driver buffers output, so it must be flushed before the caller's end is read.
    // MSG_DONTWAIT then ends the loop when nothing more is there, instead of blocking.
    host_->Flush(0);
    std::string got;
    char buf[4096];
    for (;;) {
      long n = recv(fds_[1], buf, sizeof buf, MSG_DONTWAIT);
      if (n <= 0) break;
      got.append(buf, size_t(n));
    }
    return got;
  }
  void Type(const std::string& bytes) {
    ASSERT_EQ(write(fds_[1], bytes.data(), bytes.size()), long(bytes.size()));
  }

  int fds_[2] = {-1, -1};
  std::unique_ptr<FossilDriver> host_;
};

// Telnet uses 255 to introduce its commands, so a 255 in the text is sent twice. The empty
// WriteOut() must leave no trace.
TEST_F(SocketCallerTest, ExamplesArriveExactlyUnderTelnet) {
  Open("socket:");
  SetColor(14, 9);
  InputField(15, 1, 3);
  WriteOut("");
  WriteOutLn("Enter Filename: ");
  WriteOut("\xFF");
  EXPECT_EQ(Read(),
            E + "[5;1;33;44m" + E + "[0;1;37;44m   " + E + "[3DEnter Filename: \r\n\xFF\xFF");
}

// Without telnet nothing is doubled. The literals are split because a b right after \xFF would be
// read as another hex digit.
TEST_F(SocketCallerTest, RawSocketSends255Once) {
  Open("raw-socket:");
  WriteOut(
      "a\xFF"
      "b");
  EXPECT_EQ(Read(),
            "a\xFF"
            "b");
}

TEST_F(SocketCallerTest, NegotiationNeverReachesTheKeyReader) {
  Open("socket:");
  // The caller's client answers our options, offers its window size and
  // sends it, then types Y, a 255 and Enter (CR NUL).
  Type(std::string("\xFF\xFD\x01\xFF\xFD\x03\xFF\xFB\x1F\xFF\xFA\x1F\x00\x50\x00\x18\xFF\xF0", 18) +
       "Y\xFF\xFF" + std::string("\r\0", 2));
  // The 18 bytes of option traffic give no key at all, and the doubled 255 gives a single one.
  EXPECT_EQ(PollKey(), 'Y');
  EXPECT_FALSE(Comms.LastKeyLocal);
  EXPECT_EQ(PollKey(), 0xFF);
  EXPECT_EQ(PollKey(), '\r');
  EXPECT_EQ(Read(), "");  // the window size was asked for: nothing to answer
}

TEST_F(SocketCallerTest, CallerHangingUpEndsTheWait) {
  Open("raw-socket:");
  Type("N");
  close(fds_[1]);
  // Keeps TearDown() from closing the same number twice, when it might already belong to another
  // file.
  fds_[1] = -1;
  EXPECT_EQ(PollKey(), 'N');  // what was typed before hanging up still counts
  EXPECT_EQ(PollKey(), 0);
  EXPECT_EQ(Comms.ComStatus, 1);
}

TEST_F(SocketCallerTest, SysopHangUpClosesTheConnection) {
  Open("raw-socket:");
  HangUp();
  EXPECT_EQ(Comms.ComStatus, 1);
  char c;
  EXPECT_EQ(recv(fds_[1], &c, 1, 0), 0);  // the caller sees the line close
}

}  // namespace
}  // namespace zm
