#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/line_io.h"
#include "platform/lines.h"
#include "platform/machine.h"

namespace zm {
namespace {}  // namespace

std::unique_ptr<LineBackend> OpenListeningLine(std::string_view where, std::string& error) {
  std::string host, port;
  if (!SplitHostPort(where, host, port)) {
    error = "listen: needs HOST:PORT";
    return nullptr;
  }
  // No host named: the loopback, so that a door is never open to the whole
  // network unless the sysop asks for it (0.0.0.0).
  if (host.empty()) host = "127.0.0.1";
  addrinfo* list = ResolveStream(host, port, true, error);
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
  uint64_t deadline = LineNowMs() + uint64_t(kListenWaitSeconds) * 1000;
  while (caller < 0) {
    uint64_t now = LineNowMs();
    if (now >= deadline || HangupRequested()) break;
    int slice = int(std::min<uint64_t>(deadline - now, 200));
    if (!WaitFor(server, POLLIN, slice)) continue;
    caller = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
  }
  ::close(server);
  if (caller < 0 && HangupSignal() != 0) {
    error = "the wait for a caller on " + std::string(where) + " was stopped by signal " +
            std::to_string(HangupSignal());
    return nullptr;
  }
  if (caller < 0) {
    error = "no caller on " + std::string(where) + " within " + std::to_string(kListenWaitSeconds) +
            " seconds";
    return nullptr;
  }
  return MakeSocketLine(caller, true);
}

}  // namespace zm
