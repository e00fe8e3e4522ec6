// The host side of the DOS drives, files and directories: what the drive
// map (dos_paths.cpp), the open files (dos_files.cpp) and the directory
// entries (dos_directory.cpp) share, and nothing else uses.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos_errors.h"

namespace zm::dos_host {

// Upper case of the ASCII letters only, as DOS folds names.
std::string Upper(std::string_view s);
std::string JoinHost(const std::string& dir, const std::string& name);
std::string WorkingDirectory();
// An absolute, normalised host directory (symbolic links resolved when it
// exists, so that it compares with what getcwd() reports).
std::string CanonicalHostDir(const std::string& dir);
bool IsHostDirectory(const std::string& path);
// Whether the entry is there at all (a dangling symbolic link counts).
bool HostEntryExists(const std::string& path);
// The host spelling of `name` in `dir`: the exact name first, then the name
// in upper case, then the first entry that matches without regard to case.
bool FindEntry(const std::string& dir, const std::string& name, std::string& spelled);

// Reads the drive map again when the machine's environment was replaced.
void RefreshDriveMap();
// Bumped by every change this process makes to the drive map or the
// directory tree, so that a remembered resolution is never used after it.
extern uint64_t PathGeneration;

// The DOS error for a failed host call; `notFound` for a missing entry.
int ErrnoToDos(int error, int notFound = kDosFileNotFound);

}  // namespace zm::dos_host
