// Finding the caller's file through Ezycom's file base: the sorted name
// index FFIDX.BBS, its table of starting points per pair of leading letters
// FFPTR.BBS, and the list of file areas FILEPATH.
#pragma once
#include <cstdint>
#include <string>

namespace zm {

constexpr size_t kFileIndexRecordSize = 20;
constexpr size_t kFileIndexPointersSize = 2920;
constexpr int kFileIndexBuckets = 730;
constexpr int kLastBucket = 729;

// Asks for a file name, finds it in the index, checks the caller's access
// to its area and that it is on disk. True leaves SelectedFile and
// FileAreaRecord set for the archive screens.
bool LookUpFile();

// The bucket of a key by its first two characters, or -1 when the first is
// below "A" (those names are searched from the first record).
int IndexBucket(uint8_t first, uint8_t second);

// The index key of a name as typed (upper case, blanks trimmed): the base
// name brought to 8 characters and the extension, or a name of 12
// characters or more unchanged. `selected` gets the name without any drive
// or directory.
std::string IndexKey(const std::string& name, std::string& selected);

}  // namespace zm
