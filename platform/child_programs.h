// DOS EXEC on the host. The program name and every token of the command tail
// that is a DOS path (drive, colon, backslash) become host paths through the
// drive map; a program name also matches the host file without its .EXE or
// .COM extension. The tail is split at blanks into arguments (a part in
// double quotes stays one argument, see QuotedArgument) and the program is
// started directly, never through a host shell.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zm {

struct ExecRequest {
  std::string program;                   // DOS path of the program
  std::string commandTail;               // as DOS passes it
  std::string standardInput;             // DOS path, empty = inherit ("NUL" allowed)
  std::string standardOutput;            // DOS path, empty = inherit ("NUL" allowed)
  std::string standardError;             // DOS path, empty = inherit ("NUL" allowed)
  std::vector<std::string> environment;  // "NAME=value"; empty = the door's
  std::string workingDirectory;          // DOS path the child starts in; empty = the door's
  int watchedPort = -1;  // a FOSSIL port whose lost carrier stops the child as a hang-up does
  // Bounds on what the child and everything it starts write (0: none): no
  // file may grow past maxFileBytes, and the files below outputDirectory (a
  // DOS path) together may grow by at most maxOutputGrowth, or the child is
  // stopped as a hang-up stops it.
  int64_t maxFileBytes = 0;
  std::string outputDirectory;
  int64_t maxOutputGrowth = 0;
};

struct ExecResult {
  int dosError = 0;  // 2 when the program cannot be found or started
  int exitCode = 0;
  std::vector<std::string> arguments;  // the host program and arguments as started
  // The child was stopped at one of the request's output bounds (or ended
  // the way a program ends that writes past the file size limit).
  bool outputLimitReached = false;
};

class ChildPrograms {
 public:
  virtual ~ChildPrograms() = default;
  virtual ExecResult Exec(const ExecRequest& request) = 0;
};

class HostChildPrograms : public ChildPrograms {
 public:
  ExecResult Exec(const ExecRequest& request) override;
};

// Splits a command tail at blanks and maps its DOS-path tokens to host paths.
// A double quote opens a part in which blanks belong to the argument; inside
// it two double quotes stand for one, a single one closes it. A backslash is
// never an escape: it is the DOS path separator.
std::vector<std::string> CommandTailArguments(const std::string& tail);
// One argument written for a command tail so that CommandTailArguments gives
// it back whole: as it is when it holds no blank, tab or double quote,
// otherwise in double quotes with each double quote inside doubled.
std::string QuotedArgument(std::string_view argument);
// A program and its arguments as one line for a log or a message, each
// argument written as QuotedArgument writes it.
std::string CommandLineText(const std::vector<std::string>& arguments);
// The executable `name` in the host directory `dir`: the exact spelling
// first, then without regard to case, then without its .EXE or .COM
// extension; empty when none is there.
std::string FindHostExecutable(const std::string& dir, const std::string& name);
// Host path of a program named by a DOS path, or empty when none exists.
std::string FindHostProgram(const std::string& dosProgram);
// True for a token that is a DOS path: it holds a backslash or starts
// with a drive letter and a colon.
bool IsDosPathToken(std::string_view token);

// In a child program just forked: the signals the door handles or ignores
// get their default action back, and none stays blocked.
void ResetChildSignals();

}  // namespace zm
