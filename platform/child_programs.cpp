#include "platform/child_programs.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "platform/dos_errors.h"
#include "platform/dos_files.h"
#include "platform/environment.h"
#include "platform/fossil.h"
#include "platform/keyboard.h"
#include "platform/machine.h"

extern char** environ;

namespace zm {

namespace {

// How long a caller's line that takes no more may hold up a child program.
constexpr int kChildFlushMs = 2000;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return false;
  return S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// "NAME.EXE" / "NAME.COM" -> "NAME"; anything else -> empty.
std::string WithoutProgramExtension(const std::string& name) {
  size_t slash = name.find_last_of("/\\");
  size_t start = slash == std::string::npos ? 0 : slash + 1;
  if (name.size() < start + 5) return {};
  std::string_view ext(name.data() + name.size() - 4, 4);
  if (!EqualNoCase(ext, ".EXE") && !EqualNoCase(ext, ".COM")) return {};
  return name.substr(0, name.size() - 4);
}

// `name` in host directory `dir`: the exact spelling first, then without
// regard to case.
std::string FindExecutableIn(const std::string& dir, const std::string& name) {
  std::string prefix = dir.empty() ? "." : dir;
  if (prefix != "/" && prefix.back() == '/') prefix.pop_back();
  std::string exact = (prefix == "/" ? "" : prefix) + "/" + name;
  if (IsExecutableFile(exact)) return exact;
  DIR* d = opendir(prefix.c_str());
  if (d == nullptr) return {};
  std::string found;
  while (dirent* e = readdir(d)) {
    if (!EqualNoCase(e->d_name, name)) continue;
    std::string candidate = (prefix == "/" ? "" : prefix) + "/" + e->d_name;
    if (IsExecutableFile(candidate)) {
      found = candidate;
      break;
    }
  }
  closedir(d);
  return found;
}

// A host file named `path`, its last component matched without regard to
// case when no exact match exists.
std::string FindHostFileNoCase(const std::string& path) {
  if (IsExecutableFile(path)) return path;
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return FindExecutableIn(".", path);
  return FindExecutableIn(slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1));
}

std::string HostProgramFor(const std::string& name) {
  if (!name.empty() && name[0] == '/') return FindHostFileNoCase(name);
  ResolvedPath r = ResolveDosPath(name);
  if (r.error != kDosOk || !r.exists) return {};
  return IsExecutableFile(r.host) ? r.host : std::string();
}

// Host path for a redirection target; "NUL" is the null device.
std::string RedirectionPath(const std::string& dosPath) {
  if (EqualNoCase(dosPath, "NUL") || EqualNoCase(dosPath, "NUL:")) return "/dev/null";
  if (!dosPath.empty() && dosPath[0] == '/') return dosPath;
  ResolvedPath r = ResolveDosPath(dosPath);
  if (r.error != kDosOk) return {};
  return r.host;
}

bool IsConsole(const std::string& dosPath) {
  return EqualNoCase(dosPath, "CON") || EqualNoCase(dosPath, "CON:");
}

int DosErrorOfErrno(int err) {
  switch (err) {
    case ENOENT:
      return kDosFileNotFound;
    case ENOTDIR:
      return kDosPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
      return kDosAccessDenied;
    case EMFILE:
    case ENFILE:
      return kDosTooManyOpenFiles;
    case ENOMEM:
      return kDosInsufficientMemory;
    case ENOEXEC:
      return 11;  // invalid format
    default:
      return kDosFileNotFound;
  }
}

// Opens one redirection; -1 means inherit, -2 a failure (errno set).
int OpenRedirection(const std::string& dosPath, bool forOutput) {
  if (dosPath.empty() || IsConsole(dosPath)) return -1;
  std::string host = RedirectionPath(dosPath);
  if (host.empty()) {
    errno = ENOTDIR;
    return -2;
  }
  int flags = forOutput ? (O_WRONLY | O_CREAT | O_TRUNC) : O_RDONLY;
  int fd = open(host.c_str(), flags | O_CLOEXEC, 0666);
  return fd < 0 ? -2 : fd;
}

class Redirections {
 public:
  ~Redirections() {
    for (int fd : fds_)
      if (fd >= 0) close(fd);
  }
  int fds_[3] = {-1, -1, -1};
};

std::vector<std::string> ChildEnvironment(const std::vector<std::string>& given) {
  if (!given.empty()) return given;
  if (Environment* env = TheMachine().environment) return env->Strings();
  std::vector<std::string> out;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) out.emplace_back(*e);
  return out;
}

// The keyboard gives the terminal back to its normal line mode for a child
// that shares it, and takes it over again afterwards.
class TerminalHandOver {
 public:
  explicit TerminalHandOver(bool interactive) {
    if (interactive) keyboard_ = TheMachine().keyboard;
    if (keyboard_ != nullptr) keyboard_->Suspend();
  }
  ~TerminalHandOver() {
    if (keyboard_ != nullptr) keyboard_->Resume();
  }
  TerminalHandOver(const TerminalHandOver&) = delete;
  TerminalHandOver& operator=(const TerminalHandOver&) = delete;

 private:
  Keyboard* keyboard_ = nullptr;
};

// Bytes of the ordinary files below a host directory, links not followed.
int64_t TreeBytes(int dirFd, int depth) {
  constexpr int kDeepest = 64;
  DIR* d = fdopendir(dirFd);
  if (d == nullptr) {
    close(dirFd);
    return 0;
  }
  int64_t total = 0;
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    struct stat st {};
    if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(st.st_mode)) {
      total += int64_t(st.st_size);
    } else if (S_ISDIR(st.st_mode) && depth < kDeepest) {
      int sub = openat(dirfd(d), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) total += TreeBytes(sub, depth + 1);
    }
  }
  closedir(d);
  return total;
}

int64_t TreeBytes(const std::string& hostDir) {
  int fd = open(hostDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return fd < 0 ? 0 : TreeBytes(fd, 0);
}

// The output bound that a running child is held to.
struct OutputWatch {
  std::string hostDirectory;  // empty: none
  int64_t limit = 0;          // bytes of the tree's files that stop the child
};

[[noreturn]] void RunChild(const std::string& program, char* const* argv, char* const* envp,
                           const int* redirect, const std::string& directory, int reportFd,
                           bool ownGroup, int64_t maxFileBytes) {
  // A child without the terminal gets a process group of its own, so that
  // a door told to stop can end it together with whatever it started.
  if (ownGroup) setpgid(0, 0);
  ResetChildSignals();
  if (maxFileBytes > 0) {
    // Inherited by whatever the child starts, and never raised again.
    struct rlimit bound {
      rlim_t(maxFileBytes), rlim_t(maxFileBytes)
    };
    setrlimit(RLIMIT_FSIZE, &bound);
  }
  for (int i = 0; i < 3; ++i) {
    if (redirect[i] >= 0 && dup2(redirect[i], i) < 0) {
      int err = errno;
      (void)!write(reportFd, &err, sizeof err);
      _exit(127);
    }
  }
  if (!directory.empty() && chdir(directory.c_str()) != 0) {
    int err = errno;
    (void)!write(reportFd, &err, sizeof err);
    _exit(127);
  }
  // The door's own files (sockets, locked shared files) stay with the door.
  for (int fd = 3; fd < 1024; ++fd)
    if (fd != reportFd) close(fd);
  execve(program.c_str(), argv, envp);
  int err = errno;
  (void)!write(reportFd, &err, sizeof err);
  _exit(127);
}

// Waits for the child; a hang-up or stop signal to the door (the caller is
// gone, the BBS ends the node) is passed on, and a child that does not end
// within two seconds of it is killed, so that no archiver outlives the door.
// A child whose output passes the watch is stopped the same way; the result
// tells whether that happened.
bool WaitForChild(pid_t pid, bool ownGroup, int watchedPort, const OutputWatch& watch,
                  int& status) {
  const pid_t target = ownGroup ? -pid : pid;
  FossilDriver* fossil = TheMachine().fossil;
  int graceTicks = -1;
  bool overLimit = false;
  for (int tick = 0;; ++tick) {
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid || (r < 0 && errno != EINTR)) break;
    bool lost = HangupRequested();
    if (!lost && watchedPort >= 0 && fossil != nullptr && tick % 5 == 0)
      lost = !(fossil->Status(uint16_t(watchedPort)) & kFossilCarrierDetect);
    if (!overLimit && !watch.hostDirectory.empty() && TreeBytes(watch.hostDirectory) > watch.limit)
      overLimit = true;
    if (graceTicks < 0 && (lost || overLimit)) {
      kill(target, SIGHUP);
      kill(target, SIGTERM);
      graceTicks = 100;
    } else if (graceTicks == 0) {
      kill(target, SIGKILL);
    }
    if (graceTicks > 0) --graceTicks;
    usleep(20000);
  }
  if (graceTicks >= 0 && ownGroup) kill(target, SIGKILL);  // what it left running
  return overLimit;
}

}  // namespace

void ResetChildSignals() {
  const int resetSignals[] = {SIGINT,  SIGQUIT, SIGPIPE, SIGHUP,  SIGTERM,
                              SIGCHLD, SIGTSTP, SIGTTIN, SIGTTOU, SIGXFSZ};
  for (int s : resetSignals) signal(s, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

bool IsDosPathToken(std::string_view token) {
  if (token.find('\\') != std::string_view::npos) return true;
  return token.size() >= 2 && std::isalpha(static_cast<unsigned char>(token[0])) && token[1] == ':';
}

static std::string DosTokenToHost(const std::string& token) {
  ResolvedPath r = ResolveDosPath(token);
  if (r.host.empty()) return token;
  std::string host = r.host;
  // A trailing backslash names a directory; keep that visible to the child.
  if (token.back() == '\\' && host.back() != '/') host += '/';
  return host;
}

std::vector<std::string> CommandTailArguments(const std::string& tail) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < tail.size()) {
    while (i < tail.size() && IsBlank(tail[i])) ++i;
    if (i >= tail.size()) break;
    std::string token;
    bool quoted = false;
    bool inQuotes = false;
    for (; i < tail.size() && (inQuotes || !IsBlank(tail[i])); ++i) {
      if (tail[i] != '"') {
        token += tail[i];
      } else if (inQuotes && i + 1 < tail.size() && tail[i + 1] == '"') {
        token += '"';
        ++i;
      } else {
        inQuotes = !inQuotes;
        quoted = true;
      }
    }
    // An empty quoted argument ("") is still an argument.
    if (token.empty() && !quoted) continue;
    out.push_back(IsDosPathToken(token) ? DosTokenToHost(token) : token);
  }
  return out;
}

std::string QuotedArgument(std::string_view argument) {
  if (!argument.empty() && argument.find_first_of(" \t\"") == std::string_view::npos)
    return std::string(argument);
  std::string out = "\"";
  for (char c : argument) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + '"';
}

std::string CommandLineText(const std::vector<std::string>& arguments) {
  std::string out;
  for (const std::string& a : arguments) {
    if (!out.empty()) out += ' ';
    out += QuotedArgument(a);
  }
  return out;
}

std::string FindHostProgram(const std::string& dosProgram) {
  if (dosProgram.empty()) return {};
  std::string found = HostProgramFor(dosProgram);
  if (!found.empty()) return found;
  std::string stem = WithoutProgramExtension(dosProgram);
  if (stem.empty()) return {};
  return HostProgramFor(stem);
}

ExecResult HostChildPrograms::Exec(const ExecRequest& request) {
  ExecResult result;
  std::string program = FindHostProgram(request.program);
  if (program.empty()) {
    result.dosError = kDosFileNotFound;
    return result;
  }

  Redirections redirect;
  const std::string* paths[3] = {&request.standardInput, &request.standardOutput,
                                 &request.standardError};
  for (int i = 0; i < 3; ++i) {
    int fd = OpenRedirection(*paths[i], i != 0);
    if (fd == -2) {
      result.dosError = DosErrorOfErrno(errno);
      return result;
    }
    redirect.fds_[i] = fd;
  }

  std::string directory;
  if (!request.workingDirectory.empty()) {
    ResolvedPath r = ResolveDosPath(request.workingDirectory);
    if (r.error != kDosOk || !r.exists) {
      result.dosError = kDosPathNotFound;
      return result;
    }
    directory = r.host;
  }
  OutputWatch watch;
  if (request.maxOutputGrowth > 0 && !request.outputDirectory.empty()) {
    ResolvedPath r = ResolveDosPath(request.outputDirectory);
    if (r.error == kDosOk && r.exists) {
      watch.hostDirectory = r.host;
      watch.limit = TreeBytes(r.host) + request.maxOutputGrowth;
    }
  }

  std::vector<std::string> args = CommandTailArguments(request.commandTail);
  args.insert(args.begin(), program);
  result.arguments = args;
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = ChildEnvironment(request.environment);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    result.dosError = kDosTooManyOpenFiles;
    return result;
  }

  // What the program wrote is on both screens before the child runs.
  FlushOutput(kChildFlushMs);
  bool interactive = redirect.fds_[0] < 0 && isatty(STDIN_FILENO);
  TerminalHandOver handOver(interactive);

  // Keys such as Ctrl-C belong to the child while it runs, as under DOS.
  struct sigaction ignore {
  }, oldInt{}, oldQuit{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &oldInt);
  sigaction(SIGQUIT, &ignore, &oldQuit);

  pid_t pid = fork();
  if (pid == 0)
    RunChild(program, argv.data(), envp.data(), redirect.fds_, directory, report[1], !interactive,
             request.maxFileBytes);
  if (pid > 0 && !interactive) setpgid(pid, pid);
  close(report[1]);
  if (pid < 0) {
    close(report[0]);
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGQUIT, &oldQuit, nullptr);
    result.dosError = kDosInsufficientMemory;
    return result;
  }

  int childErrno = 0;
  ssize_t got;
  do {
    got = read(report[0], &childErrno, sizeof childErrno);
  } while (got < 0 && errno == EINTR);
  close(report[0]);

  int status = 0;
  result.outputLimitReached = WaitForChild(pid, !interactive, request.watchedPort, watch, status);
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGQUIT, &oldQuit, nullptr);

  if (got == static_cast<ssize_t>(sizeof childErrno)) {
    result.dosError = DosErrorOfErrno(childErrno);
    return result;
  }
  if (WIFEXITED(status))
    result.exitCode = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    result.exitCode = 128 + WTERMSIG(status);
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) result.outputLimitReached = true;
  return result;
}

ChildPrograms* CreateHostChildPrograms() { return new HostChildPrograms(); }

std::string FindHostExecutable(const std::string& dir, const std::string& name) {
  std::string found = FindExecutableIn(dir, name);
  if (!found.empty()) return found;
  std::string stem = WithoutProgramExtension(name);
  return stem.empty() ? std::string() : FindExecutableIn(dir, stem);
}

}  // namespace zm
