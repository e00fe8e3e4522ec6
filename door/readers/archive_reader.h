// The reader base: state every archive format shares, the member record,
// the member texts and the plumbing of a walk (file access, the header
// window, the self-extractor test, taking a member's facts). One class per
// format derives from it; the listing a caller sees is drawn by
// door/readers/listing_view.h.
#pragma once
#include <algorithm>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "door/readers/header_window.h"
#include "door/readers/member_lock.h"
#include "platform/dos_files.h"

namespace zm {

// A member's date and time as the listing shows them (see StampText): a
// header's packed DOS stamp is kept as it is and turned into text only when
// the text is read, so a walk that shows no stamps (a plain listing, the
// member table) builds none. A text of its own (DWC's) is kept as given.
class EntryStamp {
 public:
  EntryStamp() = default;
  EntryStamp(std::string text) : text_(std::move(text)) {}
  EntryStamp(const char* text) : text_(text) {}

  void SetPacked(uint32_t packed) {
    packed_ = packed;
    isPacked_ = true;
    rendered_ = false;
  }
  // The packed stamp, when the text comes from one.
  std::optional<uint32_t> Packed() const {
    return isPacked_ ? std::optional<uint32_t>(packed_) : std::nullopt;
  }
  const std::string& Text() const;
  operator const std::string&() const { return Text(); }
  size_t size() const { return Text().size(); }
  std::string substr(size_t pos, size_t n = std::string::npos) const {
    return Text().substr(pos, n);
  }
  friend bool operator==(const EntryStamp& a, const std::string& b) { return a.Text() == b; }
  friend std::ostream& operator<<(std::ostream& out, const EntryStamp& stamp);

 private:
  mutable std::string text_;
  uint32_t packed_ = 0;
  bool isPacked_ = false;
  mutable bool rendered_ = false;
};

struct ArchiveEntry {
  std::string Name;  // string of 127, path included
  int64_t OrigSize = 0;
  int64_t PackSize = 0;
  std::string Method;    // string of 20
  std::string CrcText;   // string of 8
  EntryStamp Stamp;      // string of 50
  std::string Security;  // string of 3
  std::string Remark;    // string of 33
  // The name as the archiver knows it, where the name shown was decoded
  // from Unicode into code page 437 (empty: the same as Name). An archiver
  // asked for a member must be given this one.
  std::string StoredName;
  // Where the member's bytes start in the file, for a member stored as it
  // is (neither packed nor encrypted) by a format whose reader knows the
  // place; -1 otherwise. Such a member can be read without an archiver.
  int64_t StoredAt = -1;
  MemberLock Lock = MemberLock::None;

  friend bool operator==(const ArchiveEntry& a, const ArchiveEntry& b);
};
// One entry on one line, for test failures.
void PrintTo(const ArchiveEntry& entry, std::ostream* out);

// Where a self-extractor's stub may end: the archive's signature starts
// at an offset from lower to upper - 1 of the program file.
struct StubWindow {
  size_t lower, upper;
};

class ArchiveReader {
 public:
  virtual ~ArchiveReader() = default;

  // Fields, in declaration order.
  std::string FileName;    // string of 127
  std::string ShortName;   // string of 4
  std::string Compressor;  // string of 20
  int64_t ReadPos = 0;
  bool Secured = false;
  bool SelfExtractor = false;
  uint8_t LineCount = 0;
  uint16_t EntryNumber = 0;
  std::string InfoLine;  // string of 132
  ArchiveEntry Entry;
  uint8_t Platform = 0;
  bool AtEnd = false;
  bool Scanning = false;
  uint8_t SavedFileMode = 0;
  // The member headers are encrypted: nothing behind the archive's first
  // headers can be read without the password, so the walk finds no member.
  bool HeadersEncrypted = false;

  // The texts of the member in Entry, as the listing and the member table
  // show them.
  virtual std::string EntryName();
  virtual int64_t EntrySize();
  virtual std::string EntryDate();
  virtual std::string EntryTime();
  // The walk: ReadFirst takes the first member from ReadPos, ReadNext the
  // next; either sets AtEnd when there is none. Scanning walks leave Entry
  // alone. The general form parses one header a step (ParseStart,
  // ParseHeader) and keeps the walk moving forward.
  virtual void ReadFirst();
  virtual void ReadNext();
  // Collects the archive-wide facts (Secured, InfoLine, the compressor)
  // before the listing, as far as the format keeps them (FactsReach), and
  // comes back to where it started.
  virtual void PreScan();
  // Whether the file is of this reader's format, from `buffer`, the bytes
  // read from its start (up to kProbeBufferSize); sets ReadPos to the
  // archive's first header. The general form puts the reader back to the
  // state it was made in, with ReadPos 0, and asks the format's IsFormat.
  virtual bool Recognize(std::span<const uint8_t> buffer);
  virtual void SetEntry(const ArchiveEntry& entry);
  // Lets go of the bytes behind a program's image that the readers of one
  // selection share; the next search reads them afresh.
  static void ForgetProgramTail();

 protected:
  // How far the pre-scan walks for the archive-wide facts: the whole
  // archive, the first header (a scanning ReadFirst) where all of them
  // stand there, or not at all for a format that has none.
  enum class FactsReach { kWholeArchive, kFirstHeader, kNone };
  explicit ArchiveReader(std::string_view shortName = "UNK",
                         std::string_view compressor = "* Unknown *",
                         FactsReach factsReach = FactsReach::kWholeArchive);
  // Puts back the state the constructor made (Recognize starts with it).
  void InitBase();

  // The format's recognition test, run by Recognize on a freshly reset
  // reader: whether `buffer` starts a file of this format (ReadPos set to
  // its first header where that is not 0).
  virtual bool IsFormat(std::span<const uint8_t> /*buffer*/) { return false; }

  // A member header as the format parsed it. The views point into the
  // reader's own buffers and stay valid until its next parse.
  struct CheckValue {
    uint32_t value = 0;
    bool wide = true;
  };
  struct MemberHeader {
    MemberHeader() = default;
    MemberHeader(std::string_view name, int64_t origSize, int64_t packSize, std::string_view method,
                 CheckValue crc, uint32_t stamp)
        : name(name),
          origSize(origSize),
          packSize(packSize),
          method(method),
          crc(crc),
          stamp(stamp) {}
    std::string_view name;
    int64_t origSize = 0;
    int64_t packSize = 0;
    std::string_view method;
    CheckValue crc;
    uint32_t stamp = 0;  // DOS time in the low word, date in the high word
    std::string_view security;
    std::string_view remark;
    std::string_view storedName;  // the archiver's name, where it differs from `name`
    std::string_view stampText;   // a stamp given as text instead of `stamp`
    int64_t storedAt = -1;        // see ArchiveEntry::StoredAt
    bool noCheckValue = false;    // the header holds none: the column stays blank
    MemberLock lock = MemberLock::None;
  };
  // What one parse of the header at a position found: the archive's end,
  // or a member whose header stands at `at` with the next header at `next`
  // (a member whose successor cannot be trusted is the last one listed).
  // A walk that would not move forward (next <= at: a size of 0, a pointer
  // back to a header already read) ends before the member; an offset beyond
  // any file simply finds nothing there, so the next parse ends the walk.
  struct Step {
    enum Kind { kEnd, kMember, kLastMember };
    Kind kind = kEnd;
    int64_t at = 0;
    int64_t next = 0;
    MemberHeader member;
  };
  static Step End() { return Step{}; }
  static Step Member(int64_t at, int64_t next, const MemberHeader& member) {
    return Step{Step::kMember, at, next, member};
  }
  static Step LastMember(int64_t at, const MemberHeader& member) {
    return Step{Step::kLastMember, at, at, member};
  }
  // The headers in front of the first member (a main header, an archive
  // header): the position of the first member's header, or nothing when
  // the archive has no members to walk. The general form starts at ReadPos.
  virtual std::optional<int64_t> ParseStart() { return ReadPos; }
  // The header at `pos`; `first` on the walk's first step. Block headers
  // that hold no member are stepped over inside one parse.
  virtual Step ParseHeader(int64_t /*pos*/, bool /*first*/) { return End(); }

  // The archive as one walk step has it: the constructor saves FileMode in
  // SavedFileMode, sets it to 64 and opens FileName shared read-only; the
  // destructor closes the file and restores FileMode. A step that needs
  // several reads (a header, then its name) makes them through one of these.
  class StepFile {
   public:
    explicit StepFile(ArchiveReader& reader);
    ~StepFile();
    StepFile(const StepFile&) = delete;
    StepFile& operator=(const StepFile&) = delete;
    bool IsOpen() const { return file_.IsOpen(); }
    // Reads up to out.size() bytes at `position`; returns the bytes read, or
    // -1 when the file is not open or cannot be sought there.
    int64_t ReadAt(int64_t position, std::span<uint8_t> out);
    int64_t Size() const;  // -1 when not open

   private:
    ArchiveReader& reader_;
    DosFile file_;
  };

  // One header read as every ReadFirst/ReadNext does it: save FileMode, open
  // FileName shared read-only, seek to `position`, read up to out.size()
  // bytes, close, restore FileMode. Returns the bytes read, or -1 when the
  // file cannot be opened or sought (the walk then ends).
  int64_t ReadAt(int64_t position, std::span<uint8_t> out);
  // Size of FileName in bytes, or -1.
  int64_t ArchiveFileSize();

  // Header bytes through the walk's window (see header_window.h): as
  // ReadAt, but a block at a time. ReadFirst starts with ResetWindow, so
  // each walk reads the file afresh.
  int64_t Fetch(int64_t position, std::span<uint8_t> out);
  void ResetWindow() { window_.Reset(); }
  // A header whose length stands in its own first bytes: up to `fixed`
  // bytes at `pos` are read through the window (fewer where the file ends),
  // `declared` tells from them how long the whole header is (0: no header
  // the format could have written, or too few bytes to tell), and the header
  // is read again when it is longer. The result holds the whole header; it
  // is empty when the file ends inside it or the header is refused. It
  // stays valid until the next FetchHeader.
  template <typename Declared>
  std::span<const uint8_t> FetchHeader(int64_t pos, size_t fixed, Declared&& declared) {
    const size_t got = FetchHeaderBytes(pos, fixed);
    const size_t length = declared(std::span<const uint8_t>(header_.data(), got));
    if (length == 0) return {};
    if (length > got && FetchHeaderBytes(pos, length) < length) return {};
    return std::span<const uint8_t>(header_.data(), length);
  }

  // Whether the bytes at a found signature (as many as the file has, up to
  // kStubCheckBytes) begin a header the format could have written.
  using StubCheck = bool (*)(std::span<const uint8_t> bytesAtMatch);
  static constexpr size_t kStubCheckBytes = 64;
  // A DOS or Windows program file ("MZ") is taken for a self-extractor
  // (SelfExtractor is set); the result is the file offset where the archive,
  // marked by `signature`, starts. Stubs come in every size, so three places
  // are tried, cheapest first: exactly where the program image ends (its MZ
  // header's pages, or the end of a PE program's last section), the stub
  // windows the format's own self-extractor modules use (in order), and then
  // the first kStubSearchSpan bytes from the image's end. `check` confirms a
  // match in the first two places; `farCheck` (`check` when not given) one
  // found by the search, where a short signature meets many chance bytes.
  // Nothing for a file that is no program, or whose archive is not found.
  std::optional<int64_t> FindInStub(std::span<const uint8_t> buffer,
                                    std::span<const StubWindow> windows,
                                    std::span<const uint8_t> signature, StubCheck check = nullptr,
                                    StubCheck farCheck = nullptr);
  static constexpr int64_t kStubSearchSpan = int64_t(256) * 1024;
  // The first kStubSearchSpan bytes behind the image that ends at
  // `imageEnd` (and the kStubCheckBytes after them), as far as the file
  // has them: read once for all the readers that search one file, until
  // ForgetProgramTail.
  std::span<const uint8_t> BytesBehindImage(int64_t imageEnd);
  // The common recognition test: a self-extractor with `signature` in its
  // stub window, or a file that begins with `signature`. ReadPos is set to
  // where the archive starts.
  bool RecognizeSignature(std::span<const uint8_t> buffer, std::span<const uint8_t> signature,
                          StubWindow window, StubCheck check = nullptr,
                          StubCheck farCheck = nullptr);

  // A member's check value: a CRC-16 is shown in four digits and padded to
  // the width of a CRC-32.
  static CheckValue Crc16(uint16_t value) { return {value, false}; }
  static CheckValue Crc32(uint32_t value) { return {value, true}; }
  // Fills Entry from a member header: the name cut to 127 characters, the
  // check value in hexadecimal, the DOS stamp (time in the low word, date in
  // the high word) as StampText shows it.
  void TakeEntry(std::string_view name, int64_t origSize, int64_t packSize, std::string_view method,
                 CheckValue crc, uint32_t stamp, std::string_view security = {},
                 std::string_view remark = {});
  // Marks the member in Entry as one its archiver cannot take out: Lock,
  // and LockMark in place of the Security text.
  void LockEntry(MemberLock lock);
  void TakeEntry(const MemberHeader& member);

 private:
  // Walks one step from a parse's result.
  void TakeStep(const Step& step);
  // Up to `length` bytes at `pos` into header_; the count read.
  size_t FetchHeaderBytes(int64_t pos, size_t length);

  std::string formatName_, formatCompressor_;
  FactsReach factsReach_;
  HeaderWindow window_;
  std::vector<uint8_t> header_;
  bool lastMember_ = false;  // the member taken ends the walk
};

// The one instance of a reader for the whole run, made on first use: the
// reader table keeps pointers to it however often the readers are
// registered.
template <typename Reader>
ArchiveReader* OneInstance() {
  static Reader instance;
  return &instance;
}

// A member's method text from the format's table, by its method number;
// "Unknown   " for a number beyond it.
template <size_t N>
std::string_view MethodName(const char* const (&table)[N], unsigned method) {
  return method < N ? table[method] : "Unknown   ";
}

// Shared texts of the base. A packed month of 13 to 15 has no text of its
// own; StampText shows it as "??", like month 0.
extern const char* const MonthText[13];
std::string StampText(uint32_t packed);
// The date ("MM-DD-YYYY") and the time ("HH:MM:SS") of a packed stamp, as
// StampText shows them.
std::string StampDate(uint32_t packed);
std::string StampTime(uint32_t packed);
// CText without the copy: the bytes up to the first NUL, at most 254.
std::string_view CTextView(std::span<const uint8_t> bytes);
std::string ShowName(std::string_view name);
std::string BaseName(std::string_view fileName);
std::string HexWord(uint16_t value);
std::string HexLong(uint32_t value);  // HexWord of high word, then low word
std::string CText(std::span<const uint8_t> bytes);
std::string PlatformName(uint8_t platform);

}  // namespace zm
