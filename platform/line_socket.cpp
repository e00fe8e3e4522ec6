/*
 * Carries the caller's bytes over a connected stream socket, and holds the helpers that turn an
 * address into something to connect to or listen on. Reads and writes share one result code: a
 * positive count of bytes moved, 0 for nothing possible now, -1 for a line that is gone. The
 * backend owns its descriptor from construction on. Dropping DTR closes it for good and leaves -1,
 * which later calls test first. SplitHostPort yields the host and port that ResolveStream takes.
 */
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/line_io.h"
#include "platform/lines.h"

namespace zm {
namespace {

class SocketLine : public LineBackend {
 public:
  SocketLine(int fd, bool telnet) : fd_(fd), telnet_(telnet) {
    // Small writes leave at once instead of being held back to be merged. The result is ignored,
    // as the line works without the option.
    int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // fails on AF_UNIX
  }
  ~SocketLine() override {
    if (fd_ >= 0) ::close(fd_);
  }
  long ReadSome(uint8_t* buffer, size_t size) override {
    if (fd_ < 0) return -1;
    long n = ::recv(fd_, buffer, size, MSG_DONTWAIT);
    if (n > 0) return n;
    // recv gives 0 once the peer has closed its side, which ends the line; a merely quiet line
    // fails with EAGAIN instead.
    if (n == 0) return -1;
    return LineGoneErrno(errno) ? -1 : 0;
  }
  long WriteSome(const uint8_t* data, size_t size) override {
    if (fd_ < 0) return -1;
    long n = SendNoSignal(fd_, data, size);
    if (n >= 0) return n;
    return LineGoneErrno(errno) ? -1 : 0;
  }
  int ReadDescriptor() const override { return fd_; }
  int WriteDescriptor() const override { return fd_; }
  void SetDtr(bool raise) override {
    if (raise || fd_ < 0) return;
    // The BBS may hold its own copy of the descriptor: shut the connection
    // down, not only our handle, so the caller really is hung up.
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    fd_ = -1;
  }
  bool Telnet() const override { return telnet_; }

 private:
  int fd_;
  bool telnet_;
};

}  // namespace

std::unique_ptr<LineBackend> MakeSocketLine(int fd, bool telnet) {
  return std::make_unique<SocketLine>(fd, telnet);
}

bool SplitHostPort(std::string_view spec, std::string& host, std::string& port) {
  // The last colon splits: [::1]:23 gives ::1 and 23, but a bare ::1 gives host ":" and port 1.
  // With :23 the host is empty.
  size_t colon = spec.rfind(':');
  if (colon == std::string_view::npos || colon + 1 >= spec.size()) return false;
  host = std::string(spec.substr(0, colon));
  port = std::string(spec.substr(colon + 1));
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  return true;
}

addrinfo* ResolveStream(const std::string& host, const std::string& port, bool passive,
                        std::string& error) {
  // getaddrinfo takes any number as a port and wraps it round.
  if (!port.empty() && port.find_first_not_of("0123456789") == std::string::npos &&
      (port.size() > 5 || std::stol(port) > 65535)) {
    error = "port " + port + " is beyond 65535";
    return nullptr;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  if (passive) hints.ai_flags = AI_PASSIVE;
  addrinfo* list = nullptr;
  // An empty host is passed as null, which means the wildcard address when passive and loopback
  // otherwise.
  int rc = getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &list);
  if (rc != 0) {
    error = "cannot resolve " + host + ":" + port + ": " + gai_strerror(rc);
    return nullptr;
  }
  return list;
}

std::unique_ptr<LineBackend> OpenInheritedSocket(std::string_view number, bool telnet,
                                                 std::string& error) {
  char* end = nullptr;
  std::string text(number);
  long fd = std::strtol(text.c_str(), &end, 10);
  // Trailing text as in 7x stops strtol early and is refused; a number too large for a long comes
  // back as its limit and fails the range test.
  if (text.empty() || *end != '\0' || fd < 0 || fd > 65535) {
    error = "socket: needs a descriptor number";
    return nullptr;
  }
  if (!IsSocket(int(fd))) {
    error = "descriptor " + text + " is no connected socket: " + strerror(errno);
    return nullptr;
  }
  // The archivers the door starts have no business with the caller's line.
  fcntl(int(fd), F_SETFD, fcntl(int(fd), F_GETFD) | FD_CLOEXEC);
  return std::make_unique<SocketLine>(int(fd), telnet);
}

}  // namespace zm
