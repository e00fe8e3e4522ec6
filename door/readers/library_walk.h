// A walk through an archive that libarchive reads, for the formats whose
// directory cannot be read header by header from the file: 7-Zip keeps its
// directory at the end of the archive, usually LZMA-packed, and a tar behind
// gzip, xz or bzip2 is one compressed stream. The walk holds the archive
// open from its first member to its last, reads the file through the
// system's own file access, and hands out one member at a time, so its
// memory stays flat however long the stream is.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos_files.h"

struct archive;

namespace zm {

enum class LibraryFormat { SevenZip, Tar };

struct LibraryMember {
  std::string name;  // as stored: UTF-8, or the stored bytes of an old tar
  int64_t size = 0;  // 0 for anything that is no regular file
  bool hasTime = false;
  int64_t modified = 0;  // seconds since the epoch, UTC
  bool encrypted = false;
};

class LibraryWalk {
 public:
  // A walk stops after this many members, and a tar walk once its stream
  // has given this many bytes or kMaxUnpackRatio times the file's size
  // (plus kUnpackAllowance), whichever comes first: a small upload that
  // unpacks into an endless stream must not hold the caller for hours.
  static constexpr int64_t kMaxMembers = 1'000'000;
  static constexpr int64_t kMaxUnpackedBytes = int64_t(4) << 30;
  static constexpr int64_t kMaxUnpackRatio = 100;
  static constexpr int64_t kUnpackAllowance = int64_t(256) << 20;

  LibraryWalk() = default;
  ~LibraryWalk() { Close(); }
  LibraryWalk(const LibraryWalk&) = delete;
  LibraryWalk& operator=(const LibraryWalk&) = delete;

  // Opens the archive that starts at byte `start` of the file (a DOS path,
  // opened shared read-only) and reads its leading headers: false when the
  // file cannot be opened or holds no archive of the format there.
  bool Open(const std::string& dosPath, int64_t start, LibraryFormat format);
  // The next member; false at the end of the archive, at damage, at a
  // bound, and when the walk is not open. The walk is closed then.
  bool Next(LibraryMember& member);
  void Close();
  bool IsOpen() const { return archive_ != nullptr; }

  // The compression around a tar once it is open: "gzip", "xz", "bzip2",
  // or empty for a plain one.
  const std::string& Filter() const { return filter_; }
  // Whether the walk ended because the archive's directory is encrypted.
  bool HeadersEncrypted() const { return headersEncrypted_; }
  // Whether the walk ended at one of the bounds above.
  bool Bounded() const { return bounded_; }

 private:
  bool PassedUnpackLimit() const;
  // Unpacks the current member's data of a compressed tar; false at damage
  // or at the bound.
  bool StepOverData();
  static ssize_t ReadBlock(archive*, void* self, const void** block);
  static int64_t SeekTo(archive*, void* self, int64_t offset, int whence);
  static int64_t SkipBy(archive*, void* self, int64_t request);

  archive* archive_ = nullptr;
  DosFile file_;
  int64_t start_ = 0;
  int64_t position_ = 0;  // in the archive, from `start_`
  int64_t length_ = 0;    // of the archive, from `start_` to the file's end
  int64_t unpackLimit_ = 0;
  int64_t members_ = 0;
  LibraryFormat format_ = LibraryFormat::Tar;
  std::vector<uint8_t> block_;
  std::string filter_;
  bool headersEncrypted_ = false;
  bool bounded_ = false;
};

}  // namespace zm
