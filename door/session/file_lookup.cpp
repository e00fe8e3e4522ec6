#include "door/session/file_lookup.h"

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "common/byte_reader.h"
#include "common/shown_text.h"
#include "common/util.h"
#include "door/io/dual_output.h"
#include "door/io/input.h"
#include "door/session/host_records.h"
#include "door/session/session_state.h"
#include "platform/dos_errors.h"
#include "platform/dos_files.h"

namespace zm {

namespace {

constexpr uint8_t kYellow = 14, kBlue = 1, kWhite = 15, kBlack = 0;
constexpr uint8_t kLightRed = 12, kLightGreen = 10, kLightBlue = 9;
constexpr size_t kIndexNameCapacity = 12;
const std::string kSquare(1, char(254));

std::string LineStart() { return "\r" + ClearEolCode(); }

// FFIDX.BBS read through a buffer of whole records: a lookup reads one
// bucket record by record, and one system call per record would cost more
// than the comparisons.
class IndexFile {
 public:
  IndexFile(DosFile& file, int64_t size) : file_(file), records_(size / kFileIndexRecordSize) {}

  void Seek(int64_t record) {
    if (record < 0) record = 0;
    position_ = record;
  }
  int64_t Position() const { return position_; }

  bool Read(std::array<uint8_t, kFileIndexRecordSize>& out) {
    if (position_ >= records_) return false;
    if (position_ < first_ || position_ >= first_ + loaded_) Fill();
    if (position_ < first_ || position_ >= first_ + loaded_) return false;
    size_t at = size_t(position_ - first_) * kFileIndexRecordSize;
    std::copy_n(buffer_.begin() + at, kFileIndexRecordSize, out.begin());
    ++position_;
    return true;
  }

 private:
  void Fill() {
    first_ = position_;
    loaded_ = 0;
    if (file_.Seek(position_ * int64_t(kFileIndexRecordSize)) != 0) return;
    size_t got = 0;
    if (file_.Read(buffer_, got) != 0) return;
    loaded_ = int64_t(got / kFileIndexRecordSize);
  }

  DosFile& file_;
  int64_t records_;
  int64_t position_ = 0;
  int64_t first_ = 0;
  int64_t loaded_ = 0;
  std::array<uint8_t, 128 * kFileIndexRecordSize> buffer_{};
};

// Opens a shared host file, waiting while another node holds it; a missing
// file is 2, other errors end the program.
int OpenHostFile(DosFile& file, const std::string& path) {
  int result = OpenWithShareRetry(file, path, OpenFor::ReadShared);
  if (result != 0 && result != kDosFileNotFound) throw IoRunTimeError(result, path);
  return result;
}

bool CallerMayReach() {
  for (int set = 0; set < 4; ++set) {
    uint8_t missing = uint8_t(AreaFlags(set) & ~UserFlags(set));
    if (missing != 0) return false;
  }
  return SecurityLevel() >= AreaSecurity();
}

// The area record for an index entry; an area number that names no record
// leaves no area record at all, never the one of an earlier lookup.
bool ReadAreaRecord(DosFile& areas, uint16_t areaNumber) {
  FileAreaRecord.fill(0);
  if (areaNumber == 0) return false;
  if (areas.Seek(int64_t(areaNumber - 1) * int64_t(kFileAreaRecordSize)) != 0) return false;
  size_t got = 0;
  if (areas.Read(FileAreaRecord, got) != 0 || got != kFileAreaRecordSize) {
    FileAreaRecord.fill(0);
    return false;
  }
  return true;
}

void SayFileMissing() {
  WriteOut(LineStart() + "File (" + ScreenSafe(SelectedFile) + ") doesn't exist!");
}

}  // namespace

int IndexBucket(uint8_t first, uint8_t second) {
  if (first > 'Z') return kLastBucket;
  if (first < 'A') return -1;
  int block = 1 + 28 * (first - 'A');
  if (second < 'A') return block;
  if (second > 'Z') return block + 27;
  return block + (second - 64);
}

std::string IndexKey(const std::string& name, std::string& selected) {
  size_t nameStart = name.find_last_of("\\:");
  nameStart = nameStart == std::string::npos ? 0 : nameStart + 1;
  std::string rest = name.substr(nameStart);
  size_t dot = rest.rfind('.');
  std::string base = dot == std::string::npos ? rest : rest.substr(0, dot);
  std::string ext = dot == std::string::npos ? std::string() : rest.substr(dot);
  selected = Cut(base + ext, kIndexNameCapacity);
  if (name.size() >= kIndexNameCapacity) return name;
  base.resize(8, ' ');
  return base + ext;
}

bool LookUpFile() {
  SetColor(kYellow, kBlack);
  WriteOut("Enter Filename: ");
  InputField(kYellow, kBlue, 12);
  std::string typed = ReadLine(true, 12);
  if (ComStatus > 0) return false;
  SetColor(kWhite, kBlack);
  WriteOutLn("");

  typed = TrimLeft(TrimRight(typed));
  if (typed.empty()) return false;

  std::array<uint8_t, kFileIndexPointersSize> pointers{};
  {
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
  }

  const std::string areaListPath = HostFileName("FILEPATH");
  DosFile areas;
  if (OpenHostFile(areas, areaListPath) == kDosFileNotFound) {
    WriteOutLn(kSquare + " File (" + SystemPath + "FILEPATH.EZY) Not Found! Inform SysOp!");
    return false;
  }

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

  const std::string key = IndexKey(UpperStr(typed), SelectedFile);
  const uint8_t first = uint8_t(key[0]);
  const uint8_t second = key.size() > 1 ? uint8_t(key[1]) : 0;

  SetColor(kLightBlue, kBlack);
  LogLine(key + " selected");
  WriteOut("Searching for " + ScreenSafe(SelectedFile) + " Please wait: 00%" + CursorLeftCode(3));

  const std::string indexPath = FileBasePath() + "FFIDX.BBS";
  if (!FileExists(indexPath)) {
    ErrorLine("FFIDX.BBS not found!");
    return false;
  }
  DosFile indexFile;
  if (int result = indexFile.Open(indexPath, OpenFor::ReadShared); result != 0)
    throw IoRunTimeError(result, indexPath);
  const int64_t size = indexFile.Size();
  IndexFile index(indexFile, size);

  auto pointer = [&](int bucket) { return int64_t(int32_t(GetU32(pointers, 4 * size_t(bucket)))); };
  const int keyBucket = IndexBucket(first, second);
  if (first >= 'A') index.Seek(pointer(keyBucket));

  std::array<uint8_t, kFileIndexRecordSize> record{};
  bool haveRecord = false;
  bool jumped = false;
  int threshold = 5;
  for (;;) {
    if (haveRecord && GetPascalString(record, 0, kIndexNameCapacity) == key) break;
    bool readOk = index.Read(record);
    haveRecord = haveRecord || readOk;
    if (readOk && !jumped && first <= 'Z') {
      // A record of another bucket shows that the key's bucket has been
      // passed. The whole bucket is compared, not only the second letter:
      // a letter followed by a digit, a blank or a sign shares one bucket
      // whose names differ in their second characters.
      const uint8_t recordFirst = record[1];
      const uint8_t recordSecond = record[2];
      bool passed =
          first >= 'A' ? IndexBucket(recordFirst, recordSecond) != keyBucket : recordFirst >= 'A';
      if (passed) {
        jumped = true;
        index.Seek(pointer(kLastBucket));
      }
    }
    if (size > 0) {
      double percent =
          double(index.Position() * int64_t(kFileIndexRecordSize)) / double(size) * 100;
      if (percent > threshold) {
        WriteOut(IntToStrZ(threshold, 2) + "%" + CursorLeftCode(3));
        threshold += 5;
      }
    }
    if (!readOk) {
      WriteOut(LineStart() + "Sorry! " + ScreenSafe(SelectedFile) +
               " was not found!  Make sure you entered it properly!");
      LogLine("File did not exist");
      return false;
    }
  }
  indexFile.Close();

  const uint16_t areaNumber = GetU16(record, 13);
  SetColor(kLightGreen, kBlack);
  WriteOut(LineStart() + "Found " + ScreenSafe(SelectedFile) + " in file LIST, area number " +
           IntToStr(areaNumber));
  bool haveArea = ReadAreaRecord(areas, areaNumber);
  areas.Close();
  if (!haveArea) {
    SayFileMissing();
    return false;
  }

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

}  // namespace zm
