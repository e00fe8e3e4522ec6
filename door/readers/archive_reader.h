// The reader base: state every archive format shares, the member record,
// the member texts, the header block above a listing and the listing line
// with its page pause. One class per format derives from it.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/dos_files.h"

namespace zm {

struct ArchiveEntry {
  std::string Name;  // string of 127, path included
  int32_t OrigSize = 0;
  int32_t PackSize = 0;
  std::string Method;    // string of 20
  std::string CrcText;   // string of 8
  std::string Stamp;     // string of 50
  std::string Security;  // string of 3
  std::string Remark;    // string of 33
};

class ArchiveReader {
 public:
  virtual ~ArchiveReader() = default;

  // Fields, in declaration order.
  std::string FileName;    // string of 127
  std::string ShortName;   // string of 4
  std::string Compressor;  // string of 20
  int32_t ReadPos = 0;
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

  // Virtual operations in slot order.
  virtual std::string EntryName();  // 0
  virtual int32_t EntrySize();      // 1
  virtual std::string EntryDate();  // 2
  virtual std::string EntryTime();  // 3
  virtual void ReadFirst() = 0;     // 4
  virtual void ReadNext() = 0;      // 5
  virtual void PreScan();           // 6: the general form
  virtual void ShowEntry();         // 7
  virtual bool Recognize(std::span<const uint8_t> buffer, uint16_t length) = 0;  // 8
  virtual void SetEntry(const ArchiveEntry& entry);                              // 9

  void ShowHeader();

 protected:
  ArchiveReader();
  // Re-runs the base constructor's assignments (Recognize starts with it).
  void InitBase();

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
  // beyond the reach of 32 bits is kept as the largest one, where nothing
  // can be read, so the next header read ends the walk.
  bool Advance(int64_t nextPos);
};

// Shared texts of the base. A packed month of 13 to 15 has no text of its
// own; StampText shows it as "??", like month 0.
extern const char* const MonthText[13];
std::string StampText(uint32_t packed);
std::string ShowName(std::string_view name);
std::string BaseName(std::string_view fileName);
std::string HexWord(uint16_t value);
std::string HexLong(uint32_t value);  // HexWord of high word, then low word
std::string CText(std::span<const uint8_t> bytes);
std::string PlatformName(uint8_t platform);

}  // namespace zm
