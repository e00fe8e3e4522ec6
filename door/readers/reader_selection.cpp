// Choosing the reader for a file: the first bytes of the file are read once
// and offered to the registered readers in a fixed order.
#include "door/readers/reader_selection.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>

#include "common/byte_reader.h"
#include "common/util.h"
#include "door/readers/arc_reader.h"
#include "door/readers/arj_reader.h"
#include "door/readers/dwc_reader.h"
#include "door/readers/hyp_reader.h"
#include "door/readers/lha_reader.h"
#include "door/readers/mdcd_reader.h"
#include "door/readers/rar5_reader.h"
#include "door/readers/rar_reader.h"
#include "door/readers/sevenzip_reader.h"
#include "door/readers/sqz_reader.h"
#include "door/readers/tar_reader.h"
#include "door/readers/zip_reader.h"
#include "door/readers/zoo_reader.h"
#include "platform/dos_files.h"

namespace zm {

ReaderTableType ReaderTable;

void RegisterReader(ArchiveReader* reader) {
  if (ReaderTable.count >= kMaxReaders) return;
  ReaderTable.readers[ReaderTable.count++] = reader;
}

// The order is the order in which the recognition tests run, and the first
// reader that accepts a file keeps it, so it decides what overlapping tests
// mean:
// - a program stub can hold the signatures of several self-extractor
//   windows (ZIP's 14000-16000, ARJ's, LHA's "-lz"/"-lh" in its first bytes);
//   the reader tried first takes it, ZIP and ARJ before LHA's loose search.
// - ARC (byte 0 is 1Ah) is tried before HYP, which also begins with 1Ah, so
//   the ARC test itself excludes 1Ah "HP" and 1Ah "ST".
// - DWC's test is the only one that reads the file (its mark is at the end),
//   so it runs after the cheaper tests of the formats before it.
// - 7-Zip and tar come last: a compressed tar's test unpacks the start of
//   the stream, the dearest test of all.
void RegisterAllReaders() {
  ReaderTable = ReaderTableType{};
  RegisterReader(CreateZipReader());
  RegisterReader(CreateArjReader());
  RegisterReader(CreateLhaReader());
  RegisterReader(CreateSqzReader());
  RegisterReader(CreateArcReader());
  RegisterReader(CreateHypReader());
  RegisterReader(CreateDwcReader());
  RegisterReader(CreateMdcdReader());
  RegisterReader(CreateZooReader());
  RegisterReader(CreateRarReader());
  RegisterReader(CreateRar5Reader());
  RegisterReader(CreateSevenZipReader());
  RegisterReader(CreateTarReader());
}

bool SelectReader(const std::string& name, ArchiveReader*& reader) {
  std::unique_ptr<uint8_t[]> probe(new (std::nothrow) uint8_t[kProbeBufferSize]);
  if (!probe) return false;
  std::span<uint8_t> buffer(probe.get(), kProbeBufferSize);

  const std::string fileName = Cut(name, 127);
  size_t total = 0;
  {
    DosFile file;
    uint8_t savedMode = FileMode;
    FileMode = kReadSharedMode;
    if (file.Open(fileName, OpenFor::ReadShared) != kDosOk) {
      FileMode = savedMode;
      return false;
    }
    while (total < buffer.size()) {
      size_t got = 0;
      if (file.Read(buffer.subspan(total), got) != kDosOk) {
        total = 0;  // an unreadable file is treated as not readable at all
        break;
      }
      if (got == 0) break;
      total += got;
    }
    file.Close();
    FileMode = savedMode;
  }
  if (total == 0) return false;

  // Only the bytes that were read: a short file is not recognised on
  // bytes it does not have.
  // The readers that search behind a program's image share one read of
  // it, forgotten once the file is chosen.
  const std::span<const uint8_t> read = buffer.first(total);
  ArchiveReader* found = nullptr;
  ArchiveReader::ForgetProgramTail();
  for (size_t i = 0; i < ReaderTable.count; ++i) {
    ArchiveReader* candidate = ReaderTable.readers[i];
    candidate->FileName = fileName;
    if (candidate->Recognize(read)) {
      found = candidate;
      break;
    }
  }
  ArchiveReader::ForgetProgramTail();
  if (found) found->FileName = fileName;
  reader = found;
  return found != nullptr;
}

std::string ReaderKindOf(const ArchiveReader& reader) {
  // The ZIP reader's short name tells the version (ZIP1, ZIP2); LHA files
  // are the LZH slot's.
  if (reader.ShortName.starts_with("ZIP")) return "ZIP";
  if (reader.ShortName == "LHA") return "LZH";
  if (reader.ShortName == "RAR5") return "RAR";
  return reader.ShortName;
}

std::string SfxKindOf(const std::string& name) {
  ArchiveReader* reader = nullptr;
  if (!SelectReader(Cut(name, 79), reader) || reader == nullptr || !reader->SelfExtractor)
    return "NONE";
  return ReaderKindOf(*reader) + "SFX";
}

bool IsExeImage(std::span<const uint8_t> buffer) {
  constexpr uint8_t kProgramMark[] = {'M', 'Z'};
  return ByteReader(buffer).Matches(0, kProgramMark);
}

std::optional<int64_t> ProgramImageEnd(std::span<const uint8_t> probe) {
  // MZ header: bytes in the last 512-byte page (0 for a full page) and the
  // number of pages, counting the last.
  constexpr size_t kLastPageBytesOffset = 2;
  constexpr size_t kPagesOffset = 4;
  constexpr int64_t kPageSize = 512;
  // A Windows program's MZ header points at its PE header, whose section
  // table tells where each section's bytes lie in the file.
  constexpr size_t kPeHeaderPointerOffset = 0x3C;
  constexpr uint8_t kPeSignature[] = {'P', 'E', 0, 0};
  constexpr size_t kSectionCountOffset = 6;   // from the PE signature
  constexpr size_t kOptionalSizeOffset = 20;  // from the PE signature
  constexpr size_t kSectionTableOffset = 24;  // plus the optional header
  constexpr size_t kSectionEntrySize = 40;
  constexpr size_t kRawSizeOffset = 16;  // in a section entry
  constexpr size_t kRawPointerOffset = 20;

  if (!IsExeImage(probe)) return std::nullopt;
  ByteReader in(probe);
  int64_t lastPage = in.U16At(kLastPageBytesOffset);
  int64_t pages = in.U16At(kPagesOffset);
  if (!in.Ok() || pages == 0) return std::nullopt;
  int64_t end = (pages - 1) * kPageSize + (lastPage == 0 ? kPageSize : lastPage);

  size_t pe = in.U32At(kPeHeaderPointerOffset);
  if (!in.Ok() || !in.Matches(pe, kPeSignature)) return end;
  size_t sections = in.U16At(pe + kSectionCountOffset);
  size_t table = pe + kSectionTableOffset + in.U16At(pe + kOptionalSizeOffset);
  int64_t sectionsEnd = 0;
  for (size_t s = 0; s < sections; ++s) {
    size_t entry = table + s * kSectionEntrySize;
    int64_t sectionEnd =
        int64_t(in.U32At(entry + kRawPointerOffset)) + int64_t(in.U32At(entry + kRawSizeOffset));
    if (!in.Ok()) return end;  // a section table beyond the probe: keep the MZ end
    sectionsEnd = std::max(sectionsEnd, sectionEnd);
  }
  return sectionsEnd > 0 ? sectionsEnd : end;
}

bool FindSignature(std::span<const uint8_t> buffer, size_t lower, size_t upper,
                   std::span<const uint8_t> signature, size_t& position) {
  if (signature.empty() || signature.size() > buffer.size()) return false;
  // A match must fit in the buffer; the upper bound only limits the start.
  ByteReader in(buffer);
  size_t lastStart = buffer.size() - signature.size();
  for (size_t p = lower; p < upper && p <= lastStart; ++p) {
    if (in.Matches(p, signature)) {
      position = p;
      return true;
    }
  }
  return false;
}

}  // namespace zm
