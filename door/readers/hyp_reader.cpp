// Hyper archives: member headers back to back, each starting with 1Ah and
// "HP" (compressed) or "ST" (stored) and followed by the member's data; no
// end header, the archive ends with the file. Layout as written by Hyper
// 2.5 and 2.6.
#include "door/readers/hyp_reader.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "common/byte_reader.h"
#include "common/util.h"

namespace zm {
namespace {

// Member header at the walk's position:
//   0   1  1Ah (not tested during the walk)
//   1   2  "HP" compressed or "ST" stored
//   3   1  version, two hexadecimal digits (26h for 2.6)
//   4   4  compressed size
//   8   4  unpacked size
//   12  4  DOS time (low word) and date (high word)
//   16  4  CRC
//   20  1  attribute (not used)
//   21  1+n name, length byte first
// The compressed data follows the 22 + n bytes of the header.
constexpr size_t kKindOffset = 1;
constexpr size_t kAttributeLength = 1;
constexpr size_t kFixedHeaderSize = 22;
constexpr size_t kHeaderReadSize = 277;  // the longest header: 22 + 255
constexpr uint8_t kMarker = 0x1A;
constexpr uint8_t kCompressedMark[] = {'H', 'P'};
constexpr uint8_t kStoredMark[] = {'S', 'T'};

class HypReader final : public ArchiveReader {
 public:
  HypReader() : ArchiveReader("HYP", "Hyper", FactsReach::kFirstHeader) {}

 private:
  // 1Ah and the mark of the first member's kind.
  bool IsFormat(std::span<const uint8_t> buffer) override {
    ByteReader in(buffer);
    if (in.ByteOrZero(0) != kMarker) return false;
    return in.Matches(kKindOffset, kCompressedMark) || in.Matches(kKindOffset, kStoredMark);
  }

  // The member header at `pos` (the table at the top of this file); the
  // first also names the archiver's version.
  Step ParseHeader(int64_t pos, bool first) override {
    int64_t got = ReadAt(pos, buffer_);
    if (got < int64_t(kFixedHeaderSize)) return End();
    ByteReader in(std::span<const uint8_t>(buffer_.data(), size_t(got)));
    in.Seek(kKindOffset);
    const bool stored = in.Matches(kKindOffset, kStoredMark);
    in.Skip(sizeof kStoredMark);
    uint8_t versionByte = in.U8();
    uint32_t packSize = in.U32();
    uint32_t origSize = in.U32();
    uint32_t stamp = in.U32();
    uint32_t crc = in.U32();
    in.Skip(kAttributeLength);
    size_t nameLength = in.U8();
    name_ = in.Text(nameLength);
    if (!in.Ok()) return End();
    if (first) {
      std::string digits = HexWord(uint16_t(versionByte << 8)).substr(0, 2);
      Compressor = Cut("Hyper " + digits.substr(0, 1) + "." + digits.substr(1), 20);
    }
    MemberHeader member(name_, origSize, packSize, stored ? "Stored    " : "Compressed", Crc32(crc),
                        stamp);
    return Member(pos, pos + packSize + int64_t(nameLength) + int64_t(kFixedHeaderSize), member);
  }

  std::array<uint8_t, kHeaderReadSize> buffer_{};
  std::string name_;
};

}  // namespace

ArchiveReader* CreateHypReader() { return OneInstance<HypReader>(); }

}  // namespace zm
