// The byte layouts of Ezycom's records (EXITINFO, CONFIG, CONSTANT,
// FILEPATH, the file index FFIDX/FFPTR) and of the door's PATHS.ZM. Each
// layout is described once, here: the door reads its records through these
// offsets and the Ezycom stand-in writes its files through the same ones, so
// the two cannot disagree. Fields are little-endian and unaligned; fields
// that are not named here are neither read nor written.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "common/byte_reader.h"

namespace zm {

// A string of N: a length byte and N character bytes, of which the first
// `length` count. Reads cut the length at N; writes leave the bytes behind
// the text as they were.
struct StringField {
  size_t offset;
  size_t capacity;
};

// A length byte and that many characters, whose longest form is the host's
// business: the door reads as many characters as the length byte gives
// (kept inside the record), the stand-in writes at most `capacity`, the
// longest that Ezycom itself stores there.
struct LengthPrefixedField {
  size_t offset;
  size_t capacity;
};

// `count` strings of N one after another: entry i starts at
// offset + (N + 1) * i.
struct StringArrayField {
  size_t offset;
  size_t capacity;
  size_t count;
  constexpr StringField Entry(size_t i) const { return {offset + (capacity + 1) * i, capacity}; }
};

inline std::string ReadField(std::span<const uint8_t> record, StringField field) {
  return GetPascalString(record, field.offset, field.capacity);
}
inline std::string ReadField(std::span<const uint8_t> record, LengthPrefixedField field) {
  if (field.offset >= record.size()) return {};
  return GetPascalString(record, field.offset, record.size() - field.offset - 1);
}
inline void WriteField(std::span<uint8_t> record, StringField field, const std::string& text) {
  PutPascalString(record, field.offset, field.capacity, text);
}
inline void WriteField(std::span<uint8_t> record, LengthPrefixedField field,
                       const std::string& text) {
  PutPascalString(record, field.offset, field.capacity, text);
}

// Four flag bytes, sets A to D in that order; flag j (1 to 8) of a set is
// bit j - 1 of its byte.
constexpr size_t kFlagSets = 4;

// EXITINFO.n, the drop file Ezycom writes for the node before it starts the
// door: record 0 of a file of 1028-byte records.
struct ExitInfoLayout {
  static constexpr size_t kRecordSize = 1028;
  static constexpr size_t kPortNumber = 4;  // byte: 0 local, else the 1-based port
  static constexpr LengthPrefixedField kCallerName{9, 35};
  static constexpr size_t kSecurityLevel = 97;  // 16-bit unsigned
  static constexpr size_t kUserFlags = 103;     // four bytes, sets A to D
  static constexpr size_t kScreenLength = 924;  // byte: lines on the caller's screen
  static constexpr size_t kConnectSpeed = 934;  // 32-bit signed, bits per second
};

// CONFIG.EZY (or CONFIG.n), Ezycom's configuration: record 0 of 6144 bytes.
struct ConfigLayout {
  static constexpr size_t kRecordSize = 6144;
  static constexpr LengthPrefixedField kEzycomVersion{0, 85};
  static constexpr LengthPrefixedField kLogNamePattern{86, 255};
  static constexpr LengthPrefixedField kWorkPath{696, 255};
  static constexpr LengthPrefixedField kFileBasePath{1184, 255};
  static constexpr size_t kSnowCheck = 1632;  // Boolean
};

// CONSTANT.EZY (or CONSTANT.n), Ezycom's system record. The host
// configuration keeps a copy of its first 1511 bytes for the names; the
// door reads the whole 2688-byte record 0 for the archiver table, one entry
// per handler slot.
struct ConstantLayout {
  static constexpr size_t kRecordSize = 2688;
  static constexpr size_t kNamesCopySize = 1511;
  static constexpr StringField kSystemName{9, 40};
  static constexpr LengthPrefixedField kSysopName{50, 35};
  static constexpr size_t kArchiverSlots = 10;
  static constexpr StringArrayField kExtractProgram{2048, 12, kArchiverSlots};
  static constexpr StringArrayField kExtractOptions{2178, 18, kArchiverSlots};
  static constexpr StringArrayField kAddProgram{2368, 12, kArchiverSlots};
  static constexpr StringArrayField kAddOptions{2498, 18, kArchiverSlots};
};

// FILEPATH.EZY (or FILEPATH.n): one 256-byte record per file area, area k
// at record k - 1.
struct FileAreaLayout {
  static constexpr size_t kRecordSize = 256;
  static constexpr StringField kAreaPath{0, 122};  // ends in a backslash
  static constexpr size_t kAreaSecurity = 123;     // 16-bit unsigned
  static constexpr size_t kAreaFlags = 125;        // four bytes, sets A to D
};

// FFIDX.BBS: 20-byte records sorted by name, the name as "FOO     .ZIP"
// (upper case, the base name blank-filled to 8 characters).
struct FileIndexLayout {
  static constexpr size_t kRecordSize = 20;
  static constexpr StringField kIndexName{0, 12};
  static constexpr size_t kAreaNumber = 13;  // 16-bit unsigned, 1-based
};

// FFPTR.BBS: one record of 730 32-bit signed record numbers into FFIDX.BBS;
// entry b is where the names of bucket b begin. Every letter owns a block of
// 28 buckets (A: 1 to 28, Z: 701 to 728); names above "Z" are bucket 729,
// and names below "A" have none (they are searched from record 0).
struct FileIndexPointersLayout {
  static constexpr int kBuckets = 730;
  static constexpr int kLastBucket = 729;
  static constexpr size_t kRecordSize = 4 * size_t(kBuckets);
  static constexpr size_t EntryOffset(int bucket) { return 4 * size_t(bucket); }
};

// The bucket of an index name by its first two characters, or -1 when the
// first is below "A". Within a letter's block the second character picks
// the entry: below "A" (digit, blank, sign) the first, "A" to "Z" the 2nd to
// 27th, above "Z" the last.
constexpr int IndexBucket(uint8_t first, uint8_t second) {
  if (first > 'Z') return FileIndexPointersLayout::kLastBucket;
  if (first < 'A') return -1;
  int block = 1 + 28 * (first - 'A');
  if (second < 'A') return block;
  if (second > 'Z') return block + 27;
  return block + (second - 'A' + 1);
}

// PATHS.ZM, the door's configuration as ZM_SETUP writes it: one record of
// 6403 bytes, every text a string of 255.
struct PathsLayout {
  static constexpr size_t kRecordSize = 6403;
  static constexpr StringField kVersion{0, 255};
  static constexpr StringField kEzycomPath{256, 255};
  static constexpr StringField kDoorPath{512, 255};
  static constexpr StringField kCommentFile{768, 255};
  static constexpr StringField kFileToAdd{1024, 255};
  static constexpr size_t kHandlerSlots = 10;
  static constexpr StringArrayField kHandlerPath{1280, 255, kHandlerSlots};
  static constexpr StringArrayField kHandlerExt{3840, 255, kHandlerSlots};
  static constexpr size_t kShowFileIdDiz = 6400;  // Boolean
  static constexpr size_t kRunCount = 6401;       // 16-bit unsigned
};

}  // namespace zm
