// The FOSSIL driver on Linux. Each port is served by a caller's line chosen
// by ZM_COM<n> for FOSSIL port n - 1:
//
//   listen:HOST:PORT   waits at init (up to 60 s) for one telnet caller
//                      (an empty HOST is the loopback, 127.0.0.1)
//   socket:N           an inherited connected socket, descriptor N, telnet
//   raw-socket:N       the same without telnet
//   connect:HOST:PORT  connects at init to a port the BBS opened; raw
//   stdio              the caller on standard input and output; raw
//   stdio-telnet       the same speaking telnet (a raw TCP stream passed on)
//   tty:PATH           a serial port or modem: raw mode, CTS/RTS, DCD, DTR
//
// Output is buffered and goes out when the door waits (for input, for time,
// for a child program), when the buffer fills or when a run of output has
// sat for 20 ms, so a screen costs a few write calls instead of one per byte.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/fossil.h"
#include "platform/telnet.h"

namespace zm {

// One caller's line as the driver sees it. Reads and writes never block.
class LineBackend {
 public:
  virtual ~LineBackend() = default;
  // Bytes read (> 0), 0 when nothing is waiting, -1 when the line closed.
  virtual long ReadSome(uint8_t* buffer, size_t size) = 0;
  // Bytes taken (0 when the line is busy), -1 when the line is lost.
  virtual long WriteSome(const uint8_t* data, size_t size) = 0;
  // Descriptors to wait on; -1 once the line is gone.
  virtual int ReadDescriptor() const = 0;
  virtual int WriteDescriptor() const = 0;
  // The line's own carrier signal (DCD of a modem); lines without one say true.
  virtual bool CarrierDetect() { return true; }
  // Lowering DTR hangs up; raising it again does not call the caller back.
  virtual void SetDtr(bool raise) = 0;
  virtual void SetHardwareFlow(bool on) { (void)on; }
  virtual bool Telnet() const { return false; }
  // The caller's terminal is the one TERM names (a line on standard I/O or
  // a terminal device, where a telnetd, sshd or pty bridge in front set it).
  virtual bool TerminalFromEnvironment() const { return false; }
};

// Opens the line that a ZM_COM<n> value names, or returns null with a reason.
std::unique_ptr<LineBackend> OpenLineBackend(const std::string& spec, std::string& error);

// Serves FOSSIL port `port` by the line that `spec` names (a ZM_COM<n>
// value) instead of ZM_COM<port + 1>: a drop file that hands the door an
// inherited socket names the line itself.
void AssignHostLine(uint16_t port, const std::string& spec);
// The spec that AssignHostLine gave `port`; empty when none.
std::string AssignedHostLine(uint16_t port);

// How long a listen: line waits for its caller.
inline constexpr int kListenWaitSeconds = 60;

// Why the last Initialise of a host driver failed (empty after a success).
const std::string& LastFossilError();

// Write system calls issued by every line so far (for the line benchmark).
uint64_t FossilWriteCalls();

}  // namespace zm
