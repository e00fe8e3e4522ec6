// tar archives (POSIX ustar, GNU and pax tar, and the old Unix v7 form),
// plain or inside one gzip, xz or bzip2 stream. The walk goes through
// libarchive (LibraryReader), which unpacks the stream as it goes; a tar
// has no directory, so a listing reads the whole stream once.
#include "door/readers/tar_reader.h"

#include <cstdint>
#include <span>
#include <string>

#include "common/tar_header.h"
#include "door/readers/library_reader.h"

namespace zm {
namespace {

class TarReader final : public LibraryReader {
 public:
  TarReader() : LibraryReader(LibraryFormat::Tar, "TAR", "Tar") {}

 private:
  // A plain tar by its first header's check sum; a compressed one by its
  // stream's magic and then a tar header at the start of what it unpacks.
  bool IsFormat(std::span<const uint8_t> buffer) override {
    EndWalk();
    if (IsTarHeader(buffer)) return true;
    if (!IsCompressedStreamStart(buffer)) return false;
    if (!Walk().Open(FileName, 0, LibraryFormat::Tar)) return false;
    const std::string& filter = Walk().Filter();
    if (!filter.empty()) Compressor = "Tar/" + filter;
    EndWalk();
    return true;
  }
};

}  // namespace

ArchiveReader* CreateTarReader() { return OneInstance<TarReader>(); }

}  // namespace zm
