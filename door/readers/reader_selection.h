// Choosing the reader for a file by its first bytes.
#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "door/readers/archive_reader.h"

namespace zm {

constexpr size_t kMaxReaders = 16;
constexpr size_t kProbeBufferSize = 25600;

struct ReaderTableType {
  ArchiveReader* readers[kMaxReaders] = {};
  uint8_t count = 0;
};
extern ReaderTableType ReaderTable;

void RegisterReader(ArchiveReader* reader);
// Clears the table and registers one instance of each reader in the fixed
// order: ZIP, ARJ, LHA, SQZ, ARC, HYP, DWC, MDCD, ZOO, RAR.
void RegisterAllReaders();
bool SelectReader(const std::string& name, ArchiveReader*& reader);

bool IsExeImage(std::span<const uint8_t> buffer);
// Tries the start positions lower .. upper-1; the signature may run past
// upper. Positions are offsets in the probe buffer.
bool FindSignature(std::span<const uint8_t> buffer, size_t lower, size_t upper,
                   std::span<const uint8_t> signature, size_t& position);

}  // namespace zm
