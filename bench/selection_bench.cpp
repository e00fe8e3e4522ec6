// Reader selection on a Windows program with a large overlay that is no
// archive (an installer's data): makes a PE program of about 100 KB with
// that many megabytes of data behind its last section, then lets zm_list
// decide "no reader" and unzip -l decide "not a zip file", and prints what
// each read from the file (the bytes and read calls of /proc/PID/io) and its
// best wall time of a few runs. The target is at most twice the bytes of
// unzip -l.
//
//   build/bin/selection_bench [overlay-megabytes=50]
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kRuns = 5;

struct Reads {
  int64_t bytes = -1;  // rchar
  int64_t calls = -1;  // syscr
  double millis = -1;
};

void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  Put16(b, at, v);
  Put16(b, at + 2, v >> 16);
}

// An MZ stub pointing at a PE header with one section of `sectionBytes`
// from offset 1000h: the image ends there, the overlay starts.
std::vector<uint8_t> PeImage(uint32_t sectionBytes) {
  constexpr uint32_t kPe = 0x80, kSectionStart = 0x1000;
  std::vector<uint8_t> b(kSectionStart + sectionBytes, 0);
  b[0] = 'M';
  b[1] = 'Z';
  Put16(b, 2, 0x90);
  Put16(b, 4, 3);
  Put32(b, 0x3C, kPe);
  b[kPe] = 'P';
  b[kPe + 1] = 'E';
  Put16(b, kPe + 4, 0x14C);  // i386
  Put16(b, kPe + 6, 1);      // one section
  Put16(b, kPe + 20, 0xE0);  // optional header size
  const size_t table = kPe + 24 + 0xE0;
  std::snprintf(reinterpret_cast<char*>(&b[table]), 8, ".text");
  Put32(b, table + 16, sectionBytes);   // raw size
  Put32(b, table + 20, kSectionStart);  // raw pointer
  std::mt19937 random(1);
  for (size_t i = kSectionStart; i < b.size(); ++i) b[i] = uint8_t(random());
  return b;
}

// The child's read figures from /proc/PID/io, taken while it is a zombie.
Reads RunOnce(const std::vector<std::string>& argv) {
  Reads r;
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid < 0) return r;
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  siginfo_t info{};
  if (waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) != 0) return r;
  r.millis =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string key;
  int64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") r.bytes = value;
    if (key == "syscr:") r.calls = value;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (info.si_code == CLD_EXITED && info.si_status == 127) r.bytes = -1;
  return r;
}

Reads Best(const std::vector<std::string>& argv) {
  Reads best;
  for (int i = 0; i < kRuns; ++i) {
    Reads r = RunOnce(argv);
    if (r.bytes < 0) return r;
    if (best.millis < 0 || r.millis < best.millis) best = r;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const int megabytes = argc > 1 ? std::atoi(argv[1]) : 50;
  if (megabytes <= 0) {
    std::fprintf(stderr, "usage: selection_bench [overlay-megabytes=50]\n");
    return 2;
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/zm_selection_XXXXXX";
  if (!mkdtemp(dir.data())) {
    std::perror("selection_bench: mkdtemp");
    return 1;
  }
  const std::string program = dir + "/SETUP.EXE";
  {
    std::vector<uint8_t> image = PeImage(100 * 1024);
    std::ofstream out(program, std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    std::vector<uint8_t> overlay(1 << 20);
    std::mt19937 random(2);
    for (int m = 0; m < megabytes; ++m) {
      for (uint8_t& byte : overlay) byte = uint8_t(random());
      out.write(reinterpret_cast<const char*>(overlay.data()), std::streamsize(overlay.size()));
    }
    if (!out) {
      std::fprintf(stderr, "selection_bench: %s could not be written\n", program.c_str());
      return 1;
    }
  }
  const Reads ours = Best({std::string(ZM_BIN_DIR) + "/zm_list", "--plain", program});
  const Reads unzip = Best({"unzip", "-l", program});
  std::remove(program.c_str());
  rmdir(dir.c_str());
  if (ours.bytes < 0) {
    std::fprintf(stderr, "selection_bench: zm_list did not run\n");
    return 1;
  }
  std::printf("PE program with a %d MB overlay, no archive behind it:\n", megabytes);
  std::printf("  zm_list --plain  %9lld bytes in %5lld reads  %7.2f ms\n",
              static_cast<long long>(ours.bytes), static_cast<long long>(ours.calls), ours.millis);
  if (unzip.bytes < 0) {
    std::printf("  unzip -l         not installed\n");
    return 0;
  }
  std::printf("  unzip -l         %9lld bytes in %5lld reads  %7.2f ms\n",
              static_cast<long long>(unzip.bytes), static_cast<long long>(unzip.calls),
              unzip.millis);
  const double share = double(ours.bytes) / double(unzip.bytes);
  std::printf("  zm_list/unzip bytes %.2f (%s)\n", share,
              share <= 2.0 ? "within target" : "OVER TARGET 2.00");
  return 0;
}
