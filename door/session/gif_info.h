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

// What the information lines of every picture format share: the name
// filled to 12 characters, the size and the directory entry's date and
// time, so that the size brings the date to column 23 and the time to 33.
std::string PictureFileColumns(const std::string& storedName, int64_t size, uint32_t packedTime);
// The first bytes of a file, at most `limit`; empty when it cannot be
// read, and then `opened` is false.
std::string ReadFileHead(const std::string& dosPath, size_t limit, bool& opened);
// The directory part of a full DOS path, up to its last "\" or ":".
std::string DirectoryOf(const std::string& fullPath);
// The heading of the information block, on yellow on blue.
void ShowPictureHeading(const std::string& format);

}  // namespace zm
