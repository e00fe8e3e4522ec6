// The first block of a tar archive, as the tar reader and the archive kind
// test know it: a tar has no magic of its own in every form (v7 tar has
// none), but every writer sets the header's check sum.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

namespace zm {

constexpr size_t kTarBlockSize = 512;

// Whether `block` (at least kTarBlockSize bytes) is a tar header: a name,
// and a check sum that matches the block's bytes.
bool IsTarHeader(std::span<const uint8_t> block);

// Whether the bytes begin one of the compressed streams a tar is packed
// in: gzip, xz or bzip2.
bool IsCompressedStreamStart(std::span<const uint8_t> bytes);

}  // namespace zm
