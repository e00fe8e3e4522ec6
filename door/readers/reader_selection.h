// Choosing the reader for a file by its first bytes.
#pragma once
#include <cstdint>
#include <optional>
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
// order: ZIP, ARJ, LHA, SQZ, ARC, HYP, DWC, MDCD, ZOO, RAR, RAR 5.0, 7Z,
// TAR.
void RegisterAllReaders();
bool SelectReader(const std::string& name, ArchiveReader*& reader);

// The archive kind a reader takes a file for, as the handler slots name
// kinds: "ZIP", "ARJ", "LZH", "ARC", "ZOO", "RAR", "SQZ", "7Z", "TAR", and the kinds no
// slot names ("HYP", "DWC", "MD").
std::string ReaderKindOf(const ArchiveReader& reader);
// The kind of archive behind a program's stub: the reader's kind followed
// by "SFX" ("ZIPSFX", "ARJSFX", "LZHSFX", ...), or "NONE" for a program
// (or any file) with no archive that a reader finds behind a stub. At most
// 79 characters of the name are used.
std::string SfxKindOf(const std::string& name);

bool IsExeImage(std::span<const uint8_t> buffer);
// Where the image of the program whose first bytes are `probe` ends in its
// file: the MZ header's page count and last-page bytes, or for a Windows (PE)
// program the end of its last section. Nothing for a file that is no program.
std::optional<int64_t> ProgramImageEnd(std::span<const uint8_t> probe);
// Tries the start positions lower .. upper-1; the signature may run past
// upper. Positions are offsets in the probe buffer.
bool FindSignature(std::span<const uint8_t> buffer, size_t lower, size_t upper,
                   std::span<const uint8_t> signature, size_t& position);

}  // namespace zm
