// PATHS.ZM, the door's configuration: one record of 6403 bytes, kept as its
// bytes so that whatever stands behind a field's text is carried over
// unchanged when the record is written back.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "common/host_layouts.h"

namespace zm {

constexpr size_t kPathsRecordSize = PathsLayout::kRecordSize;
constexpr int kHandlerSlots = int(PathsLayout::kHandlerSlots);
constexpr const char* kZomrelVersion = "Zomrel 1.08";
constexpr const char* kUnused = "Unused";
constexpr const char* kUnknown = "Unknown";

struct PathsRecordType {
  std::array<uint8_t, kPathsRecordSize> bytes{};

  std::string Version() const;
  std::string EzycomPath() const;
  std::string DoorPath() const;
  std::string CommentFile() const;
  std::string FileToAdd() const;
  std::string HandlerPath(int slot) const;
  std::string HandlerExt(int slot) const;
  // Whether slot 8 or 9 still stands empty in the file (see above).
  bool LateSlotEmpty(int slot) const;
  bool ShowFileIdDiz() const;
  uint16_t RunCount() const;

  void SetVersion(const std::string& v);
  void SetEzycomPath(const std::string& v);
  void SetDoorPath(const std::string& v);
  void SetCommentFile(const std::string& v);
  void SetFileToAdd(const std::string& v);
  // A directory set for an empty slot 8 or 9 writes its type name too.
  void SetHandlerPath(int slot, const std::string& v);
  void SetHandlerExt(int slot, const std::string& v);
  void SetShowFileIdDiz(bool v);
  void SetRunCount(uint16_t v);
};

extern PathsRecordType PathsRecord;

// The handler slots' type names, which are also the formats' extensions.
// Slots 8 (7-Zip) and 9 (tar) stand empty in the files that setup programs
// wrote before them: an empty HandlerExt of either is read as its type
// name, with HandlerPath "Unused" until a directory is set for it.
extern const char* const kDefaultHandlerExt[kHandlerSlots];
constexpr int kFirstLateSlot = 8;

// A record as ZM_SETUP creates it before it fills in what it found: empty
// Version and EzycomPath, DoorPath "Unknown", HandlerPath[0..7] "Unused",
// the fixed HandlerExt table, no comment file, no file to add, every other
// byte zero.
PathsRecordType NewPathsRecord();

// Reads record 0 of a PATHS.ZM (shared read-only, waiting while another
// node holds it). Returns the DOS error of the open; a file shorter than
// one record ends the program with run-time error 100.
int ReadPathsFile(const std::string& dosPath, PathsRecordType& record);

// Creates (or truncates) the file and writes the whole record. Errors end
// the program as run-time I/O errors.
void WritePathsFile(const std::string& dosPath, const PathsRecordType& record);

// ReadAndCountPathsFile's result for a record whose Version is not this
// door's: a damaged file or one of another version, read but left alone.
constexpr int kPathsOtherVersion = -1;

// The door's start: reads record 0, adds 1 to RunCount (65535 wraps to 0)
// and writes the record back, all under one exclusive lock, so that nodes
// starting at once never read a half-written record and never lose a
// count. Another node's lock is waited for in 500 ms steps. Returns 0, 2
// when the file does not exist, or kPathsOtherVersion, when the file stays
// byte for byte as it was; other errors end the program as run-time I/O
// errors. A counted file is left exactly one record long.
int ReadAndCountPathsFile(const std::string& dosPath, PathsRecordType& record);

}  // namespace zm
