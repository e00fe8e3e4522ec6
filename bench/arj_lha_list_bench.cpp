// Listing speed of the ARJ and LHA readers on archives of 5,000 members:
// makes one archive with arj and one with jlha (`jlha a`), then lists each with
// the door's `zm_list --plain`, with `7z l` and with `lsar`, and prints the
// best of a few runs of each and zm_list's time as a share of 7z's.
// The target is at most half of 7z's time.
//
//   build/bin/arj_lha_list_bench [members]
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kDefaultMembers = 5000;
constexpr int kRuns = 5;

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

// Best wall time of kRuns runs, in milliseconds; -1 when the command fails.
double BestMillis(const std::string& command) {
  double best = -1;
  for (int i = 0; i < kRuns; ++i) {
    auto start = std::chrono::steady_clock::now();
    if (!Run(command + " >/dev/null 2>&1")) return -1;
    double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (best < 0 || ms < best) best = ms;
  }
  return best;
}

bool Have(const char* tool) { return Run(std::string("command -v ") + tool + " >/dev/null 2>&1"); }

void Report(const char* what, const std::string& archive) {
  const std::string zmList = std::string(ZM_BIN_DIR) + "/zm_list";
  double ours = BestMillis(Quoted(zmList) + " --plain " + Quoted(archive));
  double sevenZip = Have("7z") ? BestMillis("7z l " + Quoted(archive)) : -1;
  double lsar = Have("lsar") ? BestMillis("lsar " + Quoted(archive)) : -1;
  std::printf("%-4s %9.1f ms zm_list --plain  %9.1f ms 7z l  %9.1f ms lsar", what, ours, sevenZip,
              lsar);
  if (ours > 0 && sevenZip > 0) {
    double share = ours / sevenZip;
    std::printf("   zm_list/7z %.2f (%s)", share,
                share <= 0.5 ? "within target" : "OVER TARGET 0.50");
  }
  if (ours > 0 && lsar > 0) std::printf("   zm_list/lsar %.2f", ours / lsar);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  int members = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultMembers;
  if (!Have("arj") || !Have("jlha")) {
    std::fprintf(stderr,
                 "arj and jlha are needed to make the archives: scripts/install-deps.sh "
                 "installs them\n");
    return 1;
  }
  std::string pattern = std::filesystem::temp_directory_path().string() + "/ZMBENCHXXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) return 1;
  const std::string dir = buf.data();

  // Small members with names of 8.3, as in a sysop's file area.
  std::ofstream list(dir + "/names.lst");
  for (int i = 0; i < members; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%07d.TXT", i);
    std::ofstream(dir + "/" + name) << "member " << i << " of the listing benchmark\n";
    list << name << "\n";
  }
  list.close();

  std::printf("making archives of %d members in %s ...\n", members, dir.c_str());
  std::fflush(stdout);
  bool made = Run("cd " + Quoted(dir) + " && arj a -y BENCH.ARJ !names.lst >/dev/null 2>&1") &&
              Run("cd " + Quoted(dir) + " && xargs jlha a BENCH.LZH < names.lst >/dev/null 2>&1");
  if (!made) {
    std::fprintf(stderr, "an archiver failed\n");
    std::filesystem::remove_all(dir);
    return 1;
  }
  Report("ARJ", dir + "/BENCH.ARJ");
  Report("LHA", dir + "/BENCH.LZH");
  std::filesystem::remove_all(dir);
  return 0;
}
