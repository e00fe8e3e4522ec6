/*
 * Uses standard input and output as the caller's line. Descriptors 0 and 1 are borrowed and stay
 * open, so closed_ alone marks the end: end of input, a fatal error or a dropped DTR sets it, and
 * nothing resets it. A terminal on input is raw while the object lives.
 */
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/line_io.h"
#include "platform/lines.h"

namespace zm {
namespace {

class StdioLine : public LineBackend {
 public:
  explicit StdioLine(bool telnet) : telnet_(telnet) {
    outIsSocket_ = IsSocket(1);
    if (isatty(0) && tcgetattr(0, &saved_) == 0) {
      termios raw = saved_;
      cfmakeraw(&raw);
      // Only a successful switch sets restore_, so the destructor puts back settings that were
      // really saved and replaced.
      if (tcsetattr(0, TCSANOW, &raw) == 0) restore_ = true;
    }
  }
  ~StdioLine() override {
    if (restore_) tcsetattr(0, TCSANOW, &saved_);
  }
  long ReadSome(uint8_t* buffer, size_t size) override {
    if (closed_) return -1;
    // read has no flag like MSG_DONTWAIT, so input is polled first; 0 means none yet.
    if (!WaitFor(0, POLLIN, 0)) return 0;
    long n = ::read(0, buffer, size);
    if (n > 0) return n;
    if (n == 0 || LineGoneErrno(errno)) {
      closed_ = true;
      return -1;
    }
    return 0;
  }
  long WriteSome(const uint8_t* data, size_t size) override {
    if (closed_) return -1;
    long n;
    if (outIsSocket_) {
      n = SendNoSignal(1, data, size);
    } else {
      // A pipe that polls writable takes at least 4096 bytes without blocking.
      if (!WaitFor(1, POLLOUT, 0)) return 0;
      // Of 10000 bytes at most 4096 go out here; the returned count tells the caller what is left.
      n = WriteNoSignal(1, data, std::min<size_t>(size, 4096));
    }
    if (n >= 0) return n;
    if (!LineGoneErrno(errno)) return 0;
    closed_ = true;
    return -1;
  }
  int ReadDescriptor() const override { return closed_ ? -1 : 0; }
  int WriteDescriptor() const override { return closed_ ? -1 : 1; }
  void SetDtr(bool raise) override {
    if (raise || closed_) return;
    // A pipe or terminal has no connection to shut down; for those closed_ does all the work.
    if (IsSocket(0)) ::shutdown(0, SHUT_RDWR);
    if (outIsSocket_) ::shutdown(1, SHUT_RDWR);
    closed_ = true;
  }
  bool Telnet() const override { return telnet_; }
  bool TerminalFromEnvironment() const override { return !telnet_; }

 private:
  bool telnet_;
  bool outIsSocket_ = false;
  bool closed_ = false;
  bool restore_ = false;
  termios saved_{};
};

}  // namespace

// A front end that passes the caller's raw TCP stream (socat with a pty,
// ser2net's raw accepter) leaves telnet to the door: stdio-telnet.
std::unique_ptr<LineBackend> OpenStdioLine(bool telnet) {
  return std::make_unique<StdioLine>(telnet);
}

}  // namespace zm
