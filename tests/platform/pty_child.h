// A child process on a fresh pseudo-terminal, for the tests of the host
// keyboard and the terminal presenter.
#pragma once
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
#include <string_view>

#include "tests/support/scripted_machine.h"

namespace zm {

// A child process whose standard input and output are the slave side of a
// fresh pseudo-terminal (its controlling terminal). The parent keeps the
// slave open to look at its modes, and talks to the child through pipes.
class PtyChild {
 public:
  explicit PtyChild(const std::function<void(int toParent, int fromParent)>& body) {
    EXPECT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    tcgetattr(slave_, &initial);
    int up[2], down[2];
    EXPECT_EQ(pipe(up), 0);
    EXPECT_EQ(pipe(down), 0);
    pid_ = fork();
    if (pid_ == 0) {
      close(master_);
      close(up[0]);
      close(down[1]);
      setsid();
      ioctl(slave_, TIOCSCTTY, 0);
      dup2(slave_, STDIN_FILENO);
      dup2(slave_, STDOUT_FILENO);
      close(slave_);
      for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) signal(sig, SIG_DFL);
      rlimit noCore{0, 0};
      setrlimit(RLIMIT_CORE, &noCore);
      // Every service but the one under test is a stand-in, so that nothing
      // builds a second host keyboard behind the test's back.
      static ScriptedMachine machine;
      body(up[1], down[0]);
      std::exit(0);
    }
    close(up[1]);
    close(down[0]);
    fromChild_ = up[0];
    toChild_ = down[1];
  }

  ~PtyChild() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      Wait();
    }
    close(master_);
    close(slave_);
    close(fromChild_);
    close(toChild_);
  }

  // The next byte the child reports, or -1 after 5 s.
  int Report() {
    pollfd p{fromChild_, POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0) return -1;
    unsigned char c;
    return read(fromChild_, &c, 1) == 1 ? c : -1;
  }
  // What the child has written to the terminal and nobody read yet.
  std::string Output() {
    std::string out;
    char buf[4096];
    for (;;) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) return out;
      ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) return out;
      out.append(buf, size_t(n));
    }
  }
  void Tell(char c) { EXPECT_EQ(write(toChild_, &c, 1), 1); }
  void Type(std::string_view bytes) {
    EXPECT_EQ(write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  termios Modes() const {
    termios t{};
    tcgetattr(slave_, &t);
    return t;
  }
  int Wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    reaped_ = true;
    return status;
  }
  pid_t Pid() const { return pid_; }
  termios initial{};

 private:
  int master_ = -1, slave_ = -1;
  int fromChild_ = -1, toChild_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
};

inline void Say(int fd, char c) { (void)!write(fd, &c, 1); }
inline char Hear(int fd) {
  char c = 0;
  (void)!read(fd, &c, 1);
  return c;
}

}  // namespace zm
