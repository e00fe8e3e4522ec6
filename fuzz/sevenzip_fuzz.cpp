// Feeds arbitrary bytes to the 7-Zip reader: selection (plain and behind a
// program stub), pre-scan and the walk through libarchive must end without
// a crash, a hang or a leak.
#include <cstddef>
#include <cstdint>

#include "door/readers/sevenzip_reader.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return zm::FuzzOneArchive(data, size, zm::CreateSevenZipReader);
}
