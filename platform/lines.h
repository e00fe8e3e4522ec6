// The caller's lines, one transport to a source: each opens its line for
// the driver (fossil_linux.cpp), which picks it by the ZM_COM<n> value.
//
//   line_listen.cpp   listen:HOST:PORT   one telnet caller accepted at init
//   line_socket.cpp   socket:N, raw-socket:N   an inherited connected socket
//   line_connect.cpp  connect:HOST:PORT  a port the BBS opened; raw
//   line_stdio.cpp    stdio, stdio-telnet   standard input and output
//   line_tty.cpp      tty:PATH           a serial port, modem or pty
#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "platform/fossil_linux.h"

struct addrinfo;

namespace zm {

std::unique_ptr<LineBackend> OpenListeningLine(std::string_view where, std::string& error);
std::unique_ptr<LineBackend> OpenInheritedSocket(std::string_view number, bool telnet,
                                                 std::string& error);
std::unique_ptr<LineBackend> OpenBbsConnection(std::string_view where, std::string& error);
std::unique_ptr<LineBackend> OpenStdioLine(bool telnet);
std::unique_ptr<LineBackend> OpenTtyLine(const std::string& path, std::string& error);

// A connected stream socket as a line (listen:, connect: and socket: alike).
std::unique_ptr<LineBackend> MakeSocketLine(int fd, bool telnet);

// HOST:PORT, [V6]:PORT; false when there is no port.
bool SplitHostPort(std::string_view spec, std::string& host, std::string& port);
// getaddrinfo for a stream socket, with a port above 65535 refused; null
// with the reason in `error`. Free the list with freeaddrinfo.
addrinfo* ResolveStream(const std::string& host, const std::string& port, bool passive,
                        std::string& error);

}  // namespace zm
