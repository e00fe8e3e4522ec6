// DWC archives keep their directory at the end of the file: a table of
// 34-byte entries and a 27-byte trailer ending in "DWC". The walk finds the
// directory from the end, so a plain archive and one behind a program stub
// read alike. Layout as written by DWC A5.10; its time stamps are not decoded.
#include "door/readers/dwc_reader.h"

#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <string>

#include "common/byte_reader.h"
#include "door/readers/reader_selection.h"

namespace zm {
namespace {

constexpr size_t kEntrySize = 34;
constexpr size_t kTrailerSize = 27;
constexpr size_t kCountOffset = 27;  // in the 34 bytes that end the file
constexpr char kStamp[] = " Unsupported format ";

std::string MethodText(uint8_t method) {
  switch (method) {
    case 1:
      return "Meth. 1   ";
    case 2:
      return "Meth. 2   ";
    case 3:
      return "Meth. 3   ";
    default:
      return "Unknown   ";
  }
}

class DwcReader final : public ArchiveReader {
 public:
  DwcReader() { Init(); }

  // The only test that reads the file itself: the signature sits at its end.
  bool Recognize(std::span<const uint8_t> buffer, uint16_t /*length*/) override {
    Init();
    ReadPos = 0;
    SelfExtractor = IsExeImage(buffer);
    StepFile file(*this);
    int64_t size = file.Size();
    std::array<uint8_t, 3> tail{};
    if (size < 3 || file.ReadAt(size - 3, tail) != 3) return false;
    return tail[0] == 'D' && tail[1] == 'W' && tail[2] == 'C';
  }

  // Trailer, the last 27 bytes of the file:
  //   0   2  trailer size
  //   2   1  directory entry size
  //   3   13 (not used)
  //   16  4  time (not used)
  //   20  4  number of directory entries
  //   24  3  "DWC"
  // The directory of that many entries ends where the trailer begins.
  void ReadFirst() override {
    StepFile file(*this);
    int64_t size = file.Size();
    std::array<uint8_t, kEntrySize> last{};
    if (size < int64_t(kEntrySize) ||
        file.ReadAt(size - int64_t(kEntrySize), last) != int64_t(kEntrySize)) {
      AtEnd = true;
      return;
    }
    uint32_t count = GetU32(last, kCountOffset);
    int64_t start = size - int64_t(count) * int64_t(kEntrySize) - int64_t(kTrailerSize);
    if (start < 0 || start > std::numeric_limits<int32_t>::max()) {
      AtEnd = true;  // a count that puts the directory before the file
      return;
    }
    ReadPos = int32_t(start);
    TakeEntry(file);
  }

  void ReadNext() override {
    StepFile file(*this);
    TakeEntry(file);
  }

 private:
  void Init() {
    InitBase();
    Platform = 0;
    ShortName = "DWC";
    Compressor = "DWC";
  }

  // Directory entry:
  //   0   13 name, NUL-terminated
  //   13  4  unpacked size
  //   17  4  time (not used)
  //   21  4  compressed size
  //   25  4  position of the data (not used)
  //   29  1  method
  //   30  2  further sizes (not used)
  //   32  2  CRC-16
  // A read that reaches the end of the file has met the trailer.
  void TakeEntry(StepFile& file) {
    std::array<uint8_t, kEntrySize> entry{};
    int64_t got = file.ReadAt(ReadPos, entry);
    if (got < int64_t(kEntrySize) || ReadPos + got >= file.Size()) {
      AtEnd = true;
      return;
    }
    if (!Advance(ReadPos + got)) return;
    if (Scanning) return;
    ByteReader in(entry);
    Entry.Name = CText(in.Bytes(13));
    Entry.OrigSize = in.S32();
    in.Skip(4);
    Entry.PackSize = in.S32();
    in.Skip(4);
    Entry.Method = MethodText(in.U8());
    in.Skip(2);
    Entry.CrcText = HexWord(in.U16()) + "    ";
    Entry.Stamp = kStamp;
    Entry.Security.clear();
    Entry.Remark.clear();
  }
};

}  // namespace

// One instance for the whole run, however often the readers are registered.
ArchiveReader* CreateDwcReader() {
  static DwcReader* const instance = new DwcReader();
  return instance;
}

}  // namespace zm
