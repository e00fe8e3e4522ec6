// Archives of the LHarc family (LHarc, LHA, LArc, LHa for Unix and the
// Windows tools): one header per member, each followed by its compressed
// data, as described in the LHA header format notes that come with LHA 2.x
// and LHa for Unix (header levels 0 to 3).
#include "door/readers/lha_reader.h"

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

// Fields every level shares (offsets from the header's first byte):
//   2  5  method id, such as -lh5-
//   7  4  compressed size (level 1: with the extended headers)
//  11  4  original size
//  15  4  levels 0, 1: DOS time (low word) and date (high word);
//         levels 2, 3: seconds since 1970
//  19  1  attribute (levels 0, 1) or reserved
//  20  1  header level
constexpr size_t kMethodOffset = 2;
constexpr size_t kMethodLength = 5;
constexpr size_t kLevelOffset = 20;
constexpr size_t kFixedPart = 22;
// Levels 0 and 1: the header is the size byte at 0 and that many bytes more.
constexpr size_t kSizeByteExtra = 2;
constexpr size_t kCrcAndLevel1Fields = 2 + 3;  // CRC-16; level 1: OS id and first extended size
// Level 3 keeps its 4-byte header size at offset 24.
constexpr size_t kLevel3SizeOffset = 24;
constexpr size_t kLevel2Base = 26;  // up to the first extended header size
constexpr size_t kLevel3Base = 32;
constexpr uint8_t kFileNameExt = 0x01;
constexpr uint8_t kDirectoryExt = 0x02;
constexpr uint8_t kDirectorySeparator = 0xFF;
// The OS id of LHa for Unix, which stores names as the system has them:
// UTF-8 on today's systems.
constexpr uint8_t kUnixOs = 'U';
// Level 1 extended headers carry 2-byte sizes; one longer than this is no
// name or directory LHA could have written.
constexpr size_t kLevel1SizeWidth = 2;
constexpr size_t kExtendedReadLimit = 4096;

// The texts the .COM self-extractors of LArc and LHarc carry in their
// first bytes (they have no program header to go by).
constexpr uint8_t kLarcText[] = {'L', 'A', 'R', 'C', ' ', 'V'};
constexpr uint8_t kLharcSfxText[] = {'L', 'H', 'a', 'r', 'c', '\'', 's', ' ', 'S', 'F', 'X'};
constexpr uint8_t kMethodStart[] = {'-', 'l'};
constexpr size_t kMethodIdLength = 5;
constexpr uint8_t kLzText[] = {'-', 'l', 'z'};
constexpr uint8_t kLhText[] = {'-', 'l', 'h'};

class LhaReader final : public ArchiveReader {
 public:
  LhaReader() : ArchiveReader("LHA", "LHArc/LA") {}

  // "-lh?-" or "-lz?-", the method id of every LHA and LArc header.
  static bool IsMethodId(std::span<const uint8_t> bytes) {
    ByteReader in(bytes);
    uint8_t family = in.ByteOrZero(2);
    return (family == 'h' || family == 'z') && in.ByteOrZero(kMethodIdLength - 1) == '-';
  }

 private:
  struct Header {
    uint8_t level = 0;
    std::string method;
    uint32_t packSize = 0;
    uint32_t origSize = 0;
    uint32_t stamp = 0;
    uint16_t crc = 0;
    std::string name;
    std::string storedName;  // as stored, where `name` was decoded from UTF-8
    int64_t headerSize = 0;  // bytes from the header's start to its data
    uint8_t osId = 0;        // levels 1 to 3
  };

  // The names a header's extended headers hold.
  struct NameParts {
    std::string name, directory;
  };

  // A self-extractor (a program, or a .COM file with the LArc or LHarc
  // self-extractor's text) holds "-lz" in its first 1000 bytes or "-lh" in
  // its first 2000; a program with a larger stub has its first header where
  // its image ends, or a little behind. A plain archive has the method
  // id's dashes and "l" at offsets 2, 3 and 6.
  bool IsFormat(std::span<const uint8_t> buffer) override {
    size_t match = 0;
    const bool program = IsExeImage(buffer);
    if (program || FindSignature(buffer, 0, 1000, kLarcText, match) ||
        FindSignature(buffer, 0, 1000, kLharcSfxText, match)) {
      SelfExtractor = true;
      bool found = FindSignature(buffer, 0, 1000, kLzText, match) ||
                   FindSignature(buffer, 0, 2000, kLhText, match);
      // The header starts two bytes before its method id.
      if (found && match >= 2) {
        ReadPos = int64_t(match - 2);
        return true;
      }
      std::optional<int64_t> id =
          program ? FindInStub(buffer, {}, kMethodStart, IsMethodId) : std::nullopt;
      if (id && *id >= int64_t(kMethodOffset)) {
        ReadPos = *id - int64_t(kMethodOffset);
        return true;
      }
    }
    ReadPos = 0;
    ByteReader in(buffer);
    return in.ByteOrZero(kMethodOffset) == '-' && in.ByteOrZero(kMethodOffset + 1) == 'l' &&
           in.ByteOrZero(kMethodOffset + 4) == '-';
  }

  // The header at `pos`: its level tells where its length stands.
  Step ParseHeader(int64_t pos, bool /*first*/) override {
    Header& h = parsed_;
    h.storedName.clear();
    h.osId = 0;
    std::span<const uint8_t> bytes = FetchHeader(pos, kLevel3Base, DeclaredLength);
    if (bytes.empty()) return End();
    uint8_t level = ByteReader(bytes).U8At(kLevelOffset);
    bool ok = level <= 1 ? ParseLevel01(pos, bytes, h)
                         : ParseExtended(bytes, h, level == 2 ? kLevel2Base : kLevel3Base,
                                         level == 2 ? 2 : 4);
    if (!ok) return End();
    Secured = false;
    if (h.level != 0) Compressor = "LHA";
    MemberHeader member(h.name, h.origSize, h.packSize, h.method, Crc16(h.crc), h.stamp);
    member.storedName = h.storedName;
    return Member(pos, pos + h.headerSize + h.packSize, member);
  }

  // The whole length of a header from its first bytes: levels 0 and 1 give
  // it in their first byte (0 ends the archive), level 2 in its first word.
  // Level 3 keeps it at offset 24 and uses 4-byte sizes:
  //   0  2  word size (4)        21  2  CRC-16 of the file
  //  23  1  OS id                24  4  total header size
  //  28  4  size of the first extended header
  static size_t DeclaredLength(std::span<const uint8_t> first) {
    if (first.size() < kFixedPart) return 0;
    ByteReader in(first);
    uint8_t level = in.U8At(kLevelOffset);
    if (level <= 1) return std::max<size_t>(in.U8At(0) + kSizeByteExtra, kFixedPart);
    if (level == 2) return in.U16At(0) < kLevel2Base ? 0 : in.U16At(0);
    if (level != 3 || first.size() < kLevel3Base) return 0;
    uint32_t total = in.U32At(kLevel3SizeOffset);
    if (total < kLevel3Base || total > std::numeric_limits<uint16_t>::max()) return 0;
    return total;
  }

  // The fields every level shares (the table at the top of this file).
  static void ParseCommon(ByteReader& in, Header& h) {
    in.Seek(kMethodOffset);
    h.method = in.Text(kMethodLength);
    h.packSize = in.U32();
    h.origSize = in.U32();
    h.stamp = in.U32();
    in.Skip(1);
    h.level = in.U8();
  }

  // Levels 0 and 1:
  //   0  1  header size S: the header is S + 2 bytes (0 ends the archive)
  //   1  1  header checksum (not verified)
  //  21  1  name length N        22  N  name
  //  22+N 2 CRC-16 of the file
  //  level 0: any extension area up to S + 2 (LHa for Unix stores one)
  //  level 1: 24+N 1 OS id, 25+N 2 size of the first extended header; the
  //           extended headers follow the header, laid out as level 2's,
  //           and are counted in the compressed size
  // Stepping by S + 2 rather than by N keeps the walk in step over level 0
  // headers that carry an extension area.
  bool ParseLevel01(int64_t pos, std::span<const uint8_t> bytes, Header& h) {
    ByteReader in(bytes);
    ParseCommon(in, h);
    size_t nameLength = in.U8();
    h.name = in.Text(nameLength);
    h.crc = in.U16();
    size_t minimum = kFixedPart + nameLength + (h.level == 1 ? kCrcAndLevel1Fields : 2);
    h.headerSize = int64_t(in.U8At(0)) + int64_t(kSizeByteExtra);
    if (!in.Ok() || size_t(h.headerSize) < minimum || size_t(h.headerSize) > bytes.size())
      return false;
    if (h.level == 1) {
      h.osId = in.U8At(kFixedPart + nameLength + 2);
      TakeLevel1Extensions(pos, in.U16At(size_t(h.headerSize) - 2), h);
    }
    return true;
  }

  // A level 1 header's extended headers, read from the file behind it. The
  // name and directory they hold replace the header's own name, and their
  // bytes, counted in the compressed size, are taken off it, as lhasa and
  // LHA show it. A chain that runs past the compressed size ends there.
  void TakeLevel1Extensions(int64_t headerPos, size_t size, Header& h) {
    NameParts parts;
    parts.name = h.name;
    int64_t pos = headerPos + h.headerSize;
    uint32_t taken = 0;
    while (size != 0) {
      if (size < 1 + kLevel1SizeWidth || size > h.packSize - taken || size > extended_.size())
        break;
      if (Fetch(pos, std::span<uint8_t>(extended_.data(), size)) < int64_t(size)) break;
      ByteReader in(std::span<const uint8_t>(extended_.data(), size));
      uint8_t type = in.U8();
      TakeExtension(type, in.Bytes(size - 1 - kLevel1SizeWidth), parts);
      taken += uint32_t(size);
      pos += int64_t(size);
      size = in.U16At(size - kLevel1SizeWidth);
    }
    h.packSize -= taken;
    h.headerSize += taken;
    TakeNames(parts, h);
  }

  // The extended headers levels 1 to 3 share: type 1 holds the name, type 2
  // the directory with FFh between its parts.
  static void TakeExtension(uint8_t type, std::span<const uint8_t> data, NameParts& parts) {
    if (type == kFileNameExt) parts.name.assign(data.begin(), data.end());
    if (type == kDirectoryExt) parts.directory.assign(data.begin(), data.end());
  }

  // The name the listing shows: a Unix header's UTF-8 name in code page
  // 437, otherwise the bytes as the archiver stored them (in the archive's
  // own code page). The Windows archivers' UTF-16 name headers (44h, 45h)
  // are left alone, as lsar, 7z and lhasa leave them: the plain name stands.
  // The archiver is asked for a decoded member by its stored name.
  static void TakeNames(const NameParts& parts, Header& h) {
    std::string joined = JoinedName(parts.directory, parts.name);
    h.storedName.clear();
    if (h.osId == kUnixOs && IsWideUtf8(joined)) {
      h.name = Utf8ToCp437(joined);
      h.storedName = std::move(joined);
      return;
    }
    h.name = std::move(joined);
  }

  // DOS LHA shows the directory with backslashes, in front of the name.
  static std::string JoinedName(std::string directory, const std::string& name) {
    std::replace(directory.begin(), directory.end(), char(kDirectorySeparator), '\\');
    if (!directory.empty() && directory.back() != '\\' && directory.back() != '/')
      directory += '\\';
    return directory + name;
  }

  // Level 2 (and 3 with 4-byte sizes):
  //   0  2  total header size T, extended headers included
  //  21  2  CRC-16 of the file   23  1  OS id
  //  24  2  size of the first extended header
  //  26     extended headers: type (1), data, size of the next (2); the size
  //         counts all of it. Type 1 holds the name, type 2 the directory
  //         with FFh between its parts.
  // `bytes` is the whole header, as its total size declares it.
  bool ParseExtended(std::span<const uint8_t> bytes, Header& h, size_t base, size_t sizeWidth) {
    const size_t total = bytes.size();
    ByteReader in(bytes);
    ParseCommon(in, h);
    h.crc = in.U16();
    h.osId = in.U8();
    // Seconds since 1970 here; the listing wants the DOS stamp the DOS
    // archivers would have shown, pinned to 1980-2107.
    h.stamp = PackDosTime(h.stamp);
    h.headerSize = int64_t(total);

    // Each size word stands at the end of the header before it.
    auto sizeBefore = [&in, sizeWidth](size_t end) -> size_t {
      return sizeWidth == 2 ? in.U16At(end - 2) : in.U32At(end - 4);
    };
    NameParts parts;
    size_t pos = base;
    size_t size = sizeBefore(base);
    while (size != 0 && in.Ok()) {
      if (size < 1 + sizeWidth || size > bytes.size() - pos) break;  // damaged: keep what we have
      in.Seek(pos);
      uint8_t type = in.U8();
      TakeExtension(type, in.Bytes(size - 1 - sizeWidth), parts);
      pos += size;
      size = sizeBefore(pos);
    }
    TakeNames(parts, h);
    return true;
  }

  Header parsed_;
  // One level 1 extended header at a time, kept from member to member.
  std::array<uint8_t, kExtendedReadLimit> extended_{};
};

}  // namespace

ArchiveReader* CreateLhaReader() { return OneInstance<LhaReader>(); }

}  // namespace zm
