// PKWARE ZIP archives (PKWARE's APPNOTE), plain or behind a PKZIP
// self-extractor stub. The walk goes from local header to local header and
// ends at the first central directory header, which gives the version shown
// as compressor and the authenticity-verification mark.
//
// A member written as a stream (general purpose flag bit 3) has no sizes in
// its local header; they follow its data in a data descriptor. Such a member
// takes its sizes and CRC from its central directory record instead, found
// through the end-of-central-directory record, and the walk steps over the
// descriptor where there is one (bit 3 also stands on members whose header
// has the sizes and no descriptor behind the data). Zip64 members (sizes
// FFFFFFFFh) are read the same way, and a header without a date takes the
// central record's. Only a cursor into the central directory is kept, never
// a table of it, so a walk costs the same little memory for any number of
// members.
#include "door/readers/zip_reader.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/byte_reader.h"
#include "common/crc32.h"
#include "common/name_charset.h"
#include "common/util.h"
#include "door/readers/reader_selection.h"

namespace zm {
namespace {

// Local file header:
//   0  4  "PK" 03h 04h
//   4  2  version needed to extract
//   6  2  general purpose flags (bit 3: sizes in a data descriptor)
//   8  2  compression method
//  10  2  DOS time
//  12  2  DOS date
//  14  4  CRC-32
//  18  4  compressed size
//  22  4  uncompressed size
//  26  2  name length
//  28  2  extra field length
//  30     name, then the extra field, then the data
// (flag bit 11: the name is UTF-8)
constexpr size_t kLocalFixedSize = 30;  // local header up to its name

// Central directory header:
//   0  4  "PK" 01h 02h
//   6  2  version needed to extract
//  12  2  DOS time      14  2  DOS date
//  16  4  CRC-32        20  4  compressed size   24  4  uncompressed size
//  28  2  name length   30  2  extra length      32  2  comment length
//  34  2  disk (part of a split archive) of the local header
//  42  4  offset of the local header
//  46     name, then the extra field (the first central header's first tag
//         0007h: authenticity verification), then the comment
constexpr size_t kCentralVersionOffset = 6;
constexpr size_t kCentralFlagsOffset = 8;
constexpr size_t kCentralMethodOffset = 10;
constexpr size_t kCentralTimeOffset = 12;
constexpr size_t kCentralNameLengthOffset = 28;
constexpr size_t kCentralDiskOffset = 34;
constexpr size_t kCentralLocalOffsetOffset = 42;
constexpr size_t kCentralFixedSize = 46;  // central header up to its name

// End-of-central-directory record:
//   0  4  "PK" 05h 06h
//   4  2  number of this disk (part of a split archive)
//  10  2  total number of entries
//  12  4  size of the central directory
//  16  4  offset of the central directory
//  20  2  comment length, then the comment
constexpr size_t kEndDiskOffset = 4;
constexpr size_t kEndTotalEntriesOffset = 10;
constexpr size_t kEndSizeOffset = 12;
constexpr size_t kEndCommentLengthOffset = 20;
constexpr size_t kEndRecordSize = 22;
constexpr size_t kMaxCommentSize = 0xFFFF;
// Zip64 end-of-central-directory locator, 20 bytes before the end record:
//   0  4  "PK" 06h 07h     8  8  offset of the Zip64 end record
// and the Zip64 end record ("PK" 06h 06h), between the directory and the
// locator: the number of this disk at 16 (32-bit), the size of the
// directory at 40 and its offset at 48, both 64-bit.
constexpr size_t kLocatorSize = 20;
constexpr size_t kLocatorRecordOffset = 8;
constexpr size_t kZip64EndDiskOffset = 16;
constexpr size_t kZip64EndSizeOffset = 40;
constexpr size_t kZip64EndRecordSize = 56;

// Signature bytes 2 and 3 of the records ("PK" comes first in all).
constexpr uint8_t kLocalSignature[] = {'P', 'K', 3, 4};
constexpr uint8_t kCentralSignature[] = {'P', 'K', 1, 2};
constexpr uint8_t kEndSignature[] = {'P', 'K', 5, 6};
constexpr uint8_t kZip64EndSignature[] = {'P', 'K', 6, 6};
constexpr uint8_t kZip64LocatorSignature[] = {'P', 'K', 6, 7};
constexpr uint8_t kDescriptorSignature[] = {'P', 'K', 7, 8};
constexpr uint8_t kDigitalSignatureSignature[] = {'P', 'K', 5, 5};
constexpr uint8_t kArchiveExtraSignature[] = {'P', 'K', 6, 8};
// In front of the first local header of a split archive's first part:
// "PK" 07h 08h (Info-ZIP's zip -s) or "PK00" (PKZIP).
constexpr uint8_t kSpanningMarker[] = {'P', 'K', '0', '0'};
// Records that can follow a member's data descriptor.
constexpr const uint8_t* kNextRecords[] = {
    kLocalSignature,        kCentralSignature,          kEndSignature,         kZip64EndSignature,
    kZip64LocatorSignature, kDigitalSignatureSignature, kArchiveExtraSignature};
constexpr size_t kSignatureSize = 4;
constexpr size_t kSignatureKindOffset = 2;  // the two bytes behind "PK"
// A data descriptor: CRC-32 and the two sizes in 32 bits (12 bytes) or in
// 64 bits (20), with or without "PK" 07h 08h in front.
constexpr int64_t kNarrowDescriptorSize = 12;
constexpr int64_t kWideDescriptorSize = 20;

constexpr size_t kSfxLower = 14000;
constexpr size_t kSfxUpper = 16000;
constexpr size_t kHeaderSize = 46;  // enough for the fixed part of either header
constexpr size_t kMaxNameRead = 256;
constexpr uint16_t kEncryptedFlag = 0x0001;  // traditional or strong encryption
constexpr uint16_t kStreamedFlag = 0x0008;   // sizes in a data descriptor
constexpr uint16_t kUtf8NameFlag = 0x0800;
// Unicode path extra field (tag 7075h), beside a name in the OEM code page:
//   0  1  version (1)
//   1  4  CRC-32 of the header's name field; another value means the name
//         was changed after the field was written, and the field is stale
//   5     the name in UTF-8
constexpr uint16_t kUnicodePathTag = 0x7075;
constexpr uint8_t kUnicodePathVersion = 1;
constexpr uint16_t kAnyDisk = 0xFFFF;  // the disk number stands in Zip64 fields
constexpr uint16_t kAuthenticityTag = 0x0007;
constexpr uint16_t kZip64Tag = 0x0001;
constexpr uint32_t kZip64Marker = 0xFFFFFFFF;

constexpr const char* kMethods[] = {"Stored    ", "Shrunk    ", "Reduced 1 ",
                                    "Reduced 2 ", "Reduced 3 ", "Reduced 4 ",
                                    "Imploded  ", "Tokenized ", "DeflateN  "};

std::string_view MethodText(uint16_t method) {
  if (method < std::size(kMethods)) return kMethods[method];
  // Methods of later archivers, which the table of PKZIP 2 predates.
  switch (method) {
    case 9:
      return "Deflate64 ";
    case 12:
      return "BZip2     ";
    case 14:
      return "LZMA      ";
    case 93:
      return "Zstandard ";
    case 95:
      return "XZ        ";
    case 98:
      return "PPMd      ";
    default:
      return "Unknown   ";
  }
}

bool IsNextRecord(std::span<const uint8_t> b, size_t off) {
  ByteReader in(b);
  for (const uint8_t* signature : kNextRecords) {
    if (in.Matches(off, std::span<const uint8_t>(signature, kSignatureSize))) return true;
  }
  return false;
}

// Zip64 fields are 64-bit; a size or offset beyond this names no place in
// any file, and holding it here keeps the walk's sums clear of overflow.
constexpr uint64_t kFarOffset = uint64_t(1) << 62;
int64_t FarOffset(uint64_t value) { return int64_t(value < kFarOffset ? value : kFarOffset); }

// A Zip64 size is shown whole; one that no file could hold is shown as the
// far offset, never as a negative number.
int64_t SizeField(uint64_t size) { return FarOffset(size); }

bool IsAscii(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) { return uint8_t(c) >= 0x80; });
}

std::string_view AsText(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// What the walk takes from a central directory record.
struct CentralSizes {
  uint32_t stamp = 0;  // DOS time in the low word, date in the high word
  uint32_t crc = 0;
  uint64_t packSize = 0;
  uint64_t origSize = 0;
};

class ZipReader final : public ArchiveReader {
 public:
  ZipReader() : ArchiveReader("ZIP2", "PK(un)zip") {}

  // The version shown as ZIP1 or ZIP2 is the highest any local header
  // needs, and the compressor and the authenticity mark come from the
  // first central header the walk meets: both take the whole walk, which
  // reads through the block window and builds no member texts.
  void PreScan() override {
    ArchiveReader::PreScan();
    ShortName = HighestVersion == 20 ? "ZIP2" : "ZIP1";
  }

 private:
  // The central directory as the end record places it.
  struct CentralDirectory {
    int64_t start = 0;   // file offset of the first record
    int64_t end = 0;     // file offset behind the last record
    int64_t shift = 0;   // file offset minus the offset stored in the archive
    int64_t cursor = 0;  // where the next lookup starts
    uint32_t disk = 0;   // the part of a split archive this file is
  };

  // Plain: bytes 0-3 are "PK" 03h 04h. Self-extractor: an "MZ" program with
  // "PK" 03h 04h starting in 14000 .. 15999 (or where the base's search
  // finds it). A split archive's first part has its spanning marker in
  // front; any other ZIP is found through its end record.
  bool IsFormat(std::span<const uint8_t> buffer) override {
    HighestVersion = 0;
    central_.reset();
    lastPart_.reset();
    if (RecognizeSignature(buffer, kLocalSignature, {kSfxLower, kSfxUpper})) {
      if (!SelfExtractor && ReadPos == 0 && EndsWithLaterPartsRecord()) {
        if (std::optional<CentralDirectory> cd = FindCentralDirectory(/*closesFile=*/true))
          TakeLastPart(*cd);
      }
      return true;
    }
    ByteReader in(buffer);
    if ((in.Matches(0, kDescriptorSignature) || in.Matches(0, kSpanningMarker)) &&
        in.Matches(kSignatureSize, kLocalSignature)) {
      ReadPos = int64_t(kSignatureSize);
      return true;
    }
    // An archive whose last member was deleted is its end record alone:
    // a ZIP without members, not a damaged one.
    if (in.Matches(0, kEndSignature) && in.U16At(kEndDiskOffset) == 0 &&
        in.U16At(kEndTotalEntriesOffset) == 0 && in.U32At(kEndSizeOffset) == 0 && in.Ok()) {
      ReadPos = 0;
      return true;
    }
    return FindStartThroughEndRecord();
  }

  // The walk of the last part of a split archive starts at its central
  // directory.
  std::optional<int64_t> ParseStart() override {
    HighestVersion = 0;
    central_.reset();
    directoryWindow_.Reset();
    return lastPart_ ? lastPart_->start : ReadPos;
  }

  // A local header is a member; the first central header behind them
  // ends the walk with the archive's facts.
  Step ParseHeader(int64_t pos, bool first) override {
    if (lastPart_) return TakeCentralMember(pos, first);
    if (!ReadHeader(pos)) return End();
    if (IsHeader(kLocalSignature)) return TakeMember(pos);
    if (!first && IsHeader(kCentralSignature)) TakeCentralFacts(pos);
    return End();
  }

  // ----- the last part of a split archive -----
  //
  // The last part of a split (or spanned) archive holds the central
  // directory of all parts, but the local headers of only the members that
  // fell into it. Its listing is the central directory's: every member,
  // those stored in another part barred from extraction.

  // Whether the file ends with an end record (without a comment, where
  // Info-ZIP and PKZIP put it) of a part other than the first: a plain
  // archive at the start of the file that is the last part of a split one.
  bool EndsWithLaterPartsRecord() {
    StepFile file(*this);
    int64_t size = file.Size();
    std::array<uint8_t, kEndRecordSize> end{};
    if (size < int64_t(end.size()) ||
        file.ReadAt(size - int64_t(end.size()), end) != int64_t(end.size()))
      return false;
    ByteReader in(end);
    return in.Matches(0, kEndSignature) && in.U16At(kEndDiskOffset) != 0 &&
           in.U16At(kEndCommentLengthOffset) == 0;
  }

  // Switches the walk to the central directory `cd` of a later part;
  // false when it is none or no central record starts it.
  bool TakeLastPart(const CentralDirectory& cd) {
    if (cd.disk == 0 || cd.end <= cd.start) return false;
    std::array<uint8_t, kSignatureSize> signature{};
    if (ReadAt(cd.start, signature) != int64_t(signature.size()) ||
        !ByteReader(signature).Matches(0, kCentralSignature))
      return false;
    lastPart_ = cd;
    ReadPos = cd.start;
    return true;
  }

  // The central record at `pos` as a member (its layout is the second
  // table at the top of this file); the first also gives the compressor's
  // version and the authenticity mark, as the first central header does
  // for a walk of the local headers.
  Step TakeCentralMember(int64_t pos, bool first) {
    const CentralDirectory& cd = *lastPart_;
    int64_t got = pos < cd.end ? FetchDirectory(pos, record_) : 0;
    ByteReader in(std::span<const uint8_t>(record_.data(), got > 0 ? size_t(got) : 0));
    if (got < int64_t(kCentralFixedSize) || !in.Matches(0, kCentralSignature)) return End();
    uint16_t version = in.U16At(kCentralVersionOffset);
    uint16_t flags = in.U16At(kCentralFlagsOffset);
    uint16_t method = in.U16At(kCentralMethodOffset);
    CentralSizes sizes;
    int64_t local = 0;
    size_t length = ReadCentralRecord(pos, cd, sizes, local);
    if (length == 0) return End();
    uint16_t nameLength = in.U16At(kCentralNameLengthOffset);
    if (first) {
      std::string text = "PK(un)zip " + IntToStrZ(version, 2);
      text.insert(text.size() - 1, ".");
      Compressor = Cut(text, 20);
      uint16_t extraLength = in.U16At(kCentralNameLengthOffset + 2);
      if (extraLength > 0) {
        std::array<uint8_t, 2> tag{};
        if (FetchDirectory(pos + int64_t(kCentralFixedSize) + nameLength, tag) ==
            int64_t(tag.size()))
          Secured = ByteReader(tag).U16() == kAuthenticityTag;
      }
    }
    if (version > HighestVersion) HighestVersion = version;
    MemberHeader member({}, SizeField(sizes.origSize), SizeField(sizes.packSize),
                        MethodText(method), Crc32(sizes.crc), sizes.stamp);
    member.security = Secured ? "-AV" : "";
    if (local < 0) member.lock = MemberLock::InOtherPart;
    if (!Scanning) {
      in.Seek(kCentralFixedSize);
      std::span<const uint8_t> name = in.Bytes(std::min<size_t>(nameLength, kMaxNameRead));
      if (!in.Ok()) return End();
      const std::string_view stored = CTextView(name);
      member.name = stored;
      if ((flags & kUtf8NameFlag) && !IsAscii(stored)) {
        unicodeName_ = Utf8ToCp437(stored);
        member.name = unicodeName_;
        member.storedName = stored;
      }
    }
    return Member(pos, pos + int64_t(length), member);
  }

  // Only bytes 2-3 of the signature tell the header kind; "PK" is taken
  // for granted.
  bool IsHeader(std::span<const uint8_t, kSignatureSize> signature) const {
    return Header().Matches(kSignatureKindOffset, signature.subspan(kSignatureKindOffset));
  }

  // The header's bytes as the last ReadHeader took them through the
  // header window.
  ByteReader Header() const {
    return ByteReader(std::span<const uint8_t>(block_.data(), headerGot_));
  }

  // The 4-byte signature and the 42 bytes after it, at `pos`, with the
  // local header's name in the same transfer (it starts at offset 30); what
  // the transfer returned is kept in headerGot_.
  bool ReadHeader(int64_t pos) {
    int64_t got = Fetch(pos, block_);
    headerGot_ = got > 0 ? size_t(got) : 0;
    return headerGot_ >= kHeaderSize;
  }

  // Central directory bytes, through a window of their own so that the
  // lookups of streamed members do not push the local headers out of the
  // walk's window.
  int64_t FetchDirectory(int64_t position, std::span<uint8_t> out) {
    return directoryWindow_.Read(position, out,
                                 [this](int64_t p, std::span<uint8_t> o) { return ReadAt(p, o); });
  }

  // The local header at `here` (the first table at the top of this file).
  Step TakeMember(int64_t here) {
    ByteReader in = Header();
    in.Skip(kSignatureSize);
    uint16_t version = in.U16();
    uint16_t flags = in.U16();
    uint16_t method = in.U16();
    uint16_t time = in.U16();
    uint16_t date = in.U16();
    uint32_t crc = in.U32();
    uint64_t packSize = in.U32();
    uint64_t origSize = in.U32();
    uint16_t nameLength = in.U16();
    uint16_t extraLength = in.U16();

    const int64_t dataStart = here + int64_t(kLocalFixedSize) + nameLength + extraLength;
    const bool streamed = (flags & kStreamedFlag) != 0 && packSize == 0;
    const bool zip64 = packSize == kZip64Marker || origSize == kZip64Marker;
    // A descriptor follows the data whenever flag bit 3 is set, also when
    // the archiver filled in the sizes as well (encrypting archivers do);
    // without the central record of a member that has no sizes, the walk
    // goes on as the header says.
    bool descriptor = (flags & kStreamedFlag) != 0 && !streamed;
    // Some stream writers leave the header's date and time 0 as well; the
    // central record has them.
    const bool undated = date == 0;
    if (streamed || zip64 || (undated && !Scanning)) {
      if (std::optional<CentralSizes> sizes = CentralRecordFor(here)) {
        if (streamed || zip64) {
          crc = sizes->crc;
          packSize = sizes->packSize;
          origSize = sizes->origSize;
          descriptor = (flags & kStreamedFlag) != 0;
        }
        if (undated) {
          time = uint16_t(sizes->stamp);
          date = uint16_t(sizes->stamp >> 16);
        }
      }
    }

    MemberHeader member({}, SizeField(origSize), SizeField(packSize), MethodText(method),
                        Crc32(crc), (uint32_t(date) << 16) | time);
    member.security = Secured ? "-AV" : "";
    if (!Scanning) {
      // A transfer shorter than the name means the file ended there.
      in.Seek(kLocalFixedSize);
      std::span<const uint8_t> name = in.Bytes(std::min<size_t>(nameLength, kMaxNameRead));
      if (!in.Ok()) return End();
      const std::string_view stored = CTextView(name);
      member.name = stored;
      if (flags & kUtf8NameFlag) {
        if (!IsAscii(stored)) {
          unicodeName_ = Utf8ToCp437(stored);
          member.name = unicodeName_;
        }
      } else if (extraLength > 0 && nameLength <= name.size() &&
                 TakeUnicodePath(here, dataStart - extraLength, extraLength, name)) {
        member.name = unicodeName_;
      }
      // unzip, run on the raw names, knows the member by its stored bytes.
      if (member.name.data() != stored.data()) member.storedName = stored;
      if (method == 0 && (flags & kEncryptedFlag) == 0) member.storedAt = dataStart;
      if (flags & kEncryptedFlag) member.lock = MemberLock::Encrypted;
    }
    if (version > HighestVersion) HighestVersion = version;

    int64_t next = dataStart + FarOffset(packSize);
    if (descriptor) next += DescriptorLength(next, zip64);
    return Member(here, next, member);
  }

  // The Unicode path field (its table is at the top of this file) among the
  // local extra field at `extraPos`, when it stands for `storedName`: its
  // name in code page 437 goes to unicodeName_.
  bool TakeUnicodePath(int64_t headerPos, int64_t extraPos, uint16_t extraLength,
                       std::span<const uint8_t> storedName) {
    std::span<const uint8_t> extra;
    size_t inBlock = size_t(extraPos - headerPos);
    if (inBlock + extraLength <= headerGot_) {
      extra = std::span<const uint8_t>(block_.data() + inBlock, extraLength);
    } else {
      scratch_.resize(extraLength);
      if (Fetch(extraPos, scratch_) != int64_t(extraLength)) return false;
      extra = scratch_;
    }
    ByteReader in(extra);
    while (in.Remaining() >= 4) {
      uint16_t tag = in.U16();
      uint16_t size = in.U16();
      ByteReader field(in.Bytes(size));
      if (!in.Ok()) return false;
      if (tag != kUnicodePathTag) continue;
      uint8_t version = field.U8();
      uint32_t nameCrc = field.U32();
      if (!field.Ok() || version != kUnicodePathVersion || nameCrc != Crc32Of(storedName))
        return false;
      unicodeName_ = Utf8ToCp437(AsText(field.Bytes(field.Remaining())));
      return true;
    }
    return false;
  }

  // A ZIP whose first local header does not stand at the start of the file
  // (junk in front, a program the stub search does not see through, the
  // last part of a split archive): the end record places the central
  // directory, and its first record of this part gives the first local
  // header. Only an end record that closes the file counts here.
  bool FindStartThroughEndRecord() {
    std::optional<CentralDirectory> cd = FindCentralDirectory(/*closesFile=*/true);
    if (!cd) return false;
    directoryWindow_.Reset();
    if (cd->disk != 0) return TakeLastPart(*cd);
    for (int64_t at = cd->start; at < cd->end;) {
      CentralSizes sizes;
      int64_t local = -1;
      size_t length = ReadCentralRecord(at, *cd, sizes, local);
      if (length == 0) return false;
      at += int64_t(length);
      if (local < 0) continue;  // a member of another part
      std::array<uint8_t, kSignatureSize> signature{};
      if (ReadAt(local, signature) != int64_t(signature.size()) ||
          !ByteReader(signature).Matches(0, kLocalSignature))
        return false;
      ReadPos = local;
      return true;
    }
    return false;
  }

  // The first central directory header met (the second table at the top
  // of this file) gives the compressor's version and the authenticity mark.
  void TakeCentralFacts(int64_t pos) {
    ByteReader in = Header();
    uint16_t version = in.U16At(kCentralVersionOffset);
    in.Seek(kCentralNameLengthOffset);
    uint16_t nameLength = in.U16();
    uint16_t extraLength = in.U16();
    std::string text = "PK(un)zip " + IntToStrZ(version, 2);
    text.insert(text.size() - 1, ".");
    Compressor = Cut(text, 20);
    if (extraLength > 0) {
      std::array<uint8_t, 2> tag{};
      if (Fetch(pos + int64_t(kCentralFixedSize) + nameLength, tag) == int64_t(tag.size())) {
        Secured = ByteReader(tag).U16() == kAuthenticityTag;
      }
    }
  }

  // Length of the data descriptor at `at`: none, 12 bytes (CRC and two
  // 32-bit sizes) or 20 (Zip64 sizes), each with an optional "PK" 07h 08h in
  // front. The length after which the next record starts is preferred.
  int64_t DescriptorLength(int64_t at, bool zip64) {
    // The longest descriptor and the signature of the record behind it.
    std::array<uint8_t, kSignatureSize + kWideDescriptorSize + kSignatureSize> probe{};
    int64_t got = Fetch(at, probe);
    std::span<const uint8_t> bytes(probe.data(), got > 0 ? size_t(got) : 0);
    bool marked = ByteReader(bytes).Matches(0, kDescriptorSignature);
    int64_t mark = marked ? int64_t(kSignatureSize) : 0;
    int64_t narrow = mark + kNarrowDescriptorSize, wide = mark + kWideDescriptorSize;
    int64_t first = zip64 ? wide : narrow, second = zip64 ? narrow : wide;
    // Some archivers set bit 3 while writing the sizes in the header and no
    // descriptor at all: the next record then stands right behind the data.
    if (IsNextRecord(bytes, 0)) return 0;
    if (IsNextRecord(bytes, size_t(first))) return first;
    if (IsNextRecord(bytes, size_t(second))) return second;
    return first;
  }

  // ----- central directory, for members without sizes in their header -----

  // The end-of-central-directory record (its table is at the top of this
  // file) is the last one whose comment reaches the end of the file, or
  // else the last one (unless `closesFile`). A self-extractor whose offsets were not adjusted
  // stores them relative to the archive; the central directory ends where the end record (or the
  // Zip64 end record) starts, which gives the real offset and the shift.
  std::optional<CentralDirectory> FindCentralDirectory(bool closesFile = false) {
    StepFile file(*this);
    int64_t fileSize = file.Size();
    if (fileSize < int64_t(kEndRecordSize)) return std::nullopt;
    int64_t tailStart = std::max<int64_t>(0, fileSize - int64_t(kEndRecordSize + kMaxCommentSize));
    std::vector<uint8_t>& tail = scratch_;
    tail.resize(size_t(fileSize - tailStart));
    if (file.ReadAt(tailStart, tail) != int64_t(tail.size())) return std::nullopt;

    ByteReader in(tail);
    std::optional<size_t> found, loose;
    for (size_t p = tail.size() - kEndRecordSize + 1; p-- > 0;) {
      if (!in.Matches(p, kEndSignature)) continue;
      if (!loose) loose = p;
      if (p + kEndRecordSize + in.U16At(p + kEndCommentLengthOffset) == tail.size()) {
        found = p;
        break;
      }
    }
    if (!found && !closesFile) found = loose;
    if (!found) return std::nullopt;
    size_t end = *found;
    int64_t endPos = tailStart + int64_t(end);
    uint32_t disk = in.U16At(end + kEndDiskOffset);
    in.Seek(end + kEndSizeOffset);
    uint64_t size = in.U32();
    uint64_t stored = in.U32();
    int64_t directoryEnd = endPos;

    // The Zip64 locator and end record, when there are: their values count
    // even where the end record repeats them in 32 bits.
    if (end >= kLocatorSize && in.Matches(end - kLocatorSize, kZip64LocatorSignature)) {
      std::array<uint8_t, kZip64EndRecordSize> record{};
      auto readRecord = [&](int64_t at) {
        return file.ReadAt(at, record) == int64_t(record.size()) &&
               ByteReader(record).Matches(0, kZip64EndSignature);
      };
      int64_t recordPos = endPos - int64_t(kLocatorSize) - int64_t(record.size());
      bool ok = readRecord(recordPos);
      if (!ok) {  // a record with extensible data: trust the locator's offset
        recordPos = int64_t(in.U32At(end - kLocatorSize + kLocatorRecordOffset));
        ok = readRecord(recordPos);
      }
      if (ok) {
        ByteReader zip64(record);
        if (disk == kAnyDisk) disk = zip64.U32At(kZip64EndDiskOffset);
        zip64.Seek(kZip64EndSizeOffset);
        size = zip64.U64();
        stored = zip64.U64();
        directoryEnd = recordPos;
      } else if (stored == kZip64Marker || size == kZip64Marker) {
        return std::nullopt;
      }
    }
    if (size > uint64_t(directoryEnd)) return std::nullopt;

    CentralDirectory cd;
    cd.start = directoryEnd - int64_t(size);
    cd.end = directoryEnd;
    cd.shift = cd.start - FarOffset(stored);
    cd.cursor = cd.start;
    cd.disk = disk;
    return cd;
  }

  // Reads the central record at `at`; returns its length, or 0 when there is
  // no record there. `localPos` is the file offset of its local header, or
  // -1 when that stands in another part of a split archive.
  size_t ReadCentralRecord(int64_t at, const CentralDirectory& cd, CentralSizes& sizes,
                           int64_t& localPos) {
    std::array<uint8_t, kCentralFixedSize> rec{};
    if (FetchDirectory(at, rec) != int64_t(rec.size())) return 0;
    ByteReader in(rec);
    if (!in.Matches(0, kCentralSignature)) return 0;
    in.Seek(kCentralTimeOffset);
    sizes.stamp = in.U32();
    sizes.crc = in.U32();
    sizes.packSize = in.U32();
    sizes.origSize = in.U32();
    uint16_t nameLength = in.U16();
    uint16_t extraLength = in.U16();
    uint16_t commentLength = in.U16();
    uint64_t offset = in.U32At(kCentralLocalOffsetOffset);
    uint16_t disk = in.U16At(kCentralDiskOffset);
    if (sizes.packSize == kZip64Marker || sizes.origSize == kZip64Marker ||
        offset == kZip64Marker) {
      ReadZip64Extra(at + int64_t(kCentralFixedSize) + nameLength, extraLength, sizes, offset);
    }
    bool here = disk == cd.disk || disk == kAnyDisk || cd.disk == kAnyDisk;
    localPos = here ? FarOffset(offset) + cd.shift : -1;
    return kCentralFixedSize + nameLength + extraLength + commentLength;
  }

  // The Zip64 extra field (tag 0001h) holds, in this order, the 64-bit
  // values of those fields that read FFFFFFFFh: uncompressed size,
  // compressed size, local header offset.
  void ReadZip64Extra(int64_t at, uint16_t length, CentralSizes& sizes, uint64_t& offset) {
    std::vector<uint8_t>& extra = scratch_;
    extra.resize(length);
    if (FetchDirectory(at, extra) != int64_t(extra.size())) return;
    ByteReader in(extra);
    while (in.Remaining() >= 4) {
      uint16_t tag = in.U16();
      uint16_t size = in.U16();
      ByteReader field(in.Bytes(size));
      if (!in.Ok()) return;
      if (tag != kZip64Tag) continue;
      auto take = [&field](uint64_t& value) {
        if (value != kZip64Marker || field.Remaining() < 8) return;
        value = field.U64();
      };
      take(sizes.origSize);
      take(sizes.packSize);
      take(offset);
      return;
    }
  }

  // The central record of the local header at `localPos`. Archivers write
  // the directory in the order of the members, so the search starts behind
  // the record found last and normally ends at the first record it reads;
  // it goes round once at most.
  std::optional<CentralSizes> CentralRecordFor(int64_t localPos) {
    if (!central_) {
      central_ = FindCentralDirectory();
      if (!central_) central_ = CentralDirectory{0, 0, 0, 0};  // none: do not look again
    }
    CentralDirectory& cd = *central_;
    if (cd.end <= cd.start) return std::nullopt;
    const int64_t begin = cd.cursor;
    int64_t at = begin;
    bool wrapped = false;
    while (true) {
      if (at >= cd.end || (wrapped && at >= begin)) {
        if (wrapped || begin == cd.start) return std::nullopt;
        wrapped = true;
        at = cd.start;
        continue;
      }
      CentralSizes sizes;
      int64_t recordLocal = 0;
      size_t length = ReadCentralRecord(at, cd, sizes, recordLocal);
      if (length == 0) {
        at = cd.end;  // the directory is damaged from here on
        continue;
      }
      at += int64_t(length);
      if (recordLocal == localPos) {
        cd.cursor = at;
        return sizes;
      }
    }
  }

  uint16_t HighestVersion = 0;
  std::array<uint8_t, kLocalFixedSize + kMaxNameRead> block_{};
  // The last part's central record being walked.
  std::array<uint8_t, kCentralFixedSize + kMaxNameRead> record_{};
  size_t headerGot_ = 0;
  std::optional<CentralDirectory> central_;
  // Set by Recognize for the last part of a split archive: the walk goes
  // through this central directory instead of the local headers.
  std::optional<CentralDirectory> lastPart_;
  HeaderWindow directoryWindow_;
  // The end of the file while the central directory is looked for, or one
  // record's extra field: kept between uses so that no walk step allocates.
  std::vector<uint8_t> scratch_;
  // A Unicode name of the member in code page 437, kept between members.
  std::string unicodeName_;
};

}  // namespace

ArchiveReader* CreateZipReader() { return OneInstance<ZipReader>(); }

}  // namespace zm
