// The reader base: member texts, the file access every walk step makes and
// the plumbing the format readers share.
#include "door/readers/archive_reader.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>

#include "common/ansi_codes.h"
#include "common/byte_reader.h"
#include "common/colors.h"
#include "common/util.h"
#include "door/readers/reader_selection.h"
#include "platform/dos_files.h"

namespace zm {

namespace {

constexpr char kBar = '\xB3';  // vertical bar of code page 437

// "MM-DD-YYYY" and "HH:MM:SS" of a packed DOS stamp (time in the low word,
// date in the high word). A month of 0 or 13 to 15 has no text of its own
// and shows as "??"; the other fields are shown as they are packed.
constexpr size_t kStampDateSize = 10;
constexpr size_t kStampTimeSize = 8;

// Fills from the right and drops digits that don't fit: 7 in width 2 gives "07". No terminator is
// written, here or in the other Put helpers, so callers pass the length along.
void PutDigits(char* out, unsigned value, int width) {
  for (int i = width; i-- > 0; value /= 10) out[i] = char('0' + value % 10);
}

void PutStampDate(char* out, uint32_t packed) {
  const DosDateTime stamp = UnpackDosTime(packed);
  // The packed month has four bits and can reach 15, while the table ends at 12. The test keeps
  // the index inside it.
  const char* monthText = stamp.month <= 12 ? MonthText[stamp.month] : MonthText[0];
  out[0] = monthText[0];
  out[1] = monthText[1];
  out[2] = '-';
  PutDigits(out + 3, unsigned(stamp.day), 2);
  out[5] = '-';
  PutDigits(out + 6, unsigned(stamp.year), 4);
}

void PutStampTime(char* out, uint32_t packed) {
  const DosDateTime stamp = UnpackDosTime(packed);
  PutDigits(out, unsigned(stamp.hour), 2);
  out[2] = ':';
  PutDigits(out + 3, unsigned(stamp.minute), 2);
  out[5] = ':';
  PutDigits(out + 6, unsigned(stamp.second), 2);
}

void PutHex(char* out, uint32_t value, int digits) {
  static const char kDigits[] = "0123456789ABCDEF";
  for (int i = digits; i-- > 0; value >>= 4) out[i] = kDigits[value & 0x0F];
}

}  // namespace

const char* const MonthText[13] = {"??", "01", "02", "03", "04", "05", "06",
                                   "07", "08", "09", "10", "11", "12"};

// The names are copied into members of their own because a walk may overwrite Compressor, as the
// ARC reader does for PAK and ARC7. InitBase needs the originals to put back.
ArchiveReader::ArchiveReader(std::string_view shortName, std::string_view compressor,
                             FactsReach factsReach)
    : formatName_(shortName), formatCompressor_(compressor), factsReach_(factsReach) {
  InitBase();
}

// Leaves ReadPos, FileName and Entry as they are. Recognize sets ReadPos itself, and Entry keeps
// the last member taken.
void ArchiveReader::InitBase() {
  Scanning = false;
  AtEnd = false;
  Secured = false;
  SelfExtractor = false;
  ShortName = formatName_;
  Compressor = formatCompressor_;
  Platform = 0;
  InfoLine.clear();
  HeadersEncrypted = false;
  window_.Reset();
  lastMember_ = false;
}

bool ArchiveReader::Recognize(std::span<const uint8_t> buffer) {
  // A reader made by OneInstance serves one archive after another, so facts of the previous one
  // must go first. The reset has to precede IsFormat, which may set SelfExtractor and ReadPos.
  InitBase();
  ReadPos = 0;
  return IsFormat(buffer);
}

bool operator==(const ArchiveEntry& a, const ArchiveEntry& b) {
  // Stamps are compared by their text, so a packed stamp equals one given as the same text.
  return a.Name == b.Name && a.OrigSize == b.OrigSize && a.PackSize == b.PackSize &&
         a.Method == b.Method && a.CrcText == b.CrcText && a.Stamp.Text() == b.Stamp.Text() &&
         a.Security == b.Security && a.Remark == b.Remark && a.StoredName == b.StoredName &&
         a.StoredAt == b.StoredAt && a.Lock == b.Lock;
}

void PrintTo(const ArchiveEntry& entry, std::ostream* out) {
  *out << "{\"" << entry.Name << "\", " << entry.OrigSize << ", " << entry.PackSize << ", \""
       << entry.Method << "\", \"" << entry.CrcText << "\", \"" << entry.Stamp << "\", \""
       << entry.Security << "\", \"" << entry.Remark << "\"";
  if (!entry.StoredName.empty()) *out << ", stored \"" << entry.StoredName << "\"";
  if (entry.StoredAt >= 0) *out << ", data at " << entry.StoredAt;
  if (entry.Lock != MemberLock::None) *out << ", locked";
  *out << "}";
}

// ----- member texts --------------------------------------------------------

std::string ArchiveReader::EntryName() { return TrimRight(TrimLeft(ShowName(Entry.Name))); }

int64_t ArchiveReader::EntrySize() { return Entry.OrigSize; }

// A packed stamp gives the date and the time without the listing's text
// between them.
std::string ArchiveReader::EntryDate() {
  // Reading the packed value directly leaves the stamp's own text unbuilt. A stamp given as text
  // is taken to start with a ten-character date and to end with an eight-character time.
  if (std::optional<uint32_t> packed = Entry.Stamp.Packed()) return StampDate(*packed);
  return Entry.Stamp.substr(0, 10);
}

std::string ArchiveReader::EntryTime() {
  if (std::optional<uint32_t> packed = Entry.Stamp.Packed()) return StampTime(*packed);
  const std::string& s = Entry.Stamp;
  // The size test comes first because a shorter text would make the unsigned start position wrap,
  // and substr would throw.
  return s.size() <= 8 ? s : s.substr(s.size() - 8);
}

void ArchiveReader::SetEntry(const ArchiveEntry& entry) { Entry = entry; }

// The longer overload runs first, since it clears StoredName, StoredAt and Lock and sets a packed
// stamp. What the header holds beyond that is then laid over it. LockEntry comes last because its
// mark replaces the security text.
void ArchiveReader::TakeEntry(const MemberHeader& member) {
  TakeEntry(member.name, member.origSize, member.packSize, member.method, member.crc, member.stamp,
            member.security, member.remark);
  if (!member.storedName.empty()) Entry.StoredName.assign(member.storedName);
  // Assigning a text makes a fresh EntryStamp that is no longer packed, so EntryDate and EntryTime
  // cut their parts from this text.
  if (!member.stampText.empty()) Entry.Stamp = std::string(member.stampText);
  Entry.StoredAt = member.storedAt;
  if (member.noCheckValue) Entry.CrcText.assign(8, ' ');
  LockEntry(member.lock);
}

void ArchiveReader::TakeEntry(std::string_view name, int64_t origSize, int64_t packSize,
                              std::string_view method, CheckValue crc, uint32_t stamp,
                              std::string_view security, std::string_view remark) {
  // Assigned in place, so that the strings keep their room from member to
  // member and a walk step allocates nothing.
  Entry.Name.assign(name.substr(0, 127));
  // Entry is reused from member to member, so fields without a parameter here must be cleared, or
  // a member would inherit them from the one before.
  Entry.StoredName.clear();
  Entry.StoredAt = -1;
  Entry.OrigSize = origSize;
  Entry.PackSize = packSize;
  Entry.Method.assign(method);
  char hex[8];
  // Both widths fill eight characters: a CRC-16 of 1A2Bh becomes "1A2B" and four blanks.
  if (crc.wide) {
    PutHex(hex, crc.value, 8);
  } else {
    PutHex(hex, crc.value, 4);
    std::fill(hex + 4, hex + 8, ' ');
  }
  Entry.CrcText.assign(hex, sizeof hex);
  Entry.Stamp.SetPacked(stamp);
  Entry.Security.assign(security);
  Entry.Remark.assign(remark);
  Entry.Lock = MemberLock::None;
}

void ArchiveReader::LockEntry(MemberLock lock) {
  Entry.Lock = lock;
  // Without a lock, the security text already in Entry stays.
  if (lock != MemberLock::None) Entry.Security.assign(LockMark(lock));
}

std::string_view LockMark(MemberLock lock) {
  switch (lock) {
    case MemberLock::Encrypted:
      return "-EN";
    case MemberLock::InOtherPart:
      return "-SP";
    case MemberLock::None:
      break;
  }
  return {};
}

// Builds the text on the first read after SetPacked and keeps it in mutable fields, so later reads
// return the same string. The reference shows new contents once the stamp is set again and read.
const std::string& EntryStamp::Text() const {
  if (isPacked_ && !rendered_) {
    char date[kStampDateSize], time[kStampTimeSize];
    PutStampDate(date, packed_);
    PutStampTime(time, packed_);
    static const std::string kBetween =
        "  " + ColorCode(kCyan, kBlack) + kBar + ColorCode(kLightMagenta, kBlack);
    text_.assign(date, sizeof date);
    text_ += kBetween;
    text_.append(time, sizeof time);
    rendered_ = true;
  }
  return text_;
}

std::ostream& operator<<(std::ostream& out, const EntryStamp& stamp) { return out << stamp.Text(); }

std::string StampText(uint32_t packed) {
  EntryStamp stamp;
  stamp.SetPacked(packed);
  return stamp.Text();
}

std::string StampDate(uint32_t packed) {
  char date[kStampDateSize];
  PutStampDate(date, packed);
  return std::string(date, sizeof date);
}

std::string StampTime(uint32_t packed) {
  char time[kStampTimeSize];
  PutStampTime(time, packed);
  return std::string(time, sizeof time);
}

std::string ShowName(std::string_view name) {
  std::string s(name.substr(0, 127));
  for (char& c : s) {
    if (c == '/') c = '\\';
  }
  // A colon separates too, so a drive prefix counts as a path. The extension starts at the first
  // dot after the path: "A.TAR.GZ" splits into "A" and ".TAR.GZ" before the cut to four
  // characters.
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
  // Four characters tell whether a path was left out, then come up to eight of the name and four
  // of the extension, padded to 16. "DIR/README.TXT" gives "...\README.TXT" and two blanks.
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
  // Takes the lowest four bits for the rightmost digit and shifts, so leading zeros stay: 2Fh
  // gives "002F".
  for (int i = 3; i >= 0; --i) {
    s[size_t(i)] = kDigits[value & 0x0F];
    value = uint16_t(value >> 4);
  }
  return s;
}

std::string HexLong(uint32_t value) {
  return HexWord(uint16_t(value >> 16)) + HexWord(uint16_t(value & 0xFFFF));
}

std::string_view CTextView(std::span<const uint8_t> bytes) {
  size_t n = 0;
  while (n < bytes.size() && n < 254 && bytes[n] != 0) ++n;
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), n);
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

void ArchiveReader::ReadFirst() {
  // AtEnd is not cleared here: InitBase and PreScan do that, so one of them must run before a walk
  // is started over.
  ResetWindow();
  lastMember_ = false;
  std::optional<int64_t> first = ParseStart();
  if (!first) {
    AtEnd = true;
    return;
  }
  TakeStep(ParseHeader(*first, /*first=*/true));
}

void ArchiveReader::ReadNext() {
  // The last member was already handed out by the step before. Its successor is not to be trusted,
  // so the walk ends without another parse.
  if (lastMember_) {
    AtEnd = true;
    return;
  }
  TakeStep(ParseHeader(ReadPos, /*first=*/false));
}

// A member is listed only when the walk can go on behind it, so that a
// header pointing back to itself or an earlier one ends the walk there.
void ArchiveReader::TakeStep(const Step& step) {
  if (step.kind == Step::kEnd) {
    AtEnd = true;
    return;
  }
  // ReadPos first names the header just parsed and moves on only at the end. After a refused
  // member or a last member it therefore stays at that header.
  ReadPos = step.at;
  // A member at 100 whose next header is also at 100 ends the walk unlisted. LastMember sets both
  // positions equal too, but its kind exempts it from this test.
  if (step.kind == Step::kMember && step.next <= step.at) {
    AtEnd = true;
    return;
  }
  // The member's views point into buffers that the next parse overwrites, so their text must be
  // copied into Entry now.
  if (!Scanning) TakeEntry(step.member);
  if (step.kind == Step::kLastMember) {
    lastMember_ = true;
    return;
  }
  ReadPos = step.next;
}

size_t ArchiveReader::FetchHeaderBytes(int64_t pos, size_t length) {
  // The buffer grows but does not shrink. Growing may move it, so a span from an earlier call must
  // not be used after this one.
  if (header_.size() < length) header_.resize(length);
  const int64_t got = Fetch(pos, std::span<uint8_t>(header_.data(), length));
  return got > 0 ? size_t(got) : 0;
}

void ArchiveReader::PreScan() {
  if (factsReach_ != FactsReach::kNone) {
    // The scan moves ReadPos, and the listing's own ReadFirst has to start from the same place
    // again.
    int64_t start = ReadPos;
    Scanning = true;
    ReadFirst();
    if (factsReach_ == FactsReach::kWholeArchive) {
      while (!AtEnd) ReadNext();
    }
    Scanning = false;
    ReadPos = start;
  }
  // A scan of the whole archive ends with AtEnd set, which would make the listing look finished
  // before it began. It is cleared even when no scan took place.
  AtEnd = false;
}

ArchiveReader::StepFile::StepFile(ArchiveReader& reader) : reader_(reader) {
  // The old mode is kept in the reader, not in this object. A second StepFile made on the same
  // reader while one is alive would overwrite it with the shared mode, and the original would be
  // lost.
  reader_.SavedFileMode = FileMode;
  FileMode = kReadSharedMode;
  // A failed open leaves the file closed, so ReadAt and Size then report -1 and the walk step
  // finds nothing.
  if (file_.Open(reader_.FileName, OpenFor::ReadShared) != kDosOk) file_.Close();
}

ArchiveReader::StepFile::~StepFile() {
  file_.Close();
  FileMode = reader_.SavedFileMode;
}

int64_t ArchiveReader::StepFile::ReadAt(int64_t position, std::span<uint8_t> out) {
  if (!file_.IsOpen() || position < 0) return -1;
  size_t got = 0;
  // An error after some bytes were read still returns their count, so a header cut short by the
  // end of the file reaches the parser. Callers must compare the count with what they need.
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
  // The window calls ReadAt for bytes it doesn't hold, and each such call opens and closes the
  // file.
  return window_.Read(position, out,
                      [this](int64_t p, std::span<uint8_t> o) { return ReadAt(p, o); });
}

std::optional<int64_t> ArchiveReader::FindInStub(std::span<const uint8_t> buffer,
                                                 std::span<const StubWindow> windows,
                                                 std::span<const uint8_t> signature,
                                                 StubCheck check, StubCheck farCheck) {
  if (!IsExeImage(buffer) || signature.empty()) return std::nullopt;
  // Set as soon as the buffer is a program, so it stays true even when no archive is found in it.
  SelfExtractor = true;
  auto confirmed = [&](StubCheck by, std::span<const uint8_t> bytes, size_t at) {
    if (!ByteReader(bytes).Matches(at, signature)) return false;
    // Without a check, the signature alone is enough. With one, it sees at most 64 bytes from the
    // match, fewer near the end of the span.
    return by == nullptr || by(bytes.subspan(at, std::min(kStubCheckBytes, bytes.size() - at)));
  };
  auto accepted = [&](std::span<const uint8_t> bytes, size_t at) {
    return confirmed(check, bytes, at);
  };
  if (farCheck == nullptr) farCheck = check;
  const std::optional<int64_t> imageEnd = ProgramImageEnd(buffer);
  // The exact end of the image can be tested here only if it lies inside the probe buffer.
  // Otherwise the search behind the image covers it, as its first position.
  if (imageEnd && *imageEnd < int64_t(buffer.size()) && accepted(buffer, size_t(*imageEnd)))
    return *imageEnd;

  for (const StubWindow& window : windows) {
    size_t match = 0;
    // A refused match does not end the window: after one at 8500 the search resumes at 8501, so a
    // chance match in front of the archive can't hide it.
    for (size_t from = window.lower; FindSignature(buffer, from, window.upper, signature, match);
         from = match + 1) {
      if (accepted(buffer, match)) return int64_t(match);
    }
  }
  if (!imageEnd) return std::nullopt;

  // Behind the image, through the bytes every reader of this selection
  // searches; they run on past the span by the bytes a check looks at.
  const std::span<const uint8_t> bytes = BytesBehindImage(*imageEnd);
  // Matches may start in the first 262144 bytes, while up to 64 more were read. A match at the
  // last start can thus still be compared and checked in full.
  const size_t starts = std::min(bytes.size(), size_t(kStubSearchSpan));
  for (size_t p = 0; p < starts; ++p) {
    // Comparing the first byte alone skips most positions cheaply. The result is a file offset: a
    // match at 512 behind an image ending at 20000 gives 20512.
    if (bytes[p] == signature[0] && confirmed(farCheck, bytes, p)) return *imageEnd + int64_t(p);
  }
  return std::nullopt;
}

namespace {

// The region behind a program's image as the last search read it.
struct ProgramTail {
  std::string fileName;
  // -1 marks that nothing is held, as no image ends there.
  int64_t imageEnd = -1;
  std::vector<uint8_t> bytes;
};

// One tail serves all readers, so trying several formats on one program reads the region once.
ProgramTail& TheProgramTail() {
  static ProgramTail tail;
  return tail;
}

}  // namespace

std::span<const uint8_t> ArchiveReader::BytesBehindImage(int64_t imageEnd) {
  ProgramTail& tail = TheProgramTail();
  // The bytes are known by file name and image end alone, so a file changed under the same name is
  // not noticed until ForgetProgramTail. The returned span is valid until the tail is refilled or
  // forgotten.
  if (tail.imageEnd != imageEnd || tail.fileName != FileName) {
    tail.bytes.resize(size_t(kStubSearchSpan) + kStubCheckBytes);
    int64_t got = ReadAt(imageEnd, tail.bytes);
    // A failed read is kept as an empty tail, so later readers find no bytes and don't try the
    // file again.
    tail.bytes.resize(got > 0 ? size_t(got) : 0);
    tail.fileName = FileName;
    tail.imageEnd = imageEnd;
  }
  return tail.bytes;
}

void ArchiveReader::ForgetProgramTail() {
  ProgramTail& tail = TheProgramTail();
  tail.fileName.clear();
  tail.imageEnd = -1;
  tail.bytes.clear();
  // clear keeps the memory, so the quarter megabyte is given back by this request to shrink.
  tail.bytes.shrink_to_fit();
}

bool ArchiveReader::RecognizeSignature(std::span<const uint8_t> buffer,
                                       std::span<const uint8_t> signature, StubWindow window,
                                       StubCheck check, StubCheck farCheck) {
  const StubWindow windows[] = {window};
  if (std::optional<int64_t> start = FindInStub(buffer, windows, signature, check, farCheck)) {
    ReadPos = *start;
    return true;
  }
  // Reached by plain archives and by programs without a match; both are tested for the signature
  // at offset 0.
  ReadPos = 0;
  return ByteReader(buffer).Matches(0, signature);
}

}  // namespace zm
