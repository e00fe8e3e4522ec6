// GIF pictures are described by their header instead of being listed.
#pragma once
#include <cstdint>
#include <string>

namespace zm {

// True when the file exists and begins with "GIF".
bool IsGifFile(const std::string& name);

// The information block: a heading and one line per file that a directory
// search for `name` finds (name, size, date, time, version, resolution,
// colours, global colour map, GIFLITE mark).
void ShowGifInfo(const std::string& name);

// The information line of one file, without its line end.
std::string GifInfoLine(const std::string& storedName, int64_t size, uint32_t packedTime,
                        const std::string& headerBytes);

}  // namespace zm
