// File lookup through AREAS.ZM areas that hold 100,000 files each: the first
// search of a session (it reads every area's directory it passes once), then
// searches for a name in the first area, in the last one, stored in lower
// or mixed case on disk, and in none, beside the time that
// `find -maxdepth 1 -iname` takes through the same areas in the same run.
//
//   build/bench/area_list_bench [files per area] [areas]
//
// Then, for the file found, the steps between the caller's Enter and the
// listing's first row that take the file by the name as he typed it (its
// attributes, a search for it, its open) for a name stored in upper, lower
// and mixed case on disk, typed in another case: the first time (the
// directory's index is read) and later.
//
// Targets: a first search that costs no more than one read of each
// directory; every later search within 1 ms, whatever the spelling on disk;
// the steps for a mixed-case name within twice those for an upper-case one.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "door/session/area_list.h"
#include "platform/dos_files.h"

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;
using namespace zm;

namespace {

double Ms(Steady::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void Touch(const fs::path& path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0) close(fd);
}

struct Timing {
  double mean = 0, worst = 0;
  int found = -2;
};

Timing TimeSearch(std::vector<ListedArea>& areas, const std::string& name, int runs) {
  Timing t;
  for (int i = 0; i < runs; ++i) {
    auto start = Steady::now();
    t.found = FindInAreas(areas, name);
    double ms = Ms(Steady::now() - start);
    t.mean += ms / runs;
    t.worst = std::max(t.worst, ms);
  }
  return t;
}

double TimeFind(const fs::path& dir, const std::string& name) {
  std::string command = "find '" + dir.string() + "' -maxdepth 1 -iname '" + name + "' >/dev/null";
  auto start = Steady::now();
  if (std::system(command.c_str()) != 0) return -1;
  return Ms(Steady::now() - start);
}

// The steps that take the file by its typed name: its attributes, a
// directory search for exactly it and its open.
double TimeTakeByName(const std::string& dosPath) {
  auto start = Steady::now();
  uint8_t attributes = 0;
  bool ok = GetFileAttributes(dosPath, attributes) == kDosOk;
  DosFind find;
  DosSearchRec rec;
  ok = ok && find.First(dosPath, 0, rec) == kDosOk;
  DosFile file;
  ok = ok && file.Open(dosPath, OpenFor::ReadShared) == kDosOk;
  file.Close();
  return ok ? Ms(Steady::now() - start) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const size_t perArea = argc > 1 ? size_t(std::stoul(argv[1])) : 100000;
  const size_t areaCount = argc > 2 ? size_t(std::stoul(argv[2])) : 3;
  fs::path root = fs::temp_directory_path() / ("zm_area_bench_" + std::to_string(getpid()));
  std::printf("making %zu areas of %zu files...\n", areaCount, perArea);
  std::vector<ListedArea> areas(areaCount);
  for (size_t a = 0; a < areaCount; ++a) {
    fs::path dir = root / ("area" + std::to_string(a + 1));
    fs::create_directories(dir);
    for (size_t i = 0; i < perArea; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "F%zu_%06zu.ZIP", a + 1, i);
      Touch(dir / name);
    }
    areas[a].directory = dir.string();
    areas[a].dosDirectory = AreaDirectory(dir.string());
  }
  Touch(root / "area1" / "FIRST.ZIP");
  Touch(root / fs::path("area" + std::to_string(areaCount)) / "LAST.ZIP");
  Touch(root / fs::path("area" + std::to_string(areaCount)) / "lower.zip");
  Touch(root / fs::path("area" + std::to_string(areaCount)) / "Mixed.Zip");
  // Directories changed within the last two seconds are read at every
  // search; a BBS's areas have settled long before.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));

  Timing cold = TimeSearch(areas, "NOSUCH.ZIP", 1);
  std::printf("first search of a session, in no area: %.1f ms\n", cold.mean);

  const int runs = 20;
  struct Case {
    const char* what;
    const char* name;
  } cases[] = {{"in the first area", "FIRST.ZIP"},
               {"in the last area", "LAST.ZIP"},
               {"in the last area, lower case on disk", "LOWER.ZIP"},
               {"in the last area, mixed case on disk", "MIXED.ZIP"},
               {"in no area", "NOSUCH.ZIP"}};
  std::printf("%-40s %10s %10s %8s %18s\n", "search", "mean ms", "worst ms", "area",
              "find -iname ms");
  for (const Case& c : cases) {
    Timing t = TimeSearch(areas, c.name, runs);
    // find looks through the same areas as the search did.
    const size_t searched = t.found >= 0 ? size_t(t.found) + 1 : areaCount;
    double peer = 0;
    for (size_t a = 0; a < searched; ++a)
      peer += TimeFind(root / ("area" + std::to_string(a + 1)), c.name);
    std::printf("%-40s %10.3f %10.3f %8d %18.1f\n", c.what, t.mean, t.worst, t.found + 1, peer);
  }
  std::printf("(find -iname: through the same areas as the search, one process per area)\n");

  const std::string lastArea = areas.back().dosDirectory;
  const fs::path lastDir = root / fs::path("area" + std::to_string(areaCount));
  struct Taken {
    const char* what;
    const char* typed;
  } taken[] = {{"upper case on disk, typed in lower case", "last.zip"},
               {"lower case on disk, typed in upper case", "LOWER.ZIP"},
               {"mixed case on disk, typed in upper case", "MIXED.ZIP"}};
  std::printf("%-40s %10s %10s %18s\n", "taking the found file by its name", "first ms", "later ms",
              "find -iname ms");
  for (const Taken& c : taken) {
    const double first = TimeTakeByName(lastArea + c.typed);
    double later = 0;
    for (int i = 0; i < runs; ++i) later += TimeTakeByName(lastArea + c.typed) / runs;
    std::printf("%-40s %10.3f %10.3f %18.1f\n", c.what, first, later, TimeFind(lastDir, c.typed));
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
