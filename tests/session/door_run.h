// End-to-end runs of build/bin/zomrel: a small BBS written by the Ezycom
// stand-in into a temporary directory (mapped as drive C:), and a door
// process with a scripted caller on the other end of a socket pair, who
// keeps the time of every read.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/byte_reader.h"
#include "hostsim/host_files.h"
#include "tests/support/temp_dir.h"

namespace zm::doortest {

namespace fs = std::filesystem;
using hostsim::Bytes;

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

// Bytes from the caller's side with the telnet negotiation taken out.
inline std::string StripTelnet(const std::string& in) {
  std::string out;
  for (size_t i = 0; i < in.size(); ++i) {
    uint8_t c = uint8_t(in[i]);
    if (c != 255) {
      out += char(c);
      continue;
    }
    if (i + 1 >= in.size()) break;
    uint8_t cmd = uint8_t(in[i + 1]);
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
  Door(const Bbs& bbs, const DoorOptions& options = {})
      : dump_(bbs.root / ("screen" + options.tag + ".txt")) {
    fs::remove(dump_);
    int sv[2] = {-1, -1};
    if (options.withCaller) socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
    std::vector<std::string> env = {
        "PATH=" + options.path,
        "ZM_DRIVE_C=" + bbs.drive.string(),
        "ZM_SCREEN_DUMP=" + dump_.string(),
    };
    if (options.ezycom) env.push_back("EZY=C:\\EZY");
    if (options.comspec) env.push_back("COMSPEC=" ZM_BIN_DIR "/zm_command");
    if (options.withCaller && !options.lineInDropFile)
      env.push_back(std::string("ZM_COM1=") + (options.telnet ? "socket:3" : "raw-socket:3"));
    auto named = [](const std::string& entry, const std::string& name) {
      return entry.compare(0, name.size() + 1, name + "=") == 0;
    };
    for (const std::string& entry : options.env)
      std::erase_if(
          env, [&](const std::string& e) { return named(e, entry.substr(0, entry.find('='))); });
    for (const std::string& name : options.unset)
      std::erase_if(env, [&](const std::string& e) { return named(e, name); });
    env.insert(env.end(), options.env.begin(), options.env.end());
    std::vector<std::string> args = {ZM_BIN_DIR "/zomrel"};
    args.insert(args.end(), options.args.begin(), options.args.end());
    std::string cwd = options.cwd.empty() ? bbs.drive.string() : options.cwd;
    std::string out = (bbs.root / ("stdout" + options.tag + ".txt")).string();
    output_ = out;

    pid_ = fork();
    if (pid_ == 0) {
      int null = open("/dev/null", O_RDONLY);
      dup2(null, 0);
      int log = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(log, 1);
      dup2(log, 2);
      if (options.withCaller) {
        dup2(sv[1], 3);
        for (int fd = 4; fd < 64; ++fd) close(fd);
      }
      if (options.gate[0] >= 0) {
        close(options.gate[1]);
        char c;
        while (read(options.gate[0], &c, 1) > 0) {
        }
        close(options.gate[0]);
      }
      if (chdir(cwd.c_str()) != 0) _exit(126);
      std::vector<char*> argv, envp;
      for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      for (auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
      envp.push_back(nullptr);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    if (options.withCaller) {
      close(sv[1]);
      fd_ = sv[0];
    }
  }
  ~Door() {
    if (fd_ >= 0) close(fd_);
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Door(const Door&) = delete;
  Door& operator=(const Door&) = delete;

  // Reads until `text` has arrived (after the bytes already matched).
  bool Expect(const std::string& text, int timeoutMs = 10000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      size_t at = Received().find(text, matched_);
      if (at != std::string::npos) {
        matched_ = at + text.size();
        return true;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                      deadline - std::chrono::steady_clock::now())
                      .count();
      if (left <= 0 || !Pump(int(left)))
        return Received().find(text, matched_) != std::string::npos;
    }
  }
  // Reads whatever arrives within `ms`.
  void Drain(int ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                      deadline - std::chrono::steady_clock::now())
                      .count();
      if (left <= 0 || !Pump(int(left))) return;
    }
  }
  void Send(const std::string& bytes) {
    if (fd_ >= 0 && write(fd_, bytes.data(), bytes.size()) < 0) {
    }
  }
  void HangUp() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  void Signal(int sig) { kill(pid_, sig); }
  // The caller's end of the line, for a client that takes it over for a
  // while (a file transfer); -1 after HangUp.
  int Line() const { return fd_; }

  // The exit code, or -1 when the door had to be killed after the timeout.
  int Wait(int timeoutMs = 20000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    for (;;) {
      if (fd_ >= 0) Pump(0);
      pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) break;
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        exited_ = true;
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    exited_ = true;
    if (fd_ >= 0) Drain(50);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string Received() const { return StripTelnet(raw_); }
  // When the first `bytes` bytes had all come: the time of the read that
  // brought the last of them (offsets as in Received() on a raw line).
  std::optional<std::chrono::steady_clock::time_point> ArrivedAt(size_t bytes) const {
    for (const auto& [end, when] : arrivals_)
      if (end >= bytes) return when;
    return std::nullopt;
  }
  // What was received after the last Expect's match.
  std::string Rest() const { return Received().substr(matched_); }
  // The local screen at exit (25 lines of UTF-8).
  std::string Screen() const { return ReadText(dump_); }
  // What the door wrote on standard output and standard error.
  std::string Output() const { return ReadText(output_); }

 private:
  bool Pump(int timeoutMs) {
    if (fd_ < 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return false;
    char buf[4096];
    ssize_t n = read(fd_, buf, sizeof buf);
    if (n <= 0) return false;
    raw_.append(buf, size_t(n));
    arrivals_.push_back({raw_.size(), std::chrono::steady_clock::now()});
    return true;
  }

  fs::path dump_;
  fs::path output_;
  pid_t pid_ = -1;
  int fd_ = -1;
  bool exited_ = false;
  std::string raw_;
  std::vector<std::pair<size_t, std::chrono::steady_clock::time_point>> arrivals_;
  size_t matched_ = 0;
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
