// Where a program named without a directory is found: on PATH, and where
// PATH is unset or empty (inetd, a BBS that clears its doors' environment)
// on the system's default path, confstr(_CS_PATH). Only absolute entries
// count: the door and its tools run in directories holding what an archive
// unpacked, and an entry such as "." would start a program of the archive's.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace zm {

// The directories to look in for a PATH value (null: PATH is unset).
std::vector<std::string> ProgramSearchDirectories(const char* pathValue);

// The first program that `lookIn` finds in those directories, in their
// order, or empty. `lookIn` is given one directory and answers with the
// program's file there or with empty.
std::string SearchProgramDirectories(const char* pathValue,
                                     const std::function<std::string(const std::string&)>& lookIn);

// The first executable regular file `name` in those directories, or empty.
std::string FindProgramOnPath(const std::string& name, const char* pathValue);

}  // namespace zm
