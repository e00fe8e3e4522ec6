// MDCD archives: members back to back, each a 122-byte header that begins
// with "MDmd" followed by the member's data; no end header. Layout as
// written by MDCD 1.0. There are no archive-wide facts to collect.
#include "door/readers/mdcd_reader.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "common/byte_reader.h"
#include "common/util.h"

namespace zm {
namespace {

constexpr size_t kHeaderSize = 122;

std::string MethodText(uint8_t method) {
  switch (method) {
    case 0:
      return "Stored    ";
    case 1:
      return "LZW13     ";
    default:
      return "Unknown   ";
  }
}

class MdcdReader final : public ArchiveReader {
 public:
  MdcdReader() { Init(); }

  bool Recognize(std::span<const uint8_t> buffer, uint16_t /*length*/) override {
    Init();
    ReadPos = 0;
    return buffer.size() >= 4 && buffer[0] == 'M' && buffer[1] == 'D' && buffer[2] == 'm' &&
           buffer[3] == 'd';
  }

  void ReadFirst() override { TakeMember(); }
  void ReadNext() override { TakeMember(); }
  void PreScan() override { AtEnd = false; }

 private:
  void Init() {
    InitBase();
    Platform = 0;
    ShortName = "MD";
    Compressor = "MDCD";
  }

  // Member header, 122 bytes at ReadPos:
  //   0   4  "MDmd" (tested only when the file is recognised)
  //   4   20 (not used)
  //   24  1  method
  //   25  4  unpacked size
  //   29  4  compressed size
  //   33  2  (not used)
  //   35  4  DOS time (low word) and date (high word)
  //   39  2  CRC-16
  //   41  13 file name, string of 12 (length byte first)
  //   54  68 directory, string of 67
  // The member's data follows the header.
  void TakeMember() {
    std::array<uint8_t, kHeaderSize> header{};
    if (ReadAt(ReadPos, header) < int64_t(kHeaderSize)) {
      AtEnd = true;
      return;
    }
    ByteReader in(header);
    in.Skip(24);
    uint8_t method = in.U8();
    int32_t origSize = in.S32();
    int32_t packSize = in.S32();
    in.Skip(2);
    uint32_t stamp = in.U32();
    uint16_t crc = in.U16();
    std::string fileName = in.PascalString(12);
    std::string directory = in.PascalString(67);
    // A header that points back ends the walk without being taken.
    if (!Advance(int64_t(ReadPos) + packSize + int64_t(kHeaderSize))) return;
    if (!Scanning) {
      Entry.Name = Cut(directory + fileName, 127);
      Entry.OrigSize = origSize;
      Entry.PackSize = packSize;
      Entry.Method = MethodText(method);
      Entry.CrcText = HexWord(crc) + "    ";
      Entry.Stamp = StampText(stamp);
      Entry.Security.clear();
      Entry.Remark.clear();
    }
  }
};

}  // namespace

// One instance for the whole run, however often the readers are registered.
ArchiveReader* CreateMdcdReader() {
  static MdcdReader* const instance = new MdcdReader();
  return instance;
}

}  // namespace zm
