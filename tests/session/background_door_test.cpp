// The README's way of trying the door out: an interactive shell on a
// terminal starts it as a background job waiting for a telnet caller. The
// job must serve the caller to the end without ever stopping for the
// terminal (SIGTTIN, SIGTTOU), and leave the shell's terminal alone.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pty.h>
#include <sys/socket.h>

#include "tests/session/door_run.h"

namespace zm::doortest {
namespace {

int FreeLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ADD_FAILURE() << "bind";
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

// `bash -i` on a fresh pseudo-terminal of 80 x 25, as a sysop's terminal.
class InteractiveShell {
 public:
  explicit InteractiveShell(const std::vector<std::string>& env) {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      std::vector<char*> envp;
      for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
      envp.push_back(nullptr);
      const char* argv[] = {"bash", "--norc", "--noprofile", "-i", nullptr};
      execve("/bin/bash", const_cast<char**>(argv), envp.data());
      _exit(127);
    }
  }
  ~InteractiveShell() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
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
  int master_ = -1;
  pid_t pid_ = -1;
  std::string screen_;
};

// A telnet caller on the door's listening port.
class TelnetCaller {
 public:
  bool Connect(int port, InteractiveShell& shell, int ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline) {
      fd_ = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_port = htons(uint16_t(port));
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return true;
      close(fd_);
      fd_ = -1;
      shell.Pump(50);
    }
    return false;
  }
  ~TelnetCaller() {
    if (fd_ >= 0) close(fd_);
  }
  // Waits for `text`, keeping the shell's terminal drained meanwhile.
  bool Expect(const std::string& text, InteractiveShell& shell, int ms = 10000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      size_t at = StripTelnet(raw_).find(text, matched_);
      if (at != std::string::npos) {
        matched_ = at + text.size();
        return true;
      }
      if (std::chrono::steady_clock::now() > deadline) return false;
      shell.Pump(0);
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      char buf[4096];
      ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) return StripTelnet(raw_).find(text, matched_) != std::string::npos;
      raw_.append(buf, size_t(n));
    }
  }
  void Send(const std::string& bytes) { (void)!write(fd_, bytes.data(), bytes.size()); }

 private:
  int fd_ = -1;
  std::string raw_;
  size_t matched_ = 0;
};

TEST(BackgroundDoor, ReadmeTryingItOutLineServesACallerToTheEnd) {
  Bbs bbs("background");
  bbs.Build();
  const int port = FreeLoopbackPort();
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

  TelnetCaller caller;
  ASSERT_TRUE(caller.Connect(port, shell, 15000)) << shell.Seen();
  ASSERT_TRUE(caller.Expect("Enter Filename: ", shell)) << shell.Seen();
  caller.Send("\r");
  ASSERT_TRUE(caller.Expect("Do you want to select another archive file?", shell));
  caller.Send("n");
  ASSERT_TRUE(caller.Expect("Press [ENTER] to Continue...", shell));
  caller.Send("\r");
  ASSERT_TRUE(caller.Expect("Now returning to Test BBS!", shell));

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
