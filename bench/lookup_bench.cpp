// File lookup against an index of 1,000,000 names: the time of one lookup
// (found in its bucket, and not found) beside the time to read the whole
// index once, and the time from the door's start to its banner.
//
//   build/bench/lookup_bench [entries]
//
// Targets: a lookup within 5 ms whatever the index size; the banner within
// 20 ms of the start.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "common/util.h"
#include "door/io/dual_output.h"
#include "door/session/file_lookup.h"
#include "door/session/host_records.h"
#include "hostsim/host_files.h"
#include "platform/console.h"
#include "platform/dos_files.h"
#include "tests/support/fake_line.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "tests/support/stand_ins.h"

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;
using namespace zm;

namespace {

double Ms(Steady::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Distinct index names, sorted: letters and digits in the base name, a few
// extensions, a spread over all leading pairs.
std::vector<std::string> MakeNames(size_t count) {
  std::mt19937 random(1);
  const char* exts[] = {".ZIP", ".ARJ", ".LZH", ".TXT", ".GIF", ".RAR"};
  const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-";
  std::vector<std::string> names;
  names.reserve(count + count / 8);
  while (names.size() < count + count / 16) {
    size_t len = 3 + random() % 6;
    std::string base;
    base += char('A' + random() % 26);
    for (size_t i = 1; i < len; ++i) base += alphabet[random() % (sizeof alphabet - 1)];
    base.resize(8, ' ');
    names.push_back(base + exts[random() % 6]);
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  names.resize(std::min(names.size(), count));
  return names;
}

std::string Typed(const std::string& indexName) {
  std::string base = indexName.substr(0, 8);
  base.erase(base.find_last_not_of(' ') + 1);
  return base + indexName.substr(8);
}

struct Timing {
  double mean = 0, worst = 0;
  bool allAsExpected = true;
};

Timing TimeLookups(FakeLine& line, const std::string& typed, bool expectFound, int runs) {
  Timing t;
  for (int i = 0; i < runs; ++i) {
    line.Receive(typed + "\r");
    auto start = Steady::now();
    bool found = LookUpFile();
    double ms = Ms(Steady::now() - start);
    line.TakeSent();
    t.mean += ms / runs;
    t.worst = std::max(t.worst, ms);
    if (found != expectFound) t.allAsExpected = false;
  }
  return t;
}

// From fork to the banner's last line at a caller on a socket.
double TimeToBanner(const fs::path& drive) {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return -1;
  auto start = Steady::now();
  pid_t pid = fork();
  if (pid == 0) {
    // Only the door's end of the pair, as descriptor 3: a copy of the
    // caller's end left open in the door would keep it from seeing the
    // hang-up below.
    close(sv[0]);
    if (sv[1] != 3) {
      dup2(sv[1], 3);
      close(sv[1]);
    }
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    std::string envDrive = "ZM_DRIVE_C=" + drive.string();
    const char* envp[] = {envDrive.c_str(), "EZY=C:\\EZY", "ZM_COM1=raw-socket:3",
                          "PATH=/usr/bin:/bin", nullptr};
    const char* argv[] = {ZM_BIN_DIR "/zomrel", "-N1", "-PC:\\DOOR\\", nullptr};
    execve(argv[0], const_cast<char**>(argv), const_cast<char**>(envp));
    _exit(127);
  }
  close(sv[1]);
  std::string got;
  double ms = -1;
  while (ms < 0) {
    pollfd p{sv[0], POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0) break;
    char buf[4096];
    ssize_t n = read(sv[0], buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, size_t(n));
    if (got.find("*.GIF") != std::string::npos &&
        got.find("\r\n", got.find("*.GIF")) != std::string::npos)
      ms = Ms(Steady::now() - start);
  }
  close(sv[0]);  // the caller hangs up; the door ends
  waitpid(pid, nullptr, 0);
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  size_t entries = argc > 1 ? size_t(std::stoul(argv[1])) : 1000000;
  fs::path root = fs::temp_directory_path() / ("zm_lookup_bench_" + std::to_string(getpid()));
  fs::path drive = root / "c";
  for (const char* dir : {"EZY/WORK", "EZY/FILEBASE", "FILES", "DOOR"})
    fs::create_directories(drive / dir);

  std::printf("building an index of %zu names...\n", entries);
  std::vector<std::string> names = MakeNames(entries);
  hostsim::FileIndex index = hostsim::BuildFileIndexSorted(names, 1);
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
  hostsim::WriteHostFile((drive / "EZY/CONSTANT.EZY").string(), hostsim::BuildConstant(constant));
  hostsim::ExitInfoFields caller;
  caller.portNumber = 1;
  hostsim::WriteHostFile((drive / "EZY/EXITINFO.1").string(), hostsim::BuildExitInfo(caller));
  hostsim::PathsFields paths;
  paths.ezycomPath = "C:\\EZY\\";
  paths.doorPath = "C:\\DOOR\\";
  paths.handlerPath = "C:\\ARCHIVERS\\";
  PathsRecordType record = hostsim::BuildPaths(paths);
  hostsim::WriteHostFile((drive / "DOOR/PATHS.ZM").string(),
                         hostsim::Bytes(record.bytes.begin(), record.bytes.end()));

  // A name in the middle of the index (so in the middle of its bucket), and
  // a name of the same bucket that is not there.
  const std::string target = names[names.size() / 2];
  // Same first two characters, so the same bucket; no blank inside.
  std::string absent = target;
  for (char c = 'A'; std::binary_search(names.begin(), names.end(), absent) && c <= 'Z'; ++c)
    absent[2] = c;
  hostsim::WriteHostFile((drive / "FILES" / Typed(target)).string(), hostsim::Bytes{'P', 'K'});

  // The door's state as start-up leaves it, with a recording caller's line.
  static Console console;
  static ScriptedKeyboard keyboard;
  keyboard.SetPresent(false);
  static FakeLine line;
  Machine m;
  m.console = &console;
  m.keyboard = &keyboard;
  m.fossil = &line;
  WireLinuxMachine(argc, argv, m);
  MapDrive('C', drive.string());  // after the wiring: the map is read from its environment
  SetUpValidPathChars();
  SystemPath = "C:\\EZY\\";
  NodeNumber = 1;
  hostsim::Bytes configBytes = hostsim::BuildConfig(config);
  std::copy(configBytes.begin(), configBytes.end(), ConfigRecord.begin());
  ExitInfoRecord.fill(0);
  Comms.ComPort = 0;
  if (!ComOpen()) {
    std::fprintf(stderr, "the recording line did not open\n");
    return 1;
  }

  const int runs = 200;
  Timing found = TimeLookups(line, Typed(target), true, runs);
  Timing missing = TimeLookups(line, Typed(absent), false, runs);

  auto start = Steady::now();
  size_t total = 0;
  {
    DosFile file;
    file.Open("C:\\EZY\\FILEBASE\\FFIDX.BBS", OpenFor::ReadShared);
    std::vector<uint8_t> buf(1 << 16);
    size_t got = 0;
    do {
      file.Read(buf, got);
      total += got;
    } while (got == buf.size());
  }
  double wholeRead = Ms(Steady::now() - start);

  std::vector<double> banners;
  for (int i = 0; i < 20; ++i) banners.push_back(TimeToBanner(drive));
  std::sort(banners.begin(), banners.end());

  std::printf("index: %zu entries, %zu bytes\n", names.size(), index.ffidx.size());
  std::printf("lookup, found in its bucket (%s): mean %.3f ms, worst %.3f ms%s\n",
              Typed(target).c_str(), found.mean, found.worst,
              found.allAsExpected ? "" : "  (NOT FOUND!)");
  std::printf("lookup, not found (%s):            mean %.3f ms, worst %.3f ms%s\n",
              Typed(absent).c_str(), missing.mean, missing.worst,
              missing.allAsExpected ? "" : "  (FOUND!)");
  std::printf("reading the whole index once:     %.3f ms (%zu bytes)\n", wholeRead, total);
  std::printf("door start to banner (20 runs):   median %.3f ms, worst %.3f ms\n",
              banners[banners.size() / 2], banners.back());
  std::printf("targets: lookup <= 5 ms, banner <= 20 ms\n");
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
