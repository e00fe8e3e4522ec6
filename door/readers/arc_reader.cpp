// ARC archives (SEA's ARC, PKWARE's PKARC/PKPAK, NoGate's PAK, ARC7): a
// chain of member headers, each starting with the marker byte 1Ah and
// followed by its compressed data, closed by 1Ah 00h, as described in SEA's
// ARC file format notes (ARC 5.x manual, "Archive format").
#include "door/readers/arc_reader.h"

#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <string>

#include "common/byte_reader.h"
#include "common/util.h"
#include "door/readers/header_window.h"
#include "door/readers/reader_selection.h"

namespace zm {
namespace {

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
constexpr size_t kSfxMarkerOffset = 4;

std::string MethodText(uint8_t method) {
  static const char* const kMethods[] = {"Unknown   ", "Stored    ", "Stored    ", "Packed    ",
                                         "Squeezed  ", "Crunched  ", "Crunched  ", "Crunched  ",
                                         "Crunched  ", "Squased   ", "Crushed   ", "Distill   "};
  if (method < std::size(kMethods)) return kMethods[method];
  return "Unknown   ";
}

uint8_t ByteAt(std::span<const uint8_t> buffer, size_t offset) {
  return offset < buffer.size() ? buffer[offset] : 0;
}

class ArcReader final : public ArchiveReader {
 public:
  ArcReader() { Init(); }

  // HYP archives also begin with 1Ah; their "HP" and "ST" marks are left to
  // the HYP reader, which is tried after this one.
  bool Recognize(std::span<const uint8_t> buffer, uint16_t /*length*/) override {
    Init();
    if (IsExeImage(buffer)) {
      size_t match = 0;
      if (FindSignature(buffer, kSfxLower, kSfxUpper, kSfxSignature, match)) {
        SelfExtractor = true;
        ReadPos = int32_t(match + kSfxMarkerOffset);
        return true;
      }
    }
    ReadPos = 0;
    if (ByteAt(buffer, 0) != kMarker) return false;
    bool hyp = (ByteAt(buffer, 1) == 'H' && ByteAt(buffer, 2) == 'P') ||
               (ByteAt(buffer, 1) == 'S' && ByteAt(buffer, 2) == 'T');
    return !hyp;
  }

  void ReadFirst() override {
    window_.Reset();
    TakeHeader();
  }
  void ReadNext() override { TakeHeader(); }

 private:
  // Header bytes through the walk's window (see header_window.h).
  int64_t Fetch(int64_t position, std::span<uint8_t> out) {
    return window_.Read(position, out,
                        [this](int64_t p, std::span<uint8_t> o) { return ReadAt(p, o); });
  }

  void Init() {
    InitBase();
    window_.Reset();
    Platform = 0;
    ShortName = "ARC";
    Compressor = "ARC/PAK/ARC7";
  }

  // Member header at ReadPos (offsets from the marker, little-endian):
  //   0  1  marker 1Ah (not tested during the walk)
  //   1  1  method; 0 marks the end of the archive
  //   2 13  name, NUL-terminated
  //  15  4  compressed size
  //  19  2  DOS date           21  2  DOS time
  //  23  2  CRC-16
  //  25  4  original size (absent for method 1, whose header ends at 25)
  // The compressed data follows the header.
  void TakeHeader() {
    int64_t got = Fetch(ReadPos, header_);
    if (got < 2) {
      AtEnd = true;
      return;
    }
    uint8_t method = header_[1];
    size_t headerSize = method == kOldStored ? kOldHeaderSize : kHeaderSize;
    if (method == 0 || got < int64_t(headerSize)) {
      AtEnd = true;
      return;
    }
    ByteReader in(std::span<const uint8_t>(header_.data(), headerSize));
    in.Skip(2);
    std::span<const uint8_t> name = in.Bytes(13);
    uint32_t packSize = in.U32();
    uint16_t date = in.U16();
    uint16_t time = in.U16();
    uint16_t crc = in.U16();
    uint32_t origSize = method == kOldStored ? packSize : in.U32();
    if (!Scanning) {
      Entry.Name = Cut(CText(name), 127);
      Entry.OrigSize = int32_t(origSize);
      Entry.PackSize = int32_t(packSize);
      Entry.Method = MethodText(method);
      Entry.CrcText = HexWord(crc) + "    ";
      Entry.Stamp = StampText(uint32_t(date) << 16 | time);
      Entry.Security.clear();
      Entry.Remark.clear();
    }
    if (method == kPakCrushed) Compressor = "PAK";
    if (method == kArc7Distilled) Compressor = "ARC7";
    Advance(int64_t(ReadPos) + int64_t(headerSize) + packSize);
  }

  std::array<uint8_t, kHeaderSize> header_{};
  HeaderWindow window_;
};

}  // namespace

// One instance for the whole run, however often the readers are registered.
ArchiveReader* CreateArcReader() {
  static ArcReader* const instance = new ArcReader();
  return instance;
}

}  // namespace zm
