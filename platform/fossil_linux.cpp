#include "platform/fossil_linux.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/caller_charset.h"
#include "platform/machine.h"

namespace zm {
namespace {

constexpr uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250,
                  kSe = 240;
constexpr uint8_t kOptBinary = 0, kOptEcho = 1, kOptSga = 3, kOptTtype = 24, kOptNaws = 31;
constexpr uint8_t kTtypeIs = 0, kTtypeSend = 1;
constexpr size_t kLongestSubnegotiation = 64;

constexpr size_t kOutCapacity = size_t(16) * 1024;  // a full screen and then some
constexpr int kListenSeconds = 60;
constexpr uint64_t kStaleOutputMs = 20;    // a run of output older than this goes out
constexpr int kWaitFlushMs = 50;           // a wait for input sends for this long at most
constexpr int kTerminalTypeWaitMs = 2000;  // how long a telnet client may take to tell its type
constexpr uint64_t kTerminalTypeAskAnywayMs = 500;  // SEND without WILL, after this long
constexpr std::string_view kUtf8ScreenStart = "\x1b[2J\x1b[H";

std::atomic<uint64_t> writeCalls{0};
std::string lastError;

uint64_t NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000;
}

bool IsSocket(int fd) {
  int type = 0;
  socklen_t len = sizeof type;
  return getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) == 0;
}

bool WaitFor(int fd, short events, int ms) {
  if (fd < 0) return false;
  pollfd p{fd, events, 0};
  int r = poll(&p, 1, ms);
  return r > 0;
}

bool LineGoneErrno(int e) { return e != EAGAIN && e != EWOULDBLOCK && e != EINTR; }

// write() on a pipe or terminal without letting SIGPIPE end the program:
// the caller going away is an ordinary lost carrier here.
long WriteNoSignal(int fd, const uint8_t* data, size_t size) {
  sigset_t pipeOnly, old;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeOnly, &old);
  ++writeCalls;
  long n = ::write(fd, data, size);
  int saved = errno;
  if (n < 0 && saved == EPIPE) {
    timespec zero{};
    sigtimedwait(&pipeOnly, nullptr, &zero);  // take the pending signal back
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = saved;
  return n;
}

// ----- sockets: socket:, raw-socket:, listen:, connect: --------------------

class SocketLine : public LineBackend {
 public:
  SocketLine(int fd, bool telnet) : fd_(fd), telnet_(telnet) {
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
    if (n == 0) return -1;
    return LineGoneErrno(errno) ? -1 : 0;
  }
  long WriteSome(const uint8_t* data, size_t size) override {
    if (fd_ < 0) return -1;
    ++writeCalls;
    long n = ::send(fd_, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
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

bool SplitHostPort(std::string_view spec, std::string& host, std::string& port) {
  size_t colon = spec.rfind(':');
  if (colon == std::string_view::npos || colon + 1 >= spec.size()) return false;
  host = std::string(spec.substr(0, colon));
  port = std::string(spec.substr(colon + 1));
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  return true;
}

addrinfo* Resolve(const std::string& host, const std::string& port, bool passive,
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
  int rc = getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &list);
  if (rc != 0) {
    error = "cannot resolve " + host + ":" + port + ": " + gai_strerror(rc);
    return nullptr;
  }
  return list;
}

std::unique_ptr<LineBackend> ListenForCaller(std::string_view where, std::string& error) {
  std::string host, port;
  if (!SplitHostPort(where, host, port)) {
    error = "listen: needs HOST:PORT";
    return nullptr;
  }
  // No host named: the loopback, so that a door is never open to the whole
  // network unless the sysop asks for it (0.0.0.0).
  if (host.empty()) host = "127.0.0.1";
  addrinfo* list = Resolve(host, port, true, error);
  if (!list) return nullptr;
  int server = -1;
  for (addrinfo* a = list; a && server < 0; a = a->ai_next) {
    server = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (server < 0) continue;
    int one = 1;
    setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(server, a->ai_addr, a->ai_addrlen) != 0 || ::listen(server, 1) != 0) {
      error = std::string("cannot listen on ") + std::string(where) + ": " + strerror(errno);
      ::close(server);
      server = -1;
    }
  }
  freeaddrinfo(list);
  if (server < 0) return nullptr;
  int caller = -1;
  uint64_t deadline = NowMs() + uint64_t(kListenSeconds) * 1000;
  while (caller < 0) {
    uint64_t now = NowMs();
    if (now >= deadline || HangupRequested()) break;
    int slice = int(std::min<uint64_t>(deadline - now, 200));
    if (!WaitFor(server, POLLIN, slice)) continue;
    caller = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
  }
  ::close(server);
  if (caller < 0) {
    error = "no caller on " + std::string(where) + " within 60 seconds";
    return nullptr;
  }
  return std::make_unique<SocketLine>(caller, true);
}

std::unique_ptr<LineBackend> ConnectToBbs(std::string_view where, std::string& error) {
  std::string host, port;
  if (!SplitHostPort(where, host, port)) {
    error = "connect: needs HOST:PORT";
    return nullptr;
  }
  addrinfo* list = Resolve(host, port, false, error);
  if (!list) return nullptr;
  int fd = -1;
  for (addrinfo* a = list; a && fd < 0; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      error = std::string("cannot connect to ") + std::string(where) + ": " + strerror(errno);
      ::close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(list);
  if (fd < 0) return nullptr;
  return std::make_unique<SocketLine>(fd, false);
}

std::unique_ptr<LineBackend> InheritedSocket(std::string_view number, bool telnet,
                                             std::string& error) {
  char* end = nullptr;
  std::string text(number);
  long fd = std::strtol(text.c_str(), &end, 10);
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

// ----- stdio: the caller on standard input and output -----------------------

class StdioLine : public LineBackend {
 public:
  StdioLine() {
    outIsSocket_ = IsSocket(1);
    if (isatty(0) && tcgetattr(0, &saved_) == 0) {
      termios raw = saved_;
      cfmakeraw(&raw);
      if (tcsetattr(0, TCSANOW, &raw) == 0) restore_ = true;
    }
  }
  ~StdioLine() override {
    if (restore_) tcsetattr(0, TCSANOW, &saved_);
  }
  long ReadSome(uint8_t* buffer, size_t size) override {
    if (closed_) return -1;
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
      ++writeCalls;
      n = ::send(1, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    } else {
      // A pipe that polls writable takes at least 4096 bytes without blocking.
      if (!WaitFor(1, POLLOUT, 0)) return 0;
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
    if (IsSocket(0)) ::shutdown(0, SHUT_RDWR);
    if (outIsSocket_) ::shutdown(1, SHUT_RDWR);
    closed_ = true;
  }

 private:
  bool outIsSocket_ = false;
  bool closed_ = false;
  bool restore_ = false;
  termios saved_{};
};

// ----- tty: a serial port or modem ------------------------------------------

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
    if (ioctl(fd_, TIOCMGET, &bits) != 0) return true;  // no modem lines (a pty)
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

// ----- one open port: buffers, telnet, carrier --------------------------------

class LinePort {
 public:
  LinePort(std::unique_ptr<LineBackend> line, CharsetChoice charset) : line_(std::move(line)) {
    uint64_t connected = NowMs();
    out_.reserve(kOutCapacity + 8);
    if (line_->Telnet()) {
      std::string greeting = TelnetGreeting();
      out_.insert(out_.end(), greeting.begin(), greeting.end());
      Flush(2000);
      if (charset == CharsetChoice::kAuto) WaitForTerminalType(connected + kTerminalTypeWaitMs);
    }
    utf8_ = charset == CharsetChoice::kUtf8 ||
            (charset == CharsetChoice::kAuto &&
             CharsetForTerminalType(telnet_.TerminalType()) == CallerCharset::kUtf8);
    // The door draws from the top of an empty screen; a terminal that shows
    // a telnet client's or a shell's lines first is brought to the same start.
    if (utf8_) {
      const std::string_view start = kUtf8ScreenStart;
      out_.insert(out_.end(), start.begin(), start.end());
      outSince_ = NowMs();
    }
  }

  uint16_t Status() {
    if (sentSinceStatus_) {
      // Inside a run of output (status, transmit, status, ...): answer from
      // what is known, without system calls, unless the buffer is full or
      // has waited too long.
      sentSinceStatus_ = false;
      if (out_.size() >= kOutCapacity) {
        FlushSome(10);
      } else if ((++burst_ & 15) == 0 && NowMs() - outSince_ >= kStaleOutputMs) {
        FlushSome(0);
      }
    } else {
      // The door is waiting for something: send what is pending and look
      // at the line.
      if (!out_.empty()) FlushSome(0);
      if (inPos_ >= in_.size()) Fill();
      dcd_ = line_->CarrierDetect();
    }
    uint16_t status = 0;
    if (Carrier()) status |= kFossilCarrierDetect;
    if (inPos_ < in_.size()) status |= kFossilDataWaiting;
    if (out_.size() < kOutCapacity) status |= kFossilRoomToSend;
    return status;
  }

  void Transmit(uint8_t c) {
    if (lost_) return;
    if (out_.size() >= kOutCapacity) Flush(-1);  // transmit with wait
    if (out_.empty()) outSince_ = NowMs();
    Put(c);
    sentSinceStatus_ = true;
  }

  // As many bytes as the buffer takes while the carrier holds; a run that
  // has sat too long goes out first, as Status would send it.
  size_t WriteBlock(const uint8_t* data, size_t size) {
    if (!out_.empty() && (out_.size() >= kOutCapacity || NowMs() - outSince_ >= kStaleOutputMs))
      FlushSome(0);
    if (!Carrier()) return 0;
    if (out_.empty()) outSince_ = NowMs();
    size_t taken = 0;
    bool telnet = line_->Telnet();
    while (Translating() && taken < size && out_.size() < kOutCapacity) Put(data[taken++]);
    while (taken < size && out_.size() < kOutCapacity) {
      size_t room = kOutCapacity - out_.size();
      size_t n = std::min(room, size - taken);
      const uint8_t* from = data + taken;
      if (telnet) {
        const void* iac = std::memchr(from, kIac, n);
        if (iac) n = size_t(static_cast<const uint8_t*>(iac) - from) + 1;
      }
      out_.insert(out_.end(), from, from + n);
      if (telnet && from[n - 1] == kIac) out_.push_back(kIac);
      taken += n;
    }
    if (taken) sentSinceStatus_ = true;
    return taken;
  }

  uint8_t Receive() {
    Flush(-1);
    while (inPos_ >= in_.size()) {
      if (!Carrier()) return 0;
      Fill();
      if (inPos_ < in_.size()) break;
      if (eof_ || lost_) continue;
      WaitFor(line_->ReadDescriptor(), POLLIN, 50);
    }
    return uint8_t(in_[inPos_++]);
  }

  void SetDtr(bool raise) {
    Flush(raise ? -1 : 500);
    line_->SetDtr(raise);
    if (!raise && line_->ReadDescriptor() < 0) {
      lost_ = true;
      out_.clear();
    }
  }

  // Sends what the line takes now; a caller who stopped reading must not
  // hold the wait, in which the sysop's keys are read too. The rest goes
  // at the next wait.
  int WaitDescriptor() {
    Flush(kWaitFlushMs);
    return lost_ ? -1 : line_->ReadDescriptor();
  }

  // Sends everything pending; gives up when the line is lost, a hang-up is
  // requested or (for timeoutMs >= 0) the time is up.
  void Flush(int timeoutMs) {
    uint64_t deadline = timeoutMs < 0 ? UINT64_MAX : NowMs() + uint64_t(timeoutMs);
    while (!out_.empty() && !lost_) {
      uint64_t now = NowMs();
      FlushSome(int(std::min<uint64_t>(deadline > now ? deadline - now : 0, 50)));
      if (out_.empty() || HangupRequested() || NowMs() >= deadline) break;
    }
  }

  // What the line takes within waitMs; true when some output is left.
  bool SendPending(int waitMs) {
    if (!out_.empty() && !lost_) Flush(std::max(waitMs, 0));
    return !out_.empty() && !lost_;
  }

  void SetHardwareFlow(bool on) { line_->SetHardwareFlow(on); }

  // What the caller sent that is waiting, read from the line when nothing is.
  size_t ReadBlock(uint8_t* data, size_t size) {
    if (inPos_ >= in_.size()) Fill();
    size_t n = std::min(size, in_.size() - inPos_);
    std::memcpy(data, in_.data() + inPos_, n);
    inPos_ += n;
    return n;
  }

  void SetTransparent(bool on) { transparent_ = on; }

 private:
  bool Translating() const { return utf8_ && !transparent_; }

  // One byte of the door's output into the buffer, in the caller's
  // character set; telnet doubles 255 (UTF-8 never holds it).
  void Put(uint8_t c) {
    if (Translating()) {
      utf8Out_.Put(c, out_);
      return;
    }
    out_.push_back(c);
    if (c == kIac && line_->Telnet()) out_.push_back(kIac);
  }

  // The client's answer to DO TTYPE, before the door's first screen: a
  // client that refuses, or says nothing by the deadline, is served as a
  // BBS terminal. Keys typed meanwhile are kept.
  void WaitForTerminalType(uint64_t deadline) {
    uint64_t askAnyway = NowMs() + kTerminalTypeAskAnywayMs;
    while (!telnet_.TerminalTypeSettled() && !eof_ && !lost_ && !HangupRequested()) {
      uint64_t now = NowMs();
      if (now >= deadline) break;
      // A client that a BBS has already negotiated with has TTYPE on and
      // does not answer a second DO: it is asked for the type all the same.
      if (now >= askAnyway) {
        std::string request = telnet_.RequestTerminalType();
        out_.insert(out_.end(), request.begin(), request.end());
        if (!request.empty()) FlushSome(0);
        askAnyway = UINT64_MAX;
      }
      Fill();
      if (telnet_.TerminalTypeSettled() || eof_ || lost_) break;
      WaitFor(line_->ReadDescriptor(), POLLIN, int(std::min<uint64_t>(deadline - now, 50)));
    }
  }

  bool Carrier() const {
    if (lost_ || HangupRequested() || !dcd_) return false;
    // A caller who closed after typing still has those keys delivered.
    return !(eof_ && inPos_ >= in_.size());
  }

  void FlushSome(int waitMs) {
    size_t done = 0;
    while (done < out_.size()) {
      long n = line_->WriteSome(out_.data() + done, out_.size() - done);
      if (n < 0) {
        lost_ = true;
        out_.clear();
        return;
      }
      if (n == 0) {
        if (waitMs <= 0 || !WaitFor(line_->WriteDescriptor(), POLLOUT, waitMs)) break;
        continue;
      }
      done += size_t(n);
    }
    out_.erase(out_.begin(), out_.begin() + long(done));
    if (!out_.empty()) outSince_ = NowMs();
  }

  void Fill() {
    if (eof_ || lost_) return;
    if (inPos_ >= in_.size()) {
      in_.clear();
      inPos_ = 0;
    }
    uint8_t raw[4096];
    long n = line_->ReadSome(raw, sizeof raw);
    if (n < 0) {
      eof_ = true;
      return;
    }
    if (n == 0) return;
    if (!line_->Telnet()) {
      TakeInput(std::string_view(reinterpret_cast<const char*>(raw), size_t(n)));
      return;
    }
    std::string reply, data;
    telnet_.Feed(raw, size_t(n), data, reply);
    TakeInput(data);
    if (!reply.empty()) {
      // A caller who keeps asking without reading gets no more answers than
      // a second buffer holds: his requests must not grow the door's memory.
      if (out_.size() < 2 * kOutCapacity) out_.insert(out_.end(), reply.begin(), reply.end());
      FlushSome(0);
    }
  }

  void TakeInput(std::string_view data) {
    if (Translating())
      utf8In_.Feed(data, in_);
    else
      in_.append(data);
  }

  std::unique_ptr<LineBackend> line_;
  TelnetDecoder telnet_;
  bool utf8_ = false;         // the caller's terminal speaks UTF-8
  bool transparent_ = false;  // a file transfer: bytes as they are
  Utf8CallerEncoder utf8Out_;
  Utf8CallerDecoder utf8In_;
  std::vector<uint8_t> out_;
  std::string in_;
  size_t inPos_ = 0;
  uint64_t outSince_ = 0;
  unsigned burst_ = 0;
  bool sentSinceStatus_ = false;
  bool lost_ = false;  // a write failed or we hung up
  bool eof_ = false;   // the caller closed the line
  bool dcd_ = true;
};

// ----- the driver -----------------------------------------------------------

class HostFossil;
std::mutex liveMutex;
std::vector<HostFossil*> live;

// Lines that the program chose for a port, ahead of ZM_COM<n>.
std::map<uint16_t, std::string>& AssignedLines() {
  static std::map<uint16_t, std::string> lines;
  return lines;
}

class HostFossil : public FossilDriver {
 public:
  HostFossil() {
    std::lock_guard<std::mutex> lock(liveMutex);
    static bool registered = false;
    if (!registered) {
      registered = true;
      std::atexit(&HostFossil::CloseAllAtExit);
    }
    live.push_back(this);
  }
  ~HostFossil() override {
    std::lock_guard<std::mutex> lock(liveMutex);
    std::erase(live, this);
  }

  FossilInitResult Initialise(uint16_t port) override {
    FossilInitResult ok{kFossilSignature, 5, 0x1B};
    if (Find(port)) return ok;
    std::string name = "ZM_COM" + std::to_string(unsigned(port) + 1);
    const char* spec = std::getenv(name.c_str());
    if (auto assigned = AssignedLines().find(port); assigned != AssignedLines().end())
      spec = assigned->second.c_str();
    if (!spec || !*spec) {
      lastError = name + (spec ? " is empty" : " is not set");
      return {};
    }
    const char* charsetValue = std::getenv("ZM_CALLER_CHARSET");
    std::optional<CharsetChoice> charset = ParseCharsetChoice(charsetValue ? charsetValue : "");
    if (!charset) {
      lastError = std::string("ZM_CALLER_CHARSET is \"") + charsetValue +
                  "\"; set it to cp437, utf8 or auto";
      return {};
    }
    std::unique_ptr<LineBackend> line = OpenLineBackend(spec, lastError);
    if (!line) return {};
    lastError.clear();
    ports_[port] = std::make_unique<LinePort>(std::move(line), *charset);
    cachedPort_ = 0xFFFF;
    cached_ = nullptr;
    return ok;
  }
  void FlowControl(uint16_t port, uint8_t mode) override {
    if (LinePort* p = Find(port)) p->SetHardwareFlow((mode & 0x02) != 0);
  }
  uint16_t Status(uint16_t port) override {
    LinePort* p = Find(port);
    return p ? p->Status() : 0;
  }
  void Transmit(uint16_t port, uint8_t character) override {
    if (LinePort* p = Find(port)) p->Transmit(character);
  }
  uint8_t Receive(uint16_t port) override {
    LinePort* p = Find(port);
    return p ? p->Receive() : 0;
  }
  void Deinitialise(uint16_t port) override {
    auto it = ports_.find(port);
    if (it == ports_.end()) return;
    it->second->Flush(10000);
    ports_.erase(it);
    cachedPort_ = 0xFFFF;
    cached_ = nullptr;
  }
  void SetDtr(uint16_t port, bool raise) override {
    if (LinePort* p = Find(port)) p->SetDtr(raise);
  }
  int WaitDescriptor(uint16_t port) override {
    LinePort* p = Find(port);
    return p ? p->WaitDescriptor() : -1;
  }
  void Flush(uint16_t port) override {
    if (LinePort* p = Find(port)) p->Flush(-1);
  }
  std::string InitFailure() const override { return lastError; }
  bool SendPending(uint16_t port, int waitMs) override {
    LinePort* p = Find(port);
    return p && p->SendPending(waitMs);
  }
  size_t WriteBlock(uint16_t port, const uint8_t* data, size_t size) override {
    LinePort* p = Find(port);
    return p ? p->WriteBlock(data, size) : 0;
  }
  size_t ReadBlock(uint16_t port, uint8_t* data, size_t size) override {
    LinePort* p = Find(port);
    return p ? p->ReadBlock(data, size) : 0;
  }
  void SetTransparent(uint16_t port, bool on) override {
    if (LinePort* p = Find(port)) p->SetTransparent(on);
  }

 private:
  // Every byte passes through here: the last port is remembered.
  LinePort* Find(uint16_t port) {
    if (port == cachedPort_) return cached_;
    auto it = ports_.find(port);
    cachedPort_ = port;
    cached_ = it == ports_.end() ? nullptr : it->second.get();
    return cached_;
  }

  // A program that ends without closing its port still delivers what it
  // wrote and gives the terminal back in the state it found it.
  static void CloseAllAtExit() {
    std::lock_guard<std::mutex> lock(liveMutex);
    for (HostFossil* f : live) {
      for (auto& [port, line] : f->ports_) line->Flush(2000);
      f->ports_.clear();
      f->cached_ = nullptr;
      f->cachedPort_ = 0xFFFF;
    }
  }

  std::map<uint16_t, std::unique_ptr<LinePort>> ports_;
  uint16_t cachedPort_ = 0xFFFF;
  LinePort* cached_ = nullptr;
};

}  // namespace

// ----- telnet ---------------------------------------------------------------

std::string TelnetGreeting() {
  const uint8_t bytes[] = {kIac,       kWill,   kOptEcho, kIac,      kWill,      kOptSga, kIac,
                           kDo,        kOptSga, kIac,     kWill,     kOptBinary, kIac,    kDo,
                           kOptBinary, kIac,    kDo,      kOptTtype, kIac,       kDo,     kOptNaws};
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

std::string TelnetDecoder::RequestTerminalType() {
  if (ttype_ != kAsked) return {};
  ttype_ = kRequested;
  const uint8_t send[] = {kIac, kSb, kOptTtype, kTtypeSend, kIac, kSe};
  return std::string(reinterpret_cast<const char*>(send), sizeof send);
}

void TelnetDecoder::EndSubnegotiation() {
  if (sub_.empty()) return;
  uint8_t option = uint8_t(sub_[0]);
  if (option == kOptTtype && sub_.size() >= 2 && uint8_t(sub_[1]) == kTtypeIs) {
    terminalType_.clear();
    for (char c : sub_.substr(2))
      if (uint8_t(c) > 0x20 && uint8_t(c) < 0x7F) terminalType_ += c;
    ttype_ = kTold;
  } else if (option == kOptNaws && sub_.size() >= 5) {
    columns_ = uint16_t(uint8_t(sub_[1]) << 8 | uint8_t(sub_[2]));
    rows_ = uint16_t(uint8_t(sub_[3]) << 8 | uint8_t(sub_[4]));
  }
  sub_.clear();
}

void TelnetDecoder::Feed(const uint8_t* raw, size_t size, std::string& data, std::string& reply) {
  auto answer = [&reply](uint8_t verb, uint8_t option) {
    reply.push_back(char(kIac));
    reply.push_back(char(verb));
    reply.push_back(char(option));
  };
  for (size_t i = 0; i < size; ++i) {
    uint8_t b = raw[i];
    switch (state_) {
      case kAfterCr:
        state_ = kData;
        if (b == 0 || b == '\n') break;  // CR NUL and CR LF are one CR
        [[fallthrough]];
      case kData:
        if (b == kIac) {
          state_ = kCommand;
        } else {
          data.push_back(char(b));
          if (b == '\r') state_ = kAfterCr;
        }
        break;
      case kCommand:
        if (b == kIac) {
          data.push_back(char(kIac));
          state_ = kData;
        } else if (b >= kWill) {
          verb_ = b;
          state_ = kOption;
        } else if (b == kSb) {
          state_ = kSub;
          sub_.clear();
        } else {
          state_ = kData;  // NOP, GA, AYT and the like carry no data
        }
        break;
      case kOption:
        state_ = kData;
        // Refuse what the door does not do; acknowledge only changes, so
        // two well-behaved ends never loop.
        if (verb_ == kDo && b != kOptBinary && b != kOptSga && b != kOptEcho)
          answer(kWont, b);
        else if (verb_ == kDo && b == kOptEcho && !echoOn_) {
          echoOn_ = true;
          answer(kWill, b);
        } else if (verb_ == kDont && b == kOptEcho && echoOn_) {
          echoOn_ = false;
          answer(kWont, b);
        } else if (verb_ == kWill && b == kOptTtype) {
          reply += RequestTerminalType();  // agreed to what we asked
        } else if (verb_ == kWont && b == kOptTtype) {
          if (ttype_ != kTold) ttype_ = kRefused;
        } else if (verb_ == kWill && b != kOptBinary && b != kOptSga && b != kOptNaws)
          answer(kDont, b);
        break;
      case kSub:
        if (b == kIac)
          state_ = kSubCommand;
        else if (sub_.size() < kLongestSubnegotiation)
          sub_.push_back(char(b));
        break;
      case kSubCommand:
        if (b == kSe) {
          state_ = kData;
          EndSubnegotiation();
        } else {
          if (b == kIac && sub_.size() < kLongestSubnegotiation) sub_.push_back(char(kIac));
          state_ = kSub;
        }
        break;
    }
  }
}

std::unique_ptr<LineBackend> OpenLineBackend(const std::string& spec, std::string& error) {
  std::string_view s(spec);
  auto after = [&s](std::string_view prefix, std::string_view& rest) {
    if (s.substr(0, prefix.size()) != prefix) return false;
    rest = s.substr(prefix.size());
    return true;
  };
  std::string_view rest;
  if (after("listen:", rest)) return ListenForCaller(rest, error);
  if (after("socket:", rest)) return InheritedSocket(rest, true, error);
  if (after("raw-socket:", rest)) return InheritedSocket(rest, false, error);
  if (after("connect:", rest)) return ConnectToBbs(rest, error);
  if (after("tty:", rest)) return TtyLine::Open(std::string(rest), error);
  if (s == "stdio") return std::make_unique<StdioLine>();
  error = "unknown line \"" + spec + "\"";
  return nullptr;
}

const std::string& LastFossilError() { return lastError; }

void AssignHostLine(uint16_t port, const std::string& spec) { AssignedLines()[port] = spec; }

uint64_t FossilWriteCalls() { return writeCalls.load(std::memory_order_relaxed); }

FossilDriver* CreateHostFossil() { return new HostFossil(); }

}  // namespace zm
