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
#include "common/name_charset.h"
#include "common/util.h"
#include "door/readers/reader_selection.h"

namespace zm {
namespace {

constexpr uint8_t kMarker[] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};
constexpr size_t kSfxLower = 6000;
constexpr size_t kSfxUpper = 7500;

// Block header at the walk's position (little-endian):
//   0  2  header CRC (not verified)
//   2  1  type: 72h marker, 73h main header, 74h file, 75h-7Ah comment,
//         authenticity, sub-block, recovery and newer sub-blocks, 7Bh end
//   3  2  flags
//   5  2  header size H, these 7 bytes included
//   7  4  data size, for blocks other than files with flag 8000h; the
//         data follows the header
// Main header: its flags (04h locked, 08h solid, 20h authenticity
// information, 80h the following headers are encrypted).
constexpr size_t kTypeOffset = 2;
constexpr size_t kBlockHeaderSize = 7;
constexpr size_t kDataSizeLength = 4;

// File block (offsets from the block header, little-endian):
//   7  4  packed size          11  4  unpacked size
//  15  1  host OS              16  4  file CRC-32
//  20  4  DOS time (low word) and date (high word)
//  24  1  version needed       25  1  method (30h-35h)
//  26  2  name size N          28  4  attributes
//  32  8  high words of packed and unpacked size (flag 100h only)
//  32 or 40  N  name (Unicode names: the plain name, NUL, the encoded one)
// The packed data follows the block header.
constexpr size_t kFileFixedSize = kBlockHeaderSize + 25;
constexpr size_t kHighSizesLength = 8;
constexpr size_t kNameBufferSize = 255;
// A Unicode name field holds the plain name and the packed one.
constexpr size_t kUnicodeNameBufferSize = 1024;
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
constexpr uint16_t kFromPrevious = 0x0001;  // file block: begun in the previous volume
constexpr uint16_t kLargeFile = 0x0100;     // file block: high 32 bits of both sizes
constexpr uint16_t kUnicodeName = 0x0200;   // file block: the name in Unicode too
constexpr uint16_t kLongBlock = 0x8000;     // other blocks: 4-byte data size follows
constexpr uint16_t kEncrypted = 0x0004;     // file block: packed under a password

// Methods 30h to 35h.
constexpr uint8_t kFirstMethod = 0x30;
constexpr const char* kMethods[] = {"Storing   ", "Fastest   ", "Fast      ",
                                    "Normal    ", "Good      ", "Best      "};

// The Unicode name of a file block with flag 200h, in code page 437. The
// field holds the plain name, a NUL and the Unicode name packed against the
// plain one; without a NUL the whole field is UTF-8. The packed form starts
// with a high byte shared by its characters; then each flags byte gives,
// two bits at a time from the top, how the next characters come:
//   0  one byte, the low byte (high byte 0)
//   1  one byte, the low byte under the shared high byte
//   2  two bytes, low and high
//   3  a run over the plain name: a length byte L; with L's top bit set, a
//      correction byte C follows and (L & 7Fh) + 2 characters are the plain
//      name's bytes plus C under the shared high byte; else L + 2
//      characters are the plain name's bytes as they are
// A NUL character ends the name.
std::string UnicodeNameText(std::span<const uint8_t> field, std::string& utf8) {
  size_t plainLength = 0;
  while (plainLength < field.size() && field[plainLength] != 0) ++plainLength;
  if (plainLength == field.size()) {
    utf8.assign(reinterpret_cast<const char*>(field.data()), field.size());
    return Utf8ToCp437(utf8);
  }
  utf8.clear();
  ByteReader plain(field.first(plainLength));
  ByteReader in(field.subspan(plainLength + 1));
  const char32_t high = char32_t(in.U8()) << 8;
  std::string out;
  uint8_t flags = 0;
  int flagBits = 0;
  size_t position = 0;  // characters decoded, and so the place in the plain name
  auto put = [&](char32_t codePoint) {
    if (codePoint == 0 || position >= kNameBufferSize) return false;
    AppendUnicodeAsCp437(out, codePoint);
    AppendUtf8(utf8, codePoint);
    ++position;
    return true;
  };
  while (in.Remaining() > 0) {
    if (flagBits == 0) {
      flags = in.U8();
      flagBits = 8;
      if (in.Remaining() == 0) break;
    }
    bool more = true;
    switch (flags >> 6) {
      case 0: {
        uint8_t low = in.U8();
        more = in.Ok() && put(low);
        break;
      }
      case 1: {
        uint8_t low = in.U8();
        more = in.Ok() && put(high | low);
        break;
      }
      case 2: {
        char32_t codePoint = in.U16();
        more = in.Ok() && put(codePoint);
        break;
      }
      default: {
        uint8_t length = in.U8();
        bool corrected = (length & 0x80) != 0;
        uint8_t correction = corrected ? in.U8() : 0;
        if (!in.Ok()) break;
        for (int n = (length & 0x7F) + 2; n > 0 && more; --n) {
          uint8_t b = plain.ByteOrZero(position);
          more = corrected ? put(high | uint8_t(b + correction)) : put(b);
        }
        break;
      }
    }
    if (!more || !in.Ok()) break;
    flags = uint8_t(flags << 2);
    flagBits -= 2;
  }
  // Nothing packed after all: the plain name stands.
  if (out.empty()) {
    out = CText(field);
    utf8.clear();
  }
  return out;
}

class RarReader final : public ArchiveReader {
 public:
  RarReader() : ArchiveReader("RAR", "RAR", FactsReach::kFirstHeader) {}

 private:
  // The marker block at the start, or in the stub window of a
  // self-extractor.
  bool IsFormat(std::span<const uint8_t> buffer) override {
    return RecognizeSignature(buffer, kMarker, {kSfxLower, kSfxUpper});
  }

  // Steps from block to block (the block header is laid out as the table
  // at the top of this file) until a file block; the main header's flags
  // are taken on the walk's first step.
  Step ParseHeader(int64_t pos, bool first) override {
    while (true) {
      int64_t got = Fetch(pos, chunk_);
      if (got < int64_t(kBlockHeaderSize)) return End();
      std::span<const uint8_t> bytes(chunk_.data(), size_t(got));
      ByteReader in(bytes);
      in.Seek(kTypeOffset);
      uint8_t type = in.U8();
      uint16_t flags = in.U16();
      uint16_t headerSize = in.U16();
      if (headerSize < kBlockHeaderSize || type == kEndOfArchive) return End();
      if (type == kFileHeader) return FileBlock(pos, bytes, flags, headerSize);
      int64_t next = pos + headerSize;
      if (flags & kLongBlock) {
        uint32_t dataSize = in.U32();
        if (!in.Ok() || headerSize < kBlockHeaderSize + kDataSizeLength) return End();
        next += dataSize;
      }
      if (type == kMainHeader && first) {
        TakeMainFlags(flags);
        // Encrypted headers cannot be walked without the password.
        if (flags & kHeadersEncrypted) {
          HeadersEncrypted = true;
          return End();
        }
      }
      pos = next;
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

  // The file block at `pos`, laid out as the second table at the top of
  // this file. A scanning walk leaves its name alone.
  Step FileBlock(int64_t pos, std::span<const uint8_t> bytes, uint16_t flags, uint16_t headerSize) {
    if (bytes.size() < kFileFixedSize) return End();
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
      highPack = in.U32();
      in.Skip(kHighSizesLength - 4);
      if (!in.Ok()) return End();
      nameStart += kHighSizesLength;
    }
    if (nameStart + nameSize > headerSize) return End();
    int64_t next = pos + headerSize + int64_t(packSize) + int64_t(highPack << 32);
    if (!Scanning) {
      bool unicode = (flags & kUnicodeName) != 0;
      size_t readSize = std::min(nameSize, unicode ? kUnicodeNameBufferSize : kNameBufferSize);
      if (!ReadName(pos, bytes, nameStart, readSize, unicode, name_)) return End();
    }
    MemberHeader member(name_, origSize, packSize,
                        MethodName(kMethods, unsigned(method - kFirstMethod)), Crc32(crc), stamp);
    member.security = Secured ? "-SE" : "";
    // Linux archivers know a Unicode member by its name in UTF-8.
    member.storedName = storedName_;
    // A member begun in the previous volume cannot be unpacked from this one.
    if (flags & kFromPrevious) member.lock = MemberLock::InOtherPart;
    if (flags & kEncrypted) member.lock = MemberLock::Encrypted;
    return Member(pos, next, member);
  }

  bool ReadName(int64_t pos, std::span<const uint8_t> bytes, size_t start, size_t size,
                bool unicode, std::string& name) {
    ByteReader in(bytes);
    in.Seek(start);
    std::span<const uint8_t> read = in.Bytes(size);
    if (!in.Ok()) {
      if (bytes.size() < chunk_.size()) return false;  // the file ends inside the name
      std::span<uint8_t> rest(nameBuffer_.data(), size);
      if (Fetch(pos + int64_t(start), rest) < int64_t(size)) return false;
      read = rest;
    }
    storedName_.clear();
    name = unicode ? UnicodeNameText(read, storedName_) : CText(read);
    if (storedName_ == name) storedName_.clear();
    return true;
  }

  std::array<uint8_t, kChunkSize> chunk_{};
  std::array<uint8_t, kUnicodeNameBufferSize> nameBuffer_{};
  std::string name_;
  std::string storedName_;
};

}  // namespace

ArchiveReader* CreateRarReader() { return OneInstance<RarReader>(); }

}  // namespace zm
