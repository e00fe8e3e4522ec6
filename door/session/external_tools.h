// The door's side of the BBS's archiver programs: the launcher, the ARJ
// listing, the extraction of one member into the node's work directory and
// the plain file copy.
#pragma once
#include <cstdint>
#include <string>

namespace zm {

// Launcher results besides DOS error codes.
constexpr uint16_t kRunStarted = 0;
constexpr uint16_t kRunNoMemory = 8;

// A fresh, empty directory inside the node's work directory that one child
// program runs in, so that whatever the program leaves in its current
// directory belongs to that run alone. It goes, with everything in it,
// when the object does.
class RunDirectory {
 public:
  RunDirectory();
  ~RunDirectory();
  RunDirectory(const RunDirectory&) = delete;
  RunDirectory& operator=(const RunDirectory&) = delete;
  // 0 when the directory was made, else the DOS error that prevented it.
  int Error() const { return error_; }
  const std::string& Path() const { return path_; }  // ends in "\"

 private:
  std::string path_;
  int error_ = 0;
};

// Bounds on what one run of a child program may write, and whether the run
// was stopped at them.
struct OutputBound {
  int64_t maxFileBytes = 0;  // no file grows past this (0: no bound)
  std::string directory;     // a DOS directory whose files together...
  int64_t maxGrowth = 0;     // ...grow by at most this (0: no bound)
  bool reached = false;      // set by the run
};

// Runs `program` (a full DOS or host program name) with the command tail
// `arguments` in a RunDirectory of its own; the child's output goes to NUL.
// 0 when the run was attempted, otherwise the DOS error that kept the
// program from starting (a run directory that could not be made included).
uint16_t RunProgram(const std::string& program, const std::string& arguments);
// The same in `directory`; `exitCode` receives the program's exit code.
// With `bound`, the program and everything it starts are held to it.
uint16_t RunProgramIn(const RunDirectory& directory, const std::string& program,
                      const std::string& arguments, int& exitCode, OutputBound* bound = nullptr);

// Removes what runs of an ended session left in the node's work directory:
// the directories of a run, or of an archiver, stopped in the middle.
void RemoveRunLeftovers();

// Fills MemberTable from the ARJ program's listing of `archive`; MembersFound
// counts every member line, MemberCount the first 255 of them.
void ListArjArchive(const std::string& archive);

// What a member is extracted for; each has a size limit of its own.
enum class MemberUse : uint8_t { kView, kDownload };

// A size limit in bytes: the environment variable `name` in megabytes, or
// `defaultMegabytes` when it is unset or not a whole number above 0.
int64_t SizeLimitSetting(const std::string& name, int64_t defaultMegabytes);
// The largest member that is extracted for `use`: ZM_MAX_MEMBER_MB (64 to
// view, 256 to download when unset), and never more than the work
// directory's disk has free beside an earlier copy of member m, which the
// new one replaces.
int64_t MemberLimit(MemberUse use, int m);
// Tells the caller that member m is too big for `use` when its listed size
// is past MemberLimit, and waits for Enter; true when it was refused.
bool RefuseTooBigMember(int m, MemberUse use);

// Extracts member m of AreaPath + SelectedFile with slot s's extract
// program; true when ExtractedFile(m) is there afterwards. A member listed
// larger than its limit is refused before anything runs, and an archiver
// whose output grows past the limit (a header that lies about the size) is
// stopped and what it wrote removed.
bool ExtractMember(int m, int s, MemberUse use = MemberUse::kView);

// The name that the archiver is asked for: the member's whole stored name
// with "/" between its folders (a "\" in the command tail would be taken
// for a DOS path), or MemberName when the row has no stored name.
std::string ArchiverMemberName(int m);
// Where the extracted member lands: the archivers drop the stored folders,
// so the work directory + the last part of the stored name.
std::string ExtractedFile(int m);

// CopyPlainFile results.
enum CopyResult : uint8_t {
  kCopyDone = 0,
  kCopySameName = 1,
  kCopyNoSource = 2,
  kCopyNoDestination = 3,
  kCopyDiskFull = 4,
};
uint8_t CopyPlainFile(const std::string& source, const std::string& destination);

// A member name that names one file inside the work directory: not empty,
// no drive, no path separator, not "." or "..". Any other name is never
// handed to an archiver or opened.
bool IsSafeMemberName(const std::string& name);
// A stored name of folders and a file, "/" between them: every part a safe
// member name, so no drive, no leading slash and no "." or ".." parts.
bool IsSafeStoredName(const std::string& name);

// The extract command's tail for member m of the archive on screen, slot s.
std::string ExtractArguments(int m, int s);
// The same for a member of that archive by its stored name, extracted into
// `targetDirectory` (a DOS directory ending in "\\").
std::string ExtractArgumentsFor(const std::string& storedName, const std::string& targetDirectory,
                                int s);

}  // namespace zm
