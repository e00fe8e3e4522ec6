// The reader base: member texts, the file access every walk step makes and
// the plumbing the format readers share.
#include "door/readers/archive_reader.h"

#include <cstdint>
#include <limits>
#include <string>

#include "common/ansi_codes.h"
#include "common/byte_reader.h"
#include "common/util.h"
#include "door/readers/reader_selection.h"
#include "platform/dos_files.h"

namespace zm {

namespace {

constexpr uint8_t kReadSharedMode = 64;
constexpr char kBar = '\xB3';  // vertical bar of code page 437
}  // namespace

const char* const MonthText[13] = {"??", "01", "02", "03", "04", "05", "06",
                                   "07", "08", "09", "10", "11", "12"};

ArchiveReader::ArchiveReader() { InitBase(); }

void ArchiveReader::InitBase() {
  Scanning = false;
  AtEnd = false;
  Secured = false;
  SelfExtractor = false;
  ShortName = "UNK";
  Compressor = "* Unknown *";
  Platform = 0;
  InfoLine.clear();
  window_.Reset();
}

void ArchiveReader::InitFormat(std::string_view shortName, std::string_view compressor) {
  InitBase();
  ShortName = shortName;
  Compressor = compressor;
}

// ----- member texts --------------------------------------------------------

std::string ArchiveReader::EntryName() { return TrimRight(TrimLeft(ShowName(Entry.Name))); }

int32_t ArchiveReader::EntrySize() { return Entry.OrigSize; }

std::string ArchiveReader::EntryDate() { return Entry.Stamp.substr(0, 10); }

std::string ArchiveReader::EntryTime() {
  const std::string& s = Entry.Stamp;
  return s.size() <= 8 ? s : s.substr(s.size() - 8);
}

void ArchiveReader::SetEntry(const ArchiveEntry& entry) { Entry = entry; }

void ArchiveReader::TakeEntry(std::string_view name, int32_t origSize, int32_t packSize,
                              std::string_view method, CheckValue crc, uint32_t stamp,
                              std::string_view security, std::string_view remark) {
  Entry.Name = Cut(name, 127);
  Entry.OrigSize = origSize;
  Entry.PackSize = packSize;
  Entry.Method = method;
  Entry.CrcText = crc.wide ? HexLong(crc.value) : HexWord(uint16_t(crc.value)) + "    ";
  Entry.Stamp = StampText(stamp);
  Entry.Security = security;
  Entry.Remark = remark;
}

std::string StampText(uint32_t packed) {
  unsigned month = (packed >> 21) & 0x0F;
  unsigned day = (packed >> 16) & 0x1F;
  unsigned year = 1980 + ((packed >> 25) & 0x7F);
  unsigned hour = (packed >> 11) & 0x1F;
  unsigned minute = (packed >> 5) & 0x3F;
  unsigned second = 2 * (packed & 0x1F);
  std::string s = month <= 12 ? MonthText[month] : MonthText[0];
  s += "-" + IntToStrZ(int32_t(day), 2) + "-" + IntToStrZ(int32_t(year), 4);
  s += "  ";
  s += ColorCode(3, 0);
  s += kBar;
  s += ColorCode(13, 0);
  s += IntToStrZ(int32_t(hour), 2) + ":" + IntToStrZ(int32_t(minute), 2) + ":" +
       IntToStrZ(int32_t(second), 2);
  return s;
}

std::string ShowName(std::string_view name) {
  std::string s(name.substr(0, 127));
  for (char& c : s) {
    if (c == '/') c = '\\';
  }
  size_t split = s.find_last_of("\\:");
  size_t nameStart = split == std::string::npos ? 0 : split + 1;
  size_t dot = s.find('.', nameStart);
  std::string base, ext;
  if (dot == std::string::npos) {
    base = s.substr(nameStart);
  } else {
    base = s.substr(nameStart, dot - nameStart);
    ext = s.substr(dot);
  }
  std::string out = nameStart > 0 ? "...\\" : "    ";
  out += Cut(base, 8);
  out += Cut(ext, 4);
  if (out.size() < 16) out.append(16 - out.size(), ' ');
  return out;
}

std::string BaseName(std::string_view fileName) {
  // From the second-to-last character down: a trailing separator stays.
  for (size_t i = fileName.size() >= 2 ? fileName.size() - 1 : 0; i-- > 0;) {
    char c = fileName[i];
    if (c == '/' || c == ':' || c == '\\') return Cut(fileName.substr(i + 1), 79);
  }
  return Cut(fileName, 79);
}

std::string HexWord(uint16_t value) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string s(4, '0');
  for (int i = 3; i >= 0; --i) {
    s[size_t(i)] = kDigits[value & 0x0F];
    value = uint16_t(value >> 4);
  }
  return s;
}

std::string HexLong(uint32_t value) {
  return HexWord(uint16_t(value >> 16)) + HexWord(uint16_t(value & 0xFFFF));
}

std::string CText(std::span<const uint8_t> bytes) {
  std::string s;
  for (uint8_t b : bytes) {
    if (b == 0 || s.size() == 254) break;
    s += char(b);
  }
  return s;
}

std::string PlatformName(uint8_t platform) {
  switch (platform) {
    case 0:
      return "IBM or compatible";
    case 1:
      return "Apple MacIntosh";
    case 2:
      return "Platform independend";
    default:
      return "Unknown platform";
  }
}

// ----- walk ----------------------------------------------------------------

void ArchiveReader::PreScan() {
  int32_t start = ReadPos;
  Scanning = true;
  ReadFirst();
  while (!AtEnd) ReadNext();
  Scanning = false;
  ReadPos = start;
  AtEnd = false;
}

void ArchiveReader::PreScanFirstHeader() {
  int32_t start = ReadPos;
  Scanning = true;
  ReadFirst();
  Scanning = false;
  ReadPos = start;
  AtEnd = false;
}

ArchiveReader::StepFile::StepFile(ArchiveReader& reader) : reader_(reader) {
  reader_.SavedFileMode = FileMode;
  FileMode = kReadSharedMode;
  if (file_.Open(reader_.FileName, OpenFor::ReadShared) != kDosOk) file_.Close();
}

ArchiveReader::StepFile::~StepFile() {
  file_.Close();
  FileMode = reader_.SavedFileMode;
}

int64_t ArchiveReader::StepFile::ReadAt(int64_t position, std::span<uint8_t> out) {
  if (!file_.IsOpen() || position < 0) return -1;
  size_t got = 0;
  if (file_.ReadAt(position, out, got) != kDosOk && got == 0) return -1;
  return int64_t(got);
}

int64_t ArchiveReader::StepFile::Size() const { return file_.IsOpen() ? file_.Size() : -1; }

int64_t ArchiveReader::ReadAt(int64_t position, std::span<uint8_t> out) {
  StepFile file(*this);
  return file.ReadAt(position, out);
}

int64_t ArchiveReader::ArchiveFileSize() {
  StepFile file(*this);
  return file.Size();
}

int64_t ArchiveReader::Fetch(int64_t position, std::span<uint8_t> out) {
  return window_.Read(position, out,
                      [this](int64_t p, std::span<uint8_t> o) { return ReadAt(p, o); });
}

std::optional<size_t> ArchiveReader::FindInStub(std::span<const uint8_t> buffer, StubWindow window,
                                                std::span<const uint8_t> signature) {
  if (!IsExeImage(buffer)) return std::nullopt;
  SelfExtractor = true;
  size_t match = 0;
  if (!FindSignature(buffer, window.lower, window.upper, signature, match)) return std::nullopt;
  return match;
}

bool ArchiveReader::RecognizeSignature(std::span<const uint8_t> buffer,
                                       std::span<const uint8_t> signature, StubWindow window) {
  if (std::optional<size_t> start = FindInStub(buffer, window, signature)) {
    ReadPos = int32_t(*start);
    return true;
  }
  ReadPos = 0;
  return ByteReader(buffer).Matches(0, signature);
}

bool ArchiveReader::Advance(int64_t nextPos) {
  constexpr int64_t kFar = std::numeric_limits<int32_t>::max();
  int64_t next = nextPos < kFar ? nextPos : kFar;
  if (next <= int64_t(ReadPos)) {
    AtEnd = true;
    return false;
  }
  ReadPos = int32_t(next);
  return true;
}

}  // namespace zm
