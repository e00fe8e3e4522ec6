// The README's way of trying the door out: an interactive shell on a
// terminal starts it as a background job waiting for a telnet caller. The
// job must serve the caller to the end without ever stopping for the
// terminal (SIGTTIN, SIGTTOU), and leave the shell's terminal alone.
#include <pty.h>

#include <poll.h>

#include "tests/support/door_process.h"
#include "tests/support/loopback_port.h"

namespace zm::doortest {
namespace {

// `bash -i` on a fresh pseudo-terminal of 80 x 25, as a sysop's terminal.
class InteractiveShell {
 public:
  explicit InteractiveShell(const std::vector<std::string>& env) {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) ADD_FAILURE() << "openpty";
    test::ChildOptions options;
    options.argv = {"/bin/bash", "--norc", "--noprofile", "-i"};
    options.env = env;
    options.terminal = slave_;
    options.errorsToTerminal = true;
    bash_.emplace(options);
    close(slave_);
  }
  ~InteractiveShell() {
    bash_.reset();
    if (master_ >= 0) close(master_);
  }
  void Type(const std::string& text) { (void)!write(master_, text.data(), text.size()); }
  // Reads the terminal until `text` has appeared, or for `ms` at most.
  bool WaitFor(const std::string& text, int ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (screen_.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      Pump(20);
    }
    return true;
  }
  void Pump(int ms) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return;
    char buf[4096];
    ssize_t n = read(master_, buf, sizeof buf);
    if (n > 0) screen_.append(buf, size_t(n));
  }
  const std::string& Seen() const { return screen_; }

 private:
  int master_ = -1, slave_ = -1;
  std::optional<test::ChildProcess> bash_;
  std::string screen_;
};

// A telnet caller on the door's listening port, who keeps the shell's
// terminal drained while he waits.
bool Connect(CallerEnd& caller, int port, InteractiveShell& shell, int ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < deadline) {
    int fd = test::ConnectToLoopback(port);
    if (fd >= 0) {
      caller.Attach(fd);
      return true;
    }
    shell.Pump(50);
  }
  return false;
}

TEST(BackgroundDoor, ReadmeTryingItOutLineServesACallerToTheEnd) {
  Bbs bbs("background");
  bbs.Build();
  const int port = test::FreeLoopbackPort();
  InteractiveShell shell({std::string("PATH=") + ZM_BIN_DIR + ":/usr/bin:/bin",
                          "ZM_DRIVE_C=" + bbs.drive.string(), "EZY=C:\\EZY",
                          std::string("COMSPEC=") + ZM_BIN_DIR + "/zm_command", "TERM=xterm",
                          "HOME=" + bbs.root.string(), "PS1=sysop$ "});
  ASSERT_TRUE(shell.WaitFor("sysop$ ", 10000)) << shell.Seen();
  shell.Type("cd '" + bbs.drive.string() + "'\r");
  // The README's line, with a port of this test's own.
  shell.Type("ZM_COM1=listen:127.0.0.1:" + std::to_string(port) +
             " zomrel -N1 '-PC:\\DOOR\\' &   # then: telnet 127.0.0.1 " + std::to_string(port) +
             "\r");

  CallerEnd caller;
  ASSERT_TRUE(Connect(caller, port, shell, 15000)) << shell.Seen();
  auto drainShell = [&] { shell.Pump(0); };
  ASSERT_TRUE(caller.Expect("Enter Filename: ", 10000, drainShell)) << shell.Seen();
  caller.Send("\r");
  ASSERT_TRUE(caller.Expect("Do you want to select another archive file?", 10000, drainShell));
  caller.Send("n");
  ASSERT_TRUE(caller.Expect("Press [ENTER] to Continue...", 10000, drainShell));
  caller.Send("\r");
  ASSERT_TRUE(caller.Expect("Now returning to Test BBS!", 10000, drainShell));

  // The job ended by itself, with the door's normal exit code.
  shell.Type("wait $!; echo \"door ended: $?\"\r");
  ASSERT_TRUE(shell.WaitFor("door ended: 0", 15000)) << shell.Seen();
  EXPECT_EQ(shell.Seen().find("Stopped"), std::string::npos) << shell.Seen();
  // The shell's terminal was not drawn on by the background job.
  EXPECT_EQ(shell.Seen().find("Zomrel 1.08"), std::string::npos) << shell.Seen();
  std::string log = bbs.Log();
  EXPECT_NE(log.find("  Zomrel 1.08 exited successfully\r\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace zm::doortest
