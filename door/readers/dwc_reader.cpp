// DWC archives keep their directory at the end of the file: a table of
// 34-byte entries and a 27-byte trailer ending in "DWC". The walk finds the
// directory from the end, so a plain archive and one behind a program stub
// read alike. Layout as written by DWC A5.10; its time stamps are not decoded.
#include "door/readers/dwc_reader.h"

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>

#include "common/byte_reader.h"
#include "door/readers/reader_selection.h"

namespace zm {
namespace {

// Trailer, the last 27 bytes of the file:
//   0   2  trailer size
//   2   1  directory entry size
//   3   13 (not used)
//   16  4  time (not used)
//   20  4  number of directory entries
//   24  3  "DWC"
// The directory of that many entries ends where the trailer begins.
constexpr size_t kTrailerSize = 27;
constexpr size_t kCountOffset = 20;
constexpr uint8_t kSignature[] = {'D', 'W', 'C'};

// Directory entry:
//   0   13 name, NUL-terminated
//   13  4  unpacked size
//   17  4  time (not used)
//   21  4  compressed size
//   25  4  position of the data (not used)
//   29  1  method
//   30  2  further sizes (not used)
//   32  2  CRC-16
constexpr size_t kEntrySize = 34;
constexpr size_t kNameLength = 13;
constexpr size_t kPackSizeOffset = 21;
constexpr size_t kMethodOffset = 29;
constexpr size_t kCrcOffset = 32;
// The listing's date and time columns for a stamp that is not decoded.
constexpr char kStamp[] = " Unsupported format ";

constexpr const char* kMethods[] = {"Unknown   ", "Meth. 1   ", "Meth. 2   ", "Meth. 3   "};

class DwcReader final : public ArchiveReader {
 public:
  DwcReader() : ArchiveReader("DWC", "DWC", FactsReach::kNone) {}

 private:
  // The only test that reads the file itself: the signature sits at its end.
  bool IsFormat(std::span<const uint8_t> buffer) override {
    SelfExtractor = IsExeImage(buffer);
    StepFile file(*this);
    int64_t size = file.Size();
    std::array<uint8_t, sizeof kSignature> tail{};
    if (size < int64_t(tail.size()) ||
        file.ReadAt(size - int64_t(tail.size()), tail) != int64_t(tail.size()))
      return false;
    return ByteReader(tail).Matches(0, kSignature);
  }

  // The directory is found from the trailer (the first table at the top of
  // this file); the last directory entry stands just before it, so one read
  // of the last 34 bytes of the file gives the count.
  std::optional<int64_t> ParseStart() override {
    StepFile file(*this);
    int64_t size = file.Size();
    std::array<uint8_t, kEntrySize> last{};
    if (size < int64_t(kEntrySize) ||
        file.ReadAt(size - int64_t(kEntrySize), last) != int64_t(kEntrySize))
      return std::nullopt;
    uint32_t count = ByteReader(last).U32At(kEntrySize - kTrailerSize + kCountOffset);
    int64_t start = size - int64_t(count) * int64_t(kEntrySize) - int64_t(kTrailerSize);
    if (start < 0) return std::nullopt;  // a count that puts the directory before the file
    return start;
  }

  // The directory entry at `pos` (the second table at the top of this
  // file). A read that reaches the end of the file has met the trailer.
  Step ParseHeader(int64_t pos, bool /*first*/) override {
    StepFile file(*this);
    std::array<uint8_t, kEntrySize> entry{};
    int64_t got = file.ReadAt(pos, entry);
    if (got < int64_t(kEntrySize) || pos + got >= file.Size()) return End();
    ByteReader in(entry);
    name_ = CText(in.Bytes(kNameLength));
    uint32_t origSize = in.U32();
    in.Seek(kPackSizeOffset);
    uint32_t packSize = in.U32();
    uint8_t method = in.U8At(kMethodOffset);
    uint16_t crc = in.U16At(kCrcOffset);
    MemberHeader member(name_, origSize, packSize, MethodName(kMethods, method), Crc16(crc), 0);
    member.stampText = kStamp;  // DWC stamps are not decoded
    return Member(pos, pos + got, member);
  }

  std::string name_;
};

}  // namespace

ArchiveReader* CreateDwcReader() { return OneInstance<DwcReader>(); }

}  // namespace zm
