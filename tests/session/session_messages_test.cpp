// What the door says when a session cannot start or ends other than by the
// caller's choice: the line on standard error, the log's last line and the
// local screen, each pointing at the file, variable or signal that decided.
#include <signal.h>

#include <functional>

#include "tests/support/door_process.h"

namespace zm::doortest {
namespace {

// A DOOR32.SYS of comm type `comm` and handle `handle` beside an AREAS.ZM.
void WriteDoor32(Bbs& bbs, const std::string& comm, const std::string& handle) {
  // Eleven lines in DOOR32.SYS order, comm type first and node number last. The closing 3 is the
  // node, so it must agree with the log name that Door32Log reads.
  WriteText(bbs.root / "node" / "door32.sys", comm + "\r\n" + handle +
                                                  "\r\n38400\r\nMystic\r\n1\r\nJane\r\nJane\r\n"
                                                  "50\r\n60\r\n1\r\n3\r\n");
  // The area points at a host path, not a DOS one, and the directory is created right after so
  // that the area exists when the door starts.
  WriteText(bbs.root / "door" / "AREAS.ZM", "10 - " + (bbs.root / "files").string() + " Files\n");
  fs::create_directories(bbs.root / "files");
}

// Assumes WriteDoor32 has already run on the same board, since -D names the file it writes. The
// Ezycom side, the caller and COMSPEC are switched off, which leaves DOOR32.SYS as the source of
// the session.
DoorOptions Door32Options(const Bbs& bbs) {
  DoorOptions options;
  options.args = {"-D" + (bbs.root / "node" / "door32.sys").string(),
                  "-P" + (bbs.root / "door").string() + "/"};
  options.withCaller = false;
  options.comspec = false;
  options.ezycom = false;
  options.cwd = bbs.root.string();
  return options;
}

// The 3 is the node from the last line of the DOOR32.SYS written above. The log lies in the -P
// directory.
std::string Door32Log(const Bbs& bbs) { return ReadText(bbs.root / "door" / "ZOMREL3.LOG"); }

// One case of the table. The fields are filled by position, so their order here must match the
// rows below, and a row may leave out the trailing log reader.
struct Message {
  const char* name;
  // Builds the board and says how the door is started.
  std::function<DoorOptions(Bbs&)> arrange;
  // What happens while it runs (nothing: it ends by itself).
  std::function<void(Door&)> meanwhile;
  int exitCode;
  std::vector<std::string> stderrHas;    // "{root}" stands for the scratch directory
  std::vector<std::string> stderrLacks;  // texts that would point the sysop elsewhere
  std::string logEnd;                    // the log's last line after its time
  std::string screenHas;                 // on the local screen at exit; empty: not checked
  // Ezycom cases use this default. The test calls the reader for each case, even when logEnd is
  // empty, so it has to cope with the board that the case built.
  std::function<std::string(const Bbs&)> log = [](const Bbs& b) { return b.Log(); };
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name; without it a
// parameter is shown as raw bytes.
void PrintTo(const Message& c, std::ostream* os) { *os << c.name; }

std::string Expand(std::string text, const Bbs& bbs) {
  // Searches from the start again after each replacement, so the scratch path must not contain
  // "{root}" itself or the loop would not end. The 6 is the length of that marker.
  for (size_t at; (at = text.find("{root}")) != std::string::npos;)
    text.replace(at, 6, bbs.root.string());
  return text;
}

// The last line of a log whose lines end in CR LF, after "> hh:mm:ss  ".
std::string LastLogText(const std::string& log) {
  std::vector<std::string> lines = ScreenLines(log);
  // The final CR LF leaves an empty piece after the last line, so the last real line is the one
  // before the end. Fewer than two pieces means no finished line.
  if (lines.size() < 2) return {};
  const std::string& last = lines[lines.size() - 2];
  // Cuts the 12 characters of "> hh:mm:ss  " and the CR at the end. For "> 12:34:56  Quit" plus CR
  // the size is 17, and substr(12, 4) gives "Quit". The size check keeps the unsigned subtraction
  // and the start position in range for short lines.
  return last.size() > 12 ? last.substr(12, last.size() - 13) : std::string();
}

class SessionMessages : public ::testing::TestWithParam<Message> {};

TEST_P(SessionMessages, NameWhatDecided) {
  const Message& c = GetParam();
  Bbs bbs(c.name);
  // The board's files have to be in place before the Door is made from them.
  DoorOptions options = c.arrange(bbs);
  Door door(bbs, options);
  // An empty function means the door ends by itself, and calling it would throw. A failed ASSERT
  // inside it returns from that function alone, so the checks below still run.
  if (c.meanwhile) c.meanwhile(door);
  // Waiting comes first so that standard error, the log and the screen are read in their final
  // state.
  EXPECT_EQ(door.Wait(), c.exitCode);
  const std::string output = door.Output();
  for (const std::string& part : c.stderrHas)
    EXPECT_NE(output.find(Expand(part, bbs)), std::string::npos)
        << "missing \"" << Expand(part, bbs) << "\" in\n"
        << output;
  for (const std::string& part : c.stderrLacks)
    EXPECT_EQ(output.find(part), std::string::npos) << "\"" << part << "\" in\n" << output;
  const std::string log = c.log(bbs);
  if (!c.logEnd.empty()) {
    EXPECT_EQ(LastLogText(log), c.logEnd) << log;
  }
  if (!c.screenHas.empty()) {
    EXPECT_NE(door.Screen().find(c.screenHas), std::string::npos) << door.Screen();
  }
}

// Waits until the door's local screen shows `text`.
bool ScreenShows(const Door& door, const std::string& text) {
  // Polls 500 times at 20 ms, about 10 seconds. This serves the case with no caller connected,
  // where there is no line to Expect text on.
  for (int i = 0; i < 500; ++i) {
    if (door.Screen().find(text) != std::string::npos) return true;
    usleep(20000);
  }
  return false;
}

DoorOptions EzycomLocal(Bbs& bbs) {
  // Must be set before Build, which writes the caller's data to the board's files.
  bbs.caller.portNumber = 0;
  bbs.Build();
  return LocalDoor();
}

// A caller on the line who has reached the file prompt.
DoorOptions EzycomCaller(Bbs& bbs) {
  bbs.Build();
  return DoorOptions{};
}

void SignalAtThePrompt(Door& door, int signal) {
  // The prompt shows that start-up is over, so the signal arrives while the door waits for input.
  ASSERT_TRUE(door.Expect("Enter Filename: ")) << door.Rest();
  door.Signal(signal);
}

// Each case's name becomes the test's suffix, so names must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, SessionMessages,
    ::testing::Values(
        Message{"Door32Socket",
                [](Bbs& b) {
                  // Comm type 2 hands over a descriptor number, and 99 is one the door has not
                  // been given. The expected text stops after "99: ", leaving the reason that
                  // follows unchecked.
                  WriteDoor32(b, "2", "99");
                  return Door32Options(b);
                },
                {},
                1,
                {"zomrel: Fossil Init Error: DOOR32.SYS line 1 is comm type 2 (telnet), line 2 "
                 "the socket's descriptor 99: ",
                 "start the door from the BBS so that it inherits the caller's socket"},
                {"EXITINFO"},
                "Zomrel 1.08 exited with code 1: Fossil Init Error",
                "Fossil Init Error",
                Door32Log},
        Message{"Door32Serial",
                [](Bbs& b) {
                  // Port 2 leads to the variable ZM_COM2, which this case leaves out of the
                  // options.
                  WriteDoor32(b, "1", "2");
                  return Door32Options(b);
                },
                {},
                1,
                {"zomrel: Fossil Init Error: DOOR32.SYS line 1 is comm type 1 (serial), line 2 "
                 "port 2, and ZM_COM2 is not set; set ZM_COM2 to "},
                {"EXITINFO"},
                "Zomrel 1.08 exited with code 1: Fossil Init Error",
                "",
                Door32Log},
        Message{"CharsetUnknown",
                [](Bbs& b) {
                  DoorOptions o = EzycomCaller(b);
                  // The board and the line are in order here, so the character set alone decides.
                  // The texts that must be absent would blame the line instead.
                  o.env = {"ZM_CALLER_CHARSET=latin1"};
                  return o;
                },
                {},
                1,
                {"zomrel: Unknown character set: ZM_CALLER_CHARSET is \"latin1\"; set "
                 "ZM_CALLER_CHARSET to cp437, utf8 or auto"},
                {"Fossil Init Error", "ZM_COM1"},
                "Zomrel 1.08 exited with code 1: Unknown character set",
                "Unknown character set \"latin1\" in ZM_CALLER_CHARSET;"},
        Message{"NoHostOptionsNoConfig",
                [](Bbs& b) {
                  // Build is not called, and the door starts without arguments in an empty
                  // directory, so there is no CONFIG.EZY to find. No log is expected either, hence
                  // the reader that returns an empty string.
                  fs::create_directories(b.root / "empty");
                  DoorOptions o;
                  o.args = {};
                  o.withCaller = false;
                  o.comspec = false;
                  o.ezycom = false;
                  o.cwd = (b.root / "empty").string();
                  o.env = {"ZM_DRIVE_C=" + b.root.string()};
                  return o;
                },
                {},
                1,
                {"zomrel: CONFIG.EZY not found", "EZY is not set",
                 "; a board that writes DOOR32.SYS starts zomrel with -D<path of DOOR32.SYS> "
                 "instead"},
                {},
                "",
                "CONFIG.EZY not found",
                [](const Bbs&) { return std::string(); }},
        Message{"SignalWhileListening",
                [](Bbs& b) {
                  DoorOptions o = EzycomCaller(b);
                  o.withCaller = false;
                  // Port 0 lets the system pick a free port, so runs side by side do not collide;
                  // the messages show the 0 as configured.
                  o.env = {"ZM_COM1=listen:127.0.0.1:0"};
                  return o;
                },
                [](Door& door) {
                  // Signalling before this line appears could hit the door during start-up, and
                  // the wait for a caller would go untested.
                  ASSERT_TRUE(ScreenShows(
                      door, "Waiting up to 60 seconds for a telnet caller on 127.0.0.1:0 ..."))
                      << door.Screen();
                  door.Signal(SIGTERM);
                },
                0,
                {"zomrel: Ended by signal 15: the wait for a caller on 127.0.0.1:0 was stopped "
                 "by signal 15"},
                {"within 60 seconds", "Fossil Init Error"},
                "Zomrel 1.08 ended by signal 15",
                "Waiting up to 60 seconds for a telnet caller on 127.0.0.1:0 ..."},
        Message{"LocalWithoutATerminal",
                EzycomLocal,
                {},
                0,
                {"zomrel: A local session without a terminal ends at its first prompt: there is "
                 "no caller's line, and standard input is no terminal"},
                {},
                "Zomrel 1.08 exited with code 0: local session without a terminal",
                ""},
        Message{"Door32LocalWithoutATerminal",
                [](Bbs& b) {
                  // Comm type 0 is a local session, so the handle of 0 names no line.
                  WriteDoor32(b, "0", "0");
                  return Door32Options(b);
                },
                {},
                0,
                {"zomrel: A local session without a terminal ends at its first prompt"},
                {"EXITINFO"},
                "Zomrel 1.08 exited with code 0: local session without a terminal",
                "",
                Door32Log},
        Message{"TermAtAPrompt",
                EzycomCaller,
                [](Door& door) { SignalAtThePrompt(door, SIGTERM); },
                0,
                {},
                {"exited successfully"},
                "Zomrel 1.08 ended by signal 15",
                ""},
        Message{"HangUpSignalAtAPrompt",
                EzycomCaller,
                [](Door& door) { SignalAtThePrompt(door, SIGHUP); },
                0,
                {},
                {},
                "Zomrel 1.08 ended by signal 1",
                ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zm::doortest
