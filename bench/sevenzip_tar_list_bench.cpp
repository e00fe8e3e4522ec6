// 7-Zip and tar listing speed and memory against 7z and bsdtar. It writes
// small members (100,000 unless named, in folders of 1,000), packs them
// with `7z a` into a 7Z and with `tar -czf` into a TGZ, and lists each as a
// child process with
//   zm_list --plain        the door's reader and its plain listing
//   7z l                   the peer for the 7Z
//   bsdtar -tvf            the peer for both
// printing the best time of a few runs, the peak resident memory of each
// (the child's rusage) and zm_list's time as a share of the peer's. Then it
// packs a TGZ of about 100 MB of data that does not pack (a tar listing
// reads the whole stream) and prints zm_list's time and peak memory on it
// beside bsdtar's. Targets: zm_list within 2x of `7z l` on the 7Z and of
// `bsdtar -tvf` on the TGZ; its memory on the 100 MB TGZ no larger than on
// the small one (flat in the stream's length).
//
//   build/bin/sevenzip_tar_list_bench [members] [--rounds N] [--big-mb M]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/child_run.h"

namespace {

namespace fs = std::filesystem;

constexpr int kDefaultMembers = 100000;
constexpr int kDefaultRounds = 3;
constexpr int kDefaultBigMegabytes = 100;
constexpr int kMembersPerFolder = 1000;
constexpr double kTargetShare = 2.0;

using zm::bench::Best;
using zm::bench::Have;
using zm::bench::Measure;
using zm::bench::Run;

std::string ZmList() { return std::string(ZM_BIN_DIR) + "/zm_list"; }

void PrintRun(const char* what, const Run& r) {
  if (!r.ok) {
    std::printf("  %-16s failed\n", what);
    return;
  }
  std::printf("  %-16s %8.3f s  %7ld KB\n", what, r.seconds, r.peakKb);
}

// zm_list and its peers on one archive; zm_list's run.
Run Compare(const char* title, const std::string& archive, bool withSevenZip, int rounds) {
  std::printf("%s (%.1f MB)\n", title, double(fs::file_size(archive)) / (1024.0 * 1024.0));
  Run ours = Best({ZmList(), "--plain", archive}, rounds);
  PrintRun("zm_list --plain", ours);
  Run peer;
  const char* peerName = "bsdtar -tvf";
  if (withSevenZip) {
    peer = Best({"7z", "l", archive}, rounds);
    PrintRun("7z l", peer);
    peerName = "7z l";
    PrintRun("bsdtar -tvf", Best({"bsdtar", "-tvf", archive}, rounds));
  } else {
    peer = Best({"bsdtar", "-tvf", archive}, rounds);
    PrintRun("bsdtar -tvf", peer);
  }
  if (ours.ok && peer.ok && peer.seconds > 0) {
    double share = ours.seconds / peer.seconds;
    std::printf("  zm_list / %s = %.2f (%s)\n", peerName, share,
                share <= kTargetShare ? "within target 2.00" : "OVER TARGET 2.00");
  }
  return ours;
}

}  // namespace

int main(int argc, char** argv) {
  int members = kDefaultMembers;
  int rounds = kDefaultRounds;
  int bigMegabytes = kDefaultBigMegabytes;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--big-mb") == 0 && i + 1 < argc) {
      bigMegabytes = std::max(1, std::atoi(argv[++i]));
    } else {
      members = std::max(1, std::atoi(argv[i]));
    }
  }
  for (const char* tool : {"7z", "tar", "bsdtar", "gzip"}) {
    if (!Have(tool)) {
      std::fprintf(stderr,
                   "%s is needed to make and list the archives: scripts/install-deps.sh "
                   "installs it\n",
                   tool);
      return 1;
    }
  }
  std::string pattern = fs::temp_directory_path().string() + "/ZMBENCHXXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) return 1;
  const std::string dir = buf.data();
  const std::string src = dir + "/src";

  // Small members with names of 8.3 in folders, as in an upload of today.
  std::printf("making a 7Z and a TGZ of %d members in %s ...\n", members, dir.c_str());
  std::fflush(stdout);
  {
    std::ofstream list(dir + "/names.lst");
    for (int i = 0; i < members; ++i) {
      char folder[16], name[32];
      std::snprintf(folder, sizeof folder, "D%04d", i / kMembersPerFolder);
      std::snprintf(name, sizeof name, "%s/F%07d.TXT", folder, i);
      if (i % kMembersPerFolder == 0) fs::create_directories(src + "/" + folder);
      std::ofstream(src + "/" + name) << "member " << i << " of the listing benchmark\n";
      list << name << "\n";
    }
  }
  bool made = Measure({"7z", "a", "-bd", "-y", "../MANY.7Z", "@../names.lst"}, src).ok &&
              Measure({"tar", "-czf", "../MANY.TGZ", "-T", "../names.lst"}, src).ok;
  // Data that does not pack, so that the TGZ is as long as its content.
  const std::string big = dir + "/big";
  fs::create_directories(big);
  constexpr int kBigMembers = 50;
  const long bigBytes = long(bigMegabytes) * 1024 * 1024 / kBigMembers;
  for (int i = 0; made && i < kBigMembers; ++i) {
    made = std::system(("head -c " + std::to_string(bigBytes) + " /dev/urandom > '" + big + "/R" +
                        std::to_string(i) + ".BIN'")
                           .c_str()) == 0;
  }
  made = made && Measure({"tar", "-czf", "../BIG.TGZ", "."}, big).ok;
  if (!made) {
    std::fprintf(stderr, "making the archives failed\n");
    fs::remove_all(dir);
    return 1;
  }

  Compare("7Z", dir + "/MANY.7Z", true, rounds);
  Run small = Compare("TGZ", dir + "/MANY.TGZ", false, rounds);
  Run large = Compare("TGZ of data that does not pack", dir + "/BIG.TGZ", false, rounds);
  if (small.ok && large.ok) {
    std::printf("zm_list memory: %ld KB on the %d-member TGZ, %ld KB on the %d MB TGZ (%s)\n",
                small.peakKb, members, large.peakKb, bigMegabytes,
                large.peakKb <= small.peakKb + 1024 ? "flat" : "NOT FLAT");
  }
  fs::remove_all(dir);
  return 0;
}
