// Start-up failures as a BBS meets them: the door runs without a terminal,
// so what the sysop learns is the exit code, one line on standard error
// that names the variable or file and the host path tried, and the log's
// last line.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>

#include "tests/support/door_process.h"

namespace zm::doortest {
namespace {

// One row drives one test run in a fixed order: arrange changes the Bbs and the options, Build
// writes the files, spoil damages what was written, and only then does the door start. A fault
// that Build would overwrite belongs in spoil; a field that Build reads belongs in arrange.
struct StartFailure {
  const char* name;
  std::function<void(Bbs&, DoorOptions&)> arrange;  // before the BBS is written
  int exitCode;
  std::vector<std::string> stderrHas;  // "{drive}" stands for the host directory of C:
  std::string logEnd;                  // the log's last line after the time; empty: no log
  // The empty default lets a row leave out this last initializer. The test calls spoil
  // unconditionally, and calling a std::function without a target would throw.
  std::function<void(Bbs&)> spoil = [](Bbs&) {};  // after it is written
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const StartFailure& c, std::ostream* os) { *os << c.name; }

// The table is built before a test has its Bbs, so its rows carry placeholders that are filled in
// here. With a root of /tmp/x, "{root}/nowhere" becomes "/tmp/x/nowhere".
std::string Expand(std::string text, const Bbs& bbs) {
  // The search starts again from 0 after each replacement, so the loop ends only if the path put
  // in does not itself contain the placeholder. The 7 here and the 6 below are the placeholder
  // lengths, braces included, and must change with them.
  for (size_t at; (at = text.find("{drive}")) != std::string::npos;)
    text.replace(at, 7, bbs.drive.string());
  for (size_t at; (at = text.find("{root}")) != std::string::npos;)
    text.replace(at, 6, bbs.root.string());
  return text;
}

// The caller's line that EXITINFO names is ZM_COM1; no socket is handed over.
DoorOptions LineOnly(const std::string& spec) {
  DoorOptions options;
  options.withCaller = false;
  // An empty spec yields "ZM_COM1=", a variable that is set but has no value. The door reports
  // that differently from one that is not set, so the Unset case cannot use this helper.
  options.env = {"ZM_COM1=" + spec};
  return options;
}

// A loopback port that is bound but not listening: connecting is refused.
class RefusingPort {
 public:
  // The socket stays open for the life of the object. That keeps the port taken, so no other
  // program can start listening on it while a test expects a refusal.
  RefusingPort() : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The zeroed sin_port asks the system for any free port. ADD_FAILURE is used because the
    // ASSERT macros return from the function, which a constructor does not allow.
    if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ADD_FAILURE() << "bind";
    // Only after the bind is the chosen port known; it is read back in network byte order and
    // converted for use in the text of ZM_COM1.
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~RefusingPort() { close(fd_); }
  int Port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
};

// The static is built on the first call, which comes from the options lambda inside a running test
// and not while the table is set up. It then lives until the process ends, so the port outlasts
// the door that tries it.
RefusingPort& Refusing() {
  static RefusingPort port;
  return port;
}

class DoorStartFailure : public ::testing::TestWithParam<StartFailure> {};

// The door is run to its end first, and then three things are compared with the row: the exit
// code, the single line of output and the end of the log.
TEST_P(DoorStartFailure, SaysWhatToChangeOnStandardErrorAndInTheLog) {
  const StartFailure& c = GetParam();
  Bbs bbs(c.name);
  DoorOptions options;
  options.withCaller = false;
  // Port 0 makes a local session, so the missing caller's line cannot be the failure that is
  // reported. Both defaults are set before arrange, which lets a row override them.
  bbs.caller.portNumber = 0;
  c.arrange(bbs, options);
  bbs.Build();
  c.spoil(bbs);
  Door door(bbs, options);
  // Waiting comes before the output and the log are read, so both are complete by then.
  EXPECT_EQ(door.Wait(), c.exitCode);

  std::string output = door.Output();
  std::vector<std::string> lines = ScreenLines(output);
  // Text that ends in a line feed splits into its lines plus one empty piece. Dropping that piece
  // makes one complete line count as exactly 1.
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  ASSERT_EQ(lines.size(), 1u) << output;
  // rfind with position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(lines[0].rfind("zomrel: ", 0), 0u) << lines[0];
  for (const std::string& part : c.stderrHas)
    EXPECT_NE(lines[0].find(Expand(part, bbs)), std::string::npos)
        << "missing \"" << Expand(part, bbs) << "\" in\n"
        << lines[0];

  std::string log = bbs.Log();
  // Rows with an empty logEnd fail before anything is logged. The log must then be empty, and
  // there is no last line to look at.
  if (c.logEnd.empty()) {
    EXPECT_EQ(log, "");
    return;
  }
  std::vector<std::string> logLines = ScreenLines(log);
  ASSERT_GE(logLines.size(), 2u) << log;
  // Lines end in CR LF; the last split piece is empty.
  const std::string& last = logLines[logLines.size() - 2];
  // The first 12 characters hold the time and are skipped. The split is at the line feed, so the
  // carriage return stays on the line. For a line shorter than 12 the offset is its own length:
  // the comparison then fails with the log shown, where substr(12) would throw.
  EXPECT_EQ(last.substr(last.size() > 12 ? 12 : last.size()), c.logEnd + "\r") << log;
}

// The case name serves as the test name too, so it must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, DoorStartFailure,
    ::testing::Values(
        StartFailure{
            "DriveUnmapped",
            [](Bbs&, DoorOptions& o) { o.unset = {"ZM_DRIVE_C"}; },
            1,
            {"System Path Invalid", "C:\\EZY\\", "drive C: is not mapped", "ZM_DRIVE_C is not set"},
            ""},
        StartFailure{
            "DriveWrong",
            [](Bbs& b, DoorOptions& o) { o.env = {"ZM_DRIVE_C=" + (b.root / "nowhere").string()}; },
            1,
            {"System Path Invalid", "{root}/nowhere", "ZM_DRIVE_C"},
            ""},
        StartFailure{"EzyWrong",
                     [](Bbs&, DoorOptions& o) { o.env = {"EZY=C:\\NOPE"}; },
                     1,
                     {"System Path Invalid", "C:\\NOPE\\", "host {drive} has no NOPE",
                      "set EZY (now C:\\NOPE)"},
                     ""},
        StartFailure{
            "EzyUnset",
            [](Bbs&, DoorOptions& o) { o.unset = {"EZY"}; },
            1,
            {"CONFIG.EZY not found", "C:\\CONFIG.EZY (host {drive}/CONFIG.EZY)", "EZY is not set"},
            ""},
        StartFailure{"EzyAHostPathWithoutConfig",
                     [](Bbs& b, DoorOptions& o) { o.env = {"EZY=" + b.drive.string() + "/FILES"}; },
                     1,
                     {"CONFIG.EZY not found", "{drive}/FILES/CONFIG.EZY", "EZY"},
                     ""},
        StartFailure{"ConstantMissing",
                     [](Bbs&, DoorOptions&) {},
                     1,
                     {"CONSTANT.EZY not found", "{drive}/EZY/CONSTANT.EZY", "EZY"},
                     "",
                     [](Bbs& b) { fs::remove(b.drive / "EZY/CONSTANT.EZY"); }},
        StartFailure{"ConfigADirectory",
                     [](Bbs& b, DoorOptions&) { fs::create_directories(b.drive / "EZY/CONFIG.1"); },
                     5,
                     {"Runtime error 5: I/O error on C:\\EZY\\CONFIG.1 (host {drive}/EZY/CONFIG.1)",
                      "access denied"},
                     ""},
        StartFailure{"ConfigShort",
                     [](Bbs&, DoorOptions&) {},
                     100,
                     {"Runtime error 100: I/O error on C:\\EZY\\CONFIG.EZY "
                      "(host {drive}/EZY/CONFIG.EZY)",
                      "read error"},
                     "",
                     [](Bbs& b) { fs::resize_file(b.drive / "EZY/CONFIG.EZY", 100); }},
        StartFailure{"PathsMissing",
                     [](Bbs& b, DoorOptions&) { b.writePaths = false; },
                     0,
                     {"PATHS.ZM not found", "C:\\DOOR\\PATHS.ZM (host {drive}/DOOR/PATHS.ZM)",
                      "zm_setup", "-P"},
                     "Zomrel 1.08 exited with code 0: PATHS.ZM not found"},
        StartFailure{"NoDoorDirectoryGiven",
                     [](Bbs&, DoorOptions& o) { o.args = {"-N1"}; },
                     0,
                     {"PATHS.ZM not found: no -P given", "C:\\ (host {drive})", "-P"},
                     "Zomrel 1.08 exited with code 0: PATHS.ZM not found"},
        StartFailure{"PathsOfAnotherVersion",
                     [](Bbs& b, DoorOptions&) { b.version = "Zomrel 1.07"; },
                     1,
                     {"PATHS.ZM is from \"Zomrel 1.07\"",
                      "(host {drive}/DOOR/PATHS.ZM), left as it was", "zm_setup"},
                     "Zomrel 1.08 exited with code 1: PATHS.ZM of another version"},
        StartFailure{"ExitInfoUnreadable",
                     [](Bbs& b, DoorOptions&) {
                       // Build must not write the file, because a directory is to take its name.
                       // The name then exists but cannot be read as a file, which gives error 5
                       // and not the local session that a missing EXITINFO.1 leads to.
                       b.writeExitInfo = false;
                       fs::create_directories(b.drive / "EZY/EXITINFO.1");
                     },
                     5,
                     {"Runtime error 5: I/O error on", "{drive}/EZY/EXITINFO.1"},
                     "Zomrel 1.08 exited with code 5: I/O error 5 on EXITINFO.1"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every form of a caller's line that cannot be opened: the line names the
// form it read and the system's reason; the exit code stays 1.
struct LineFailure {
  const char* name;
  // A function rather than ready options, so that the refusing port is bound only when its test
  // runs.
  std::function<DoorOptions()> options;
  std::vector<std::string> stderrHas;
};

void PrintTo(const LineFailure& c, std::ostream* os) { *os << c.name; }

class DoorLineFailure : public ::testing::TestWithParam<LineFailure> {};

// Unlike the suite above, the caller keeps the port number Bbs starts with, 1 as the expected line
// shows, so the door has to open ZM_COM1 and fails there.
TEST_P(DoorLineFailure, NamesTheFormAndTheReason) {
  const LineFailure& c = GetParam();
  Bbs bbs(c.name);
  bbs.Build();
  DoorOptions options = c.options();
  Door door(bbs, options);
  EXPECT_EQ(door.Wait(), 1);
  std::string output = door.Output();
  std::vector<std::string> lines = ScreenLines(output);
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  ASSERT_EQ(lines.size(), 1u) << output;
  EXPECT_EQ(lines[0].rfind("zomrel: Fossil Init Error: EXITINFO names port 1", 0), 0u) << lines[0];
  for (const std::string& part : c.stderrHas)
    EXPECT_NE(lines[0].find(part), std::string::npos) << "missing \"" << part << "\" in\n"
                                                      << lines[0];
  // Whatever form was read, the line must also tell the sysop which variable to change.
  EXPECT_NE(lines[0].find("; set ZM_COM1 to "), std::string::npos) << lines[0];
  std::vector<std::string> log = ScreenLines(bbs.Log());
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2].substr(12), "Zomrel 1.08 exited with code 1: Fossil Init Error\r");
}

// The refused case leaves the port out of the expected text because the system picks a new one for
// each run. The port 99999 fails on its range, before the address can matter.
INSTANTIATE_TEST_SUITE_P(
    Forms, DoorLineFailure,
    ::testing::Values(
        LineFailure{"Unset", [] { return LocalDoor(); }, {"ZM_COM1 is not set"}},
        LineFailure{"Empty", [] { return LineOnly(""); }, {"ZM_COM1 is empty"}},
        LineFailure{"SocketNotANumber",
                    [] { return LineOnly("socket:abc"); },
                    {"ZM_COM1=socket:abc: ", "descriptor number"}},
        LineFailure{"SocketNotOpen",
                    [] { return LineOnly("socket:99"); },
                    {"ZM_COM1=socket:99: ", "Bad file descriptor"}},
        LineFailure{"ListenNowhere",
                    [] { return LineOnly("listen:1.2.3.4:99999"); },
                    {"ZM_COM1=listen:1.2.3.4:99999: ", "port 99999 is beyond 65535"}},
        LineFailure{
            "ConnectRefused",
            [] { return LineOnly("connect:127.0.0.1:" + std::to_string(Refusing().Port())); },
            {"ZM_COM1=connect:127.0.0.1:", "Connection refused"}},
        LineFailure{"TtyMissing",
                    [] { return LineOnly("tty:/dev/nonexistent"); },
                    {"ZM_COM1=tty:/dev/nonexistent: ", "No such file or directory"}},
        LineFailure{"UnknownForm", [] { return LineOnly("bogus"); }, {"ZM_COM1=bogus: ", "bogus"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A normal end keeps its plain log line and says nothing on standard error;
// unknown options get one warning each, Ezycom's own words none.
TEST(DoorEnd, NormalEndKeepsItsLogLineAndUnknownOptionsAreWarnedAbout) {
  Bbs bbs("normal");
  bbs.Build();
  DoorOptions options;
  // The two unknown options stand apart, with known words between and before them, so the checks
  // below also show that warnings follow the order of the arguments and that parsing goes on after
  // the first.
  options.args = {"-N1", "--bogus", "-PC:\\DOOR\\", "*M", "-x"};
  Door door(bbs, options);
  // The caller leaves at the first prompt.
  ASSERT_TRUE(door.Expect("Enter Filename: ")) << door.Rest();
  // An empty file name goes straight to the question about another archive.
  door.Send("\r");
  ASSERT_TRUE(door.Expect(" (y/N)  ")) << door.Rest();
  door.Send("N");
  ASSERT_TRUE(door.Expect(kPressEnter)) << door.Rest();
  door.Send("\r");
  EXPECT_EQ(door.Wait(), 0);
  std::vector<std::string> lines = ScreenLines(door.Output());
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  // Exactly two lines: a third would mean that *M, -N1 or -P was warned about, or that a normal
  // end wrote something.
  ASSERT_EQ(lines.size(), 2u) << door.Output();
  EXPECT_EQ(lines[0].rfind("zomrel: unknown option --bogus ignored", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1].rfind("zomrel: unknown option -x ignored", 0), 0u) << lines[1];
  std::vector<std::string> log = ScreenLines(bbs.Log());
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2].substr(12), "Zomrel 1.08 exited successfully\r");
}

}  // namespace
}  // namespace zm::doortest
