// Lists a ZIP of 20,000 members with `zm_list --plain`, `unzip -Z1` and
// `7z l`, and prints each one's time and peak memory (as getrusage reports
// it for the child). Targets: zm_list no slower than unzip -Z1, and at most
// 8 MB peak memory. Usage: zip_list_bench [members] [rounds]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Run {
  double seconds = 0;
  long peakKb = 0;
  int status = -1;
};

// Runs argv with its output thrown away; times it and takes its peak
// resident size from the child's rusage.
Run Measure(const std::vector<std::string>& argv) {
  Run run;
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    std::FILE* null = std::fopen("/dev/null", "w");
    if (null) {
      dup2(fileno(null), 1);
      dup2(fileno(null), 2);
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.peakKb = usage.ru_maxrss;
  run.status = status;
  return run;
}

Run Best(const std::vector<std::string>& argv, int rounds) {
  Run best;
  for (int i = 0; i < rounds; ++i) {
    Run r = Measure(argv);
    if (i == 0 || r.seconds < best.seconds) best.seconds = r.seconds;
    if (r.peakKb > best.peakKb) best.peakKb = r.peakKb;
    best.status = r.status;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  int members = argc > 1 ? std::atoi(argv[1]) : 20000;
  int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  namespace fs = std::filesystem;
  fs::path work = fs::temp_directory_path() / ("ZMBENCH" + std::to_string(getpid()));
  fs::create_directories(work / "m");

  // Small members with short names: the cost is all in the headers.
  for (int i = 0; i < members; ++i) {
    std::ofstream(work / "m" / ("F" + std::to_string(i) + ".TXT")) << "member " << i << "\n";
  }
  std::string zipPath = (work / "BIG.ZIP").string();
  std::string cmd = "cd '" + (work / "m").string() + "' && ls | zip -q -@ '" + zipPath + "'";
  if (std::system(cmd.c_str()) != 0) {
    std::fprintf(stderr, "zip failed\n");
    return 1;
  }
  std::printf("archive: %s, %d members, %lld bytes\n", zipPath.c_str(), members,
              static_cast<long long>(fs::file_size(zipPath)));

  const std::string zmList = std::string(ZM_BIN_DIR) + "/zm_list";
  Run ours = Best({zmList, "--plain", zipPath}, rounds);
  Run unzip = Best({"unzip", "-Z1", zipPath}, rounds);
  Run sevenZ = Best({"7z", "l", zipPath}, rounds);

  auto show = [&](const char* name, const Run& r) {
    std::printf("%-18s %8.3f s  %7ld KB peak  exit %d\n", name, r.seconds, r.peakKb,
                WIFEXITED(r.status) ? WEXITSTATUS(r.status) : -1);
  };
  show("zm_list --plain", ours);
  show("unzip -Z1", unzip);
  show("7z l", sevenZ);
  if (unzip.seconds > 0)
    std::printf("zm_list / unzip -Z1 time: %.2f\n", ours.seconds / unzip.seconds);
  if (sevenZ.seconds > 0)
    std::printf("zm_list / 7z l time:      %.2f\n", ours.seconds / sevenZ.seconds);
  std::printf("targets: time ratio to unzip <= 1.00 %s; peak <= 8192 KB %s\n",
              ours.seconds <= unzip.seconds ? "met" : "MISSED",
              ours.peakKb <= 8192 ? "met" : "MISSED");

  std::error_code ec;
  fs::remove_all(work, ec);
  return 0;
}
