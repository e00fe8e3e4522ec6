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
#include <vector>

namespace zm {

struct ListedArea {
  uint16_t security = 0;
  std::array<uint8_t, 4> flags{};  // sets A..D, flag j = bit j - 1
  std::string directory;           // as written in the file
  std::string dosDirectory;        // DOS form with its closing backslash
  std::string name;
  int line = 0;  // where it stands in the file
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
// after each area how many have been searched.
int FindInAreas(const std::vector<ListedArea>& areas, const std::string& name,
                const std::function<void(size_t searched)>& progress = {});

}  // namespace zm
