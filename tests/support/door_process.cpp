/*
 * Starts child processes for tests with chosen streams, terminal, environment and directory, then
 * collects their output and exit status. ChildProcess forks, lets the child set itself up, and
 * either runs a function in it or executes a program. PtyChild and DoorProcess build on it, the
 * first with a pseudo-terminal and two pipes, the second with a socket whose far end CallerEnd
 * plays. Waiting and reading are interleaved, because a child blocked on a full pipe or socket
 * would never end. Door turns test options into the environment and arguments of one zomrel run.
 */
#include "tests/support/door_process.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "tests/support/scripted_machine.h"

namespace zm::test {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Stops at 0 because a negative timeout would make poll wait for ever. Part milliseconds are cut
// off, so 0.9 ms left counts as expired.
int MillisecondsLeft(SteadyClock::time_point deadline) {
  auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
  return left > 0 ? int(left) : 0;
}

// Runs in the child, where a failed open can only be told through the exit code: 125 here, 126 for
// the directory, 127 for the exec. Targets given together share one file offset, so standard
// output and error do not overwrite one another.
void OpenOnto(const std::string& path, int flags, std::initializer_list<int> targets) {
  int fd = open(path.c_str(), flags, 0644);
  if (fd < 0) _exit(125);
  for (int target : targets) dup2(fd, target);
  if (fd > 2) close(fd);
}

// In the child, before the program or the body: descriptors, session,
// signals, gate and directory as the options say.
void SetUpChild(const ChildOptions& options, int captureWrite, bool closeOthers) {
  // Ignored signals stay ignored across fork and exec, so the defaults are restored here;
  // otherwise a child could outlive a SIGTERM sent by the test.
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) signal(sig, SIG_DFL);
  if (options.ownGroup) setpgid(0, 0);
  if (options.terminal >= 0) {
    // Only a session leader without a controlling terminal can acquire one, so setsid must come
    // before TIOCSCTTY.
    setsid();
    ioctl(options.terminal, TIOCSCTTY, 0);
    dup2(options.terminal, STDIN_FILENO);
    dup2(options.terminal, STDOUT_FILENO);
    if (options.errorsToTerminal) dup2(options.terminal, STDERR_FILENO);
    close(options.terminal);
  } else if (!options.keepStreams) {
    if (options.inputFd >= 0)
      dup2(options.inputFd, STDIN_FILENO);
    else
      OpenOnto(options.input.empty() ? "/dev/null" : options.input, O_RDONLY, {STDIN_FILENO});
    if (options.outputFd >= 0)
      dup2(options.outputFd, STDOUT_FILENO);
    else if (!options.output.empty())
      OpenOnto(options.output, O_WRONLY | O_CREAT | O_TRUNC, {STDOUT_FILENO, STDERR_FILENO});
    else if (!options.errors.empty())
      OpenOnto("/dev/null", O_WRONLY, {STDOUT_FILENO});
    else if (captureWrite >= 0) {
      dup2(captureWrite, STDOUT_FILENO);
      if (!options.errorsToTest) dup2(captureWrite, STDERR_FILENO);
    }
    // Comes after the choice of standard output, so a separate error file wins over the combined
    // output file for descriptor 2.
    if (!options.errors.empty())
      OpenOnto(options.errors, O_WRONLY | O_CREAT | (options.appendErrors ? O_APPEND : O_TRUNC),
               {STDERR_FILENO});
  }
  if (options.gate[0] >= 0) {
    // The child's own copy of the write end must go first, or the read below would never see the
    // end of the pipe. Bytes sent through the gate are discarded; the child goes on when the last
    // writer has closed.
    close(options.gate[1]);
    char c;
    while (read(options.gate[0], &c, 1) > 0) {
    }
  }
  // The line is put on descriptor 3, the number that Door writes into ZM_COM1. The closing loop
  // below then starts at 4 to spare it.
  if (options.line >= 0) dup2(options.line, 3);
  if (closeOthers) {
    for (int fd = options.line >= 0 ? 4 : 3; fd < 256; ++fd)
      if (fd != options.keep[0] && fd != options.keep[1]) close(fd);
  }
  if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
}

[[noreturn]] void ExecProgram(const ChildOptions& options) {
  std::vector<std::string> env;
  if (options.inheritEnvironment)
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
  for (const std::string& entry : options.env) {
    // The name keeps its equals sign, so PATH= does not match PATHEXT=. An entry replaces earlier
    // ones of the same name: PATH=/a followed by PATH=/b leaves only PATH=/b.
    std::string name = entry.substr(0, entry.find('=') + 1);
    std::erase_if(env, [&](const std::string& e) { return e.compare(0, name.size(), name) == 0; });
    env.push_back(entry);
  }
  // These arrays point into the strings of options.argv and env, so env must be complete before
  // they are filled; a later push_back could move the strings.
  std::vector<char*> argv, envp;
  for (const std::string& a : options.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  // A bare name is looked up on the child's own PATH.
  for (const std::string& e : env)
    if (e.compare(0, 5, "PATH=") == 0) setenv("PATH", e.c_str() + 5, 1);
  execvpe(argv[0], argv.data(), envp.data());
  _exit(127);
}

}  // namespace

ChildProcess::ChildProcess(const ChildOptions& options) { Start(options, nullptr); }

ChildProcess::ChildProcess(const ChildOptions& options, const std::function<int()>& body) {
  Start(options, &body);
}

void ChildProcess::Start(const ChildOptions& options, const std::function<int()>* body) {
  int capture[2] = {-1, -1};
  // A pipe is made only if no terminal, kept stream, descriptor or file takes the output. In the
  // other cases captured_ stays -1 and Output() has nothing to collect.
  const bool capturing = options.terminal < 0 && !options.keepStreams && options.outputFd < 0 &&
                         options.output.empty() && options.errors.empty();
  if (capturing && pipe(capture) != 0) return;
  ownGroup_ = options.ownGroup;
  pid_ = fork();
  if (pid_ == 0) {
    if (capture[0] >= 0) close(capture[0]);
    // Stray descriptors are closed only for an executed program. A body runs in the copied process
    // and may still need the ones it captured.
    SetUpChild(options, capture[1], body == nullptr);
    if (body) std::exit((*body)());
    ExecProgram(options);
  }
  // Both parent and child set the group, since either may run first; a Signal sent straight after
  // the start then finds the group in place.
  if (pid_ > 0 && ownGroup_) setpgid(pid_, pid_);
  // While the parent held this write end, the captured pipe would never report its end.
  if (capture[1] >= 0) close(capture[1]);
  captured_ = capture[0];
  if (pid_ < 0 && captured_ >= 0) {
    close(captured_);
    captured_ = -1;
  }
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !Ended()) {
    Signal(SIGKILL);
    waitpid(pid_, &status_, 0);
  }
  if (captured_ >= 0) close(captured_);
}

void ChildProcess::Signal(int signal) const {
  if (pid_ <= 0) return;
  if (ownGroup_)
    kill(-pid_, signal);
  else
    kill(pid_, signal);
}

bool ChildProcess::Ended() {
  // A child that was never started counts as ended. The ended_ flag prevents a second waitpid on a
  // process already reaped, whose number the system may have given to another.
  if (pid_ <= 0 || ended_) return true;
  // Emptying the pipe before asking for the status keeps a child with much output from blocking on
  // a full pipe.
  ReadCaptured(0);
  if (waitpid(pid_, &status_, WNOHANG) != pid_) return false;
  ended_ = true;
  return true;
}

// Returns the exit code, or -1 for a timeout, a death by signal or a failed start. Past the
// deadline the child is killed and reaped before returning.
int ChildProcess::Wait(int timeoutMs) {
  SteadyClock::time_point deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
  bool killed = false;
  while (!Ended()) {
    if (SteadyClock::now() > deadline) {
      Signal(SIGKILL);
      waitpid(pid_, &status_, 0);
      ended_ = killed = true;
      break;
    }
    if (captured_ >= 0)
      ReadCaptured(5);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (captured_ >= 0) ReadCaptured(-1);
  if (killed || pid_ <= 0) return -1;
  return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

const std::string& ChildProcess::Output() {
  ReadCaptured(0);
  return output_;
}

// Reads what the pipe holds: for at most `timeoutMs` (-1: to its end).
void ChildProcess::ReadCaptured(int timeoutMs) {
  while (captured_ >= 0) {
    pollfd p{captured_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return;
    char buffer[4096];
    ssize_t n = read(captured_, buffer, sizeof buffer);
    if (n <= 0) {
      close(captured_);
      captured_ = -1;
      return;
    }
    output_.append(buffer, size_t(n));
    // Only the first chunk is waited for; what is already there follows without delay. A timeout
    // of -1 is left alone, so that call reads on to the end of the pipe.
    if (timeoutMs > 0) timeoutMs = 0;
  }
}

ProgramResult RunProgram(const ChildOptions& options, int timeoutMs) {
  ChildProcess child(options);
  ProgramResult result;
  result.exitCode = child.Wait(timeoutMs);
  result.output = child.Output();
  return result;
}

// ----- the caller's end of a line ------------------------------------------

std::string StripTelnet(const std::string& in) {
  std::string out;
  for (size_t i = 0; i < in.size(); ++i) {
    uint8_t c = uint8_t(in[i]);
    if (c != 255) {
      out += char(c);
      continue;
    }
    if (i + 1 >= in.size()) break;
    uint8_t cmd = uint8_t(in[i + 1]);
    // A doubled 255 is one data byte of that value. Commands 251 to 254 carry an option byte, so
    // three bytes go; 250 opens a block that runs to the pair 255 240, and an unfinished block
    // swallows the rest.
    if (cmd == 255) {
      out += char(255);
      ++i;
    } else if (cmd >= 251 && cmd <= 254) {
      i += 2;
    } else if (cmd == 250) {
      size_t end = in.find("\xff\xf0", i);
      i = end == std::string::npos ? in.size() : end + 1;
    } else {
      ++i;
    }
  }
  return out;
}

// Takes over the descriptor and closes the former one. The received bytes and the match position
// stay, so Expect continues where it was.
void CallerEnd::Attach(int fd) {
  HangUp();
  fd_ = fd;
}

bool CallerEnd::Expect(const std::string& text, int timeoutMs,
                       const std::function<void()>& meanwhile) {
  SteadyClock::time_point deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    size_t at = Received().find(text, matched_);
    if (at != std::string::npos) {
      // The next search starts behind this match, so expecting the same text twice needs it to
      // arrive twice.
      matched_ = at + text.size();
      return true;
    }
    int left = MillisecondsLeft(deadline);
    if (left <= 0) return false;
    if (meanwhile) {
      meanwhile();
      // Short slices of at most 20 ms let the callback run again and again while the text is
      // awaited.
      if (!Pump(std::min(left, 20)) && fd_ < 0) return false;
    } else if (!Pump(left)) {
      return Received().find(text, matched_) != std::string::npos;
    }
  }
}

// The time is a total, not a period of silence: data arriving does not extend it.
void CallerEnd::Drain(int ms) {
  SteadyClock::time_point deadline = SteadyClock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    int left = MillisecondsLeft(deadline);
    if (left <= 0 || !Pump(left)) return;
  }
}

void CallerEnd::Send(const std::string& bytes) {
  if (fd_ >= 0 && write(fd_, bytes.data(), bytes.size()) < 0) {
    // A door that has hung up takes no more; the test sees it in what follows.
  }
}

void CallerEnd::HangUp() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

bool CallerEnd::Pump(int timeoutMs) {
  if (fd_ < 0) return false;
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) <= 0) return false;
  char buffer[4096];
  ssize_t n = read(fd_, buffer, sizeof buffer);
  if (n <= 0) return false;
  raw_.append(buffer, size_t(n));
  // Stores the running total of raw bytes, telnet commands included. After reads of 10 and 5 bytes
  // the entries end at 10 and 15, so ArrivedAt(12) gives the time of the second read.
  arrivals_.push_back({raw_.size(), SteadyClock::now()});
  return true;
}

std::optional<SteadyClock::time_point> CallerEnd::ArrivedAt(size_t bytes) const {
  for (const auto& [end, when] : arrivals_)
    if (end >= bytes) return when;
  return std::nullopt;
}

// ----- a child on a pseudo-terminal ----------------------------------------

PtyChild::PtyChild(const std::function<void(int toParent, int fromParent)>& body) {
  EXPECT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
  tcgetattr(slave_, &initial);
  int up[2], down[2];
  EXPECT_EQ(pipe(up), 0);
  EXPECT_EQ(pipe(down), 0);
  ChildOptions options;
  options.terminal = slave_;
  const int master = master_;
  child_.emplace(options, [&]() {
    // The child drops its copies of the parent's ends, so that each side can see the other one
    // close its pipe.
    close(master);
    close(up[0]);
    close(down[1]);
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    // Every service but the one under test is a stand-in, so that nothing
    // builds a second host keyboard behind the test's back.
    static ScriptedMachine machine;
    body(up[1], down[0]);
    return 0;
  });
  close(up[1]);
  close(down[0]);
  fromChild_ = up[0];
  toChild_ = down[1];
}

PtyChild::~PtyChild() {
  // The child is ended and reaped before the terminal and pipes it uses are closed.
  child_.reset();
  close(master_);
  close(slave_);
  close(fromChild_);
  close(toChild_);
}

int PtyChild::Report() {
  pollfd p{fromChild_, POLLIN, 0};
  if (poll(&p, 1, 5000) <= 0) return -1;
  // Unsigned, so that a reported byte of 255 stays distinct from the -1 for silence or a closed
  // pipe.
  unsigned char c;
  return read(fromChild_, &c, 1) == 1 ? c : -1;
}

std::string PtyChild::Output() {
  std::string out;
  char buffer[4096];
  for (;;) {
    pollfd p{master_, POLLIN, 0};
    // Each chunk starts a new 100 ms wait, so the reading ends at the first pause of that length.
    if (poll(&p, 1, 100) <= 0) return out;
    ssize_t n = read(master_, buffer, sizeof buffer);
    if (n <= 0) return out;
    out.append(buffer, size_t(n));
  }
}

void PtyChild::Tell(char c) { EXPECT_EQ(write(toChild_, &c, 1), 1); }

void PtyChild::Type(std::string_view bytes) {
  EXPECT_EQ(write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
}

termios PtyChild::Modes() const {
  termios t{};
  // Terminal modes belong to the device, not to a descriptor, so the parent's slave end shows what
  // the child has set.
  tcgetattr(slave_, &t);
  return t;
}

int PtyChild::Wait() {
  child_->Wait(600000);
  return child_->Status();
}

// ----- a program with a caller on its line -------------------------------

DoorProcess::DoorProcess(ChildOptions options, bool withCaller) {
  int sv[2] = {-1, -1};
  if (withCaller && socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) ADD_FAILURE() << "socketpair";
  options.line = sv[1];
  child_.emplace(options);
  // With the parent's copy closed, the caller's end sees the hang-up once the door lets go of its
  // own.
  if (sv[1] >= 0) close(sv[1]);
  caller_.Attach(sv[0]);
}

int DoorProcess::Wait(int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Reading while waiting keeps the door from blocking on a full socket. After it ends, Drain
    // picks up the last bytes it sent.
    if (caller_.Fd() >= 0) caller_.Pump(0);
    if (child_->Ended()) break;
    if (std::chrono::steady_clock::now() > deadline) return child_->Wait(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (caller_.Fd() >= 0) caller_.Drain(50);
  return child_->Wait(0);
}

}  // namespace zm::test

namespace zm::doortest {

Door::Door(const Bbs& bbs, const DoorOptions& options)
    : dump_(bbs.root / ("screen" + options.tag + ".txt")),
      output_(bbs.root / ("stdout" + options.tag + ".txt")) {
  // A screen left by an earlier run with the same tag could otherwise be taken for this one's.
  fs::remove(dump_);
  test::ChildOptions child;
  child.env = {
      "PATH=" + options.path,
      "ZM_DRIVE_C=" + bbs.drive.string(),
      "ZM_SCREEN_DUMP=" + dump_.string(),
  };
  if (options.ezycom) child.env.push_back("EZY=C:\\EZY");
  if (options.comspec) child.env.push_back("COMSPEC=" ZM_BIN_DIR "/zm_command");
  if (options.withCaller && !options.lineInDropFile)
    child.env.push_back(std::string("ZM_COM1=") + (options.telnet ? "socket:3" : "raw-socket:3"));
  auto named = [](const std::string& entry, const std::string& name) {
    return entry.compare(0, name.size() + 1, name + "=") == 0;
  };
  for (const std::string& entry : options.env)
    std::erase_if(child.env,
                  [&](const std::string& e) { return named(e, entry.substr(0, entry.find('='))); });
  // Removal touches the defaults only, as the test's own entries are added afterwards: a name in
  // both unset and env ends up set.
  for (const std::string& name : options.unset)
    std::erase_if(child.env, [&](const std::string& e) { return named(e, name); });
  child.env.insert(child.env.end(), options.env.begin(), options.env.end());
  child.argv = {ZM_BIN_DIR "/zomrel"};
  child.argv.insert(child.argv.end(), options.args.begin(), options.args.end());
  child.cwd = options.cwd.empty() ? bbs.drive.string() : options.cwd;
  child.output = output_.string();
  child.gate[0] = options.gate[0];
  child.gate[1] = options.gate[1];
  process_.emplace(child, options.withCaller);
}

}  // namespace zm::doortest
