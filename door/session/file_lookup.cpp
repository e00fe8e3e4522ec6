#include "door/session/file_lookup.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <vector>

#include "common/byte_reader.h"
#include "common/colors.h"
#include "common/shown_text.h"
#include "common/util.h"
#include "door/io/dual_output.h"
#include "door/io/input.h"
#include "door/session/host_model.h"
#include "door/session/host_records.h"
#include "door/session/session_state.h"
#include "platform/dos_errors.h"
#include "platform/dos_files.h"
#include "platform/machine.h"

namespace zm {

namespace {

constexpr uint8_t kTypedNameLength = 12;
const std::string kSquare(1, char(254));

using IndexRecord = std::array<uint8_t, FileIndexLayout::kRecordSize>;
using IndexPointers = std::array<uint8_t, FileIndexPointersLayout::kRecordSize>;

std::string LineStart() { return "\r" + ClearEolCode(); }

// FFIDX.BBS read through a buffer of whole records: a lookup reads one
// bucket record by record, and one system call per record would cost more
// than the comparisons.
class IndexFile {
 public:
  IndexFile(DosFile& file, int64_t size)
      : file_(file), records_(size / int64_t(FileIndexLayout::kRecordSize)) {}

  void Seek(int64_t record) {
    if (record < 0) record = 0;
    position_ = record;
  }
  int64_t Position() const { return position_; }

  bool Read(IndexRecord& out) {
    if (position_ >= records_) return false;
    if (position_ < first_ || position_ >= first_ + loaded_) Fill();
    if (position_ < first_ || position_ >= first_ + loaded_) return false;
    size_t at = size_t(position_ - first_) * FileIndexLayout::kRecordSize;
    std::copy_n(buffer_.begin() + at, FileIndexLayout::kRecordSize, out.begin());
    ++position_;
    return true;
  }

 private:
  void Fill() {
    first_ = position_;
    loaded_ = 0;
    if (file_.Seek(position_ * int64_t(FileIndexLayout::kRecordSize)) != 0) return;
    size_t got = 0;
    if (file_.Read(buffer_, got) != 0) return;
    loaded_ = int64_t(got / FileIndexLayout::kRecordSize);
  }

  DosFile& file_;
  int64_t records_;
  int64_t position_ = 0;
  int64_t first_ = 0;
  int64_t loaded_ = 0;
  std::array<uint8_t, 128 * FileIndexLayout::kRecordSize> buffer_{};
};

// The "Please wait" percentage in steps of 5, at most one step per record
// read (or area searched), so that the display costs one comparison each.
class SearchProgress {
 public:
  explicit SearchProgress(int64_t indexSize = 0) : indexSize_(indexSize) {}

  void Show(int64_t recordPosition) {
    if (indexSize_ <= 0) return;
    ShowPercent(double(recordPosition * int64_t(FileIndexLayout::kRecordSize)) /
                double(indexSize_) * 100);
  }
  void ShowPercent(double percent) {
    if (percent > threshold_) {
      WriteOut(IntToStrZ(threshold_, 2) + "%" + CursorLeftCode(3));
      threshold_ += 5;
    }
  }

 private:
  int64_t indexSize_;
  int threshold_ = 5;
};

// Opens a shared host file, waiting while another node holds it; a missing
// file is 2, other errors end the program.
int OpenHostFile(DosFile& file, const std::string& path) {
  int result = OpenWithShareRetry(file, path, OpenFor::ReadShared);
  if (result != 0 && result != kDosFileNotFound) throw IoRunTimeError(result, path);
  return result;
}

// The name typed at "Enter Filename: ", blanks around it removed; empty when
// the caller typed none or the carrier was lost.
std::string AskFileName() {
  SetColor(kYellow, kBlack);
  WriteOut("Enter Filename: ");
  InputField(kYellow, kBlue, kTypedNameLength);
  std::string typed = ReadLine(true, kTypedNameLength);
  if (Comms.ComStatus > 0) return {};
  SetColor(kWhite, kBlack);
  WriteOutLn("");
  return TrimLeft(TrimRight(typed));
}

// FFPTR.BBS, read whole. False (after telling the caller) when it is missing.
bool ReadIndexPointers(IndexPointers& pointers) {
  const std::string path = FileBasePath() + "FFPTR.BBS";
  DosFile file;
  if (OpenHostFile(file, path) == kDosFileNotFound) {
    WriteOutLn(kSquare + " File (" + FileBasePath() + "FFPTR.BBS) Not Found! Inform SysOp!");
    return false;
  }
  size_t got = 0;
  int result = file.Read(pointers, got);
  if (result == 0 && got != pointers.size()) result = kRtDiskRead;
  if (result != 0) throw IoRunTimeError(result, path);
  return true;
}

int64_t BucketStart(const IndexPointers& pointers, int bucket) {
  return int64_t(int32_t(GetU32(pointers, FileIndexPointersLayout::EntryOffset(bucket))));
}

// Names that no index entry can match are refused before the search.
bool AcceptableName(const std::string& typed) {
  if (typed.find_first_of("*?") != std::string::npos) {
    SetColor(kLightRed, kBlack);
    WriteOutLn("Wildcards are not accepted in filename!");
    return false;
  }
  if (typed.find(' ') != std::string::npos) {
    SetColor(kLightRed, kBlack);
    WriteOutLn("You are not allowed to have spaces in a file name!");
    return false;
  }
  return true;
}

// Reads the index from the key's bucket until a record's name equals the
// key (true, `record` holds it) or the index ends (false). A name that
// begins with a letter never reads the index from its start: once a record
// shows that the key's bucket has been passed, the search jumps to the last
// bucket and reads it to the end of the file. Names below "A" are read from
// record 0 until the first name that begins with a letter.
bool FindKey(IndexFile& index, const IndexPointers& pointers, const std::string& key,
             SearchProgress& progress, IndexRecord& record) {
  const uint8_t first = uint8_t(key[0]);
  const uint8_t second = key.size() > 1 ? uint8_t(key[1]) : 0;
  const int keyBucket = IndexBucket(first, second);
  if (first >= 'A') index.Seek(BucketStart(pointers, keyBucket));

  bool haveRecord = false;
  bool jumped = false;
  for (;;) {
    if (haveRecord && ReadField(record, FileIndexLayout::kIndexName) == key) return true;
    bool readOk = index.Read(record);
    haveRecord = haveRecord || readOk;
    if (readOk && !jumped && first <= 'Z') {
      // The whole bucket is compared, not only the second letter: a letter
      // followed by a digit, a blank or a sign shares one bucket whose
      // names differ in their second characters.
      const uint8_t recordFirst = record[FileIndexLayout::kIndexName.offset + 1];
      const uint8_t recordSecond = record[FileIndexLayout::kIndexName.offset + 2];
      bool passed =
          first >= 'A' ? IndexBucket(recordFirst, recordSecond) != keyBucket : recordFirst >= 'A';
      if (passed) {
        jumped = true;
        index.Seek(BucketStart(pointers, FileIndexPointersLayout::kLastBucket));
      }
    }
    progress.Show(index.Position());
    if (!readOk) return false;
  }
}

// The lines of every search, whatever the host's file areas are.
void AnnounceSearch(const std::string& key) {
  SetColor(kLightBlue, kBlack);
  LogLine(key + " selected");
  WriteOut("Searching for " + ScreenSafe(SelectedFile) + " Please wait: 00%" + CursorLeftCode(3));
  FlushOutput();  // on both screens while the index is searched
}

void SayNotFound() {
  WriteOut(LineStart() + "Sorry! " + ScreenSafe(SelectedFile) +
           " was not found!  Make sure you entered it properly!");
  LogLine("File did not exist");
}

void SayFound(int areaNumber) {
  SetColor(kLightGreen, kBlack);
  WriteOut(LineStart() + "Found " + ScreenSafe(SelectedFile) + " in file LIST, area number " +
           IntToStr(areaNumber));
}

// Searches FFIDX.BBS for the key with the progress display and answers the
// caller; the area number of the found file, or nothing.
std::optional<uint16_t> SearchIndex(const std::string& key, const IndexPointers& pointers) {
  AnnounceSearch(key);

  const std::string indexPath = FileBasePath() + "FFIDX.BBS";
  if (!FileExists(indexPath)) {
    ErrorLine("FFIDX.BBS not found!");
    return std::nullopt;
  }
  DosFile indexFile;
  if (int result = indexFile.Open(indexPath, OpenFor::ReadShared); result != 0)
    throw IoRunTimeError(result, indexPath);
  const int64_t size = indexFile.Size();
  IndexFile index(indexFile, size);
  SearchProgress progress(size);
  IndexRecord record{};
  if (!FindKey(index, pointers, key, progress, record)) {
    SayNotFound();
    return std::nullopt;
  }
  indexFile.Close();

  const uint16_t areaNumber = GetU16(record, FileIndexLayout::kAreaNumber);
  SayFound(areaNumber);
  return areaNumber;
}

// The area record for an index entry; an area number that names no record
// leaves no area record at all, never the one of an earlier lookup.
bool ReadAreaRecord(DosFile& areas, uint16_t areaNumber) {
  FileAreaRecord.fill(0);
  if (areaNumber == 0) return false;
  if (areas.Seek(int64_t(areaNumber - 1) * int64_t(FileAreaLayout::kRecordSize)) != 0) return false;
  size_t got = 0;
  if (areas.Read(FileAreaRecord, got) != 0 || got != FileAreaLayout::kRecordSize) {
    FileAreaRecord.fill(0);
    return false;
  }
  return true;
}

// Every flag the area requires, in sets A to D, and then the level.
bool CallerMayReach() {
  for (int set = 0; set < int(kFlagSets); ++set) {
    uint8_t missing = uint8_t(AreaFlags(set) & ~UserFlags(set));
    if (missing != 0) return false;
  }
  return SecurityLevel() >= AreaSecurity();
}

void SayFileMissing() {
  WriteOut(LineStart() + "File (" + ScreenSafe(SelectedFile) + ") doesn't exist!");
}

// The area record just set: the caller must reach it and the file must be
// in its directory.
bool AdmitToFoundArea() {
  if (!CallerMayReach()) {
    SetColor(kLightRed, kBlack);
    WriteOut(LineStart() + "Insufficient Access to view/download " + ScreenSafe(SelectedFile));
    return false;
  }
  const std::string filePath = AreaPath() + SelectedFile;
  DosFile file;
  int result = OpenWithShareRetry(file, filePath, OpenFor::ReadShared);
  if (result == kDosFileNotFound) {
    SayFileMissing();
    return false;
  }
  if (result != 0) throw IoRunTimeError(result, filePath);
  file.Close();
  return true;
}

// The found file's area in the area list.
bool CheckArea(DosFile& areas, uint16_t areaNumber) {
  bool haveArea = ReadAreaRecord(areas, areaNumber);
  areas.Close();
  if (!haveArea) {
    SayFileMissing();
    return false;
  }
  return AdmitToFoundArea();
}

}  // namespace

std::string IndexKey(const std::string& name, std::string& selected) {
  size_t nameStart = name.find_last_of("\\:");
  nameStart = nameStart == std::string::npos ? 0 : nameStart + 1;
  std::string rest = name.substr(nameStart);
  size_t dot = rest.rfind('.');
  std::string base = dot == std::string::npos ? rest : rest.substr(0, dot);
  std::string ext = dot == std::string::npos ? std::string() : rest.substr(dot);
  const size_t capacity = FileIndexLayout::kIndexName.capacity;
  selected = Cut(base + ext, capacity);
  if (name.size() >= capacity) return name;
  base.resize(8, ' ');
  return base + ext;
}

bool LookUpFile() {
  const std::string typed = AskFileName();
  if (typed.empty()) return false;
  return Host().FindFile(typed);
}

// The area list is opened before the name is checked and stays open until
// the found area's record has been read.
bool LookUpInFileBase(const std::string& typed) {
  IndexPointers pointers{};
  if (!ReadIndexPointers(pointers)) return false;

  DosFile areas;
  if (OpenHostFile(areas, HostFileName("FILEPATH")) == kDosFileNotFound) {
    WriteOutLn(kSquare + " File (" + SystemPath + "FILEPATH.EZY) Not Found! Inform SysOp!");
    return false;
  }
  if (!AcceptableName(typed)) return false;

  const std::string key = IndexKey(UpperStr(typed), SelectedFile);
  std::optional<uint16_t> areaNumber = SearchIndex(key, pointers);
  if (!areaNumber) return false;
  return CheckArea(areas, *areaNumber);
}

bool LookUpInAreaList(const std::string& typed, std::vector<ListedArea>& areas) {
  if (!AcceptableName(typed)) return false;
  const std::string key = IndexKey(UpperStr(typed), SelectedFile);
  AnnounceSearch(key);

  SearchProgress progress;
  const int found = FindInAreas(areas, SelectedFile, [&](size_t searched) {
    progress.ShowPercent(double(searched) / double(areas.size()) * 100);
  });
  if (found < 0) {
    SayNotFound();
    return false;
  }
  const ListedArea& area = areas[size_t(found)];
  SayFound(found + 1);
  FileAreaRecord.fill(0);
  WriteField(FileAreaRecord, FileAreaLayout::kAreaPath, area.dosDirectory);
  PutU16(FileAreaRecord, FileAreaLayout::kAreaSecurity, area.security);
  std::copy(area.flags.begin(), area.flags.end(),
            FileAreaRecord.begin() + FileAreaLayout::kAreaFlags);
  return AdmitToFoundArea();
}

}  // namespace zm
