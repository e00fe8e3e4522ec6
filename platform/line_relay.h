// A child program joined to the caller's line through the door: what the
// program writes on its standard output goes to the caller through the
// FOSSIL driver, and what the caller sends reaches the program's standard
// input, so the line's own protocol (telnet) applies both ways while the
// bytes themselves pass unchanged (the caller's character set is bypassed).
// A file-transfer program such as a ZMODEM sender runs this way. The
// program is started directly, never through a shell, in a process group
// of its own; a lost carrier, a hang-up request or the door's own stop ends
// it and everything it started.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zm {

struct RelayRequest {
  std::string program;                 // host path
  std::vector<std::string> arguments;  // after the program's name, as they are
  std::string workingDirectory;        // host directory; empty = the door's
  uint16_t port = 0;                   // FOSSIL port of the caller's line
  // The program's standard error, as it comes (its own progress reports).
  std::function<void(std::string_view)> onStandardError;
  // The caller's bytes as they go to the program (a receiver's answers).
  std::function<void(std::string_view)> onFromCaller;
  // Asked between passes; true stops the program (the sysop's hang-up key).
  std::function<bool()> stopRequested;
};

enum class RelayEnd {
  kNotStarted,  // the program could not be started
  kExited,      // the program ended by itself
  kLineLost,    // the caller's carrier went, or the door was told to stop
  kStopped,     // stopRequested said so
};

struct RelayResult {
  RelayEnd end = RelayEnd::kNotStarted;
  int exitCode = 0;  // the program's, 128 + signal when a signal ended it
  pid_t processGroup = -1;
  uint64_t bytesToCaller = 0;    // the program's output, before the line's doubling
  uint64_t bytesFromCaller = 0;  // what reached the program's input
};

RelayResult RunRelayedProgram(const RelayRequest& request);

// The host path of `name` in the directories of the host's PATH (as the
// environment in force gives it), or empty.
std::string FindOnHostPath(const std::string& name);

}  // namespace zm
