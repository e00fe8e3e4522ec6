// RAR archives of versions 1.5 to 4.x: a marker block, the main archive
// header, then one block per member and further blocks (comments, recovery
// data, sub-blocks, the end of the archive), each opened by the same 7-byte
// block header, as described in the TECHNOTE.TXT shipped with RAR.
#include "door/readers/rar_reader.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "common/byte_reader.h"
#include "common/util.h"
#include "door/readers/header_window.h"
#include "door/readers/reader_selection.h"

namespace zm {
namespace {

constexpr uint8_t kMarker[] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};
constexpr size_t kSfxLower = 6000;
constexpr size_t kSfxUpper = 7500;

constexpr size_t kBlockHeaderSize = 7;
constexpr size_t kFileFixedSize = kBlockHeaderSize + 25;
constexpr size_t kNameBufferSize = 255;
constexpr size_t kChunkSize = 512;

constexpr uint8_t kMainHeader = 0x73;
constexpr uint8_t kFileHeader = 0x74;
constexpr uint8_t kEndOfArchive = 0x7B;

// Main header flags.
constexpr uint16_t kLocked = 0x04;
constexpr uint16_t kSolid = 0x08;
constexpr uint16_t kAuthenticity = 0x20;
constexpr uint16_t kHeadersEncrypted = 0x80;
// Block flags.
constexpr uint16_t kLargeFile = 0x0100;  // file block: high 32 bits of both sizes
constexpr uint16_t kLongBlock = 0x8000;  // other blocks: 4-byte data size follows

std::string MethodText(uint8_t method) {
  static const char* const kMethods[] = {"Storing   ", "Fastest   ", "Fast      ",
                                         "Normal    ", "Good      ", "Best      "};
  if (method >= 0x30 && method - 0x30 < int(std::size(kMethods))) return kMethods[method - 0x30];
  return "Unknown   ";
}

class RarReader final : public ArchiveReader {
 public:
  RarReader() { Init(); }

  bool Recognize(std::span<const uint8_t> buffer, uint16_t /*length*/) override {
    Init();
    ReadPos = 0;
    if (buffer.size() >= sizeof kMarker &&
        std::equal(std::begin(kMarker), std::end(kMarker), buffer.begin()))
      return true;
    if (!IsExeImage(buffer)) return false;
    SelfExtractor = true;
    size_t match = 0;
    if (!FindSignature(buffer, kSfxLower, kSfxUpper, kMarker, match)) return false;
    ReadPos = int32_t(match);
    return true;
  }

  void ReadFirst() override {
    window_.Reset();
    TakeBlocks(/*first=*/true);
  }
  void ReadNext() override { TakeBlocks(/*first=*/false); }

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
    ShortName = "RAR";
    Compressor = "RAR";
  }

  // Steps from block to block until a file block has been taken.
  //
  // Block header at ReadPos (little-endian):
  //   0  2  header CRC (not verified)
  //   2  1  type: 72h marker, 73h main header, 74h file, 75h-7Ah comment,
  //         authenticity, sub-block, recovery and newer sub-blocks, 7Bh end
  //   3  2  flags
  //   5  2  header size H, these 7 bytes included
  //   7  4  data size, for blocks other than files with flag 8000h; the
  //         data follows the header
  // Main header: its flags (04h locked, 08h solid, 20h authenticity
  // information, 80h the following headers are encrypted).
  void TakeBlocks(bool first) {
    while (true) {
      int64_t got = Fetch(ReadPos, chunk_);
      if (got < int64_t(kBlockHeaderSize)) {
        AtEnd = true;
        return;
      }
      std::span<const uint8_t> bytes(chunk_.data(), size_t(got));
      uint8_t type = bytes[2];
      uint16_t flags = GetU16(bytes, 3);
      uint16_t headerSize = GetU16(bytes, 5);
      if (headerSize < kBlockHeaderSize || type == kEndOfArchive) {
        AtEnd = true;
        return;
      }
      if (type == kFileHeader) {
        TakeFile(bytes, flags, headerSize);
        return;
      }
      int64_t next = int64_t(ReadPos) + headerSize;
      if (flags & kLongBlock) {
        if (got < int64_t(kBlockHeaderSize + 4) || headerSize < kBlockHeaderSize + 4) {
          AtEnd = true;
          return;
        }
        next += GetU32(bytes, 7);
      }
      if (type == kMainHeader && first) {
        TakeMainFlags(flags);
        // Encrypted headers cannot be walked without the password.
        if (flags & kHeadersEncrypted) {
          AtEnd = true;
          return;
        }
      }
      if (!Advance(next)) return;
    }
  }

  void TakeMainFlags(uint16_t flags) {
    Secured = (flags & kAuthenticity) != 0;
    std::string info;
    if (flags & kSolid) info += "SolidArchive, ";
    if (flags & kLocked) info += "Locked archive, ";
    if (Secured) info += "Authenticity info present, ";
    if (!info.empty()) info.resize(info.size() - 2);
    InfoLine = Cut(info, 132);
  }

  // File block (offsets from the block header, little-endian):
  //   7  4  packed size          11  4  unpacked size
  //  15  1  host OS              16  4  file CRC-32
  //  20  4  DOS time (low word) and date (high word)
  //  24  1  version needed       25  1  method (30h-35h)
  //  26  2  name size N          28  4  attributes
  //  32  8  high words of packed and unpacked size (flag 100h only)
  //  32 or 40  N  name (Unicode names: the plain name, NUL, the encoded one)
  // The packed data follows the block header.
  void TakeFile(std::span<const uint8_t> bytes, uint16_t flags, uint16_t headerSize) {
    if (bytes.size() < kFileFixedSize) {
      AtEnd = true;
      return;
    }
    ByteReader in(bytes);
    in.Seek(kBlockHeaderSize);
    uint32_t packSize = in.U32();
    uint32_t origSize = in.U32();
    in.Skip(1);
    uint32_t crc = in.U32();
    uint32_t stamp = in.U32();
    in.Skip(1);
    uint8_t method = in.U8();
    size_t nameSize = in.U16();
    in.Skip(4);
    uint64_t highPack = 0;
    size_t nameStart = kFileFixedSize;
    if (flags & kLargeFile) {
      if (bytes.size() < kFileFixedSize + 8) {
        AtEnd = true;
        return;
      }
      highPack = in.U32();
      nameStart += 8;
    }
    if (nameStart + nameSize > headerSize) {
      AtEnd = true;
      return;
    }
    int64_t next = int64_t(ReadPos) + headerSize + int64_t(packSize) + int64_t(highPack << 32);
    if (!Scanning) {
      std::string name;
      if (!ReadName(bytes, nameStart, std::min(nameSize, kNameBufferSize), name)) {
        AtEnd = true;
        return;
      }
      Entry.Name = Cut(name, 127);
      Entry.OrigSize = int32_t(origSize);
      Entry.PackSize = int32_t(packSize);
      Entry.Method = MethodText(method);
      Entry.CrcText = HexLong(crc);
      Entry.Stamp = StampText(stamp);
      Entry.Security = Secured ? "-SE" : "";
      Entry.Remark.clear();
    }
    Advance(next);
  }

  bool ReadName(std::span<const uint8_t> bytes, size_t start, size_t size, std::string& name) {
    std::array<uint8_t, kNameBufferSize> buffer{};
    if (start + size <= bytes.size()) {
      std::copy_n(bytes.begin() + start, size, buffer.begin());
    } else {
      if (bytes.size() < chunk_.size()) return false;  // the file ends inside the name
      if (Fetch(int64_t(ReadPos) + start, std::span<uint8_t>(buffer.data(), size)) < int64_t(size))
        return false;
    }
    name = CText(std::span<const uint8_t>(buffer.data(), size));
    return true;
  }

  std::array<uint8_t, kChunkSize> chunk_{};
  HeaderWindow window_;
};

}  // namespace

// One instance for the whole run, however often the readers are registered.
ArchiveReader* CreateRarReader() {
  static RarReader* const instance = new RarReader();
  return instance;
}

}  // namespace zm
