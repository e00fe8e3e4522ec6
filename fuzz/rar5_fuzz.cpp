// Feeds arbitrary bytes to the RAR 5.0 reader: selection (plain and behind a
// program), pre-scan and the walk must end without a crash, a hang or a
// read outside what was read.
#include <cstddef>
#include <cstdint>

#include "door/readers/rar5_reader.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return zm::FuzzOneArchive(data, size, zm::CreateRar5Reader);
}
