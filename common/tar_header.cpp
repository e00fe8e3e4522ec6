#include "common/tar_header.h"

#include "common/byte_reader.h"

namespace zm {
namespace {

// Header block of every member (512 bytes, text fields):
//     0 100  name              100  8  mode      108  8  owner
//   116   8  group             124 12  size (octal)
//   136  12  modification time (octal, seconds since 1970, UTC)
//   148   8  check sum: octal sum of the block's bytes, this field
//            counted as eight blanks (old programs summed signed bytes)
//   156   1  type               157 100  link name
//   257   6  "ustar" NUL (POSIX) or "ustar " (GNU); nothing in v7 tar
constexpr size_t kSumOffset = 148;
constexpr size_t kSumLength = 8;

constexpr uint8_t kGzipMagic[] = {0x1F, 0x8B, 0x08};
constexpr uint8_t kXzMagic[] = {0xFD, '7', 'z', 'X', 'Z', 0x00};
constexpr uint8_t kBzip2Magic[] = {'B', 'Z', 'h'};

}  // namespace

bool IsTarHeader(std::span<const uint8_t> block) {
  if (block.size() < kTarBlockSize) return false;
  ByteReader in(block.first(kTarBlockSize));
  // The stored sum: octal digits, with blanks or NULs around them.
  size_t p = kSumOffset;
  const size_t end = kSumOffset + kSumLength;
  while (p < end && (in.U8At(p) == ' ' || in.U8At(p) == 0)) ++p;
  uint32_t stored = 0;
  size_t digits = 0;
  for (; p < end && in.U8At(p) >= '0' && in.U8At(p) <= '7'; ++p, ++digits)
    stored = stored * 8 + uint32_t(in.U8At(p) - '0');
  for (; p < end; ++p)
    if (in.U8At(p) != ' ' && in.U8At(p) != 0) return false;
  if (digits == 0 || in.U8At(0) == 0) return false;
  uint32_t sum = 0;
  int32_t signedSum = 0;
  for (size_t i = 0; i < kTarBlockSize; ++i) {
    const uint8_t b = (i >= kSumOffset && i < end) ? uint8_t(' ') : in.U8At(i);
    sum += b;
    signedSum += int8_t(b);
  }
  return in.Ok() && (stored == sum || int64_t(stored) == int64_t(signedSum));
}

bool IsCompressedStreamStart(std::span<const uint8_t> bytes) {
  ByteReader in(bytes);
  if (in.Matches(0, kGzipMagic) || in.Matches(0, kXzMagic)) return true;
  // bzip2: "BZh" and the block size, 1 to 9 (hundreds of kilobytes).
  const uint8_t level = in.U8At(sizeof kBzip2Magic);
  return in.Ok() && in.Matches(0, kBzip2Magic) && level >= '1' && level <= '9';
}

}  // namespace zm
