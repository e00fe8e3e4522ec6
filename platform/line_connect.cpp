#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/lines.h"

namespace zm {

std::unique_ptr<LineBackend> OpenBbsConnection(std::string_view where, std::string& error) {
  std::string host, port;
  if (!SplitHostPort(where, host, port)) {
    error = "connect: needs HOST:PORT";
    return nullptr;
  }
  addrinfo* list = ResolveStream(host, port, false, error);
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
  return MakeSocketLine(fd, false);
}

}  // namespace zm
