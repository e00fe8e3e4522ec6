// ARC archives (SEA's ARC, PKWARE's PKARC/PKPAK, NoGate's PAK, ARC7): a
// chain of member headers, each starting with the marker byte 1Ah and
// followed by its compressed data, closed by 1Ah 00h, as described in SEA's
// ARC file format notes (ARC 5.x manual, "Archive format").
#include "door/readers/arc_reader.h"

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>

#include "common/byte_reader.h"
#include "common/util.h"
#include "door/readers/reader_selection.h"

namespace zm {
namespace {

// Member header at the walk's position (offsets from the marker,
// little-endian):
//   0  1  marker 1Ah (not tested during the walk)
//   1  1  method; 0 marks the end of the archive
//   2 13  name, NUL-terminated
//  15  4  compressed size
//  19  2  DOS date           21  2  DOS time
//  23  2  CRC-16
//  25  4  original size (absent for method 1, whose header ends at 25)
// The compressed data follows the header.
constexpr size_t kMethodOffset = 1;
constexpr size_t kNameLength = 13;
constexpr size_t kHeaderSize = 29;
// Method 1 is ARC 1's stored form, whose header lacks the original size.
constexpr size_t kOldHeaderSize = 25;
constexpr uint8_t kOldStored = 1;
constexpr uint8_t kPakCrushed = 10;
constexpr uint8_t kArc7Distilled = 11;
constexpr uint8_t kMarker = 0x1A;

// The self-extractors of ARC carry this text just before the archive.
constexpr uint8_t kSfxSignature[] = {'i', 't', '?', 0x00, 0x1A};
constexpr size_t kSfxLower = 8400;
constexpr size_t kSfxUpper = 9000;
constexpr size_t kSfxMarkerOffset = 4;  // the marker 1Ah that ends the text
constexpr uint8_t kHypMarks[][2] = {{'H', 'P'}, {'S', 'T'}};

constexpr const char* kMethods[] = {"Unknown   ", "Stored    ", "Stored    ", "Packed    ",
                                    "Squeezed  ", "Crunched  ", "Crunched  ", "Crunched  ",
                                    "Crunched  ", "Squased   ", "Crushed   ", "Distill   "};

class ArcReader final : public ArchiveReader {
 public:
  ArcReader() : ArchiveReader("ARC", "ARC/PAK/ARC7") {}

 private:
  // HYP archives also begin with 1Ah; their "HP" and "ST" marks are left to
  // the HYP reader, which is tried after this one.
  bool IsFormat(std::span<const uint8_t> buffer) override {
    const StubWindow windows[] = {{kSfxLower, kSfxUpper}};
    if (std::optional<int64_t> match = FindInStub(buffer, windows, kSfxSignature)) {
      ReadPos = *match + int64_t(kSfxMarkerOffset);
      return true;
    }
    ByteReader in(buffer);
    if (in.ByteOrZero(0) != kMarker) return false;
    for (const auto& mark : kHypMarks) {
      if (in.Matches(1, mark)) return false;
    }
    return true;
  }

  // The member header at `pos`, laid out as the table at the top of this
  // file.
  Step ParseHeader(int64_t pos, bool /*first*/) override {
    int64_t got = Fetch(pos, header_);
    ByteReader head(std::span<const uint8_t>(header_.data(), got > 0 ? size_t(got) : 0));
    uint8_t method = head.U8At(kMethodOffset);
    if (!head.Ok()) return End();
    size_t headerSize = method == kOldStored ? kOldHeaderSize : kHeaderSize;
    if (method == 0 || got < int64_t(headerSize)) return End();
    ByteReader in(std::span<const uint8_t>(header_.data(), headerSize));
    in.Seek(kMethodOffset + 1);
    name_ = CText(in.Bytes(kNameLength));
    uint32_t packSize = in.U32();
    uint16_t date = in.U16();
    uint16_t time = in.U16();
    uint16_t crc = in.U16();
    uint32_t origSize = method == kOldStored ? packSize : in.U32();
    if (method == kPakCrushed) Compressor = "PAK";
    if (method == kArc7Distilled) Compressor = "ARC7";
    MemberHeader member(name_, origSize, packSize, MethodName(kMethods, method), Crc16(crc),
                        uint32_t(date) << 16 | time);
    return Member(pos, pos + int64_t(headerSize) + packSize, member);
  }

  std::array<uint8_t, kHeaderSize> header_{};
  std::string name_;
};

}  // namespace

ArchiveReader* CreateArcReader() { return OneInstance<ArcReader>(); }

}  // namespace zm
