// The door in the set-ups that Linux boards run it in, with the real
// programs in front of it: a pty pair bridged by socat (as ser2net bridges
// a serial line), socat accepting telnet callers and starting the door per
// connection on a socket pair or a pty, a caller on standard I/O whose
// terminal TERM names (rendered with pyte), a BBS that starts two nodes'
// doors in its own terminal, and the idle limit that ends a silent line.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "door/io/session_limits.h"
#include "tests/session/archive_test_support.h"
#include "tests/support/door_process.h"
#include "tests/support/loopback_port.h"

namespace zm::doortest {
namespace {

using archivetest::Pack;
using archivetest::Packer;

bool Have(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The environment of a door of the Ezycom stand-in's BBS.
std::vector<std::string> DoorEnvironment(const Bbs& bbs) {
  return {"PATH=/usr/bin:/bin", "ZM_DRIVE_C=" + bbs.drive.string(), "EZY=C:\\EZY",
          "COMSPEC=" ZM_BIN_DIR "/zm_command"};
}

// A process started with `in` and `out` as its standard input and output
// (-1: /dev/null) and its standard error in `errPath`.
class Process {
 public:
  Process(const std::vector<std::string>& argv, const std::vector<std::string>& env,
          const std::string& cwd, int in, int out, const std::string& errPath)
      : child_(Options(argv, env, cwd, in, out, errPath)) {}
  ~Process() { Stop(SIGKILL); }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  void Stop(int sig) {
    if (child_.Ended()) return;
    child_.Signal(sig);
    Wait(10000);
  }
  // The exit code; -1 when it had to be killed after `timeoutMs`.
  int Wait(int timeoutMs) { return child_.Wait(timeoutMs); }

 private:
  static test::ChildOptions Options(const std::vector<std::string>& argv,
                                    const std::vector<std::string>& env, const std::string& cwd,
                                    int in, int out, const std::string& errPath) {
    test::ChildOptions options;
    options.argv = argv;
    options.env = env;
    options.cwd = cwd;
    options.inputFd = in;
    options.outputFd = out;
    options.errors = errPath;
    options.appendErrors = true;
    return options;
  }

  test::ChildProcess child_;
};

// The caller's end of a line (a socket or a pty): what came, read as it
// comes, and a telnet client's answers when asked: WILL TTYPE to DO TTYPE
// and `terminal` to SEND.
class LineEnd {
 public:
  explicit LineEnd(int fd, std::string terminal = {}) : fd_(fd), terminal_(std::move(terminal)) {}
  ~LineEnd() { HangUp(); }
  LineEnd(const LineEnd&) = delete;
  LineEnd& operator=(const LineEnd&) = delete;

  bool Expect(const std::string& text, int timeoutMs = 15000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      size_t at = Text().find(text, matched_);
      if (at != std::string::npos) {
        matched_ = at + text.size();
        return true;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                      deadline - std::chrono::steady_clock::now())
                      .count();
      if (left <= 0 || !Pump(int(left))) return false;
    }
  }
  void Drain(int ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline) Pump(20);
  }
  void Send(const std::string& bytes) {
    if (fd_ >= 0 && write(fd_, bytes.data(), bytes.size()) < 0) {
    }
  }
  void HangUp() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  // Everything that came, telnet negotiation taken out.
  std::string Text() const { return StripTelnet(raw_); }
  const std::string& Raw() const { return raw_; }
  std::string Rest() const { return Text().substr(matched_); }

 private:
  bool Pump(int timeoutMs) {
    if (fd_ < 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return false;
    char buf[4096];
    ssize_t n = read(fd_, buf, sizeof buf);
    if (n <= 0) return false;
    raw_.append(buf, size_t(n));
    if (!terminal_.empty()) Answer();
    return true;
  }
  void Answer() {
    const std::string doTtype = "\xFF\xFD\x18", send = "\xFF\xFA\x18\x01\xFF\xF0";
    if (!willSent_ && raw_.find(doTtype) != std::string::npos) {
      Send("\xFF\xFB\x18");
      willSent_ = true;
    }
    if (!typeSent_ && raw_.find(send) != std::string::npos) {
      Send(std::string("\xFF\xFA\x18\x00", 4) + terminal_ + "\xFF\xF0");
      typeSent_ = true;
    }
  }

  int fd_;
  std::string terminal_;
  std::string raw_;
  size_t matched_ = 0;
  bool willSent_ = false, typeSent_ = false;
};

bool WaitForFile(const fs::path& path, int timeoutMs = 10000) {
  for (int waited = 0; waited < timeoutMs; waited += 20) {
    if (fs::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

int ConnectTo(int port, int timeoutMs = 10000) {
  for (int waited = 0; waited < timeoutMs; waited += 50) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(uint16_t(port));
    if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return s;
    close(s);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return -1;
}

// ----- the idle limit ---------------------------------------------------------

TEST(IdleLimit, ACallerWhoTypesNothingIsWarnedAndLoggedOff) {
  Bbs bbs("idle_silent");
  bbs.Build();
  DoorOptions options;
  options.env = {"ZM_IDLE_SECONDS=3"};
  Door door(bbs, options);
  ASSERT_TRUE(door.Expect("Enter Filename: "));
  ASSERT_TRUE(door.Expect("Are you still there? Press a key within ", 10000)) << door.Rest();
  ASSERT_TRUE(door.Expect("No key for 3 seconds: logging you off.", 10000)) << door.Rest();
  EXPECT_EQ(door.Wait(10000), 0);
  // The line is hung up: the exit handler's lines reach the local screen only.
  EXPECT_EQ(door.Rest().find("Thank-you for using"), std::string::npos) << door.Rest();
  EXPECT_NE(door.Screen().find("Now returning to Test BBS!"), std::string::npos) << door.Screen();
  const std::string q = bbs.Questionnaire();
  EXPECT_EQ(q.substr(q.size() - 8), "Return\r\n") << q;
  EXPECT_NE(bbs.Log().find("Caller sent nothing for 3 seconds: logged off"), std::string::npos)
      << bbs.Log();
  EXPECT_FALSE(fs::exists(bbs.drive / "EZY/WORK/ARCV_1"));
}

// Each key starts the wait afresh: a slow typist within the limit stays.
TEST(IdleLimit, ACallerWhoTypesSlowlyWithinTheLimitStays) {
  Bbs bbs("idle_slow");
  bbs.Build();
  DoorOptions options;
  options.env = {"ZM_IDLE_SECONDS=3"};
  Door door(bbs, options);
  ASSERT_TRUE(door.Expect("Enter Filename: "));
  for (char c : std::string("SLOWLY")) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    door.Send(std::string(1, c));
    ASSERT_TRUE(door.Expect(std::string(1, c), 5000)) << door.Rest();
  }
  door.Send("\r");
  ASSERT_TRUE(door.Expect("(y/N)", 10000)) << door.Rest();
  EXPECT_EQ(door.Received().find("Are you still there?"), std::string::npos) << door.Received();
  EXPECT_EQ(door.Received().find("logging you off"), std::string::npos);
  door.Send("N");
  ASSERT_TRUE(door.Expect(kPressEnter));
  door.Send("\r");
  EXPECT_EQ(door.Wait(10000), 0);
}

// The minutes a host gives and the idle limit, step by step.
TEST(IdleLimit, StepsOfTheLimits) {
  const uint64_t minute = uint64_t(60) * 1000;
  const struct {
    const char* name;
    uint64_t idleLimit, endsAt, waitStart, now;
    bool idleWarned, timeWarned;
    LimitStep step;
  } cases[] = {
      {"no limits", 0, 0, 0, 100 * minute, false, false, LimitStep::kNone},
      {"idle, early", 5 * minute, 0, 0, 3 * minute, false, false, LimitStep::kNone},
      {"idle, a minute before", 5 * minute, 0, 0, 4 * minute, false, false, LimitStep::kWarnIdle},
      {"idle, warned", 5 * minute, 0, 0, 4 * minute + 1, true, false, LimitStep::kNone},
      {"idle, out", 5 * minute, 0, minute, 6 * minute, true, false, LimitStep::kIdleOut},
      {"short idle warns halfway", 4000, 0, 0, 2000, false, false, LimitStep::kWarnIdle},
      {"time, a minute before", 0, 10 * minute, 0, 9 * minute, false, false, LimitStep::kWarnTime},
      {"time, up", 5 * minute, 10 * minute, 9 * minute, 10 * minute, true, true,
       LimitStep::kTimeOut},
      {"time before idle", 5 * minute, 10 * minute, 0, 9 * minute + 30000, false, false,
       LimitStep::kWarnTime},
  };
  for (const auto& c : cases) {
    SessionLimitsState limits;
    limits.idleLimitMs = c.idleLimit;
    limits.sessionEndsAtMs = c.endsAt;
    limits.idleWarned = c.idleWarned;
    limits.timeWarned = c.timeWarned;
    EXPECT_EQ(NextLimitStep(limits, c.waitStart, c.now), c.step) << c.name;
  }
}

// ----- a pty pair bridged by socat -------------------------------------------

// socat joins two ptys as ser2net joins a serial port to a network caller:
// the door on one, the caller on the other. A pty has no carrier: when the
// bridge goes, the door's reads give EIO and the session ends; a bridge that
// stays but carries nothing is ended by the idle limit. Each next caller
// gets a door of his own from its banner on.
TEST(PtyBridge, AHangUpOrASilentLineEndsTheDoorAndTheNextCallerStartsAfresh) {
  if (!Have("socat")) GTEST_SKIP() << "socat is not installed";
  Bbs bbs("pty_bridge");
  bbs.Build();
  for (bool bridgeGoes : {true, false}) {
    SCOPED_TRACE(bridgeGoes ? "the bridge goes" : "the line falls silent");
    const fs::path doorSide = bbs.root / "door-tty", callerSide = bbs.root / "caller-tty";
    fs::remove(doorSide);
    fs::remove(callerSide);
    Process bridge({"/usr/bin/socat", "PTY,link=" + doorSide.string() + ",raw,echo=0",
                    "PTY,link=" + callerSide.string() + ",raw,echo=0"},
                   {"PATH=/usr/bin:/bin"}, bbs.root.string(), -1, -1,
                   (bbs.root / "socat.log").string());
    ASSERT_TRUE(WaitForFile(doorSide) && WaitForFile(callerSide));
    int caller = open(callerSide.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(caller, 0);
    LineEnd line(caller);
    DoorOptions options;
    options.withCaller = false;
    options.env = {"ZM_COM1=tty:" + doorSide.string(), "TERM=ansi-bbs"};
    if (!bridgeGoes) options.env.push_back("ZM_IDLE_SECONDS=2");
    Door door(bbs, options);
    ASSERT_TRUE(line.Expect("Zomrel 1.08")) << line.Text();
    ASSERT_TRUE(line.Expect("Enter Filename: ")) << line.Text();
    EXPECT_EQ(line.Text().find("Enter Filename: "), line.Text().rfind("Enter Filename: "));
    if (bridgeGoes) {
      bridge.Stop(SIGTERM);
    } else {
      ASSERT_TRUE(line.Expect("logging you off.", 10000)) << line.Rest();
    }
    EXPECT_EQ(door.Wait(15000), 0) << door.Output();
    const std::string q = bbs.Questionnaire();
    EXPECT_EQ(q.substr(q.size() - 8), "Return\r\n") << q;
  }
}

// ----- socat accepting telnet callers -----------------------------------------

struct FrontEndCase {
  const char* name;
  const char* line;     // ZM_COM1
  const char* options;  // of socat's EXEC address
};

class SocatFrontEnd : public ::testing::TestWithParam<FrontEndCase> {};

// socat accepts each caller and starts the door for him with the TCP stream
// on its standard input and output: a socket pair (socket:0, telnet on it)
// or a pty (stdio-telnet). Either way the door negotiates with the caller's
// telnet, so it leaves line mode: a typed key is echoed once, by the door,
// and a one-key prompt takes one key. A second caller gets a fresh door.
TEST_P(SocatFrontEnd, TelnetCallersAreServedOnePerConnection) {
  if (!Have("socat")) GTEST_SKIP() << "socat is not installed";
  const FrontEndCase& c = GetParam();
  Bbs bbs(std::string("socat_") + c.name);
  bbs.Build();
  const fs::path wrapper = bbs.root / "zomrel.sh";
  std::string script = "#!/bin/sh\n";
  for (const std::string& e : DoorEnvironment(bbs)) script += "export " + Quoted(e) + "\n";
  script += "export ZM_COM1=" + std::string(c.line) + "\n";
  script +=
      "cd " + Quoted(bbs.drive.string()) + "\nexec " ZM_BIN_DIR "/zomrel -N1 '-PC:\\DOOR\\'\n";
  WriteText(wrapper, script);
  fs::permissions(wrapper, fs::perms::owner_all);
  const int port = test::FreeLoopbackPort();
  ASSERT_GT(port, 0);
  Process socat(
      {"/usr/bin/socat", "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,fork",
       "EXEC:" + wrapper.string() + c.options},
      {"PATH=/usr/bin:/bin"}, bbs.root.string(), -1, -1, (bbs.root / "socat.log").string());
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("caller " + std::to_string(round));
    int s = ConnectTo(port);
    ASSERT_GE(s, 0);
    LineEnd caller(s, "ANSI-BBS");
    ASSERT_TRUE(caller.Expect("Enter Filename: "))
        << caller.Text() << ReadText(bbs.root / "socat.log");
    EXPECT_NE(caller.Raw().find("\xFF\xFB\x01"), std::string::npos);  // WILL ECHO
    EXPECT_NE(caller.Raw().find("\xFF\xFB\x03"), std::string::npos);  // WILL SGA
    caller.Send("Q");
    ASSERT_TRUE(caller.Expect("Q", 5000));
    caller.Drain(300);
    EXPECT_EQ(caller.Rest(), "");  // echoed once only
    caller.Send("\x08\r");         // nothing typed: Enter ends the lookup
    ASSERT_TRUE(caller.Expect("(y/N)")) << caller.Rest();
    caller.Send("N");  // one key, no Enter
    ASSERT_TRUE(caller.Expect(kPressEnter)) << caller.Rest();
    caller.Send("\r");
    ASSERT_TRUE(caller.Expect("Now returning to Test BBS!")) << caller.Rest();
  }
  socat.Stop(SIGTERM);
  EXPECT_NE(bbs.Log().find("exited successfully"), std::string::npos) << bbs.Log();
}

INSTANTIATE_TEST_SUITE_P(Lines, SocatFrontEnd,
                         ::testing::Values(FrontEndCase{"socketpair", "socket:0", ""},
                                           FrontEndCase{"pty", "stdio-telnet", ",pty,raw,echo=0"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ----- the caller's terminal from TERM ----------------------------------------

// The caller's bytes as an 80 x 25 terminal shows them, after a shell's
// lines filled the screen: the rows as pyte renders them.
std::vector<std::string> Rendered(const fs::path& dir, const std::string& bytes) {
  const fs::path in = dir / "caller.bin", script = dir / "render.py";
  WriteText(in, bytes);
  WriteText(script,
            "import pyte, sys\n"
            "screen = pyte.Screen(80, 25)\n"
            "stream = pyte.ByteStream(screen)\n"
            "stream.feed(b''.join(b'$ shell line %d\\r\\n' % i for i in range(20)))\n"
            "stream.feed(open(sys.argv[1], 'rb').read())\n"
            "sys.stdout.write('\\n'.join(screen.display))\n");
  std::string out;
  FILE* pipe = popen(
      ("/usr/bin/python3 " + Quoted(script.string()) + " " + Quoted(in.string())).c_str(), "r");
  if (!pipe) return {};
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return ScreenLines(out);
}

// telnetd or sshd in front, the caller on the door's standard I/O:
// TERM=xterm-256color gets UTF-8 frame characters, and every clear screen
// homes the cursor, so the banner and the listing start on the top row.
TEST(CallerTerminal, XtermOnStdioGetsUtf8AndHomedClearScreens) {
  if (std::system("/usr/bin/python3 -c 'import pyte' 2>/dev/null") != 0) GTEST_SKIP() << "no pyte";
  Bbs bbs("term_stdio");
  bbs.index.push_back({"DEMO.ZIP", 1});
  bbs.Build();
  ASSERT_TRUE(Pack(Packer::Zip, bbs.drive / "FILES/ONE/DEMO.ZIP",
                   {{"README.TXT", "Hello.\r\n"}, {"NOTE.TXT", "a note\r\n"}}));
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  std::vector<std::string> env = DoorEnvironment(bbs);
  env.push_back("ZM_COM1=stdio");
  env.push_back("TERM=xterm-256color");
  Process door({ZM_BIN_DIR "/zomrel", "-N1", "-PC:\\DOOR\\"}, env, bbs.drive.string(), sv[1], sv[1],
               (bbs.root / "stderr.txt").string());
  close(sv[1]);
  LineEnd caller(sv[0]);
  ASSERT_TRUE(caller.Expect("Enter Filename: ")) << caller.Raw();
  std::vector<std::string> shown = Rendered(bbs.root, caller.Raw());
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown[0].rfind("Zomrel 1.08", 0), 0u) << shown[0];
  caller.Send("DEMO.ZIP\r");
  ASSERT_TRUE(caller.Expect(kNumberPrompt)) << caller.Rest();
  const std::string& raw = caller.Raw();
  EXPECT_NE(raw.find("\u2550"), std::string::npos);  // the frame, as UTF-8
  EXPECT_EQ(raw.find('\xCD'), std::string::npos);    // and never as code page 437
  for (size_t at = raw.find("\x1b[2J"); at != std::string::npos; at = raw.find("\x1b[2J", at + 1))
    EXPECT_EQ(raw.compare(at + 4, 3, "\x1b[H"), 0) << "clear screen at " << at;
  shown = Rendered(bbs.root, raw);
  ASSERT_GE(shown.size(), 25u);
  int frameRow = -1;
  for (int row = 0; row < 25 && frameRow < 0; ++row)
    if (shown[size_t(row)].find("\u2550") != std::string::npos) frameRow = row;
  EXPECT_GE(frameRow, 0);
  EXPECT_LT(frameRow, 6) << "the listing starts where the shell's cursor was";
  for (const std::string& row : shown) EXPECT_EQ(row.find("shell line"), std::string::npos) << row;
  caller.HangUp();
  EXPECT_EQ(door.Wait(15000), 0);
}

// ----- the caller's terminal is never the sysop's screen -----------------------

// telnetd starts the door on the caller's pty with a DOOR32.SYS that names
// handle 0, which is no socket there: the line cannot open. The failure goes
// to standard error (the caller's terminal here, as the BBS set it up) and
// the log; no local screen is drawn onto the caller's terminal and nothing
// waits for a local Enter, even when -L asks for the local screen.
TEST(CallersTerminal, AFailedStartOnTheCallersPtyDrawsNoLocalScreen) {
  Bbs bbs("handle0");
  const fs::path door = bbs.root / "doors" / "zomrel", node = bbs.root / "node1";
  fs::create_directories(bbs.root / "files");
  WriteText(door / "AREAS.ZM", "10 - " + (bbs.root / "files").string() + " Public files\n");
  WriteText(node / "door32.sys",
            "2\r\n0\r\n38400\r\nTest BBS\r\n1\r\nGuest\r\nGuest\r\n10\r\n60\r\n1\r\n1\r\n");
  for (bool localAsked : {false, true}) {
    SCOPED_TRACE(localAsked ? "with -L" : "without -L");
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    pid_t pid = fork();
    if (pid == 0) {
      setsid();
      ioctl(slave, TIOCSCTTY, 0);
      for (int fd : {0, 1, 2}) dup2(slave, fd);
      for (int fd = 3; fd < 64; ++fd) close(fd);
      if (chdir(node.c_str()) != 0) _exit(126);
      const std::string drop = "-D" + (node / "door32.sys").string(),
                        dir = "-P" + door.string() + "/";
      char* argv[] = {const_cast<char*>(ZM_BIN_DIR "/zomrel"), const_cast<char*>(drop.c_str()),
                      const_cast<char*>(dir.c_str()),
                      const_cast<char*>(localAsked ? "-L" : nullptr), nullptr};
      char* envp[] = {const_cast<char*>("PATH=/usr/bin:/bin"), const_cast<char*>("TERM=xterm"),
                      nullptr};
      execve(argv[0], argv, envp);
      _exit(127);
    }
    close(slave);
    std::string shown;
    int status = -1;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 50) > 0) {
        char buf[4096];
        ssize_t n = read(master, buf, sizeof buf);
        if (n > 0) shown.append(buf, size_t(n));
      }
      if (waitpid(pid, &status, WNOHANG) == pid) break;
    }
    if (!WIFEXITED(status)) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    close(master);
    ASSERT_TRUE(WIFEXITED(status)) << "the door waited on the caller's terminal:\n" << shown;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(shown.find("zomrel: Fossil Init Error"), std::string::npos) << shown;
    EXPECT_EQ(shown.find(kPressEnter), std::string::npos) << shown;
    EXPECT_EQ(shown.find("\x1b["), std::string::npos) << "a screen was drawn:\n" << shown;
    EXPECT_NE(ReadText(door / "ZOMREL1.LOG").find("Fossil Init Error"), std::string::npos);
  }
}

// ----- doors of a BBS that shares its terminal ---------------------------------

// A BBS that runs its nodes' doors in its own terminal: under DOOR32.SYS
// each door leaves that terminal alone (no screen drawn on it, no keys read,
// its modes untouched), so neither door takes the other's keys and the first
// to end does not change the terminal under the second.
TEST(SharedTerminal, TwoDoorsStartedFromOneTerminalLeaveItAlone) {
  Bbs bbs("shared_terminal");
  const fs::path door = bbs.root / "doors" / "zomrel", files = bbs.root / "files";
  fs::create_directories(files);
  WriteText(door / "AREAS.ZM", "10 - " + files.string() + " Public files\n");
  for (int node : {3, 4})
    WriteText(bbs.root / ("node" + std::to_string(node)) / "door32.sys",
              "2\r\n3\r\n38400\r\nTest BBS\r\n42\r\nJane Public\r\nJane\r\n50\r\n57\r\n1\r\n" +
                  std::to_string(node) + "\r\n");
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios before{};
  tcgetattr(slave, &before);
  int lines[2][2];
  for (auto& pair : lines) ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);

  // The BBS: a session on the terminal, its doors in its foreground group.
  pid_t board = fork();
  if (board == 0) {
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    for (int fd : {0, 1, 2}) dup2(slave, fd);
    pid_t doors[2];
    for (int i = 0; i < 2; ++i) {
      doors[i] = fork();
      if (doors[i] == 0) {
        dup2(lines[i][1], 3);
        for (int fd = 4; fd < 64; ++fd) close(fd);
        const std::string node = (bbs.root / ("node" + std::to_string(3 + i))).string();
        const std::string drop = "-D" + node + "/door32.sys", dir = "-P" + door.string() + "/";
        if (chdir(node.c_str()) != 0) _exit(126);
        char* argv[] = {const_cast<char*>(ZM_BIN_DIR "/zomrel"), const_cast<char*>(drop.c_str()),
                        const_cast<char*>(dir.c_str()), nullptr};
        char* envp[] = {const_cast<char*>("PATH=/usr/bin:/bin"), const_cast<char*>("TERM=xterm"),
                        nullptr};
        execve(argv[0], argv, envp);
        _exit(127);
      }
    }
    for (int fd = 3; fd < 64; ++fd) close(fd);  // the callers' ends are not the BBS's
    int worst = 0;
    for (pid_t pid : doors) {
      int status = 0;
      waitpid(pid, &status, 0);
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) worst = 1;
    }
    _exit(worst);
  }
  close(lines[0][1]);
  close(lines[1][1]);
  LineEnd first(lines[0][0]), second(lines[1][0]), terminal(dup(master));
  ASSERT_TRUE(first.Expect("Enter Filename: ")) << first.Text() << terminal.Rest();
  ASSERT_TRUE(second.Expect("Enter Filename: ")) << second.Text();
  // Keys typed on the BBS's terminal are no door's.
  ASSERT_EQ(write(master, "console\r", 8), 8);
  first.Send("ONE");
  second.Send("TWO");
  ASSERT_TRUE(first.Expect("ONE"));
  ASSERT_TRUE(second.Expect("TWO"));
  first.HangUp();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  termios during{};
  tcgetattr(slave, &during);
  EXPECT_EQ(during.c_lflag, before.c_lflag) << "the first door's end changed the terminal";
  second.HangUp();
  int status = -1;
  for (int waited = 0; waited < 20000 && waitpid(board, &status, WNOHANG) != board; waited += 10)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  termios after{};
  tcgetattr(slave, &after);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  // Nothing was drawn on the terminal; the keys typed there wait for the BBS.
  std::string drawn;
  char buf[4096];
  for (pollfd p{master, POLLIN, 0}; poll(&p, 1, 100) > 0;) {
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    drawn.append(buf, size_t(n));
  }
  EXPECT_EQ(drawn, "console\r\n") << "only the terminal's own echo";
  pollfd p{slave, POLLIN, 0};
  EXPECT_GT(poll(&p, 1, 0), 0) << "a door took the keys typed on the terminal";
  close(master);
  close(slave);
}

// The sysop who wants the local screen under DOOR32.SYS asks for it: with
// -L or ZM_LOCAL_SCREEN=1 the door draws its screen on its terminal, the
// status line included, while the caller is on his socket.
TEST(SharedTerminal, TheLocalScreenIsDrawnWhenAsked) {
  Bbs bbs("local_screen");
  const fs::path door = bbs.root / "doors" / "zomrel", node = bbs.root / "node3";
  fs::create_directories(bbs.root / "files");
  WriteText(door / "AREAS.ZM", "10 - " + (bbs.root / "files").string() + " Public files\n");
  WriteText(node / "door32.sys",
            "2\r\n3\r\n38400\r\nTest BBS\r\n42\r\nJane Public\r\nJane\r\n50\r\n57\r\n1\r\n3\r\n");
  for (const char* how : {"-L", "ZM_LOCAL_SCREEN=1"}) {
    SCOPED_TRACE(how);
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    winsize size{25, 80, 0, 0};
    ioctl(slave, TIOCSWINSZ, &size);
    int line[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, line), 0);
    pid_t pid = fork();
    if (pid == 0) {
      setsid();
      ioctl(slave, TIOCSCTTY, 0);
      for (int fd : {0, 1, 2}) dup2(slave, fd);
      dup2(line[1], 3);
      for (int fd = 4; fd < 64; ++fd) close(fd);
      if (chdir(node.c_str()) != 0) _exit(126);
      const std::string drop = "-D" + (node / "door32.sys").string(),
                        dir = "-P" + door.string() + "/";
      const bool option = std::string(how) == "-L";
      char* argv[] = {const_cast<char*>(ZM_BIN_DIR "/zomrel"), const_cast<char*>(drop.c_str()),
                      const_cast<char*>(dir.c_str()), const_cast<char*>(option ? how : nullptr),
                      nullptr};
      char* envp[] = {const_cast<char*>("PATH=/usr/bin:/bin"), const_cast<char*>("TERM=xterm"),
                      const_cast<char*>(option ? nullptr : how), nullptr};
      execve(argv[0], argv, envp);
      _exit(127);
    }
    close(slave);
    close(line[1]);
    LineEnd caller(line[0]), terminal(master);
    ASSERT_TRUE(caller.Expect("Enter Filename: "));
    ASSERT_TRUE(terminal.Expect("User: Jane [50] Node 3")) << terminal.Text();
    ASSERT_TRUE(terminal.Expect("Enter Filename: ")) << terminal.Text();
    caller.HangUp();
    int status = -1;
    for (int waited = 0; waited < 15000 && waitpid(pid, &status, WNOHANG) != pid; waited += 10) {
      terminal.Drain(10);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
}

}  // namespace
}  // namespace zm::doortest
