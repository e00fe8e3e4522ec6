// zm_command: the command processor that COMSPEC names for the door.
//
//   zm_command /C PROGRAM ARGS... [< INPUT] [> OUTPUT | >> OUTPUT]
//   zm_command            (the sysop's interactive shell: $SHELL or /bin/sh)
//
// PROGRAM is found on PATH (the host's colon-separated list) without regard
// to case, also under its name without a .EXE or .COM extension. It is
// started directly with the arguments as given; nothing is ever handed to a
// shell, so no character in a name can change what runs.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/child_programs.h"
#include "platform/program_path.h"

extern char** environ;

namespace {

// A program named with a directory is taken from there; a bare name is
// looked for on PATH only (never in the current directory, which may be
// the door's work directory full of extracted members).
std::string FindProgram(const std::string& program) {
  size_t slash = program.find_last_of('/');
  if (slash != std::string::npos) {
    std::string dir = slash == 0 ? "/" : program.substr(0, slash);
    return zm::FindHostExecutable(dir, program.substr(slash + 1));
  }
  // A bare name: PATH's directories, or the system's default path without
  // one; each tried with the program's DOS spellings.
  return zm::SearchProgramDirectories(
      getenv("PATH"), [&](const std::string& dir) { return zm::FindHostExecutable(dir, program); });
}

struct Command {
  std::vector<std::string> argv;
  std::string input;
  std::string output;
  bool append = false;
  bool bad = false;
};

// Redirections are whole words that start with < or > ("> FILE" or
// ">FILE"); a < or > inside a word is part of the word.
Command ParseCommand(const std::vector<std::string>& words) {
  Command c;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w.empty() || (w[0] != '<' && w[0] != '>')) {
      c.argv.push_back(w);
      continue;
    }
    bool in = w[0] == '<';
    bool append = !in && w.compare(0, 2, ">>") == 0;
    std::string target = w.substr(append ? 2 : 1);
    if (target.empty()) {
      if (i + 1 >= words.size()) {
        c.bad = true;
        return c;
      }
      target = words[++i];
    }
    if (in) {
      c.input = target;
    } else {
      c.output = target;
      c.append = append;
    }
  }
  return c;
}

int Usage(FILE* to) {
  fputs(
      "usage: zm_command /C PROGRAM [ARGS...] [< INPUT] [> OUTPUT]\n"
      "       zm_command          start the interactive shell ($SHELL or /bin/sh)\n"
      "The door's command processor (COMSPEC). PROGRAM is searched on PATH,\n"
      "without regard to case and also without a .EXE/.COM extension, and run\n"
      "directly, never through a shell.\n",
      to);
  return to == stdout ? 0 : 2;
}

int WaitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

int RunCommand(const Command& c) {
  if (c.bad || c.argv.empty()) {
    fputs("Syntax error\n", stderr);
    return 1;
  }
  std::string program = FindProgram(c.argv[0]);
  if (program.empty()) {
    fputs("Bad command or file name\n", stderr);
    return 1;
  }
  int inFd = -1;
  int outFd = -1;
  if (!c.input.empty()) {
    inFd = open(c.input.c_str(), O_RDONLY | O_CLOEXEC);
    if (inFd < 0) {
      fputs("File not found\n", stderr);
      return 1;
    }
  }
  if (!c.output.empty()) {
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (c.append ? O_APPEND : O_TRUNC);
    outFd = open(c.output.c_str(), flags, 0666);
    if (outFd < 0) {
      fputs("File creation error\n", stderr);
      return 1;
    }
  }
  std::vector<char*> argv;
  for (const auto& a : c.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid < 0) return 1;
  if (pid == 0) {
    if (inFd >= 0) dup2(inFd, STDIN_FILENO);
    if (outFd >= 0) dup2(outFd, STDOUT_FILENO);
    execve(program.c_str(), argv.data(), environ);
    fputs("Bad command or file name\n", stderr);
    _exit(1);
  }
  if (inFd >= 0) close(inFd);
  if (outFd >= 0) close(outFd);
  return WaitFor(pid);
}

// The DOS prompt language: $_ line break, $P directory, $G ">", $$ "$".
std::string ExpandPrompt(const std::string& prompt) {
  std::string out;
  char cwd[4096];
  std::string dir = getcwd(cwd, sizeof cwd) ? cwd : "";
  for (size_t i = 0; i < prompt.size(); ++i) {
    if (prompt[i] != '$' || i + 1 >= prompt.size()) {
      out += prompt[i];
      continue;
    }
    char code = static_cast<char>(std::toupper(static_cast<unsigned char>(prompt[++i])));
    switch (code) {
      case '_':
        out += '\n';
        break;
      case 'P':
        out += dir;
        break;
      case 'G':
        out += '>';
        break;
      case 'L':
        out += '<';
        break;
      case '$':
        out += '$';
        break;
      default:
        break;
    }
  }
  return out;
}

int RunShell() {
  const char* shell = getenv("SHELL");
  std::string program = (shell != nullptr && *shell != '\0') ? shell : "/bin/sh";
  if (const char* prompt = getenv("PROMPT")) {
    std::string text = ExpandPrompt(prompt);
    fprintf(stderr, "%s\n", text.c_str());
  }
  pid_t pid = fork();
  if (pid < 0) return 1;
  if (pid == 0) {
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    execve(program.c_str(), argv, environ);
    perror(program.c_str());
    _exit(1);
  }
  signal(SIGINT, SIG_IGN);
  signal(SIGQUIT, SIG_IGN);
  return WaitFor(pid);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return RunShell();
  if (args[0] == "--help" || args[0] == "/?") return Usage(stdout);
  if (args[0].size() < 2 || args[0][0] != '/' ||
      std::toupper(static_cast<unsigned char>(args[0][1])) != 'C')
    return Usage(stderr);
  std::vector<std::string> words;
  if (args[0].size() > 2) words.push_back(args[0].substr(2));  // "/CPROGRAM"
  words.insert(words.end(), args.begin() + 1, args.end());
  return RunCommand(ParseCommand(words));
}
