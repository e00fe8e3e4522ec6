#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/line_io.h"
#include "platform/lines.h"

namespace zm {
namespace {

class TtyLine : public LineBackend {
 public:
  static std::unique_ptr<LineBackend> Open(const std::string& path, std::string& error) {
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      error = "cannot open " + path + ": " + strerror(errno);
      return nullptr;
    }
    termios saved{};
    if (tcgetattr(fd, &saved) != 0) {
      error = path + " is no terminal: " + strerror(errno);
      ::close(fd);
      return nullptr;
    }
    termios raw = saved;
    cfmakeraw(&raw);
    // Carrier is read from DCD; closing the port at the door's end must not
    // drop DTR, since the BBS goes on with the caller afterwards.
    raw.c_cflag |= CREAD | CLOCAL | CRTSCTS;
    raw.c_cflag &= ~tcflag_t(HUPCL);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &raw);
    auto line = std::unique_ptr<TtyLine>(new TtyLine(fd, saved));
    line->SetDtr(true);
    return line;
  }
  ~TtyLine() override {
    if (fd_ < 0) return;
    tcsetattr(fd_, TCSANOW, &saved_);
    ::close(fd_);
  }
  long ReadSome(uint8_t* buffer, size_t size) override {
    if (fd_ < 0 || hungUp_) return -1;
    long n = ::read(fd_, buffer, size);
    if (n > 0) return n;
    if (n == 0 || LineGoneErrno(errno)) {
      hungUp_ = true;  // the other end of the line went away
      return -1;
    }
    return 0;
  }
  long WriteSome(const uint8_t* data, size_t size) override {
    if (fd_ < 0 || hungUp_) return -1;
    long n = WriteNoSignal(fd_, data, size);
    if (n >= 0) return n;
    if (!LineGoneErrno(errno)) return 0;
    hungUp_ = true;
    return -1;
  }
  int ReadDescriptor() const override { return hungUp_ ? -1 : fd_; }
  int WriteDescriptor() const override { return hungUp_ ? -1 : fd_; }
  bool CarrierDetect() override {
    if (hungUp_) return false;
    int bits = 0;
    if (ioctl(fd_, TIOCMGET, &bits) != 0) {
      // No modem lines (a pty): the carrier is the other side being there.
      // Its close shows as a hang-up on the descriptor (reads give EIO).
      pollfd p{fd_, 0, 0};
      if (poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) hungUp_ = true;
      return !hungUp_;
    }
    return (bits & TIOCM_CAR) != 0;
  }
  void SetDtr(bool raise) override {
    if (fd_ < 0) return;
    int bits = TIOCM_DTR;
    if (ioctl(fd_, raise ? TIOCMBIS : TIOCMBIC, &bits) == 0) return;
    // Without modem-control lines there is no other way to drop the caller
    // than to stop using the line, as a socket does.
    if (!raise) hungUp_ = true;
  }
  bool TerminalFromEnvironment() const override { return true; }
  void SetHardwareFlow(bool on) override {
    termios t{};
    if (fd_ < 0 || tcgetattr(fd_, &t) != 0) return;
    if (on)
      t.c_cflag |= CRTSCTS;
    else
      t.c_cflag &= ~CRTSCTS;
    tcsetattr(fd_, TCSANOW, &t);
  }

 private:
  TtyLine(int fd, const termios& saved) : fd_(fd), saved_(saved) {}
  int fd_;
  termios saved_;
  bool hungUp_ = false;
};

}  // namespace

std::unique_ptr<LineBackend> OpenTtyLine(const std::string& path, std::string& error) {
  return TtyLine::Open(path, error);
}

}  // namespace zm
