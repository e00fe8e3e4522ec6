// DOS drives and files on the host: every path the system handles is a DOS
// path (C:\EZY\WORK\), turned into a host path through the drive map.
//
// Drive L is the host directory named by ZM_DRIVE_<L>; Z: is "/" unless
// mapped. Each component is matched without regard to case (an exact match
// first); new files and directories get upper-case names; ".." never climbs
// above a drive's root. DOS sharing is emulated with open-file-description
// locks: a shared read-only open holds a shared lock while open, creating or
// rewriting holds an exclusive one; a conflict is error 5.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/dos_errors.h"

namespace zm {

// ----- drive map -----------------------------------------------------------

// Reads ZM_DRIVE_A .. ZM_DRIVE_Z from the machine's environment.
void LoadDriveMap();
// Maps (or, with an empty host directory, unmaps) one drive letter. The
// map is read again when the machine's environment is replaced.
void MapDrive(char letter, const std::string& hostDir);
// Host directory of a drive letter, or empty when the drive does not exist.
std::string DriveRoot(char letter);

// The current DOS drive letter and directory ("C:\EZY"): the drive whose
// host directory holds the process's working directory (longest match).
char CurrentDrive();
std::string CurrentDosDir();

// "C:\EZY\..\X.TXT" with drive, full directory, upper case, no "." or "..".
std::string FullDosPath(std::string_view path);

// A host path ("/srv/bbs") in its DOS form ("Z:\SRV\BBS"); a DOS path is
// returned as it is. Used for paths from the environment and command line.
std::string HostToDosPath(std::string_view path);

struct ResolvedPath {
  int error = kDosOk;   // 3 when a directory component is missing
  std::string host;     // existing components in their host spelling; the
                        // last one upper-cased when it does not exist
  bool exists = false;  // the last component exists
};
// Resolves a DOS path (relative ones against the current directory).
ResolvedPath ResolveDosPath(std::string_view dosPath);

// ----- files ---------------------------------------------------------------

enum class OpenFor {
  ReadShared,  // kReadSharedMode: read only, deny none (shared lock)
  ReadWrite,   // read and write an existing file (exclusive lock)
  Rewrite,     // create or truncate, then write (exclusive lock)
  Append,      // open an existing file for writing at its end
};

// One open DOS file. Results are DOS error codes.
class DosFile {
 public:
  DosFile() = default;
  ~DosFile();
  DosFile(DosFile&& other) noexcept;
  DosFile& operator=(DosFile&& other) noexcept;
  DosFile(const DosFile&) = delete;
  DosFile& operator=(const DosFile&) = delete;

  int Open(std::string_view dosPath, OpenFor how);
  // The same for a host path taken as it is spelled (a file that a host
  // program named and will look for under that very name).
  int OpenHostPath(const std::string& hostPath, OpenFor how);
  bool IsOpen() const { return fd_ >= 0; }
  // Reads up to out.size() bytes at the current position; `got` tells how
  // many arrived (fewer at the end of the file).
  int Read(std::span<uint8_t> out, size_t& got);
  // Reads at `position` without moving the file position.
  int ReadAt(int64_t position, std::span<uint8_t> out, size_t& got);
  int Write(std::span<const uint8_t> data);
  int Seek(int64_t position);
  int64_t Position() const;
  int64_t Size() const;
  int Truncate();  // cut the file at the current position
  void Close();
  const std::string& HostPath() const { return hostPath_; }
  // The last Open gave error 5 because another open holds a conflicting
  // lock (and not because the host refuses the access itself).
  bool ShareConflict() const { return shareConflict_; }

 private:
  int OpenRemembered(std::string_view dosPath);  // -1 when not remembered
  int OpenResolved(const ResolvedPath& path, OpenFor how);
  int fd_ = -1;
  std::string hostPath_;
  bool shareConflict_ = false;
};

// Opens a shared host file, waiting in 500 ms steps while another node holds
// it (error 5 from a lock conflict). Other errors are returned, and so is
// error 5 once a hang-up was requested.
int OpenWithShareRetry(DosFile& file, std::string_view dosPath, OpenFor how);

// ----- directory entries ---------------------------------------------------

enum DosAttribute : uint8_t {
  kAttrReadOnly = 0x01,
  kAttrHidden = 0x02,
  kAttrSystem = 0x04,
  kAttrVolumeLabel = 0x08,
  kAttrDirectory = 0x10,
  kAttrArchive = 0x20,
  kAttrAnyFile = 0x3F,
};

// Attributes of an existing file or directory.
int GetFileAttributes(std::string_view dosPath, uint8_t& attributes);
// DOS packed date and time (date in the high word) of a file.
int GetFileTime(std::string_view dosPath, uint32_t& packed);

// What tells one version of a file from another on the host: equal stamps
// taken before and after a child program ran mean it did not write the file.
struct FileStamp {
  bool exists = false;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t modifiedSeconds = 0;
  int64_t modifiedNanoseconds = 0;
  bool operator==(const FileStamp&) const = default;
};
FileStamp StampOf(std::string_view dosPath);
int SetFileTime(std::string_view dosPath, uint32_t packed);
// Sets or clears the read-only attribute of a file (DOS function 43h).
int SetFileAttributes(std::string_view dosPath, uint8_t attributes);
// Makes a file the door hands on readable by its group (mode 0640, or 0440
// for a read-only one): the BBS's sending process may run as another user.
int ShareFileWithGroup(std::string_view dosPath);
int DeleteDosFile(std::string_view dosPath);
int RenameDosFile(std::string_view from, std::string_view to);
int MakeDosDir(std::string_view dosPath);
int RemoveDosDir(std::string_view dosPath);
// Removes a directory with everything below it (DELTREE). Symbolic links
// are removed, never followed, so nothing outside the directory goes.
int RemoveDosTree(std::string_view dosPath);
int ChangeDosDir(std::string_view dosPath);
// Bytes that an unprivileged program may still write on the disk that holds
// the directory (DOS function 36h); -1 when the directory is not there.
int64_t FreeDiskBytes(std::string_view dosDir);

struct DosSearchRec {
  std::string name;  // as DOS shows it: the host name, upper case
  uint8_t attributes = 0;
  int64_t size = 0;
  uint32_t packedTime = 0;
};

// The error of the last directory search or attribute query, as the run
// time's DosError gives it (0, 2, 3, 18).
extern int LastDosError;

// The names in a directory in their host spelling ("." and ".." left
// out, no order): one read of the directory for a caller that looks up many
// names in it without regard to case. False when it is no directory.
bool ListDirectoryNames(std::string_view dosDir, std::vector<std::string>& names);

// DOS wildcard test of one name: name and extension matched apart, "*"
// taking the rest of its part, "?" one character or none at the part's end.
bool DosWildcardMatch(std::string_view mask, std::string_view name);

// Find first / find next with DOS wildcards (* and ?) in the last component.
// Entries whose attributes have bits outside `attributes` among hidden,
// system and directory are skipped, as DOS does.
class DosFind {
 public:
  int First(std::string_view pattern, uint8_t attributes, DosSearchRec& rec);
  int Next(DosSearchRec& rec);  // 18 when there are no more

 private:
  std::string dir_;
  std::string mask_;
  uint8_t attributes_ = 0;
  std::vector<std::string> names_;
  size_t next_ = 0;
};

// The open for the run time's FileMode: read-only modes (access bits 0)
// open shared, the others read and write.
OpenFor OpenForFileMode();

// Packs a host time (seconds since the epoch, local time) as DOS date/time.
uint32_t PackDosTime(int64_t unixSeconds);
// Takes a DOS date and time (date in the high word) apart: year from 1980,
// month, day, hour, minute and second (in steps of two), none of them checked
// (a month may be 0 or above 12). The day of the week and hundredths stay 0.
DosDateTime UnpackDosTime(uint32_t packed);

}  // namespace zm

namespace zm {
// The run time's file-open mode for untyped and typed files (2 = read/write
// compatibility, 64 = read only, deny none). Readers save and restore it.
extern uint8_t FileMode;
// The mode in which the system opens every shared host file and archive.
constexpr uint8_t kReadSharedMode = 64;
}  // namespace zm
