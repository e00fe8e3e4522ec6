// Squeeze It (SQZ) archives: an "HLSQZ" archive header, then items that each
// begin with one byte: 0 ends the archive, 1-18 is a block type (comment,
// path, volume label, ...), 19 and up is the size of a file header, as the
// Squeeze It archiver (SQZ 1.08) writes them.
#include "door/readers/sqz_reader.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "common/byte_reader.h"
#include "common/util.h"
#include "door/readers/reader_selection.h"

namespace zm {
namespace {

constexpr uint8_t kSignature[] = {'H', 'L', 'S', 'Q', 'Z'};
constexpr size_t kArchiveHeaderSize = 8;
constexpr size_t kItemReadSize = 256;
constexpr size_t kBlockHeaderSize = 3;
constexpr uint8_t kLastBlockType = 18;
constexpr uint8_t kVolumeLabelBlock = 5;
constexpr uint8_t kSecurityEnvelope = 4;
constexpr size_t kSfxLower = 20550;
constexpr size_t kSfxUpper = 25000;

std::string MethodText(uint8_t method) {
  static const char* const kMethods[] = {"Stored    ", "Meth. 1   ", "Meth. 2   ", "Meth. 3   ",
                                         "Meth. 4   "};
  if (method < std::size(kMethods)) return kMethods[method];
  return "Unknown   ";
}

class SqzReader final : public ArchiveReader {
 public:
  SqzReader() { Init(); }

  bool Recognize(std::span<const uint8_t> buffer, uint16_t /*length*/) override {
    Init();
    if (IsExeImage(buffer)) {
      SelfExtractor = true;
      size_t match = 0;
      if (FindSignature(buffer, kSfxLower, kSfxUpper, kSignature, match)) {
        ReadPos = int32_t(match);
        return true;
      }
    }
    ReadPos = 0;
    return buffer.size() >= sizeof kSignature &&
           std::equal(std::begin(kSignature), std::end(kSignature), buffer.begin());
  }

  // Archive header at ReadPos:
  //   0  5  "HLSQZ"
  //   5  1  version
  //   6  1  operating system
  //   7  1  flags (bit value 4: security envelope present)
  void ReadFirst() override {
    std::array<uint8_t, kArchiveHeaderSize> header{};
    if (ReadAt(ReadPos, header) < int64_t(header.size())) {
      AtEnd = true;
      return;
    }
    Secured = (header[7] & kSecurityEnvelope) != 0;
    ReadPos += int32_t(kArchiveHeaderSize);
    ItemLoop();
  }

  void ReadNext() override { ItemLoop(); }

 private:
  void Init() {
    InitBase();
    Platform = 0;
    ShortName = "SQZ";
    Compressor = "Squeeze";
  }

  // Steps over blocks until a file header is taken or the archive ends.
  void ItemLoop() {
    while (!AtEnd) {
      int64_t got = ReadAt(ReadPos, buffer_);
      if (got <= 0) {
        AtEnd = true;
        return;
      }
      std::span<const uint8_t> item(buffer_.data(), size_t(got));
      uint8_t kind = item[0];
      if (kind == 0) {
        AtEnd = true;
        return;
      }
      if (kind <= kLastBlockType) {
        if (!TakeBlock(item)) return;
        continue;
      }
      TakeFileHeader(item);
      return;
    }
  }

  // Block item:
  //   0  1  type (1-18)
  //   1  2  size of the block data
  //   3  n  block data; for the volume label (type 5) bytes 0-8 of the data
  //         are not used and the label is the remaining size - 9 bytes
  bool TakeBlock(std::span<const uint8_t> item) {
    if (item.size() < kBlockHeaderSize) {
      AtEnd = true;
      return false;
    }
    ByteReader in(item);
    uint8_t type = in.U8();
    uint16_t size = in.U16();
    if (type == kVolumeLabelBlock) {
      // Only the label bytes that were actually read are used.
      constexpr size_t kLabelOffset = 12;
      size_t want = size > 9 ? size_t(size) - 9 : 0;
      size_t have = item.size() > kLabelOffset ? item.size() - kLabelOffset : 0;
      size_t n = want < have ? want : have;
      std::string label(reinterpret_cast<const char*>(item.data()) + kLabelOffset, n);
      InfoLine = Cut("Vol. Label: " + label, 132);
    }
    return Advance(int64_t(ReadPos) + size + kBlockHeaderSize);
  }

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
  void TakeFileHeader(std::span<const uint8_t> item) {
    size_t headerSize = item[0];
    if (item.size() < headerSize + 2) {
      AtEnd = true;
      return;
    }
    ByteReader in(item);
    in.Skip(2);
    uint8_t method = in.U8();
    int32_t packSize = in.S32();
    int32_t origSize = in.S32();
    uint32_t stamp = in.U32();
    in.Skip(1);
    uint32_t crc = in.U32();
    std::string name = in.Text(headerSize - 18);
    if (!Advance(int64_t(ReadPos) + packSize + int64_t(headerSize) + 2)) return;
    if (!Scanning) {
      Entry.Name = Cut(name, 127);
      Entry.OrigSize = origSize;
      Entry.PackSize = packSize;
      Entry.Method = MethodText(method);
      Entry.CrcText = HexLong(crc);
      Entry.Stamp = StampText(stamp);
      Entry.Security = Secured ? "-SE" : "";
      Entry.Remark.clear();
    }
  }

  std::array<uint8_t, kItemReadSize> buffer_{};
};

}  // namespace

// One instance for the whole run, however often the readers are registered.
ArchiveReader* CreateSqzReader() {
  static SqzReader* const instance = new SqzReader();
  return instance;
}

}  // namespace zm
