#include "platform/line_io.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/fossil_linux.h"

namespace zm {
namespace {

std::atomic<uint64_t> writeCalls{0};

}  // namespace

uint64_t LineNowMs() {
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

// The caller going away is an ordinary lost carrier here, never a signal.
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

long SendNoSignal(int fd, const uint8_t* data, size_t size) {
  ++writeCalls;
  return ::send(fd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
}

uint64_t FossilWriteCalls() { return writeCalls.load(std::memory_order_relaxed); }

}  // namespace zm
