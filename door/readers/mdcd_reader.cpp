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

// Member header, 122 bytes at the walk's position:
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
constexpr uint8_t kSignature[] = {'M', 'D', 'm', 'd'};
constexpr size_t kHeaderSize = 122;
constexpr size_t kMethodOffset = 24;
constexpr size_t kStampOffset = 35;
constexpr size_t kFileNameCapacity = 12;
constexpr size_t kDirectoryCapacity = 67;

constexpr const char* kMethods[] = {"Stored    ", "LZW13     "};

class MdcdReader final : public ArchiveReader {
 public:
  MdcdReader() : ArchiveReader("MD", "MDCD", FactsReach::kNone) {}

 private:
  bool IsFormat(std::span<const uint8_t> buffer) override {
    return ByteReader(buffer).Matches(0, kSignature);
  }

  // The member header at `pos` (the table at the top of this file).
  Step ParseHeader(int64_t pos, bool /*first*/) override {
    std::array<uint8_t, kHeaderSize> header{};
    if (ReadAt(pos, header) < int64_t(kHeaderSize)) return End();
    ByteReader in(header);
    in.Seek(kMethodOffset);
    uint8_t method = in.U8();
    uint32_t origSize = in.U32();
    uint32_t packSize = in.U32();
    in.Seek(kStampOffset);
    uint32_t stamp = in.U32();
    uint16_t crc = in.U16();
    std::string fileName = in.PascalString(kFileNameCapacity);
    name_ = in.PascalString(kDirectoryCapacity) + fileName;
    MemberHeader member(name_, origSize, packSize, MethodName(kMethods, method), Crc16(crc), stamp);
    return Member(pos, pos + packSize + int64_t(kHeaderSize), member);
  }

  std::string name_;
};

}  // namespace

ArchiveReader* CreateMdcdReader() { return OneInstance<MdcdReader>(); }

}  // namespace zm
