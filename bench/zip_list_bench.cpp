// ZIP listing speed and memory against the fastest listers. For each member
// count (20,000, 100,000 and 500,000 unless named) it writes one ZIP of
// small stored members, then runs on it, each as a child process:
//   zm_list --plain        the door's reader and its plain listing
//   door scan              the door's member table filled from the archive
//                          (this program again, with --door-scan)
//   unzip -Z1, 7z l, bsdtar -tvf
// and prints the best time of a few runs and the peak resident memory of
// each (the child's rusage), with zm_list's time as a share of unzip's and
// 7z's. Targets: zm_list at most 1.0x unzip -Z1 and 0.5x 7z l at every
// size, its peak memory at most 4 MB and flat in the member count, the
// door's scan no slower than zm_list.
//
//   build/bin/zip_list_bench [members...] [--rounds N]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/child_run.h"

#include "door/readers/reader_selection.h"
#include "door/session/archive_screens.h"
#include "door/session/session_state.h"
#include "platform/clock.h"
#include "platform/dos_files.h"
#include "platform/environment.h"
#include "platform/machine.h"

namespace {

namespace fs = std::filesystem;

using zm::bench::Best;
using zm::bench::Have;
using zm::bench::Measure;
using zm::bench::Run;

// ----- a ZIP of many small stored members ------------------------------------

uint32_t Crc32(const std::string& data) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char ch : data) crc = table[(crc ^ ch) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

struct Bytes {
  std::string b;
  Bytes& U16(uint32_t v) {
    b += char(v & 0xFF);
    b += char((v >> 8) & 0xFF);
    return *this;
  }
  Bytes& U32(uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
  Bytes& U64(uint64_t v) { return U32(uint32_t(v)).U32(uint32_t(v >> 32)); }
  Bytes& Str(const std::string& s) {
    b += s;
    return *this;
  }
};

// Members "F<i>.TXT" holding "member <i>", stored, as zip writes them
// (version 10, one DOS stamp); past 65,535 members the end records are
// Zip64's, as zip writes them then.
bool WriteZip(const std::string& path, int members) {
  constexpr uint32_t kStamp = (uint32_t(14) << 25 | 7u << 21 | 5u << 16) | (13u << 11 | 17u << 5);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  Bytes central;
  uint64_t offset = 0;
  for (int i = 0; i < members; ++i) {
    std::string name = "F" + std::to_string(i) + ".TXT";
    std::string data = "member " + std::to_string(i) + "\n";
    uint32_t crc = Crc32(data);
    Bytes local;
    local.Str("PK\x03\x04").U16(10).U16(0).U16(0).U32(kStamp).U32(crc);
    local.U32(uint32_t(data.size())).U32(uint32_t(data.size()));
    local.U16(uint32_t(name.size())).U16(0).Str(name).Str(data);
    out.write(local.b.data(), std::streamsize(local.b.size()));
    central.Str("PK\x01\x02").U16(0x031E).U16(10).U16(0).U16(0).U32(kStamp).U32(crc);
    central.U32(uint32_t(data.size())).U32(uint32_t(data.size()));
    central.U16(uint32_t(name.size())).U16(0).U16(0).U16(0).U16(0).U32(0x81A40000u);
    central.U32(uint32_t(offset)).Str(name);
    offset += local.b.size();
  }
  out.write(central.b.data(), std::streamsize(central.b.size()));
  const uint64_t directoryStart = offset, directorySize = central.b.size();
  const bool zip64 = members > 0xFFFF;
  Bytes end;
  if (zip64) {
    uint64_t recordAt = directoryStart + directorySize;
    end.Str("PK\x06\x06").U64(44).U16(45).U16(45).U32(0).U32(0);
    end.U64(uint64_t(members)).U64(uint64_t(members)).U64(directorySize).U64(directoryStart);
    end.Str("PK\x06\x07").U32(0).U64(recordAt).U32(1);
  }
  uint32_t count = zip64 ? 0xFFFF : uint32_t(members);
  end.Str("PK\x05\x06").U16(0).U16(0).U16(count).U16(count);
  end.U32(uint32_t(directorySize)).U32(uint32_t(directoryStart)).U16(0);
  out.write(end.b.data(), std::streamsize(end.b.size()));
  return bool(out);
}

// ----- the door's scan, in a child of its own ----------------------------------

int DoorScan(int argc, char** argv, const std::string& hostPath) {
  zm::Machine m;
  m.environment = new zm::HostEnvironment(argc, argv);
  m.clock = new zm::HostClock;  // waits for an archive that another program holds
  zm::SetMachine(m);
  zm::LoadDriveMap();
  zm::RegisterAllReaders();
  zm::FillMemberTable(zm::HostToDosPath(hostPath), zm::kNoSlot);
  return zm::MemberCount > 0 ? 0 : 1;
}

void Show(const char* name, const Run& r) {
  if (!r.ok) {
    std::printf("  %-16s    (failed or missing)\n", name);
    return;
  }
  std::printf("  %-16s %8.3f s %8ld KB peak\n", name, r.seconds, r.peakKb);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--door-scan") == 0) return DoorScan(argc, argv, argv[2]);

  std::vector<int> sizes;
  int rounds = 3;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
      rounds = std::atoi(argv[++i]);
    } else {
      sizes.push_back(std::atoi(argv[i]));
    }
  }
  if (sizes.empty()) sizes = {20000, 100000, 500000};

  fs::path work = fs::temp_directory_path() / ("ZMBENCH" + std::to_string(getpid()));
  fs::create_directories(work);
  const std::string self = fs::canonical("/proc/self/exe").string();
  const std::string zmList = std::string(ZM_BIN_DIR) + "/zm_list";
  bool allMet = true;
  long smallestPeak = -1, largestPeak = 0;
  for (int members : sizes) {
    std::string zip = (work / ("BIG" + std::to_string(members) + ".ZIP")).string();
    if (!WriteZip(zip, members)) {
      std::fprintf(stderr, "zip_list_bench: cannot write %s\n", zip.c_str());
      return 1;
    }
    std::printf("%d members, %lld bytes\n", members, static_cast<long long>(fs::file_size(zip)));
    Run ours = Best({zmList, "--plain", zip}, rounds);
    Run scan = Best({self, "--door-scan", zip}, rounds);
    Run unzip = Have("unzip") ? Best({"unzip", "-Z1", zip}, rounds) : Run{};
    Run sevenZ = Have("7z") ? Best({"7z", "l", zip}, rounds) : Run{};
    Run bsdtar = Have("bsdtar") ? Best({"bsdtar", "-tvf", zip}, rounds) : Run{};
    Show("zm_list --plain", ours);
    Show("door scan", scan);
    Show("unzip -Z1", unzip);
    Show("7z l", sevenZ);
    Show("bsdtar -tvf", bsdtar);
    if (!ours.ok) {
      allMet = false;
      continue;
    }
    if (smallestPeak < 0) smallestPeak = ours.peakKb;
    if (ours.peakKb > largestPeak) largestPeak = ours.peakKb;
    auto ratio = [&](const char* what, const Run& other, double target) {
      if (!other.ok) return;
      double share = ours.seconds / other.seconds;
      bool met = share <= target;
      allMet = allMet && met;
      std::printf("  zm_list / %-12s %5.2f (target %.2f %s)\n", what, share, target,
                  met ? "met" : "MISSED");
    };
    ratio("unzip -Z1", unzip, 1.0);
    ratio("7z l", sevenZ, 0.5);
    if (bsdtar.ok) std::printf("  zm_list / bsdtar -tvf  %5.2f\n", ours.seconds / bsdtar.seconds);
    if (scan.ok) {
      bool met = scan.seconds <= ours.seconds;
      allMet = allMet && met;
      std::printf("  door scan / zm_list    %5.2f (target 1.00 %s)\n", scan.seconds / ours.seconds,
                  met ? "met" : "MISSED");
    }
    bool peakMet = ours.peakKb <= 4096;
    allMet = allMet && peakMet;
    std::printf("  zm_list peak %ld KB (target 4096 KB %s)\n", ours.peakKb,
                peakMet ? "met" : "MISSED");
    std::error_code ec;
    fs::remove(zip, ec);
  }
  if (smallestPeak >= 0)
    std::printf("zm_list peak from the smallest to the largest archive: %ld KB to %ld KB\n",
                smallestPeak, largestPeak);
  std::printf("targets: %s\n", allMet ? "all met" : "SOME MISSED");
  std::error_code ec;
  fs::remove_all(work, ec);
  return 0;
}
