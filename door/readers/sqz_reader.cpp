// Squeeze It (SQZ) archives: an "HLSQZ" archive header, then items that each
// begin with one byte: 0 ends the archive, 1-18 is a block type (comment,
// path, volume label, ...), 19 and up is the size of a file header, as the
// Squeeze It archiver (SQZ 1.08) writes them.
#include "door/readers/sqz_reader.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "common/byte_reader.h"
#include "common/util.h"
#include "door/readers/reader_selection.h"

namespace zm {
namespace {

// Archive header at the walk's start:
//   0  5  "HLSQZ"
//   5  1  version
//   6  1  operating system
//   7  1  flags (bit value 4: security envelope present)
constexpr uint8_t kSignature[] = {'H', 'L', 'S', 'Q', 'Z'};
constexpr size_t kArchiveHeaderSize = 8;
constexpr size_t kFlagsOffset = 7;

// Block item:
//   0  1  type (1-18)
//   1  2  size of the block data
//   3  n  block data; for the volume label (type 5) bytes 0-8 of the data
//         are not used and the label is the remaining size - 9 bytes
constexpr size_t kBlockHeaderSize = 3;
constexpr size_t kLabelSkip = 9;
constexpr size_t kLabelOffset = kBlockHeaderSize + kLabelSkip;

// File header item (B = header size, 19 or more; B + 2 bytes in all):
//   0   1  header size B
//   1   1  header checksum (not used)
//   2   1  method
//   3   4  compressed size
//   7   4  unpacked size
//   11  4  DOS time (low word) and date (high word)
//   15  1  attribute (not used)
//   16  4  CRC-32
//   20  B-18 name
// The compressed data follows the header.
constexpr size_t kMethodOffset = 2;
constexpr size_t kSizeByteExtra = 2;  // the size and checksum bytes
constexpr size_t kNameOffset = 20;
constexpr size_t kItemReadSize = 256;
constexpr uint8_t kLastBlockType = 18;
constexpr uint8_t kVolumeLabelBlock = 5;
constexpr uint8_t kSecurityEnvelope = 4;
constexpr size_t kSfxLower = 20550;
constexpr size_t kSfxUpper = 25000;

constexpr const char* kMethods[] = {"Stored    ", "Meth. 1   ", "Meth. 2   ", "Meth. 3   ",
                                    "Meth. 4   "};

class SqzReader final : public ArchiveReader {
 public:
  SqzReader() : ArchiveReader("SQZ", "Squeeze") {}

 private:
  // "HLSQZ" at the start, or in the stub window of a self-extractor.
  bool IsFormat(std::span<const uint8_t> buffer) override {
    return RecognizeSignature(buffer, kSignature, {kSfxLower, kSfxUpper});
  }

  // The archive header at ReadPos (the first table at the top of this file).
  std::optional<int64_t> ParseStart() override {
    std::array<uint8_t, kArchiveHeaderSize> header{};
    if (ReadAt(ReadPos, header) < int64_t(header.size())) return std::nullopt;
    Secured = (ByteReader(header).U8At(kFlagsOffset) & kSecurityEnvelope) != 0;
    return ReadPos + int64_t(kArchiveHeaderSize);
  }

  // Steps over blocks from `pos` until a file header or the archive's end.
  Step ParseHeader(int64_t pos, bool /*first*/) override {
    while (true) {
      int64_t got = ReadAt(pos, buffer_);
      if (got <= 0) return End();
      std::span<const uint8_t> item(buffer_.data(), size_t(got));
      uint8_t kind = ByteReader(item).PeekU8();
      if (kind == 0) return End();
      if (kind > kLastBlockType) return FileHeader(pos, item);
      if (item.size() < kBlockHeaderSize) return End();
      pos += TakeBlock(item);
    }
  }

  // A block item (the second table at the top of this file); returns its
  // length.
  int64_t TakeBlock(std::span<const uint8_t> item) {
    ByteReader in(item);
    uint8_t type = in.U8();
    uint16_t size = in.U16();
    if (type == kVolumeLabelBlock) {
      // Only the label bytes that were actually read are used.
      size_t want = size > kLabelSkip ? size_t(size) - kLabelSkip : 0;
      size_t have = item.size() > kLabelOffset ? item.size() - kLabelOffset : 0;
      in.Seek(kLabelOffset);
      std::string label = in.Text(want < have ? want : have);
      InfoLine = Cut("Vol. Label: " + label, 132);
    }
    return int64_t(size) + int64_t(kBlockHeaderSize);
  }

  // A file header item (the third table at the top of this file).
  Step FileHeader(int64_t pos, std::span<const uint8_t> item) {
    ByteReader in(item);
    size_t headerSize = in.U8();
    if (item.size() < headerSize + kSizeByteExtra) return End();
    in.Seek(kMethodOffset);
    uint8_t method = in.U8();
    uint32_t packSize = in.U32();
    uint32_t origSize = in.U32();
    uint32_t stamp = in.U32();
    in.Skip(1);
    uint32_t crc = in.U32();
    name_ = in.Text(headerSize + kSizeByteExtra - kNameOffset);
    MemberHeader member(name_, origSize, packSize, MethodName(kMethods, method), Crc32(crc), stamp);
    member.security = Secured ? "-SE" : "";
    return Member(pos, pos + packSize + int64_t(headerSize + kSizeByteExtra), member);
  }

  std::array<uint8_t, kItemReadSize> buffer_{};
  std::string name_;
};

}  // namespace

ArchiveReader* CreateSqzReader() { return OneInstance<SqzReader>(); }

}  // namespace zm
