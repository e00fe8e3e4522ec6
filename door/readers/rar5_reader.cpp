// RAR archives of version 5.0 (WinRAR 5 and later, also the archives of
// RAR 7): an 8-byte marker, then headers that each begin with their CRC-32
// and sizes in variable-length integers, as described in RAR's "RAR 5.0
// archive format" technical note. They take the RAR slot like the older
// block format of rar_reader.cpp.
#include "door/readers/rar5_reader.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "common/byte_reader.h"
#include "common/crc32.h"
#include "common/name_charset.h"
#include "common/util.h"
#include "platform/dos_files.h"

namespace zm {
namespace {

constexpr uint8_t kMarker[] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 0x00};

// Every header (little-endian; "vint" is a variable-length integer of 7
// bits a byte, low bits first, the top bit set on every byte but the last):
//   4     CRC-32 of the header from the size field to its end
//   vint  header size: the bytes from the type field to the header's end
//   vint  type: 1 main, 2 file, 3 service, 4 archive encryption, 5 end
//   vint  flags: 01h an extra area, 02h a data area follow; 08h the data
//         area begins in the previous volume
//   vint  extra area size (flag 01h); the extra area ends the header
//   vint  data size (flag 02h); the data follows the header
//   ...   the type's fields
constexpr size_t kCrcLength = 4;
// RAR writes no header larger than this; a larger size is a damaged one.
constexpr uint64_t kMaxHeaderSize = uint64_t(2) * 1024 * 1024;
// The CRC, a header size of up to 3 bytes (kMaxHeaderSize) and room for the
// type and flags of most headers: read first, the rest when it is longer.
constexpr size_t kHeaderProbeSize = 64;

constexpr uint64_t kMainHeader = 1;
constexpr uint64_t kFileHeader = 2;
constexpr uint64_t kEncryptionHeader = 4;
constexpr uint64_t kEndOfArchive = 5;

constexpr uint64_t kHasExtraArea = 0x01;
constexpr uint64_t kHasDataArea = 0x02;
// The data area begins in the previous volume of a multi-volume archive.
constexpr uint64_t kContinuedFromPrevious = 0x08;

// Main header: archive flags (01h volume, 02h volume number follows, 04h
// solid, 08h recovery record, 10h locked).
constexpr uint64_t kSolid = 0x04;
constexpr uint64_t kLocked = 0x10;

// File header, behind the common fields:
//   vint  file flags: 01h directory, 02h Unix mtime follows, 04h data CRC-32
//         follows, 08h unpacked size unknown
//   vint  unpacked size      vint  attributes
//   4     mtime, Unix seconds (flag 02h)
//   4     data CRC-32 (flag 04h)
//   vint  compression: bits 0-5 algorithm version (0 RAR 5, 1 RAR 7), bit 6
//         solid, bits 7-9 method (0 storing to 5 best), bits 10-14 the
//         dictionary, 128 KB shifted left by it (RAR 5 uses bits 10-13),
//         bits 15-19 (RAR 7) thirty-seconds of that added to it
//   vint  host OS            vint  name length
//   ...   name in UTF-8, "/" between folders
// Extra area records: vint size (from the type on), vint type, data. Type
// 01h: the file is encrypted; 03h: its times (vint flags: 01h Unix time
// instead of Windows FILETIME, 02h mtime present; then mtime, 4 bytes Unix
// or 8 bytes FILETIME).
constexpr uint64_t kDirectory = 0x01;
constexpr uint64_t kUnixTime = 0x02;
constexpr uint64_t kHasCrc = 0x04;
constexpr uint64_t kEncryptionRecord = 0x01;
constexpr uint64_t kTimeRecord = 0x03;
constexpr uint64_t kTimeIsUnix = 0x01;
constexpr uint64_t kHasMtime = 0x02;
// Windows FILETIME: 100 ns steps since 1601-01-01.
constexpr uint64_t kFileTimeTicks = 10'000'000;
constexpr int64_t kFileTimeToUnix = 11'644'473'600;

// A variable-length integer; a number of more than 10 bytes, or one cut off
// by the end of the data, fails the reader.
uint64_t Vint(ByteReader& in) {
  uint64_t value = 0;
  for (int shift = 0; shift <= 63; shift += 7) {
    uint8_t b = in.U8();
    if (!in.Ok()) return 0;
    value |= uint64_t(b & 0x7F) << shift;
    if ((b & 0x80) == 0) return value;
  }
  in.Seek(in.Size() + 1);  // fails the reader
  return 0;
}

int64_t ClampToInt64(uint64_t value) {
  return int64_t(std::min<uint64_t>(value, uint64_t(std::numeric_limits<int64_t>::max())));
}

// The offset `size` bytes behind `position`; a size beyond any file gives
// an offset where nothing is found.
int64_t Behind(int64_t position, uint64_t size) {
  const uint64_t room = uint64_t(std::numeric_limits<int64_t>::max() - position);
  return size >= room ? std::numeric_limits<int64_t>::max() : position + int64_t(size);
}

std::string DictionaryText(uint64_t bytes) {
  constexpr uint64_t kKilo = 1024, kMega = kKilo * 1024, kGiga = kMega * 1024;
  if (bytes % kGiga == 0) return IntToStr(int64_t(bytes / kGiga)) + "G";
  if (bytes % kMega == 0) return IntToStr(int64_t(bytes / kMega)) + "M";
  return IntToStr(int64_t(bytes / kKilo)) + "K";
}

// The method as the older RAR formats name it, then the algorithm's version
// and the dictionary: "Normal    v5:4M".
std::string MethodText(uint64_t compression) {
  static const char* const kMethods[] = {"Storing   ", "Fastest   ", "Fast      ",
                                         "Normal    ", "Good      ", "Best      "};
  const uint64_t version = compression & 0x3F;
  const uint64_t method = (compression >> 7) & 0x07;
  std::string text = method < std::size(kMethods) ? kMethods[method] : "Unknown   ";
  const bool rar7 = version >= 1;
  const uint64_t exponent = (compression >> 10) & (rar7 ? 0x1F : 0x0F);
  constexpr uint64_t kSmallest = uint64_t(128) * 1024;
  // Beyond 1 TB no dictionary exists; the field is damaged.
  uint64_t dictionary = exponent <= 23 ? kSmallest << exponent : 0;
  if (rar7) dictionary += ((compression >> 15) & 0x1F) * (dictionary / 32);
  text += rar7 ? "v7:" : "v5:";
  text += dictionary ? DictionaryText(dictionary) : "?";
  return text;
}

// Whether the bytes at a marker found in a program begin a RAR 5 archive:
// the marker, then a main header whose CRC agrees, where the bytes hold it
// whole, or of the main header's type where they do not.
bool BeginsArchive(std::span<const uint8_t> bytes) {
  ByteReader in(bytes);
  in.Seek(sizeof kMarker);
  const uint32_t crc = in.U32();
  const size_t sizeStart = in.Position();
  const uint64_t headerSize = Vint(in);
  const size_t typeStart = in.Position();
  const uint64_t type = Vint(in);
  if (!in.Ok() || type != kMainHeader || headerSize == 0) return false;
  if (headerSize > bytes.size() - typeStart) return true;
  return Crc32Of(bytes.subspan(sizeStart, typeStart - sizeStart + size_t(headerSize))) == crc;
}

class Rar5Reader final : public ArchiveReader {
 public:
  // The archive-wide facts stand in the main header, which the first step
  // takes.
  Rar5Reader() : ArchiveReader("RAR5", "RAR 5.0", FactsReach::kFirstHeader) {}

 private:
  // The marker at the start, or behind a self-extractor's program, where
  // its image ends (WinRAR's modules are Windows programs).
  bool IsFormat(std::span<const uint8_t> buffer) override {
    if (std::optional<int64_t> start = FindInStub(buffer, {}, kMarker, BeginsArchive)) {
      ReadPos = *start;
      return true;
    }
    return ByteReader(buffer).Matches(0, kMarker);
  }

  // ReadPos is at the marker; the first header follows it.
  std::optional<int64_t> ParseStart() override { return ReadPos + int64_t(sizeof kMarker); }

  // Steps from header to header until a file header. A header that cannot
  // be read whole, or whose CRC does not agree, ends the walk: what follows
  // a damaged header cannot be trusted to be one.
  Step ParseHeader(int64_t pos, bool first) override {
    while (true) {
      std::span<const uint8_t> header = ReadHeader(pos);
      if (header.empty()) return End();
      ByteReader in(header);
      in.Seek(bodyStart_);
      const uint64_t type = Vint(in);
      const uint64_t flags = Vint(in);
      const uint64_t extraSize = (flags & kHasExtraArea) ? Vint(in) : 0;
      const uint64_t dataSize = (flags & kHasDataArea) ? Vint(in) : 0;
      if (!in.Ok() || extraSize > header.size() - in.Position()) return End();
      const int64_t next = Behind(pos + int64_t(header.size()), dataSize);
      if (type == kEncryptionHeader) {
        // Every header behind this one is encrypted.
        HeadersEncrypted = true;
        return End();
      }
      if (type == kEndOfArchive) return End();
      const std::span<const uint8_t> extra = header.last(size_t(extraSize));
      const std::span<const uint8_t> fields =
          header.subspan(in.Position(), header.size() - in.Position() - extra.size());
      if (type == kMainHeader && first) TakeMainFlags(fields);
      if (type == kFileHeader) {
        MemberHeader member;
        if (!TakeFile(fields, extra, dataSize, (flags & kContinuedFromPrevious) != 0, member))
          return End();
        return Member(pos, next, member);
      }
      pos = next;
    }
  }

  // The header at `pos`, CRC checked, or nothing; bodyStart_ is where its
  // type field starts.
  std::span<const uint8_t> ReadHeader(int64_t pos) {
    std::span<const uint8_t> header =
        FetchHeader(pos, kHeaderProbeSize, [this](std::span<const uint8_t> first) -> size_t {
          if (first.size() < kCrcLength + 1) return 0;
          ByteReader in(first);
          in.Skip(kCrcLength);
          const uint64_t headerSize = Vint(in);
          if (!in.Ok() || headerSize == 0 || headerSize > kMaxHeaderSize) return 0;
          bodyStart_ = in.Position();
          return bodyStart_ + size_t(headerSize);
        });
    if (header.empty() || Crc32Of(header.subspan(kCrcLength)) != ByteReader(header).U32At(0))
      return {};
    return header;
  }

  void TakeMainFlags(std::span<const uint8_t> fields) {
    ByteReader in(fields);
    const uint64_t archiveFlags = Vint(in);
    if (!in.Ok()) return;
    std::string info;
    if (archiveFlags & kSolid) info += "SolidArchive, ";
    if (archiveFlags & kLocked) info += "Locked archive, ";
    if (!info.empty()) info.resize(info.size() - 2);
    InfoLine = Cut(info, 132);
  }

  // The file header's own fields (laid out as the table at the top of this
  // file) and its extra area; false when they do not fit the header.
  bool TakeFile(std::span<const uint8_t> fields, std::span<const uint8_t> extra, uint64_t dataSize,
                bool continued, MemberHeader& member) {
    ByteReader in(fields);
    const uint64_t fileFlags = Vint(in);
    const uint64_t origSize = Vint(in);
    (void)Vint(in);  // attributes
    const uint32_t unixTime = (fileFlags & kUnixTime) ? in.U32() : 0;
    const uint32_t crc = (fileFlags & kHasCrc) ? in.U32() : 0;
    const uint64_t compression = Vint(in);
    (void)Vint(in);  // host OS
    const uint64_t nameLength = Vint(in);
    if (!in.Ok() || nameLength > in.Remaining()) return false;
    const std::span<const uint8_t> name = in.Bytes(size_t(nameLength));
    if (Scanning) return true;

    bool encrypted = false;
    std::optional<int64_t> mtime;
    if (fileFlags & kUnixTime) mtime = int64_t(unixTime);
    ReadExtraArea(extra, encrypted, mtime);

    const std::string_view stored(reinterpret_cast<const char*>(name.data()), name.size());
    shown_ = Utf8ToCp437(stored);
    const bool directory = (fileFlags & kDirectory) != 0;
    method_ = MethodText(compression);
    member = MemberHeader(shown_, directory ? 0 : ClampToInt64(origSize), ClampToInt64(dataSize),
                          method_, Crc32(crc), mtime ? PackDosTime(*mtime) : 0);
    member.noCheckValue = (fileFlags & kHasCrc) == 0;
    if (shown_ != stored) member.storedName = stored.substr(0, 255);
    // A member begun in the previous volume cannot be unpacked from this one.
    if (continued) member.lock = MemberLock::InOtherPart;
    if (encrypted) member.lock = MemberLock::Encrypted;
    return true;
  }

  // The records of a file header's extra area that the listing uses; a
  // record that does not fit ends the area.
  static void ReadExtraArea(std::span<const uint8_t> extra, bool& encrypted,
                            std::optional<int64_t>& mtime) {
    ByteReader area(extra);
    while (area.Remaining() > 0) {
      const uint64_t size = Vint(area);
      if (!area.Ok() || size == 0 || size > area.Remaining()) return;
      ByteReader record(area.Bytes(size_t(size)));
      const uint64_t type = Vint(record);
      if (type == kEncryptionRecord) encrypted = true;
      if (type != kTimeRecord) continue;
      const uint64_t timeFlags = Vint(record);
      if ((timeFlags & kHasMtime) == 0) continue;
      if (timeFlags & kTimeIsUnix) {
        const uint32_t seconds = record.U32();
        if (record.Ok()) mtime = int64_t(seconds);
      } else {
        const uint64_t ticks = record.U64();
        if (record.Ok()) mtime = int64_t(ticks / kFileTimeTicks) - kFileTimeToUnix;
      }
    }
  }

  size_t bodyStart_ = 0;
  std::string shown_, method_;
};

}  // namespace

ArchiveReader* CreateRar5Reader() { return OneInstance<Rar5Reader>(); }

}  // namespace zm
