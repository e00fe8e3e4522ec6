// ZOO archives: an archive header naming the first directory entry, then a
// chain of directory entries, each pointing to the next, closed by an entry
// whose packed size is 0, as described in Rahul Dhesi's ZOO 2.1 sources
// (zoo.h, "Archive header" and "Directory entry").
#include "door/readers/zoo_reader.h"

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

// Archive header at the walk's start (little-endian):
//   0 20  text, such as "ZOO 2.10 Archive." and 1Ah
//  20  4  tag FDC4A7DCh (not tested)
//  24  4  offset of the first directory entry, from the archive header
//  28  6  further fields (not used)
constexpr size_t kArchiveHeaderSize = 34;
constexpr size_t kCompressorLength = 8;  // "ZOO 2.10" of the text
constexpr size_t kFirstEntryOffset = 24;

// Directory entry (offsets little-endian from its first byte):
//   0  4  tag (not tested)     4  1  type       5  1  packing method
//   6  4  offset of the next entry, from the archive header
//  10  4  offset of the member data (not used)
//  14  2  DOS date             16  2  DOS time   18  2  CRC-16
//  20  4  original size        24  4  packed size; 0 closes the chain
//  28  2  versions             30  1  deleted flag
//  31  1  structure            32  4  comment offset   36  2  comment size
//  38 13  name, NUL-terminated (the short form of a long name)
constexpr size_t kEntrySize = 51;
constexpr size_t kTypeOffset = 4;
constexpr size_t kMethodOffset = 5;
constexpr size_t kDateOffset = 14;
constexpr size_t kDeletedOffset = 30;
constexpr size_t kNameOffset = 38;
constexpr size_t kNameLength = 13;
// A directory entry of type 2 (ZOO 2.x) goes on behind the fixed part:
//  51  2  length of the variable part, from offset 56
//  53  1  time zone          54  2  CRC of the entry
//  56  1  length of the long name    57  1  length of the folder
//  58     the long name, then the folder ("/" between its parts); either
//         may end with a NUL, and one of length 0 is not there; further
//         fields (system, attributes, version) follow, not used
constexpr uint8_t kLongNameType = 2;
constexpr size_t kVariableLengthOffset = 51;
constexpr size_t kLongNameLengthOffset = 56;
constexpr size_t kLongNamesOffset = 58;
constexpr size_t kMaxEntryRead = kLongNamesOffset + size_t(2) * 255;

constexpr uint8_t kSignature[] = {'Z', 'O', 'O'};
// The archive header's tag, behind its 20-byte text.
constexpr size_t kTagOffset = 20;
constexpr uint8_t kTag[] = {0xDC, 0xA7, 0xC4, 0xFD};
constexpr size_t kSfxLower = 2400;
constexpr size_t kSfxUpper = 2500;

constexpr const char* kMethods[] = {"Stored", "LZW-compr."};

class ZooReader final : public ArchiveReader {
 public:
  // The compressor's name stands in the archive header; no walk over the
  // members is needed for it.
  ZooReader() : ArchiveReader("ZOO", "ZOO", FactsReach::kFirstHeader) {}

 private:
  // "ZOO" at the start, or in the stub window of a self-extractor; found
  // further behind a program's image, the archive header's tag must be
  // there too, as "ZOO" alone turns up in many programs' texts.
  bool IsFormat(std::span<const uint8_t> buffer) override {
    return RecognizeSignature(buffer, kSignature, {kSfxLower, kSfxUpper}, nullptr, HasTag);
  }

  static bool HasTag(std::span<const uint8_t> header) {
    return ByteReader(header).Matches(kTagOffset, kTag);
  }

  // The archive header at ReadPos, laid out as the table at the top of this
  // file, names the first directory entry.
  std::optional<int64_t> ParseStart() override {
    std::array<uint8_t, kArchiveHeaderSize> header{};
    if (Fetch(ReadPos, header) < int64_t(header.size())) return std::nullopt;
    ByteReader in(header);
    Compressor = CText(in.Bytes(kCompressorLength));
    uint32_t first = in.U32At(kFirstEntryOffset);
    zooBase_ = ReadPos;
    return zooBase_ + first;
  }

  // The name of a type 2 entry with a long name or a folder (its fields
  // are at the top of this file), shown as LHA folders are, with "\"
  // between the parts; the archiver is asked for it with "/" between them.
  // Empty and "." parts are dropped. False when the entry has neither.
  bool TakeLongName(ByteReader in, std::string_view shortName) {
    if (in.U8At(kTypeOffset) != kLongNameType) return false;
    const size_t variable = in.U16At(kVariableLengthOffset);
    if (!in.Ok() || variable < 2) return false;
    const size_t nameLength = in.U8At(kLongNameLengthOffset);
    const size_t folderLength = in.U8At(kLongNameLengthOffset + 1);
    std::string_view longName, folder;
    in.Seek(kLongNamesOffset);
    if (nameLength > 0 && variable >= 2 + nameLength) longName = CTextView(in.Bytes(nameLength));
    if (folderLength > 0 && variable >= 2 + nameLength + folderLength)
      folder = CTextView(in.Bytes(folderLength));
    if (!in.Ok() || (longName.empty() && folder.empty())) return false;
    shown_.clear();
    stored_.clear();
    size_t start = 0;
    while (start <= folder.size()) {
      size_t end = folder.find_first_of("/\\", start);
      if (end == std::string_view::npos) end = folder.size();
      std::string_view part = folder.substr(start, end - start);
      if (!part.empty() && part != ".") {
        shown_.append(part).push_back('\\');
        stored_.append(part).push_back('/');
      }
      start = end + 1;
    }
    const std::string_view name = longName.empty() ? shortName : longName;
    shown_.append(name);
    stored_.append(name);
    return true;
  }

  // The directory entry at `pos`, laid out as the table at the top of this
  // file.
  Step ParseHeader(int64_t pos, bool /*first*/) override {
    int64_t got = Fetch(pos, entry_);
    if (got < int64_t(kEntrySize)) return End();
    ByteReader in(std::span<const uint8_t>(entry_.data(), size_t(got)));
    in.Seek(kMethodOffset);
    uint8_t method = in.U8();
    uint32_t next = in.U32();
    in.Seek(kDateOffset);
    uint16_t date = in.U16();
    uint16_t time = in.U16();
    uint16_t crc = in.U16();
    uint32_t origSize = in.U32();
    uint32_t packSize = in.U32();
    uint8_t deleted = in.U8At(kDeletedOffset);
    in.Seek(kNameOffset);
    std::span<const uint8_t> name = in.Bytes(kNameLength);
    if (packSize == 0) return End();
    MemberHeader member({}, origSize, packSize, MethodName(kMethods, method), Crc16(crc),
                        uint32_t(date) << 16 | time);
    member.remark = deleted != 0 ? "Deleted" : "";
    if (!Scanning) {
      const std::string_view shortName = CTextView(name);
      const bool longName = TakeLongName(in, shortName);
      member.name = longName ? std::string_view(shown_) : shortName;
      if (longName && stored_ != member.name.substr(0, 127)) member.storedName = stored_;
    }
    // The chain runs forward through the file; an entry that points back
    // to itself or to an earlier one belongs to a damaged archive. It is
    // listed, and the walk ends behind it.
    int64_t nextPos = zooBase_ + next;
    if (nextPos <= pos) return LastMember(pos, member);
    return Member(pos, nextPos, member);
  }

  std::array<uint8_t, kMaxEntryRead> entry_{};
  int64_t zooBase_ = 0;
  // A long name as shown and as the archiver knows it, kept between
  // members so that a walk step allocates nothing.
  std::string shown_, stored_;
};

}  // namespace

ArchiveReader* CreateZooReader() { return OneInstance<ZooReader>(); }

}  // namespace zm
