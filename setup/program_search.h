// Finding the archivers and the door on the search path, as DOS's FSearch
// does: the current directory first, then every directory of PATH.
#pragma once
#include <string>

namespace zm {

// On Linux a program name also matches the host file without its .EXE or
// .COM extension, so PKUNZIP.EXE finds an adapter called PKUNZIP.
bool ProgramFileIn(const std::string& directory, const std::string& name);

// The name alone when found in the current directory, else the PATH
// directory (in its DOS form) + "\" + name; empty when not found.
std::string SearchProgram(const std::string& name);

// The ordinary file `directory` + `name` (or the program file standing for
// it) exists and its directory entry carries exactly `name`, compared with
// case: DOS shows every entry in upper case.
bool ProgramEntryMatches(const std::string& directory, const std::string& name);

}  // namespace zm
