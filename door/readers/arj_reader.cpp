// ARJ archives: a main header, then one local file header per member, each
// followed by its compressed data, and an end header whose basic header size
// is 0, as described in the ARJ archiver's technical notes (TECHNOTE.DOC).
// The door lists a top-level ARJ archive through the ARJ program; this
// reader serves ARJ archives met anywhere else (inside other archives).
#include "door/readers/arj_reader.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/byte_reader.h"
#include "common/util.h"
#include "door/readers/reader_selection.h"

namespace zm {
namespace {

// Header at the walk's position (offsets from the header id, little-endian):
//   0  2  header id 60h EAh (tested only by Recognize)
//   2  2  basic header size B, from offset 4 to the end of the comment;
//         0 marks the end header
//   4  1  first header size F (30, or more with extra data)
//   5  1  archiver version       6  1  version needed
//   7  1  host OS                8  1  ARJ flags (main header: 2, 64 secured)
//   9  1  method                10  1  file type      11  1  reserved
//  12  4  DOS time (low word) and date (high word); seconds since 1970
//         when the host OS is Unix (2) or NeXT (8)
//  16  4  compressed size       20  4  original size
//  24  4  file CRC-32           28  F-24 rest of the first header
//  4+F    file name, NUL-terminated, then the comment, NUL-terminated
//  4+B 4  basic header CRC
//  8+B 2  size of the first extended header (0: none); each extended
//         header is that many bytes and a 4-byte CRC, then the next size
// The compressed data follows the last extended header size.
constexpr size_t kBasicSizeOffset = 2;
constexpr size_t kFirstHeaderOffset = 4;  // where the first header (and B) starts
constexpr size_t kHostOffset = 7;
constexpr size_t kStampOffset = 12;
constexpr size_t kFixedRead = 34;       // id, size and the 30-byte first header
constexpr size_t kMinFirstHeader = 30;  // first header size of every ARJ version
constexpr size_t kFileTypeOffset = 10;
constexpr uint8_t kMainHeaderType = 2;
constexpr size_t kHeaderTrailer = 6;    // the basic header CRC and the first extended size
constexpr size_t kExtendedTrailer = 4;  // the CRC behind each extended header
constexpr size_t kExtendedSizeLength = 2;

constexpr uint8_t kHeaderId[] = {0x60, 0xEA};
// ARJ never writes a basic header above 2600 bytes; recognition allows a
// little more, as older tools did.
constexpr uint16_t kRecognizeLimit = 2900;
constexpr size_t kNameBufferSize = 255;
constexpr uint8_t kOldSecured = 0x02;
constexpr uint8_t kSecured = 0x40;
// File header flag: the member is garbled (encrypted with a password).
constexpr uint8_t kGarbled = 0x01;

// Stub lengths of the ARJ self-extractor modules (ARJSFX, ARJSFXJR, ARJSFXV).
constexpr StubWindow kSfxWindows[] = {{6000, 6300}, {14000, 15000}, {10950, 17000}};

// ARJ for Unix (and NeXT) stores member times as seconds since 1970 in the
// DOS stamp field; the listing wants the DOS stamp a DOS ARJ would show.
constexpr uint8_t kHostUnix = 2;
constexpr uint8_t kHostNext = 8;

constexpr const char* kMethods[] = {"Stored    ", "ARJ 1     ", "ARJ 2     ", "ARJ 3     ",
                                    "ARJ 4     "};

class ArjReader final : public ArchiveReader {
 public:
  ArjReader() : ArchiveReader("ARJ", "ARJ", FactsReach::kFirstHeader) {}

 private:
  struct Header {
    uint16_t basicSize = 0;
    uint8_t flags = 0;
    uint8_t method = 0;
    uint32_t stamp = 0;
    uint32_t packSize = 0;
    uint32_t origSize = 0;
    uint32_t crc = 0;
    std::string name;
    int64_t end = 0;  // file position behind the header and its extended headers
  };

  // The header id, followed by a basic header size ARJ could have written;
  // in a self-extractor, in the first of the stub windows that holds it.
  bool IsFormat(std::span<const uint8_t> buffer) override {
    if (std::optional<int64_t> match =
            FindInStub(buffer, kSfxWindows, kHeaderId, Plausible, PlausibleMainHeader)) {
      ReadPos = *match;
      return true;
    }
    return ByteReader(buffer).Matches(0, kHeaderId) && Plausible(buffer);
  }

  // The main header, which tells whether the archive is secured.
  std::optional<int64_t> ParseStart() override {
    fileSize_ = ArchiveFileSize();
    if (!ReadHeader(ReadPos, parsed_) || parsed_.basicSize == 0) return std::nullopt;
    Secured = (parsed_.flags & (kOldSecured | kSecured)) != 0;
    if (parsed_.end <= ReadPos) return std::nullopt;
    return parsed_.end;
  }

  Step ParseHeader(int64_t pos, bool /*first*/) override {
    if (!ReadHeader(pos, parsed_) || parsed_.basicSize == 0) return End();
    const Header& h = parsed_;
    MemberHeader member(h.name, h.origSize, h.packSize, MethodName(kMethods, h.method),
                        Crc32(h.crc), h.stamp);
    member.security = Secured ? "-SE" : "";
    if (h.flags & kGarbled) member.lock = MemberLock::Encrypted;
    return Member(pos, h.end + h.packSize, member);
  }

  // Bytes from a header id on: a basic header size ARJ could have written.
  static bool Plausible(std::span<const uint8_t> header) {
    ByteReader in(header);
    uint16_t basicSize = in.U16At(kBasicSizeOffset);
    return in.Ok() && basicSize < kRecognizeLimit;
  }
  // Found by searching behind a program's image, where the two-byte id
  // meets chance bytes: a main header whose fixed part fits its basic
  // header, and whose file type says "main header".
  static bool PlausibleMainHeader(std::span<const uint8_t> header) {
    ByteReader in(header);
    uint16_t basicSize = in.U16At(kBasicSizeOffset);
    uint8_t firstSize = in.U8At(kFirstHeaderOffset);
    uint8_t fileType = in.U8At(kFileTypeOffset);
    return in.Ok() && basicSize > 0 && basicSize < kRecognizeLimit &&
           firstSize >= kMinFirstHeader && firstSize <= basicSize && fileType == kMainHeaderType;
  }

  // The header at `pos`, laid out as the table at the top of this file: the
  // basic header size gives its whole length, the end header's is 0.
  bool ReadHeader(int64_t pos, Header& h) {
    std::span<const uint8_t> whole =
        FetchHeader(pos, kFixedRead, [](std::span<const uint8_t> fixed) {
          if (fixed.size() < kFixedRead) return size_t(0);
          ByteReader in(fixed);
          uint16_t basicSize = in.U16At(kBasicSizeOffset);
          size_t firstSize = in.U8At(kFirstHeaderOffset);
          if (basicSize == 0) return kFixedRead;
          if (firstSize < kMinFirstHeader || basicSize < firstSize) return size_t(0);
          return kFirstHeaderOffset + size_t(basicSize) + kHeaderTrailer;
        });
    if (whole.empty()) return false;
    ByteReader in(whole);
    in.Seek(kBasicSizeOffset);
    h.basicSize = in.U16();
    if (h.basicSize == 0) return true;
    size_t firstSize = in.U8();
    in.Seek(kHostOffset);
    uint8_t host = in.U8();
    h.flags = in.U8();
    h.method = in.U8();
    in.Seek(kStampOffset);
    h.stamp = in.U32();
    h.packSize = in.U32();
    h.origSize = in.U32();
    h.crc = in.U32();
    if (host == kHostUnix || host == kHostNext) h.stamp = PackDosTime(h.stamp);

    // The name is read where the first header ends, which is offset 34 for
    // the usual first header size of 30.
    size_t headerEnd = whole.size();
    size_t nameLength = std::min(size_t(h.basicSize) - firstSize, kNameBufferSize);
    in.Seek(kFirstHeaderOffset + firstSize);
    h.name = CText(in.Bytes(nameLength));

    int64_t extPos = pos + int64_t(headerEnd);
    uint16_t extSize = in.U16At(headerEnd - kExtendedSizeLength);
    if (!in.Ok()) return false;
    if (extSize != 0 && !SkipExtendedHeaders(extPos, extSize)) return false;
    h.end = extPos;
    return true;
  }

  // Steps over a chain of extended headers; `pos` is left behind the final
  // size word of 0.
  bool SkipExtendedHeaders(int64_t& pos, uint16_t size) {
    std::array<uint8_t, kExtendedSizeLength> word{};
    while (size != 0) {
      pos += int64_t(size) + int64_t(kExtendedTrailer);
      if (fileSize_ >= 0 && pos + int64_t(word.size()) > fileSize_) return false;
      if (Fetch(pos, word) < int64_t(word.size())) return false;
      size = ByteReader(word).U16();
      pos += int64_t(word.size());
    }
    return true;
  }

  Header parsed_;
  int64_t fileSize_ = -1;
};

}  // namespace

ArchiveReader* CreateArjReader() { return OneInstance<ArjReader>(); }

}  // namespace zm
