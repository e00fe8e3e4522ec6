// The caller's line under load and at rest:
//  (a) processor time of a door waiting ten idle seconds for a key (target <= 14 ms,
//      what it took while it woke 20 times a second) and its wake-ups a second
//      (target <= 2),
//  (b) write system calls for sending a 4 KB screen to a socket caller (target <= 4),
//  (c) throughput of a 1 MB stream to a loopback caller beside `cat` of the
//      same stream into the same kind of socket (target >= half of cat's).
// Usage: line_bench [idle-seconds]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "common/multitasker.h"
#include "door/io/ansi.h"
#include "door/io/dual_output.h"
#include "door/io/input.h"
#include "platform/console.h"
#include "platform/fossil_linux.h"
#include "platform/interrupts.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "tests/support/stand_ins.h"

using namespace zm;
using WallClock = std::chrono::steady_clock;

namespace {

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Times this thread gave up the processor of its own accord (each sleep).
long VoluntarySwitches() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return u.ru_nvcsw;
}

double Since(WallClock::time_point start) {
  return std::chrono::duration<double>(WallClock::now() - start).count();
}

// A loopback listener; returns its descriptor and port.
int Listen(uint16_t& port) {
  int server = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(server, 4) != 0) {
    std::perror("line_bench: loopback listener");
    std::exit(1);
  }
  socklen_t len = sizeof addr;
  getsockname(server, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return server;
}

// Drains a caller's socket until `total` bytes came; returns when they did.
void DrainTo(int fd, size_t total, WallClock::time_point& done) {
  static char buf[1 << 16];
  size_t got = 0;
  while (got < total) {
    long n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got += size_t(n);
  }
  done = WallClock::now();
}

bool OpenCaller(const std::string& spec) {
  setenv("ZM_COM1", spec.c_str(), 1);
  Comms.ComPort = 0;
  return ComOpen();
}

std::string Stream(size_t size) {
  std::string s;
  s.reserve(size);
  while (s.size() < size) {
    for (int i = 0; i < 78 && s.size() < size; ++i) s += char('!' + (s.size() * 7 + i) % 90);
    s += "\r\n";
  }
  s.resize(size);
  return s;
}

void IdleWaitFigure(int seconds) {
  int pair[2];
  socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
  if (!OpenCaller("raw-socket:" + std::to_string(pair[0]))) {
    std::printf("(a) cannot open the line: %s\n", LastFossilError().c_str());
    return;
  }
  std::thread caller([&] {
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    (void)!write(pair[1], "x", 1);
  });
  double cpu = CpuSeconds();
  long switches = VoluntarySwitches();
  uint64_t wakes = IdleWakeups();
  auto start = WallClock::now();
  uint16_t key = PollKey();
  double wall = Since(start);
  cpu = CpuSeconds() - cpu;
  wakes = IdleWakeups() - wakes;
  switches = VoluntarySwitches() - switches;
  caller.join();
  ComClose();
  close(pair[1]);
  std::printf(
      "(a) idle wait: %.1f s for key %u, processor %.1f ms (target <= 14 ms per 10 s),\n"
      "    %.1f wake-ups a second (target <= 2; %.1f sleeps a second by the kernel's count)\n",
      wall, key, cpu * 1000 * 10 / wall, double(wakes) / wall, double(switches) / wall);
}

void ScreenWriteFigure() {
  int pair[2];
  socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
  OpenCaller("socket:" + std::to_string(pair[0]));
  std::string screen = Stream(4096 - 24 * 2);
  uint64_t before = FossilWriteCalls();
  for (size_t at = 0; at < screen.size(); at += 168) WriteOutLn(screen.substr(at, 168));
  // The door now waits for the caller's answer: one idle pass.
  ComCharReady();
  ReleaseTimeSlice();
  ComCharReady();
  uint64_t calls = FossilWriteCalls() - before;
  ComClose();
  close(pair[1]);
  std::printf("(b) 4 KB screen to a telnet socket caller: %llu write calls (target <= 4)\n",
              static_cast<unsigned long long>(calls));
}

enum class Path { kPerByte, kLineHalf, kWriteOut };

// The caller's half of WriteOut: block writes, byte by byte where the
// driver takes no more.
void SendLineHalf(std::string_view s) {
  FossilDriver* f = TheMachine().fossil;
  const uint8_t* data = reinterpret_cast<const uint8_t*>(s.data());
  for (size_t done = 0; done < s.size();) {
    done += f->WriteBlock(Comms.ComPort, data + done, s.size() - done);
    if (done < s.size()) ComSendChar(data[done++]);
  }
}

// Sends the stream the door's way and returns the seconds until the caller had it.
double DoorThroughput(const std::string& data, Path path) {
  uint16_t port = 0;
  int server = Listen(port);
  std::thread opener([&] { OpenCaller("connect:127.0.0.1:" + std::to_string(port)); });
  int caller = accept(server, nullptr, nullptr);
  opener.join();
  close(server);
  WallClock::time_point done;
  auto start = WallClock::now();
  std::thread reader([&] { DrainTo(caller, data.size(), done); });
  std::string_view all(data);
  switch (path) {
    case Path::kPerByte:
      for (char c : data) ComSendChar(uint8_t(c));
      break;
    case Path::kLineHalf:
      for (size_t at = 0; at < data.size(); at += 255) SendLineHalf(all.substr(at, 255));
      break;
    case Path::kWriteOut:
      for (size_t at = 0; at < data.size(); at += 255) WriteOut(all.substr(at, 255));
      break;
  }
  TheMachine().fossil->Flush(Comms.ComPort);
  reader.join();
  ComClose();
  close(caller);
  return std::chrono::duration<double>(done - start).count();
}

double CatThroughput(const std::string& path, size_t size) {
  uint16_t port = 0;
  int server = Listen(port);
  int out = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (connect(out, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    std::perror("line_bench: connect to the loopback listener");
    std::exit(1);
  }
  int caller = accept(server, nullptr, nullptr);
  close(server);
  WallClock::time_point done;
  auto start = WallClock::now();
  std::thread reader([&] { DrainTo(caller, size, done); });
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out, 1);
    execlp("cat", "cat", path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out);
  int status = 0;
  waitpid(pid, &status, 0);
  reader.join();
  close(caller);
  return std::chrono::duration<double>(done - start).count();
}

void ThroughputFigure() {
  const size_t size = 1 << 20;
  std::string data = Stream(size);
  std::string path = "/tmp/line_bench_stream." + std::to_string(getpid());
  std::ofstream(path, std::ios::binary) << data;
  double best[4] = {1e9, 1e9, 1e9, 1e9};
  for (int round = 0; round < 5; ++round) {
    best[0] = std::min(best[0], DoorThroughput(data, Path::kPerByte));
    best[1] = std::min(best[1], DoorThroughput(data, Path::kWriteOut));
    best[2] = std::min(best[2], CatThroughput(path, size));
    best[3] = std::min(best[3], DoorThroughput(data, Path::kLineHalf));
  }
  unlink(path.c_str());
  double render = 1e9;  // the local half of WriteOut on its own
  for (int round = 0; round < 5; ++round) {
    auto start = WallClock::now();
    for (size_t at = 0; at < data.size(); at += 255)
      AnsiRender(std::string_view(data).substr(at, 255));
    render = std::min(render, Since(start));
  }
  auto mbs = [](double s) { return 1.0 / s; };
  std::printf("(c) 1 MB to a loopback TCP caller (best of 5):\n");
  std::printf("    line half of WriteOut:      %7.1f MB/s (%.2f of cat)\n", mbs(best[3]),
              best[2] / best[3]);
  std::printf("    ComSendChar per byte:       %7.1f MB/s (%.2f of cat)\n", mbs(best[0]),
              best[2] / best[0]);
  std::printf("    WriteOut, local screen too: %7.1f MB/s (%.2f of cat)\n", mbs(best[1]),
              best[2] / best[1]);
  std::printf("    local screen alone:         %7.1f MB/s\n", mbs(render));
  std::printf("    cat into the same socket:   %7.1f MB/s (target: door >= 0.5 of this)\n",
              mbs(best[2]));
}

}  // namespace

int main(int argc, char** argv) {
  int idleSeconds = argc > 1 ? std::atoi(argv[1]) : 10;
  static Console screen;  // in memory: the figures are the line's, not a terminal's
  static ScriptedKeyboard keys;
  keys.SetPresent(false);
  static PlainDosInterrupts interrupts;
  Machine m;
  m.console = &screen;
  m.keyboard = &keys;
  m.interrupts = &interrupts;
  m.fossil = CreateHostFossil();
  WireLinuxMachine(argc, argv, m);
  MultitaskerKind = kNoMultitasker;

  ScreenWriteFigure();
  ThroughputFigure();
  IdleWaitFigure(idleSeconds);
  return 0;
}
