// Shared body of the reader fuzz targets. Each target is one file,
// fuzz/<format>_fuzz.cpp, built alone and linked to zm_readers, so this
// helper is header-only. A target is three lines:
//
//   #include "door/readers/arj_reader.h"
//   #include "fuzz/fuzz_support.h"
//   extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
//     return zm::FuzzOneArchive(data, size, zm::CreateArjReader);
//   }
//
// FuzzOneArchive writes the input to a scratch file in memory (readers open
// their archive by name on every step; on a disk that costs most of each
// step), removed when the process exits, registers only the target's reader (made
// once per process, as the door makes it once), selects it, pre-scans,
// walks to AtEnd with a bound and reads every entry text, just as the
// archive screens do. A walk that runs past the bound is reported as a hang
// by aborting, so libFuzzer keeps the input.
#pragma once
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "door/readers/archive_reader.h"
#include "door/readers/reader_selection.h"
#include "platform/dos_files.h"
#include "platform/machine.h"

namespace zm {

// The walk of a fuzzed archive may take at most this many steps: far more
// members than any header layout fits in a fuzz input of a few hundred
// kilobytes, so only a walk that stopped making progress reaches it.
constexpr long kFuzzWalkBound = 1L << 20;

// Where the scratch file lives: the memory file system /dev/shm where the
// system has one, else TMPDIR or /tmp.
inline std::string FuzzScratchDirectory() {
  struct stat st {};
  if (stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && access("/dev/shm", W_OK) == 0)
    return "/dev/shm";
  const char* dir = std::getenv("TMPDIR");
  return (dir && *dir) ? dir : "/tmp";
}

// The scratch file of this process, as a host path. The name is upper case
// so that the DOS form resolves to it unchanged.
inline const std::string& FuzzScratchHostPath() {
  static const std::string path =
      FuzzScratchDirectory() + "/ZMFUZZ" + std::to_string(long(getpid())) + ".BIN";
  return path;
}

inline void RemoveFuzzScratch() { std::remove(FuzzScratchHostPath().c_str()); }

inline bool FuzzWriteScratch(const uint8_t* data, size_t size) {
  FILE* f = std::fopen(FuzzScratchHostPath().c_str(), "wb");
  if (!f) return false;
  bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  ok = std::fclose(f) == 0 && ok;
  return ok;
}

// Runs one input through `create`'s reader. Returns 0 as libFuzzer wants.
inline int FuzzOneArchive(const uint8_t* data, size_t size, ArchiveReader* (*create)()) {
  static ArchiveReader* const reader = create();
  // The path is made before the exit handler is registered, so it is
  // destroyed only after the handler has removed the file.
  static const std::string dosPath = [] {
    std::string dos = HostToDosPath(FuzzScratchHostPath());
    std::atexit(RemoveFuzzScratch);
    return dos;
  }();
  ReaderTable = ReaderTableType{};
  RegisterReader(reader);

  if (!FuzzWriteScratch(data, size)) return 0;
  ArchiveReader* found = nullptr;
  if (!SelectReader(dosPath, found) || !found) return 0;

  found->PreScan();
  found->ReadFirst();
  long steps = 0;
  size_t textBytes = 0;
  while (!found->AtEnd) {
    textBytes += found->EntryName().size() + found->EntryDate().size() + found->EntryTime().size();
    (void)found->EntrySize();
    if (++steps > kFuzzWalkBound) {
      std::fprintf(stderr, "walk did not end after %ld steps\n", steps);
      std::abort();
    }
    found->ReadNext();
  }
  (void)textBytes;
  return 0;
}

}  // namespace zm

// libFuzzer calls this once before the first input: the machine is wired
// as a program's start wires it.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  zm::WireLinuxMachine(*argc, *argv);
  return 0;
}
