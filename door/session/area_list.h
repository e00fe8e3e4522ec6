// AREAS.ZM: the file areas of a BBS that has no Ezycom file base, one text
// line each in the door's directory:
//
//   # level  flags  directory           name
//   10       -      /srv/files/public   Public files
//   100      A1     C:\FILES\MEMBERS\   Members only
//
// the level a caller needs, the flags he needs ("-" for none; flag j of set
// A..D as the letter and the digit, several run together or separated by
// commas: A1B8 or A1,B8), the directory as a host or DOS path (in double
// quotes when it holds blanks) and the rest of the line as its name. Blank
// lines and lines starting with "#" are ignored.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/dos_files.h"

namespace zm {

struct ListedArea {
  uint16_t security = 0;
  std::array<uint8_t, 4> flags{};  // sets A..D, flag j = bit j - 1
  std::string directory;           // as written in the file
  std::string dosDirectory;        // DOS form with its closing backslash
  std::string name;
  int line = 0;  // where it stands in the file

  // What a search read of the directory: its names in upper case with
  // their host spelling, good while the directory's stamp stays the same
  // (an upload changes it).
  FileStamp namesStamp;
  std::unordered_map<std::string, std::string> names;
  // False while the directory changed too recently for its stamp to tell
  // a later change (timestamps have a coarse grain): read it again.
  bool namesSettled = false;
};

// False with `error` naming the line and its fault.
bool ParseAreaList(std::string_view text, std::vector<ListedArea>& areas, std::string& error);

// The directory in DOS form with its closing backslash: a host path is
// turned into its DOS form through the drive map.
std::string AreaDirectory(const std::string& written);

// Reads and parses the file at a DOS path and fills each area's
// dosDirectory. False with `error` saying what is wrong.
bool LoadAreaList(const std::string& path, std::vector<ListedArea>& areas, std::string& error);

// The first area, in file order, whose directory holds the file `name`
// (compared without regard to case); -1 when none does. `progress` is told
// after each area how many have been searched. Each area's directory is
// read once and then only when it changes, so a search costs a stat and a
// hash lookup per area however many files the areas hold.
int FindInAreas(std::vector<ListedArea>& areas, const std::string& name,
                const std::function<void(size_t searched)>& progress = {});

}  // namespace zm
