#include "platform/line_relay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/child_programs.h"
#include "platform/environment.h"
#include "platform/fossil.h"
#include "platform/machine.h"
#include "platform/program_path.h"

namespace zm {

namespace {

constexpr int kPassMs = 20;                   // longest sleep between two looks at everything
constexpr uint64_t kGraceMs = 2000;           // a stopped program's time to end by itself
constexpr int kFinalFlushMs = 5000;           // the program's last bytes' time to reach the caller
constexpr size_t kChunk = size_t(16) * 1024;  // bytes moved one way in one pass
constexpr int kStartFlushMs = 2000;           // what the door wrote before, on a slow line

uint64_t NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000;
}

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

class Pipe {
 public:
  Pipe() { ok_ = pipe2(fds_, O_CLOEXEC) == 0; }
  ~Pipe() {
    CloseFd(fds_[0]);
    CloseFd(fds_[1]);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  bool Ok() const { return ok_; }
  int& Read() { return fds_[0]; }
  int& Write() { return fds_[1]; }

 private:
  int fds_[2] = {-1, -1};
  bool ok_ = false;
};

void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

[[noreturn]] void RunChild(const RelayRequest& request, char* const* argv, char* const* envp,
                           int input, int output, int errors, int reportFd) {
  // A group of its own, so that a lost caller ends the program together
  // with whatever it started.
  setpgid(0, 0);
  ResetChildSignals();
  auto fail = [reportFd]() {
    int err = errno;
    (void)!write(reportFd, &err, sizeof err);
    _exit(127);
  };
  if (dup2(input, 0) < 0 || dup2(output, 1) < 0 || dup2(errors, 2) < 0) fail();
  if (!request.workingDirectory.empty() && chdir(request.workingDirectory.c_str()) != 0) fail();
  // The caller's socket and the door's locked files stay with the door.
  for (int fd = 3; fd < 1024; ++fd)
    if (fd != reportFd) close(fd);
  execve(request.program.c_str(), argv, envp);
  fail();
  _exit(127);
}

// The caller's bytes that are waiting. The driver's byte-wise receive
// waits for the line's output to drain, which a transfer must never do, so
// only a driver with the block read feeds the program.
size_t ReadFromLine(FossilDriver& fossil, uint16_t port, uint8_t* data, size_t size) {
  return fossil.ReadBlock(port, data, size);
}

// As much of `data` as the line takes now.
size_t WriteToLine(FossilDriver& fossil, uint16_t port, const uint8_t* data, size_t size) {
  size_t taken = fossil.WriteBlock(port, data, size);
  if (taken == 0) {
    constexpr uint16_t kReady = kFossilCarrierDetect | kFossilRoomToSend;
    while (taken < size && (fossil.Status(port) & kReady) == kReady)
      fossil.Transmit(port, data[taken++]);
  }
  fossil.SendPending(port, 0);
  return taken;
}

bool Carrier(FossilDriver& fossil, uint16_t port) {
  return !HangupRequested() && (fossil.Status(port) & kFossilCarrierDetect) != 0;
}

// Writing into the pipe of a program that has ended must not end the door.
class PipeSignalIgnored {
 public:
  PipeSignalIgnored() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &old_);
  }
  ~PipeSignalIgnored() { sigaction(SIGPIPE, &old_, nullptr); }
  PipeSignalIgnored(const PipeSignalIgnored&) = delete;
  PipeSignalIgnored& operator=(const PipeSignalIgnored&) = delete;

 private:
  struct sigaction old_ {};
};

}  // namespace

RelayResult RunRelayedProgram(const RelayRequest& request) {
  RelayResult result;
  FossilDriver* fossil = TheMachine().fossil;
  if (fossil == nullptr) return result;
  Pipe input, output, errors, report;
  if (!input.Ok() || !output.Ok() || !errors.Ok() || !report.Ok()) return result;

  std::vector<std::string> args = request.arguments;
  args.insert(args.begin(), request.program);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env;
  if (Environment* environment = TheMachine().environment) env = environment->Strings();
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  FlushOutput(kStartFlushMs);
  PipeSignalIgnored pipeSignal;
  pid_t pid = fork();
  if (pid == 0)
    RunChild(request, argv.data(), envp.data(), input.Read(), output.Write(), errors.Write(),
             report.Write());
  if (pid < 0) return result;
  setpgid(pid, pid);
  CloseFd(input.Read());
  CloseFd(output.Write());
  CloseFd(errors.Write());
  CloseFd(report.Write());
  int childErrno = 0;
  ssize_t got;
  do {
    got = read(report.Read(), &childErrno, sizeof childErrno);
  } while (got < 0 && errno == EINTR);
  if (got == ssize_t(sizeof childErrno)) {
    waitpid(pid, nullptr, 0);
    return result;
  }
  result.processGroup = pid;
  int& toChild = input.Write();
  int& fromChild = output.Read();
  int& childErrors = errors.Read();
  SetNonBlocking(toChild);
  SetNonBlocking(fromChild);
  SetNonBlocking(childErrors);

  const uint16_t port = request.port;
  fossil->SetTransparent(port, true);
  std::vector<uint8_t> forCaller, forChild;
  size_t forCallerSent = 0;
  bool exited = false, stopping = false, killed = false;
  uint64_t stoppedAt = 0, exitedAt = 0;
  int status = 0;
  uint8_t buffer[kChunk];
  result.end = RelayEnd::kExited;
  for (;;) {
    if (!exited && waitpid(pid, &status, WNOHANG) == pid) {
      exited = true;
      exitedAt = NowMs();
      kill(-pid, SIGKILL);  // whatever it left running
    }
    if (!stopping && !exited) {
      RelayEnd why = RelayEnd::kExited;
      if (!Carrier(*fossil, port))
        why = RelayEnd::kLineLost;
      else if (request.stopRequested && request.stopRequested())
        why = RelayEnd::kStopped;
      if (why != RelayEnd::kExited) {
        result.end = why;
        stopping = true;
        stoppedAt = NowMs();
        kill(-pid, SIGHUP);
        kill(-pid, SIGTERM);
      }
    } else if (stopping && !killed && !exited && NowMs() - stoppedAt >= kGraceMs) {
      kill(-pid, SIGKILL);
      killed = true;
    }

    // The caller's bytes to the program.
    if (!stopping && toChild >= 0 && forChild.size() < kChunk) {
      size_t n = ReadFromLine(*fossil, port, buffer, kChunk - forChild.size());
      forChild.insert(forChild.end(), buffer, buffer + n);
      if (n > 0 && request.onFromCaller)
        request.onFromCaller(std::string_view(reinterpret_cast<char*>(buffer), n));
    }
    if (stopping || exited) forChild.clear();
    if (!forChild.empty() && toChild >= 0) {
      ssize_t n = write(toChild, forChild.data(), forChild.size());
      if (n > 0) {
        result.bytesFromCaller += uint64_t(n);
        forChild.erase(forChild.begin(), forChild.begin() + n);
      } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        CloseFd(toChild);
        forChild.clear();
      }
    }

    // The program's output to the caller.
    if (fromChild >= 0 && forCallerSent >= forCaller.size()) {
      forCaller.clear();
      forCallerSent = 0;
      ssize_t n = read(fromChild, buffer, kChunk);
      if (n > 0)
        forCaller.assign(buffer, buffer + n);
      else if (n == 0 || (errno != EAGAIN && errno != EINTR))
        CloseFd(fromChild);
    }
    if (stopping) forCallerSent = forCaller.size();
    if (forCallerSent < forCaller.size()) {
      size_t n = WriteToLine(*fossil, port, forCaller.data() + forCallerSent,
                             forCaller.size() - forCallerSent);
      forCallerSent += n;
      result.bytesToCaller += n;
      if (n == 0 && !Carrier(*fossil, port)) forCallerSent = forCaller.size();
    }

    if (childErrors >= 0) {
      ssize_t n = read(childErrors, buffer, kChunk);
      if (n > 0 && request.onStandardError)
        request.onStandardError(std::string_view(reinterpret_cast<char*>(buffer), size_t(n)));
      else if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
        CloseFd(childErrors);
    }

    // Everything the program wrote goes to the caller; a descendant outside
    // the group may hold the pipes open, which the door does not wait for
    // long once the program itself has ended.
    bool delivered = forCallerSent >= forCaller.size();
    bool closed = fromChild < 0 && childErrors < 0;
    if (exited && delivered && (closed || NowMs() - exitedAt >= kGraceMs)) break;

    pollfd fds[4];
    nfds_t count = 0;
    if (fromChild >= 0 && forCallerSent >= forCaller.size()) fds[count++] = {fromChild, POLLIN, 0};
    if (childErrors >= 0) fds[count++] = {childErrors, POLLIN, 0};
    if (toChild >= 0 && !forChild.empty()) fds[count++] = {toChild, POLLOUT, 0};
    if (!stopping) {
      // Waiting on the line also sends what is pending on it.
      int line = fossil->WaitDescriptor(port);
      if (line >= 0) fds[count++] = {line, POLLIN, 0};
    }
    poll(fds, count, exited ? 1 : kPassMs);
  }
  if (WIFEXITED(status))
    result.exitCode = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    result.exitCode = 128 + WTERMSIG(status);
  if (result.end == RelayEnd::kExited) fossil->SendPending(port, kFinalFlushMs);
  // What the caller sent after the program's end was meant for the program.
  while (ReadFromLine(*fossil, port, buffer, kChunk) > 0) {
  }
  fossil->SetTransparent(port, false);
  return result;
}

std::string FindOnHostPath(const std::string& name) {
  Environment* environment = TheMachine().environment;
  const std::string path = environment ? environment->Get("PATH") : std::string();
  return FindProgramOnPath(name, path.c_str());
}

}  // namespace zm
