// Child processes in the tests, one way: the built programs, the real
// archivers and clients, a door on a small BBS with a scripted caller on
// the other end of its line, and a child on a pseudo-terminal of its own.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/byte_reader.h"
#include "hostsim/host_files.h"
#include "tests/support/temp_dir.h"

namespace zm::test {

// How a child is started. Every descriptor of the test but the ones named
// here is closed in a child that runs a program.
struct ChildOptions {
  // argv[0] is the program: a path, or a name looked up on the PATH of the
  // child's environment.
  std::vector<std::string> argv;
  // NAME=value entries: the whole environment, or with `inheritEnvironment`
  // the test's own with these put over it.
  std::vector<std::string> env;
  bool inheritEnvironment = false;
  std::string cwd;            // where the child starts; empty: the test's directory
  std::string input;          // host file on standard input; empty: /dev/null
  int inputFd = -1;           // or this descriptor on standard input
  int outputFd = -1;          // this descriptor on standard output (before `output`)
  std::string output;         // host file for standard output and error; empty: captured (Output)
  std::string errors;         // host file for standard error alone (standard output then
                              // goes to `output`, or /dev/null)
  bool errorsToTest = false;  // standard error stays the test's own (only output is captured)
  bool appendErrors = false;  // `errors` is added to, not written afresh
  int line = -1;              // given to the child as descriptor 3
  int keep[2] = {-1, -1};     // descriptors the child keeps as they are
  // The slave side of a pseudo-terminal: the child's own session, its
  // controlling terminal, standard input and output.
  int terminal = -1;
  bool errorsToTerminal = false;  // standard error on the terminal too
  bool keepStreams = false;       // standard input, output and error stay the test's
  bool ownGroup = false;          // a process group of its own: Signal and the end reach all of it
  int gate[2] = {-1, -1};  // a pipe: the child starts once its write end is closed everywhere
};

// One child process; killed (SIGKILL, its group too) and reaped at the end
// when it is still running.
class ChildProcess {
 public:
  explicit ChildProcess(const ChildOptions& options);
  // A child that runs `body` in a copy of the test (its return value is the
  // exit code) instead of a program.
  ChildProcess(const ChildOptions& options, const std::function<int()>& body);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t Pid() const { return pid_; }
  bool Started() const { return pid_ > 0; }
  void Signal(int signal) const;
  // True once the child has ended (it is reaped then).
  bool Ended();
  // The exit code; -1 when a signal ended it or it was killed once
  // `timeoutMs` had passed.
  int Wait(int timeoutMs = 60000);
  // The status waitpid reported (after Ended or Wait).
  int Status() const { return status_; }
  // What the child wrote on standard output and error, when captured: all
  // of it once it has ended.
  const std::string& Output();

 private:
  void Start(const ChildOptions& options, const std::function<int()>* body);
  void ReadCaptured(int timeoutMs);

  pid_t pid_ = -1;
  bool ended_ = false;
  bool ownGroup_ = false;
  int status_ = 0;
  int captured_ = -1;
  std::string output_;
};

struct ProgramResult {
  int exitCode = -1;   // -1: ended by a signal or stopped at the timeout
  std::string output;  // standard output and error, unless options named files
};
// Runs a program to its end.
ProgramResult RunProgram(const ChildOptions& options, int timeoutMs = 120000);

// Bytes from the caller's side with the telnet negotiation taken out.
std::string StripTelnet(const std::string& in);

// The caller's end of a door's line (a socket): what arrived, when each
// read brought it, and the texts waited for so far.
class CallerEnd {
 public:
  CallerEnd() = default;
  explicit CallerEnd(int fd) : fd_(fd) {}
  ~CallerEnd() { HangUp(); }
  CallerEnd(const CallerEnd&) = delete;
  CallerEnd& operator=(const CallerEnd&) = delete;

  // Takes over a connected socket (closing the one held before).
  void Attach(int fd);
  // Reads until `text` has arrived after the bytes already matched (telnet
  // taken out); `meanwhile` runs between reads.
  bool Expect(const std::string& text, int timeoutMs = 10000,
              const std::function<void()>& meanwhile = {});
  // Reads whatever arrives within `ms`.
  void Drain(int ms);
  void Send(const std::string& bytes);
  void HangUp();
  // The socket; -1 after HangUp.
  int Fd() const { return fd_; }
  // One read of what is waiting, for at most `timeoutMs`; false when
  // nothing came or the line closed.
  bool Pump(int timeoutMs);

  // Everything received, the telnet negotiation taken out.
  std::string Received() const { return StripTelnet(raw_); }
  const std::string& Raw() const { return raw_; }
  // What was received after the last Expect's match.
  std::string Rest() const { return Received().substr(matched_); }
  // Where the last Expect's match ended in Received(), and what came after
  // an earlier such offset.
  size_t Matched() const { return matched_; }
  std::string Since(size_t from) const { return Received().substr(from); }
  // When the first `bytes` bytes had all come: the time of the read that
  // brought the last of them (offsets as in Received() on a raw line).
  std::optional<std::chrono::steady_clock::time_point> ArrivedAt(size_t bytes) const;

 private:
  int fd_ = -1;
  std::string raw_;
  std::vector<std::pair<size_t, std::chrono::steady_clock::time_point>> arrivals_;
  size_t matched_ = 0;
};

// A child whose standard input and output are the slave side of a fresh
// pseudo-terminal (its controlling terminal), for the tests of the host
// keyboard and the terminal presenter. The test keeps the slave open to
// look at its modes, and talks to the child through two pipes. The child
// runs on a machine of stand-ins but for what its body wires.
class PtyChild {
 public:
  explicit PtyChild(const std::function<void(int toParent, int fromParent)>& body);
  ~PtyChild();
  PtyChild(const PtyChild&) = delete;
  PtyChild& operator=(const PtyChild&) = delete;

  // The next byte the child reports, or -1 after 5 s.
  int Report();
  // What the child has written to the terminal and nobody read yet.
  std::string Output();
  void Tell(char c);
  void Type(std::string_view bytes);
  termios Modes() const;
  // The status waitpid reported.
  int Wait();
  pid_t Pid() const { return child_ ? child_->Pid() : -1; }
  termios initial{};

 private:
  int master_ = -1, slave_ = -1;
  int fromChild_ = -1, toChild_ = -1;
  std::optional<ChildProcess> child_;
};

// A program with a caller on its line: the other end of a socket pair is
// the program's descriptor 3 (without `withCaller` there is no line).
class DoorProcess {
 public:
  explicit DoorProcess(ChildOptions options, bool withCaller = true);
  DoorProcess(const DoorProcess&) = delete;
  DoorProcess& operator=(const DoorProcess&) = delete;

  // The caller's end; HangUp closes it.
  CallerEnd& Caller() { return caller_; }
  const CallerEnd& Caller() const { return caller_; }
  void Signal(int sig) { child_->Signal(sig); }
  // The exit code, or -1 when the program had to be killed after the
  // timeout; what arrives meanwhile is read.
  int Wait(int timeoutMs = 20000);

 private:
  CallerEnd caller_;
  std::optional<ChildProcess> child_;
};

inline void Say(int fd, char c) { (void)!write(fd, &c, 1); }
inline char Hear(int fd) {
  char c = 0;
  (void)!read(fd, &c, 1);
  return c;
}

}  // namespace zm::test

// The door on a small BBS written by the Ezycom stand-in into a temporary
// directory (mapped as drive C:), with a scripted caller on the other end
// of a socket pair, who keeps the time of every read.
namespace zm::doortest {

namespace fs = std::filesystem;
using hostsim::Bytes;
using test::CallerEnd;
using test::StripTelnet;

// Texts of the door that the end-to-end callers wait for.
inline const std::string kNumberPrompt = " [Enter] to Quit";
inline const std::string kChoicePrompt = " [V/d/q]:  ";
inline const std::string kPressEnter = "Press [ENTER] to Continue...";
inline const std::string kExtractError = "An error occured extracting the file!!!  Notify SysOp!";

inline std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A BBS on drive C: Ezycom in C:\EZY, its file base in C:\EZY\FILEBASE,
// three file areas under C:\FILES and the door in C:\DOOR.
//   area 1  C:\FILES\ONE\    level 10
//   area 2  C:\FILES\TWO\    level 100
//   area 3  C:\FILES\THREE\  level 10 and flag 1 of set A
class Bbs {
 public:
  explicit Bbs(const std::string& name) : scratch_("zm_door_" + name) {
    root = scratch_.Path();
    drive = root / "c";
    config.logNamePattern = "C:\\EZY\\LOG*N.TXT";
    config.workPath = "C:\\EZY\\WORK\\";
    config.fileBasePath = "C:\\EZY\\FILEBASE\\";
    constant.systemName = "Test BBS";
    constant.sysopName = "The Sysop";
    constant.archivers = hostsim::AdapterArchivers();
    caller.portNumber = 1;
    caller.callerName = "Jane Caller";
    caller.securityLevel = 100;
    caller.connectSpeed = 28800;
    areas = {{"C:\\FILES\\ONE\\", 10, {}},
             {"C:\\FILES\\TWO\\", 100, {}},
             {"C:\\FILES\\THREE\\", 10, {0x01, 0, 0, 0}}};
    paths.ezycomPath = "C:\\EZY\\";
    paths.doorPath = "C:\\DOOR\\";
    paths.handlerPath = "C:\\ARCHIVERS\\";
  }
  // A failed test leaves its BBS behind for a look.
  ~Bbs() {
    if (::testing::Test::HasFailure()) scratch_.Keep();
  }
  Bbs(const Bbs&) = delete;
  Bbs& operator=(const Bbs&) = delete;

  // A file in an area's directory (area 1 = ONE, ...).
  void PutFile(int area, const std::string& name, const std::string& content = "PK\x03\x04 test") {
    static const char* dirs[] = {"", "ONE", "TWO", "THREE"};
    WriteText(drive / "FILES" / dirs[area] / name, content);
  }
  // Indexed and on disk.
  void AddFile(int area, const std::string& name) {
    index.push_back({name, uint16_t(area)});
    PutFile(area, name);
  }

  void Build() {
    for (const char* dir :
         {"EZY/WORK", "EZY/FILEBASE", "DOOR", "FILES/ONE", "FILES/TWO", "FILES/THREE"})
      fs::create_directories(drive / dir);
    Put("EZY/CONFIG.EZY", hostsim::BuildConfig(config));
    Put("EZY/CONSTANT.EZY", hostsim::BuildConstant(constant));
    if (writeExitInfo) Put("EZY/EXITINFO.1", hostsim::BuildExitInfo(caller));
    if (writeFilePath) Put("EZY/FILEPATH.EZY", hostsim::BuildFilePath(areas));
    hostsim::FileIndex built = hostsim::BuildFileIndex(index);
    if (!rawIndex.empty()) built = hostsim::BuildFileIndexSorted(rawIndex, rawIndexArea);
    if (writeIndex) Put("EZY/FILEBASE/FFIDX.BBS", built.ffidx);
    if (writePointers) Put("EZY/FILEBASE/FFPTR.BBS", built.ffptr);
    PathsRecordType record = hostsim::BuildPaths(paths);
    if (!version.empty()) record.SetVersion(version);
    if (writePaths) Put("DOOR/PATHS.ZM", Bytes(record.bytes.begin(), record.bytes.end()));
  }
  void Put(const std::string& rel, const Bytes& data) {
    fs::create_directories((drive / rel).parent_path());
    hostsim::WriteHostFile((drive / rel).string(), data);
  }

  uint16_t RunCount() const {
    Bytes paths = hostsim::ReadHostFile((drive / "DOOR/PATHS.ZM").string());
    return paths.size() >= 6403 ? GetU16(paths, 6401) : 0xFFFF;
  }
  std::string Questionnaire() const { return ReadText(drive / "EZY/ZOMREL1.Q-A"); }
  std::string Log() const { return ReadText(drive / "EZY/LOG1.TXT"); }

  fs::path root, drive;
  hostsim::ConfigFields config;
  hostsim::ConstantFields constant;
  hostsim::ExitInfoFields caller;
  std::vector<hostsim::FileArea> areas;
  std::vector<hostsim::IndexEntry> index;
  std::vector<std::string> rawIndex;  // index names in file order, when set
  uint16_t rawIndexArea = 1;
  hostsim::PathsFields paths;
  std::string version;  // overrides "Zomrel 1.08" when set
  bool writeExitInfo = true, writeFilePath = true, writeIndex = true, writePointers = true;
  bool writePaths = true;

 private:
  TempDir scratch_;
};

// An exclusive lock on a host file, as another node or Ezycom's maintenance
// holds one while it writes the file: the door's shared opens are refused
// (DOS error 5) until Release.
class HeldLock {
 public:
  explicit HeldLock(const fs::path& path) : fd_(open(path.c_str(), O_RDWR | O_CLOEXEC)) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    held_ = fd_ >= 0 && fcntl(fd_, F_OFD_SETLK, &lock) == 0;
  }
  ~HeldLock() { Release(); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  bool Held() const { return held_; }
  void Release() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  bool held_ = false;
};

struct DoorOptions {
  std::vector<std::string> args = {"-N1", "-PC:\\DOOR\\"};
  bool withCaller = true;              // ZM_COM1 on a socket pair
  bool telnet = false;                 // socket: instead of raw-socket:
  std::string cwd;                     // host directory to start in; default the drive's root
  std::vector<std::string> env;        // extra NAME=value, replacing one of that name
  std::vector<std::string> unset;      // names left out of the environment
  std::string tag;                     // tells apart the dumps of doors run together
  int gate[2] = {-1, -1};              // a pipe: the door starts once its write end closes
  std::string path = "/usr/bin:/bin";  // the door's PATH (the ARJ listing's program is found on it)
  bool lineInDropFile = false;         // the caller's socket is descriptor 3 without ZM_COM1
  bool comspec = true;                 // COMSPEC names the built command processor
  bool ezycom = true;                  // EZY names the BBS's Ezycom directory
};

// A door without a caller's line (EXITINFO's port must be 0 or missing).
inline DoorOptions LocalDoor(std::vector<std::string> args = {"-N1", "-PC:\\DOOR\\"},
                             std::string cwd = {}) {
  DoorOptions options;
  options.args = std::move(args);
  options.withCaller = false;
  options.cwd = std::move(cwd);
  return options;
}

// One door process.
class Door {
 public:
  explicit Door(const Bbs& bbs, const DoorOptions& options = {});
  Door(const Door&) = delete;
  Door& operator=(const Door&) = delete;

  bool Expect(const std::string& text, int timeoutMs = 10000) {
    return Caller().Expect(text, timeoutMs);
  }
  void Drain(int ms) { Caller().Drain(ms); }
  void Send(const std::string& bytes) { Caller().Send(bytes); }
  void HangUp() { Caller().HangUp(); }
  void Signal(int sig) { process_->Signal(sig); }
  // The caller's end of the line, for a client that takes it over for a
  // while (a file transfer); -1 after HangUp.
  int Line() const { return Caller().Fd(); }

  // The exit code, or -1 when the door had to be killed after the timeout.
  int Wait(int timeoutMs = 20000) { return process_->Wait(timeoutMs); }

  std::string Received() const { return Caller().Received(); }
  std::optional<std::chrono::steady_clock::time_point> ArrivedAt(size_t bytes) const {
    return Caller().ArrivedAt(bytes);
  }
  std::string Rest() const { return Caller().Rest(); }
  // The local screen at exit (25 lines of UTF-8).
  std::string Screen() const { return ReadText(dump_); }
  // What the door wrote on standard output and standard error.
  std::string Output() const { return ReadText(output_); }

 private:
  CallerEnd& Caller() { return process_->Caller(); }
  const CallerEnd& Caller() const { return process_->Caller(); }

  fs::path dump_;
  fs::path output_;
  std::optional<test::DoorProcess> process_;
};

// Lines of a screen dump (without their line ends).
inline std::vector<std::string> ScreenLines(const std::string& screen) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= screen.size()) {
    size_t end = screen.find('\n', start);
    if (end == std::string::npos) end = screen.size();
    lines.push_back(screen.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace zm::doortest
