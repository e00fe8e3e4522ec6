// Callers on the demo BBS as they meet the door: a scripted telnet caller
// whose client says it is an ANSI-BBS terminal or an xterm, and the real
// telnet client in an 80 x 25 tmux pane. What each caller's screen shows is
// compared cell for cell with the sysop's local screen.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/door_process.h"
#include "tests/support/loopback_port.h"
#include "tests/support/temp_dir.h"

namespace zm {
namespace {

const std::string kBin = ZM_BIN_DIR;

int RunShell(const std::string& command) {
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Output(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

bool HaveProgram(const std::string& name) {
  return RunShell("command -v " + name + " >/dev/null 2>&1") == 0;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// Row r (1-based) of a text screen, trailing blanks removed.
std::string Row(const std::vector<std::string>& lines, size_t r) {
  std::string row = r - 1 < lines.size() ? lines[r - 1] : "";
  row.erase(row.find_last_not_of(' ') + 1);
  return row;
}

// The rows of a code page 437 screen kept by zm_caller (each "ESC [ r ; 1 H"
// starts row r; colour sequences dropped).
std::map<int, std::string> AnsRows(const std::string& ans) {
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
  for (auto& [r, text] : rows) text.erase(text.find_last_not_of(' ') + 1);
  return rows;
}

// The demo BBS that scripts/run-demo.sh starts the door on.
class DemoBbs {
 public:
  DemoBbs() {
    built_ =
        RunShell("'" + kBin + "/zm_hostsim' demo '" + dir_.Path() + "/demo' --archivers '" + kBin +
                 "/archivers' --comspec '" + kBin + "/zm_command' --port 1 --env-file '" +
                 dir_.Path() + "/demo/env.sh' >/dev/null 2>&1") == 0;
  }
  bool Built() const { return built_; }
  const TempDir& Dir() const { return dir_; }

  // A shell command that runs `program` in the demo's environment, on the
  // demo's drive C:, with the local screen dumped to `dump` at exit.
  std::string InDemo(const std::string& env, const std::string& dump,
                     const std::string& program) const {
    return ". '" + dir_.Path() + "/demo/env.sh'; cd '" + dir_.Path() + "/demo/c' && " + env +
           " ZM_SCREEN_DUMP='" + dump + "' " + program;
  }
  std::string Door() const { return "'" + kBin + "/zomrel' -N1 '-PC:\\DOOR\\'"; }

 private:
  TempDir dir_;
  bool built_ = false;
};

// One whole session: the banner, DEMO.ZIP's listing, a member viewed, one
// downloaded, the offer declined, the door's goodbye.
const char kSession[] =
    "expect Enter Filename: \n"
    "send DEMO.ZIP\\r\n"
    "expect [Enter] to Quit\n"
    "expect :  \n"
    "send 1\\r\n"
    "expect [V/d/q]:  \n"
    "send V\n"
    "expect Press [ENTER] to Continue...\n"
    "send \\r\n"
    "expect [Enter] to Quit\n"
    "expect :  \n"
    "send 3\\r\n"
    "expect [V/d/q]:  \n"
    "send D\n"
    "expect [Enter] to Quit\n"
    "expect :  \n"
    "send \\r\n"
    "expect (y/N)  \n"
    "send N\n"
    "expect (Y/n) \n"
    "send N\n"
    "expect Press [ENTER] to Continue...\n"
    "save session\n"
    "send \\r\n"
    "exit 0\n"
    "shot final\n";

struct SessionRun {
  int code = -1;
  std::string received;               // the caller's bytes, negotiation left out
  std::map<int, std::string> caller;  // the caller's final screen, code page 437
  std::map<int, std::string> local;   // the sysop's, code page 437
};

SessionRun PlaySession(const DemoBbs& bbs, const std::string& name, const std::string& options) {
  const TempDir& dir = bbs.Dir();
  dir.MakeDir(name);
  dir.WriteFile(name + "/script", kSession);
  std::string dump = dir.Join(name + "/local.txt");
  SessionRun run;
  run.code = RunShell(bbs.InDemo("", dump,
                                 "'" + kBin + "/zm_caller' " + options + " '" +
                                     dir.Join(name + "/script") + "' '" + dir.Join(name) + "' -- " +
                                     bbs.Door()) +
                      " >'" + dir.Join(name + "/out.txt") + "' 2>&1");
  run.received = dir.ReadFile(name + "/session.raw");
  run.caller = AnsRows(dir.ReadFile(name + "/final.ans"));
  // The local screen's UTF-8 dump as the same kind of code page 437 screen.
  if (RunShell("'" + kBin + "/zm_caller' --render '" + dump + "' '" +
               dir.Join(name + "/local.ans") + "'") == 0)
    run.local = AnsRows(dir.ReadFile(name + "/local.ans"));
  return run;
}

class CallerTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(bbs_.Built()) << "zm_hostsim demo failed"; }
  DemoBbs bbs_;
};

// An ANSI-BBS terminal, and a client that will not tell its type, get
// today's bytes for the whole session, as a caller on a line without telnet
// does; an xterm gets the same screens in UTF-8.
TEST_F(CallerTerminalTest, AnsiBbsGetsTodaysBytesXtermGetsUtf8) {
  SessionRun raw = PlaySession(bbs_, "raw", "");
  SessionRun bbs = PlaySession(bbs_, "ansibbs", "--telnet --ttype ANSI-BBS");
  SessionRun xterm = PlaySession(bbs_, "xterm", "--telnet --ttype XTERM-256COLOR --utf8");
  SessionRun refuses = PlaySession(bbs_, "refuses", "--telnet");  // WONT TTYPE
  ASSERT_EQ(raw.code, 0) << bbs_.Dir().ReadFile("raw/out.txt");
  ASSERT_EQ(bbs.code, 0) << bbs_.Dir().ReadFile("ansibbs/out.txt");
  ASSERT_EQ(xterm.code, 0) << bbs_.Dir().ReadFile("xterm/out.txt");

  // The frame's top right corner after the Time column's bars.
  ASSERT_NE(raw.received.find("\xCD\xCD\xCD\xCD\xB8"), std::string::npos);
  ASSERT_NE(raw.received.find("File: README.TXT"), std::string::npos);
  ASSERT_NE(raw.received.find("Would you like to download"), std::string::npos);
  EXPECT_TRUE(bbs.received == raw.received) << "the ANSI-BBS caller's bytes differ from today's";
  ASSERT_EQ(refuses.code, 0) << bbs_.Dir().ReadFile("refuses/out.txt");
  EXPECT_TRUE(refuses.received == raw.received) << "a client without a type is not served as today";

  const std::string& utf8 = xterm.received;
  EXPECT_NE(utf8.find("\u2550\u2550\u2550\u2550\u2555"), std::string::npos);
  EXPECT_NE(utf8.find("\u2552"), std::string::npos);
  EXPECT_NE(utf8.find("\u2502"), std::string::npos);
  EXPECT_EQ(utf8.find('\xD5'), std::string::npos);
  EXPECT_EQ(utf8.find('\xCD'), std::string::npos);
  EXPECT_EQ(utf8.find("\x1b[0;2;"), std::string::npos);  // no faint
  EXPECT_NE(utf8.find("\x1b[0;36;40m"), std::string::npos);
  for (size_t at = utf8.find("\x1b[2J"); at != std::string::npos; at = utf8.find("\x1b[2J", at + 1))
    EXPECT_EQ(utf8.compare(at + 4, 3, "\x1b[H"), 0) << "a clear screen without home";
}

// The caller's terminal and the local screen show the same characters in
// the same cells, in either character set. Rows 1-24 are the door's window;
// the status line below is the sysop's alone.
TEST_F(CallerTerminalTest, CallersScreenMatchesTheLocalScreenInBothCharsets) {
  const struct {
    const char* name;
    const char* options;
  } cases[] = {{"cp437", "--telnet --ttype ANSI-BBS"},
               {"utf8", "--telnet --ttype XTERM-256COLOR --utf8"}};
  for (const auto& c : cases) {
    SessionRun run = PlaySession(bbs_, c.name, c.options);
    ASSERT_EQ(run.code, 0) << c.name << ": "
                           << bbs_.Dir().ReadFile(std::string(c.name) + "/out.txt");
    EXPECT_NE(run.local[1].find("Zomrel: DEMO.ZIP"), std::string::npos) << c.name;
    EXPECT_NE(run.local[2].find("\xD5Number\xD1"), std::string::npos) << c.name;
    for (int r = 1; r <= 24; ++r) EXPECT_EQ(run.caller[r], run.local[r]) << c.name << " row " << r;
  }
}

// ----- the real telnet client in a tmux pane ------------------------------------

using Clock = std::chrono::steady_clock;

// An 80 x 25 tmux pane (no status line) on a server of the test's own.
class TmuxPane {
 public:
  TmuxPane(const TempDir& dir, const std::string& command)
      : tmux_("tmux -u -L zm_caller_terminal_" + std::to_string(getpid()) + " ") {
    dir.WriteFile("tmux.conf", "set -g status off\n");
    started_ = RunShell(tmux_ + "-f '" + dir.Join("tmux.conf") +
                        "' new-session -d -x 80 -y 25 -s caller \"" + command + "\"") == 0;
  }
  ~TmuxPane() { RunShell(tmux_ + "kill-server >/dev/null 2>&1"); }
  bool Started() const { return started_; }

  std::vector<std::string> Screen() const {
    return Lines(Output(tmux_ + "capture-pane -p -t caller"));
  }
  std::string Cursor() const {
    return Output(tmux_ + "display-message -p -t caller '#{cursor_x},#{cursor_y}'");
  }
  // tmux key names (Enter, BSpace, Up), or "-l TEXT" for literal text.
  void Keys(const std::string& keys) const { RunShell(tmux_ + "send-keys -t caller " + keys); }
  // Waits up to 20 s until some row holds `text`; false when none did.
  bool WaitFor(const std::string& text, const std::string& absent = "") const {
    Clock::time_point start = Clock::now();
    while (Clock::now() - start < std::chrono::seconds(20)) {
      std::string screen = Output(tmux_ + "capture-pane -p -t caller");
      if (screen.find(text) != std::string::npos &&
          (absent.empty() || screen.find(absent) == std::string::npos))
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  std::string Text() const { return Output(tmux_ + "capture-pane -p -t caller"); }

 private:
  std::string tmux_;
  bool started_ = false;
};

// The netkit telnet client, as a caller types into it on an xterm: the door
// on a loopback listen: line takes its terminal type and draws in UTF-8.
TEST_F(CallerTerminalTest, TelnetClientInAnXtermSizedTmuxPane) {
  if (!HaveProgram("tmux") || !HaveProgram("telnet"))
    GTEST_SKIP() << "tmux or telnet is not installed (scripts/install-deps.sh installs both)";
  const TempDir& dir = bbs_.Dir();
  int port = test::FreeLoopbackPort();
  ASSERT_GT(port, 0);
  std::string dump = dir.Join("tmux-local.txt");
  std::string door =
      bbs_.InDemo("ZM_COM1=listen:127.0.0.1:" + std::to_string(port), dump,
                  "exec " + bbs_.Door() + " </dev/null >'" + dir.Join("tmux-door.txt") + "' 2>&1");
  test::ChildOptions options;
  options.argv = {"/bin/sh", "-c", door};
  options.inheritEnvironment = true;
  test::ChildProcess doorRun(options);
  ASSERT_TRUE(doorRun.Started());
  Clock::time_point start = Clock::now();
  while (!test::ListeningOnLoopback(port) && Clock::now() - start < std::chrono::seconds(20))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(test::ListeningOnLoopback(port)) << dir.ReadFile("tmux-door.txt");

  // The pane outlives telnet, so that its last screen can still be read.
  TmuxPane pane(dir, "env TERM=xterm-256color sh -c 'telnet 127.0.0.1 " + std::to_string(port) +
                         "; sleep 60'");
  ASSERT_TRUE(pane.Started());

  // The banner at the top, telnet's own lines cleared away.
  ASSERT_TRUE(pane.WaitFor("Enter Filename:")) << pane.Text();
  std::vector<std::string> screen = pane.Screen();
  EXPECT_EQ(Row(screen, 1), "Zomrel 1.08") << pane.Text();
  EXPECT_EQ(Row(screen, 2), " Running under DOS (No Supported MultiTasker)");
  EXPECT_EQ(pane.Text().find("Trying 127.0.0.1"), std::string::npos);

  // Backspace erases; an Up arrow changes nothing, neither the line nor the
  // cursor.
  pane.Keys("-l DEMO.ZIPX");
  ASSERT_TRUE(pane.WaitFor("Enter Filename: DEMO.ZIPX")) << pane.Text();
  pane.Keys("BSpace");
  ASSERT_TRUE(pane.WaitFor("Enter Filename: DEMO.ZIP\n")) << pane.Text();
  std::string cursor = pane.Cursor();
  std::string before = pane.Text();
  pane.Keys("Up");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(pane.Text(), before);
  EXPECT_EQ(pane.Cursor(), cursor);
  pane.Keys("Enter");

  // The file is found and listed in its frame, in place from the top.
  ASSERT_TRUE(pane.WaitFor("[Enter] to Quit:")) << pane.Text();
  screen = pane.Screen();
  EXPECT_EQ(Row(screen, 1).rfind("Zomrel: DEMO.ZIP", 0), 0u) << pane.Text();
  EXPECT_EQ(Row(screen, 2),
            "\u2552Number\u2564Filename\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550"
            "\u2564Size\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550"
            "\u2564Date\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550"
            "\u2564Time\u2550\u2550\u2550\u2550\u2555");
  EXPECT_EQ(Row(screen, 3).rfind("\u25021 -   \u2502README.TXT      \u2502", 0), 0u) << pane.Text();
  EXPECT_EQ(pane.Text().find("was not found"), std::string::npos);

  // The viewer, a download and the offer.
  pane.Keys("-l 1");
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitFor("[V/d/q]")) << pane.Text();
  pane.Keys("-l V");
  ASSERT_TRUE(pane.WaitFor("End of file - Press [ENTER] to Continue...")) << pane.Text();
  EXPECT_EQ(Row(pane.Screen(), 1).rfind("File: README.TXT  Page: 1", 0), 0u) << pane.Text();
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitFor("[Enter] to Quit:", "End of file")) << pane.Text();
  pane.Keys("-l 3");
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitFor("[V/d/q]")) << pane.Text();
  pane.Keys("-l D");
  ASSERT_TRUE(pane.WaitFor("[Enter] to Quit:", "[V/d/q]")) << pane.Text();
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitFor("(y/N)")) << pane.Text();
  pane.Keys("-l N");
  ASSERT_TRUE(pane.WaitFor("(Y/n)")) << pane.Text();
  pane.Keys("-l N");
  ASSERT_TRUE(pane.WaitFor("Press [ENTER] to Continue...")) << pane.Text();
  pane.Keys("Enter");

  ASSERT_EQ(doorRun.Wait(20000), 0) << pane.Text();

  // The caller's last screen is the sysop's, cell for cell, but for the
  // row where telnet says that the door hung up.
  ASSERT_TRUE(pane.WaitFor("Connection closed by foreign host.")) << pane.Text();
  screen = pane.Screen();
  std::vector<std::string> local = Lines(dir.ReadFile("tmux-local.txt"));
  ASSERT_EQ(local.size(), 25u);
  EXPECT_NE(Row(local, 1).find("DEMO.ZIP"), std::string::npos);
  int telnetRows = 0;
  for (size_t r = 1; r <= 24; ++r) {
    if (Row(screen, r) == "Connection closed by foreign host.") {
      ++telnetRows;
      EXPECT_EQ(Row(local, r), "") << "row " << r;
      continue;
    }
    EXPECT_EQ(Row(screen, r), Row(local, r)) << "row " << r;
  }
  EXPECT_EQ(telnetRows, 1);
  if (HasFailure())
    std::fprintf(stderr, "caller:\n%s---\nlocal:\n%s---\n", pane.Text().c_str(),
                 dir.ReadFile("tmux-local.txt").c_str());
}

}  // namespace
}  // namespace zm
