// When what the door writes reaches its caller and the sysop's screen: a
// door process with a caller on a socket that timestamps every byte it
// receives, on a board with a 5-member ZIP and a ZIP of many members.
//  (a) "Please wait while the file is processed" before the scan of the big
//      ZIP: its arrival after the Enter, and the gap until "files found"
//      (the scan's own time; the line must not hold the message back).
//  (c) the same for a TGZ of about 100 MB, whose listing unpacks the
//      whole stream: the message at once, "files found" when the stream
//      has been read.
//  (b) "Only numbers 1 through 5 are valid!": its arrival after the Enter
//      that caused it (target <= 50 ms), how long until the ESC [ K that
//      erases it (target >= 900 ms), and the same on the local screen dump.
//
//   build/bench/flush_bench [members] [tgz-megabytes]   (default 500000, 100)
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "hostsim/host_files.h"

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;
using namespace zm;

namespace {

double Ms(Steady::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t Crc32(const std::string& data) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : data) {
    crc ^= c;
    for (int i = 0; i < 8; ++i) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// A ZIP of stored members named M1.TXT, M2.TXT, ... written straight to disk.
void WriteZip(const fs::path& path, size_t members) {
  hostsim::Bytes local, central;
  auto u16 = [](hostsim::Bytes& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
  };
  auto u32 = [&](hostsim::Bytes& b, uint32_t v) {
    u16(b, uint16_t(v));
    u16(b, uint16_t(v >> 16));
  };
  for (size_t i = 1; i <= members; ++i) {
    const std::string number = std::to_string(i);
    std::string name = "M", content = "member ";
    name.append(number).append(".TXT");
    content.append(number).append("\r\n");
    uint32_t offset = uint32_t(local.size()), crc = Crc32(content), size = uint32_t(content.size());
    for (hostsim::Bytes* b : {&local, &central}) {
      u32(*b, b == &local ? 0x04034B50 : 0x02014B50);
      if (b == &central) u16(*b, 10);
      u16(*b, 10);
      u16(*b, 0);
      u16(*b, 0);
      u16(*b, (12 << 11) | (34 << 5));
      u16(*b, ((1994 - 1980) << 9) | (3 << 5) | 15);
      u32(*b, crc);
      u32(*b, size);
      u32(*b, size);
      u16(*b, uint16_t(name.size()));
      u16(*b, 0);
      if (b == &central) {
        for (int k = 0; k < 3; ++k) u16(*b, 0);
        u32(*b, 0);
        u32(*b, offset);
      }
      b->insert(b->end(), name.begin(), name.end());
    }
    local.insert(local.end(), content.begin(), content.end());
  }
  uint32_t centralAt = uint32_t(local.size());
  hostsim::Bytes end;
  u32(end, 0x06054B50);
  u16(end, 0);
  u16(end, 0);
  u16(end, uint16_t(std::min<size_t>(members, 0xFFFF)));
  u16(end, uint16_t(std::min<size_t>(members, 0xFFFF)));
  u32(end, uint32_t(central.size()));
  u32(end, centralAt);
  u16(end, 0);
  local.insert(local.end(), central.begin(), central.end());
  local.insert(local.end(), end.begin(), end.end());
  hostsim::WriteHostFile(path.string(), local);
}

// A TGZ of one text member that packs to about `megabytes` (base64 of
// random bytes packs to three quarters of its size).
bool WriteTgz(const fs::path& path, size_t megabytes) {
  const fs::path dir = path.parent_path() / ".tgz-stage";
  fs::create_directories(dir);
  const std::string command =
      "cd '" + dir.string() + "' && head -c " + std::to_string(megabytes * 1024 * 1024) +
      " /dev/urandom | base64 > DATA.TXT && tar -czf '" + path.string() + "' DATA.TXT";
  bool ok = std::system(command.c_str()) == 0;
  std::error_code ec;
  fs::remove_all(dir, ec);
  return ok;
}

void BuildBoard(const fs::path& drive, size_t members, size_t tgzMegabytes) {
  for (const char* dir : {"EZY/WORK", "EZY/FILEBASE", "FILES", "DOOR"})
    fs::create_directories(drive / dir);
  hostsim::FileIndex index =
      hostsim::BuildFileIndex({{"BIG.TGZ", 1}, {"BIG.ZIP", 1}, {"FIVE.ZIP", 1}});
  hostsim::WriteHostFile((drive / "EZY/FILEBASE/FFIDX.BBS").string(), index.ffidx);
  hostsim::WriteHostFile((drive / "EZY/FILEBASE/FFPTR.BBS").string(), index.ffptr);
  hostsim::WriteHostFile((drive / "EZY/FILEPATH.EZY").string(),
                         hostsim::BuildFilePath({{"C:\\FILES\\", 0, {}}}));
  hostsim::ConfigFields config;
  config.workPath = "C:\\EZY\\WORK\\";
  config.fileBasePath = "C:\\EZY\\FILEBASE\\";
  config.logNamePattern = "C:\\EZY\\LOG*N.TXT";
  hostsim::WriteHostFile((drive / "EZY/CONFIG.EZY").string(), hostsim::BuildConfig(config));
  hostsim::ConstantFields constant;
  constant.archivers = hostsim::AdapterArchivers();
  hostsim::WriteHostFile((drive / "EZY/CONSTANT.EZY").string(), hostsim::BuildConstant(constant));
  hostsim::ExitInfoFields caller;
  caller.portNumber = 1;
  caller.securityLevel = 100;
  hostsim::WriteHostFile((drive / "EZY/EXITINFO.1").string(), hostsim::BuildExitInfo(caller));
  hostsim::PathsFields paths;
  paths.ezycomPath = "C:\\EZY\\";
  paths.doorPath = "C:\\DOOR\\";
  paths.handlerPath = "C:\\ARCHIVERS\\";
  PathsRecordType record = hostsim::BuildPaths(paths);
  hostsim::WriteHostFile((drive / "DOOR/PATHS.ZM").string(),
                         hostsim::Bytes(record.bytes.begin(), record.bytes.end()));
  WriteZip(drive / "FILES/BIG.ZIP", members);
  WriteZip(drive / "FILES/FIVE.ZIP", 5);
  if (!WriteTgz(drive / "FILES/BIG.TGZ", tgzMegabytes)) std::printf("making BIG.TGZ failed\n");
}

// The caller: every read is kept with the time it came.
class Caller {
 public:
  Caller(int fd, fs::path dump) : fd_(fd), dump_(std::move(dump)) {}
  // Reads for up to `ms`; the local screen dump is looked at between reads.
  void Pump(int ms) {
    auto until = Steady::now() + std::chrono::milliseconds(ms);
    while (Steady::now() < until) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 1) > 0) {
        char buf[65536];
        ssize_t n = read(fd_, buf, sizeof buf);
        if (n <= 0) return;
        received_.append(buf, size_t(n));
        arrivals_.push_back({received_.size(), Steady::now()});
      }
      if (watch_) {
        bool shows = ReadText(dump_).find(*watch_) != std::string::npos;
        if (shows && !localShown_) localShown_ = Steady::now();
        if (!shows && localShown_ && !localGone_) localGone_ = Steady::now();
      }
    }
  }
  bool Expect(const std::string& text, int ms = 60000) {
    auto until = Steady::now() + std::chrono::milliseconds(ms);
    while (received_.find(text, matched_) == std::string::npos) {
      if (Steady::now() > until) return false;
      Pump(5);
    }
    matched_ = received_.find(text, matched_) + text.size();
    return true;
  }
  Steady::time_point Send(const std::string& bytes) {
    (void)!write(fd_, bytes.data(), bytes.size());
    return Steady::now();
  }
  // When `text` (searched from byte `from`) had arrived in full.
  std::optional<Steady::time_point> ArrivedAt(const std::string& text, size_t from) const {
    size_t at = received_.find(text, from);
    if (at == std::string::npos) return std::nullopt;
    for (const auto& [end, when] : arrivals_)
      if (end >= at + text.size()) return when;
    return std::nullopt;
  }
  size_t Size() const { return received_.size(); }
  const std::string& Received() const { return received_; }
  void Watch(const std::string& text) { watch_ = text; }
  std::optional<Steady::time_point> localShown_, localGone_;

 private:
  int fd_;
  fs::path dump_;
  std::string received_;
  size_t matched_ = 0;
  std::vector<std::pair<size_t, Steady::time_point>> arrivals_;
  std::optional<std::string> watch_;
};

}  // namespace

int main(int argc, char** argv) {
  size_t members = argc > 1 ? size_t(std::stoul(argv[1])) : 500000;
  size_t tgzMegabytes = argc > 2 ? size_t(std::stoul(argv[2])) : 100;
  fs::path root = fs::temp_directory_path() / ("zm_flush_bench_" + std::to_string(getpid()));
  fs::path drive = root / "c", dump = root / "screen.txt";
  std::printf("building BIG.ZIP of %zu members and BIG.TGZ of %zu MB...\n", members, tgzMegabytes);
  BuildBoard(drive, members, tgzMegabytes);

  int sv[2];
  socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(sv[1], 3);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    std::string envDrive = "ZM_DRIVE_C=" + drive.string();
    std::string envDump = "ZM_SCREEN_DUMP=" + dump.string();
    std::string envPath = "PATH=" ZM_BIN_DIR "/archivers:/usr/bin:/bin";
    const char* envp[] = {envDrive.c_str(),       envDump.c_str(), "EZY=C:\\EZY",
                          "ZM_COM1=raw-socket:3", envPath.c_str(), nullptr};
    const char* args[] = {ZM_BIN_DIR "/zomrel", "-N1", "-PC:\\DOOR\\", nullptr};
    execve(args[0], const_cast<char**>(args), const_cast<char**>(envp));
    _exit(127);
  }
  close(sv[1]);
  Caller caller(sv[0], dump);
  bool ok = caller.Expect("Enter Filename: ");

  // (a) the big archive
  size_t from = caller.Size();
  auto enter = caller.Send("BIG.ZIP\r");
  ok = ok && caller.Expect(" files found");
  auto pleaseWait = caller.ArrivedAt("Please wait while the file is processed", from);
  auto found = caller.ArrivedAt(" files found", from);
  if (ok && pleaseWait && found) {
    std::printf(
        "(a) BIG.ZIP, %zu members, %.1f MB: \"Please wait while the file is processed\" %.1f ms "
        "after the Enter,\n    \"files found\" %.1f ms after it (the scan)\n",
        members, double(fs::file_size(drive / "FILES/BIG.ZIP")) / 1e6, Ms(*pleaseWait - enter),
        Ms(*found - *pleaseWait));
  } else {
    std::printf("(a) BIG.ZIP did not list\n");
  }
  if (ok && caller.Expect("More (Y/n/q)? ")) caller.Send("Q");
  ok = ok && caller.Expect(" (y/N)  ");
  caller.Send("Y");

  // (c) the big TGZ: one member, the whole stream unpacked to count it
  ok = ok && caller.Expect("Enter Filename: ");
  from = caller.Size();
  enter = caller.Send("BIG.TGZ\r");
  ok = ok && caller.Expect("1 files found");
  pleaseWait = caller.ArrivedAt("Please wait while the file is processed", from);
  found = caller.ArrivedAt(" files found", from);
  if (ok && pleaseWait && found) {
    std::printf(
        "(c) BIG.TGZ, %.1f MB: \"Please wait while the file is processed\" %.1f ms after the "
        "Enter,\n    \"files found\" %.1f ms after it (the stream unpacked)\n",
        double(fs::file_size(drive / "FILES/BIG.TGZ")) / 1e6, Ms(*pleaseWait - enter),
        Ms(*found - *pleaseWait));
  } else {
    std::printf("(c) BIG.TGZ did not list\n");
  }
  ok = ok && caller.Expect(" [Enter] to Quit");
  caller.Send("\r");
  ok = ok && caller.Expect(" (y/N)  ");
  caller.Send("Y");

  // (b) the number out of range, on both screens
  ok = ok && caller.Expect("Enter Filename: ");
  caller.Send("FIVE.ZIP\r");
  ok = ok && caller.Expect(" [Enter] to Quit");
  caller.Pump(300);
  const std::string message = "Only numbers 1 through 5 are valid!";
  caller.Watch(message);
  from = caller.Size();
  enter = caller.Send("9\r");
  ok = ok && caller.Expect(message) && caller.Expect(" [Enter] to Quit", 5000);
  caller.Pump(200);
  auto shown = caller.ArrivedAt(message, from);
  size_t after = caller.Received().find(message, from);
  auto erased = after == std::string::npos ? std::nullopt
                                           : caller.ArrivedAt("\x1b[K", after + message.size());
  if (ok && shown && erased) {
    std::printf(
        "(b) \"%s\": at the caller %.1f ms after the Enter (target <= 50 ms),\n"
        "    erased %.1f ms later (target >= 900 ms)\n",
        message.c_str(), Ms(*shown - enter), Ms(*erased - *shown));
  } else {
    std::printf("(b) the message did not come\n");
  }
  if (caller.localShown_ && caller.localGone_)
    std::printf("    on the local screen dump %.1f ms after the Enter, gone %.1f ms later\n",
                Ms(*caller.localShown_ - enter), Ms(*caller.localGone_ - *caller.localShown_));
  else
    std::printf("    the local screen dump never showed it\n");

  caller.Send("\r");
  if (caller.Expect(" (y/N)  ", 5000)) caller.Send("N");
  if (caller.Expect("Press [ENTER] to Continue...", 5000)) caller.Send("\r");
  caller.Pump(200);
  close(sv[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  std::error_code ec;
  fs::remove_all(root, ec);
  return ok ? 0 : 1;
}
