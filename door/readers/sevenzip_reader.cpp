// 7-Zip archives (7zFormat.txt of the 7-Zip sources), plain or behind a
// self-extractor's program. The signature header at the start points to the
// archive's directory at its end, which is usually packed with LZMA; the
// walk reads it through libarchive (LibraryReader).
#include "door/readers/sevenzip_reader.h"

#include <zlib.h>

#include <array>
#include <cstdint>
#include <span>

#include "common/byte_reader.h"
#include "door/readers/library_reader.h"

namespace zm {
namespace {

// Signature header (little-endian):
//   0  6  37h 7Ah BCh AFh 27h 1Ch
//   6  1  major version, 0     7  1  minor version
//   8  4  CRC-32 of the 20 bytes from offset 12
//  12  8  offset of the directory, from the end of this header
//  20  8  size of the directory  28  4  CRC-32 of the directory
constexpr uint8_t kSignature[] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
constexpr size_t kMajorOffset = 6;
constexpr size_t kStartCrcOffset = 8;
constexpr size_t kStartHeaderOffset = 12;
constexpr size_t kStartHeaderSize = 20;
constexpr size_t kDirectoryOffsetOffset = 12;
constexpr size_t kDirectorySizeOffset = 20;
constexpr int64_t kSignatureHeaderSize = 32;
// The directory of a million members takes some tens of megabytes; one
// that claims more is damaged, and the library would reserve what it
// claims before reading it.
constexpr uint64_t kMaxDirectoryBytes = uint64_t(256) * 1024 * 1024;

// A signature found in a program is an archive only when the header behind
// it is whole and its CRC-32 holds: six bytes meet by chance in a program
// of some hundred kilobytes.
bool SignatureHeaderHolds(std::span<const uint8_t> bytes) {
  ByteReader in(bytes);
  const uint8_t major = in.U8At(kMajorOffset);
  const uint32_t stored = in.U32At(kStartCrcOffset);
  in.Seek(kStartHeaderOffset);
  std::span<const uint8_t> header = in.Bytes(kStartHeaderSize);
  if (!in.Ok() || major != 0) return false;
  const uLong crc = crc32(crc32(0L, Z_NULL, 0), header.data(), uInt(header.size()));
  return uint32_t(crc) == stored;
}

class SevenZipReader final : public LibraryReader {
 public:
  SevenZipReader() : LibraryReader(LibraryFormat::SevenZip, "7Z", "7-Zip") {}

 private:
  // The signature at the start, or where a 7-Zip self-extractor's program
  // ends (its modules have no fixed size: the search behind the image).
  bool IsFormat(std::span<const uint8_t> buffer) override {
    EndWalk();
    return RecognizeSignature(buffer, kSignature, {0, 0}, SignatureHeaderHolds);
  }

  // The directory that the signature header points to lies inside the
  // file and is of a size a directory can have; a header that says
  // otherwise (a cut upload, a hostile one) lists no member.
  bool WalkMayStart() override {
    std::array<uint8_t, kSignatureHeaderSize> header{};
    if (ReadAt(ReadPos, header) != kSignatureHeaderSize) return false;
    ByteReader in(header);
    const uint64_t offset = in.U64At(kDirectoryOffsetOffset);
    const uint64_t size = in.U64At(kDirectorySizeOffset);
    const int64_t fileSize = ArchiveFileSize();
    if (!in.Ok() || fileSize < ReadPos + kSignatureHeaderSize || size > kMaxDirectoryBytes)
      return false;
    const uint64_t room = uint64_t(fileSize - ReadPos - kSignatureHeaderSize);
    return offset <= room && size <= room - offset;
  }
};

}  // namespace

ArchiveReader* CreateSevenZipReader() { return OneInstance<SevenZipReader>(); }

}  // namespace zm
