// ZOO archives: an archive header naming the first directory entry, then a
// chain of directory entries, each pointing to the next, closed by an entry
// whose packed size is 0, as described in Rahul Dhesi's ZOO 2.1 sources
// (zoo.h, "Archive header" and "Directory entry").
#include "door/readers/zoo_reader.h"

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

constexpr size_t kArchiveHeaderSize = 34;
constexpr size_t kEntrySize = 51;
constexpr size_t kCompressorLength = 8;

constexpr uint8_t kSignature[] = {'Z', 'O', 'O'};
constexpr size_t kSfxLower = 2400;
constexpr size_t kSfxUpper = 2500;

std::string MethodText(uint8_t method) {
  if (method == 0) return "Stored";
  if (method == 1) return "LZW-compr.";
  return "Unknown   ";
}

class ZooReader final : public ArchiveReader {
 public:
  ZooReader() { Init(); }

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
    return buffer.size() >= 3 && buffer[0] == 'Z' && buffer[1] == 'O' && buffer[2] == 'O';
  }

  // Archive header at ReadPos (little-endian):
  //   0 20  text, such as "ZOO 2.10 Archive." and 1Ah
  //  20  4  tag FDC4A7DCh (not tested)
  //  24  4  offset of the first directory entry, from the archive header
  //  28  6  further fields (not used)
  void ReadFirst() override {
    window_.Reset();
    std::array<uint8_t, kArchiveHeaderSize> header{};
    if (Fetch(ReadPos, header) < int64_t(header.size())) {
      AtEnd = true;
      return;
    }
    Compressor = CText(std::span<const uint8_t>(header.data(), kCompressorLength));
    zooBase_ = ReadPos;
    chainBroken_ = false;
    TakeEntry(int64_t(zooBase_) + GetU32(header, 24));
  }

  void ReadNext() override {
    if (chainBroken_) {
      AtEnd = true;
      return;
    }
    TakeEntry(ReadPos);
  }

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
    ShortName = "ZOO";
    Compressor = "ZOO";
  }

  // Directory entry at `pos` (offsets little-endian from its first byte):
  //   0  4  tag (not tested)     4  1  type       5  1  packing method
  //   6  4  offset of the next entry, from the archive header
  //  10  4  offset of the member data (not used)
  //  14  2  DOS date             16  2  DOS time   18  2  CRC-16
  //  20  4  original size        24  4  packed size; 0 closes the chain
  //  28  2  versions             30  1  deleted flag
  //  31  1  structure            32  4  comment offset   36  2  comment size
  //  38 13  name, NUL-terminated
  void TakeEntry(int64_t pos) {
    std::array<uint8_t, kEntrySize> entry{};
    if (pos > std::numeric_limits<int32_t>::max() || Fetch(pos, entry) < int64_t(entry.size())) {
      AtEnd = true;
      return;
    }
    ByteReader in(entry);
    in.Skip(5);
    uint8_t method = in.U8();
    uint32_t next = in.U32();
    in.Skip(4);
    uint16_t date = in.U16();
    uint16_t time = in.U16();
    uint16_t crc = in.U16();
    uint32_t origSize = in.U32();
    uint32_t packSize = in.U32();
    in.Skip(2);
    uint8_t deleted = in.U8();
    in.Skip(7);
    std::span<const uint8_t> name = in.Bytes(13);
    if (packSize == 0) {
      AtEnd = true;
      return;
    }
    if (!Scanning) {
      Entry.Name = Cut(CText(name), 127);
      Entry.OrigSize = int32_t(origSize);
      Entry.PackSize = int32_t(packSize);
      Entry.Method = MethodText(method);
      Entry.CrcText = HexWord(crc) + "    ";
      Entry.Stamp = StampText(uint32_t(date) << 16 | time);
      Entry.Security.clear();
      Entry.Remark = deleted != 0 ? "Deleted" : "";
    }
    // The chain runs forward through the file; an entry that points back
    // to itself or to an earlier one belongs to a damaged archive. It is
    // listed, and the walk ends behind it.
    ReadPos = int32_t(pos);
    int64_t nextPos = int64_t(zooBase_) + next;
    if (nextPos <= pos) {
      chainBroken_ = true;
      return;
    }
    Advance(nextPos);
  }

  int32_t zooBase_ = 0;
  bool chainBroken_ = false;
  HeaderWindow window_;
};

}  // namespace

// One instance for the whole run, however often the readers are registered.
ArchiveReader* CreateZooReader() {
  static ZooReader* const instance = new ZooReader();
  return instance;
}

}  // namespace zm
