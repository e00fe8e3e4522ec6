// The reader base: state every archive format shares, the member record,
// the member texts and the plumbing of a walk (file access, the header
// window, the self-extractor test, taking a member's facts). One class per
// format derives from it; the listing a caller sees is drawn by
// door/readers/listing_view.h.
#pragma once
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>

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
};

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
  // alone.
  virtual void ReadFirst() = 0;
  virtual void ReadNext() = 0;
  // Collects the archive-wide facts (Secured, InfoLine, the compressor)
  // before the listing: the general form walks the whole archive and comes
  // back to where it started.
  virtual void PreScan();
  // Whether the file is of this reader's format, from `buffer`, the bytes
  // read from its start (up to kProbeBufferSize); sets ReadPos to the
  // archive's first header.
  virtual bool Recognize(std::span<const uint8_t> buffer) = 0;
  virtual void SetEntry(const ArchiveEntry& entry);

 protected:
  ArchiveReader();
  // Re-runs the base constructor's assignments (Recognize starts with it).
  void InitBase();
  // The pre-scan of a format whose archive-wide facts all stand in its
  // first header: a scanning ReadFirst, then back to the start.
  void PreScanFirstHeader();
  // InitBase, then the format's names.
  void InitFormat(std::string_view shortName, std::string_view compressor);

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

  // Walk guard, called with the offset of the next header before moving
  // there. A walk that does not move forward (nextPos <= ReadPos: a size of
  // 0, a pointer back to a header already read) ends: AtEnd := true, result
  // false. Otherwise ReadPos := nextPos and the result is true; an offset
  // beyond any file simply finds nothing there, so the next header read
  // ends the walk.
  bool Advance(int64_t nextPos);

  // Header bytes through the walk's window (see header_window.h): as
  // ReadAt, but a block at a time. ReadFirst starts with ResetWindow, so
  // each walk reads the file afresh.
  int64_t Fetch(int64_t position, std::span<uint8_t> out);
  void ResetWindow() { window_.Reset(); }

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
  // The common recognition test: a self-extractor with `signature` in its
  // stub window, or a file that begins with `signature`. ReadPos is set to
  // where the archive starts.
  bool RecognizeSignature(std::span<const uint8_t> buffer, std::span<const uint8_t> signature,
                          StubWindow window, StubCheck check = nullptr,
                          StubCheck farCheck = nullptr);

  // A member's check value: a CRC-16 is shown in four digits and padded to
  // the width of a CRC-32.
  struct CheckValue {
    uint32_t value = 0;
    bool wide = true;
  };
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

 private:
  HeaderWindow window_;
};

// The one instance of a reader for the whole run, made on first use and
// never freed: the reader table keeps pointers to it however often the
// readers are registered.
template <typename Reader>
ArchiveReader* OneInstance() {
  static Reader* const instance = new Reader();
  return instance;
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
