/*
 * Keeps the door's configuration as one raw block of bytes and moves it to and from its file
 * whole. The getters and setters work straight on that block through the offsets of PathsLayout,
 * so there is no parsed copy to keep in step. The file functions fill or write a record that the
 * caller passes in. A failed open for reading may come back as a result code, but a failure while
 * reading or writing the record itself is thrown as IoRunTimeError.
 */
#include "common/paths_record.h"

#include <span>

#include "common/byte_reader.h"
#include "platform/clock.h"
#include "platform/dos_errors.h"
#include "platform/dos_files.h"
#include "platform/machine.h"

namespace zm {

PathsRecordType PathsRecord;

// Indexed by handler slot, and the slot number also fixes the place of an entry in the file, so
// the order must not change.
const char* const kDefaultHandlerExt[kHandlerSlots] = {"ZIP", "LZH", "ARJ", "ARC", "PAK",
                                                       "ZOO", "SQZ", "RAR", "7Z",  "TAR"};

namespace {

using L = PathsLayout;

bool ValidSlot(int slot) { return slot >= 0 && slot < kHandlerSlots; }

void WaitForOtherNode() { TheMachine().clock->Delay(500); }

}  // namespace

std::string PathsRecordType::Version() const { return ReadField(bytes, L::kVersion); }
std::string PathsRecordType::EzycomPath() const { return ReadField(bytes, L::kEzycomPath); }
std::string PathsRecordType::DoorPath() const { return ReadField(bytes, L::kDoorPath); }
std::string PathsRecordType::CommentFile() const { return ReadField(bytes, L::kCommentFile); }
std::string PathsRecordType::FileToAdd() const { return ReadField(bytes, L::kFileToAdd); }
bool PathsRecordType::LateSlotEmpty(int slot) const {
  return slot >= kFirstLateSlot && ValidSlot(slot) &&
         ReadField(bytes, L::kHandlerExt.Entry(size_t(slot))).empty();
}
std::string PathsRecordType::HandlerPath(int slot) const {
  if (!ValidSlot(slot)) return {};
  // The type name decides, not the path: while it is empty, whatever stands in the path field is
  // ignored.
  if (LateSlotEmpty(slot)) return kUnused;
  return ReadField(bytes, L::kHandlerPath.Entry(size_t(slot)));
}
std::string PathsRecordType::HandlerExt(int slot) const {
  if (!ValidSlot(slot)) return {};
  if (LateSlotEmpty(slot)) return kDefaultHandlerExt[slot];
  return ReadField(bytes, L::kHandlerExt.Entry(size_t(slot)));
}
// Any nonzero byte counts as true; the setter writes 1.
bool PathsRecordType::ShowFileIdDiz() const { return bytes[L::kShowFileIdDiz] != 0; }
uint16_t PathsRecordType::RunCount() const { return GetU16(bytes, L::kRunCount); }

void PathsRecordType::SetVersion(const std::string& v) { WriteField(bytes, L::kVersion, v); }
void PathsRecordType::SetEzycomPath(const std::string& v) { WriteField(bytes, L::kEzycomPath, v); }
void PathsRecordType::SetDoorPath(const std::string& v) { WriteField(bytes, L::kDoorPath, v); }
void PathsRecordType::SetCommentFile(const std::string& v) {
  WriteField(bytes, L::kCommentFile, v);
}
void PathsRecordType::SetFileToAdd(const std::string& v) { WriteField(bytes, L::kFileToAdd, v); }
void PathsRecordType::SetHandlerPath(int slot, const std::string& v) {
  if (!ValidSlot(slot)) return;
  // Without the type name the slot would still count as empty and HandlerPath would go on
  // returning "Unused". A path set for slot 8 therefore stores "7Z" as well.
  if (LateSlotEmpty(slot)) SetHandlerExt(slot, kDefaultHandlerExt[slot]);
  WriteField(bytes, L::kHandlerPath.Entry(size_t(slot)), v);
}
void PathsRecordType::SetHandlerExt(int slot, const std::string& v) {
  if (ValidSlot(slot)) WriteField(bytes, L::kHandlerExt.Entry(size_t(slot)), v);
}
void PathsRecordType::SetShowFileIdDiz(bool v) { bytes[L::kShowFileIdDiz] = v ? 1 : 0; }
void PathsRecordType::SetRunCount(uint16_t v) { PutU16(bytes, L::kRunCount, v); }

PathsRecordType NewPathsRecord() {
  PathsRecordType record;
  record.SetDoorPath(kUnknown);
  record.SetCommentFile(kUnused);
  record.SetFileToAdd(kUnused);
  // Slots 8 and 9 stay zero on purpose: LateSlotEmpty then makes them read as "Unused" with their
  // default type names. The caller has to set the version before writing, since
  // ReadAndCountPathsFile refuses a record with an empty one.
  for (int slot = 0; slot < kFirstLateSlot; ++slot) {
    record.SetHandlerPath(slot, kUnused);
    record.SetHandlerExt(slot, kDefaultHandlerExt[slot]);
  }
  return record;
}

namespace {

// Record 0 as one block; a short file cannot be read as one.
void ReadRecordZero(DosFile& file, const std::string& dosPath, PathsRecordType& record) {
  size_t got = 0;
  int result = file.Read(record.bytes, got);
  // A short read is no error to DOS, so the byte count has to be checked as well. Bytes behind the
  // first record of a longer file are not looked at.
  if (result == 0 && got != kPathsRecordSize) result = kRtDiskRead;
  if (result != 0) throw IoRunTimeError(result, dosPath);
}

void WriteRecordZero(DosFile& file, const std::string& dosPath, const PathsRecordType& record) {
  int result = file.Write(std::span<const uint8_t>(record.bytes));
  // Cuts off whatever a longer file held behind the record; the write must have started at
  // position 0 for this to leave exactly one record.
  if (result == 0) result = file.Truncate();
  if (result != 0) throw IoRunTimeError(result, dosPath);
}

}  // namespace

int ReadPathsFile(const std::string& dosPath, PathsRecordType& record) {
  DosFile file;
  int result = OpenWithShareRetry(file, dosPath, OpenFor::ReadShared);
  if (result != 0) return result;
  ReadRecordZero(file, dosPath, record);
  file.Close();
  return 0;
}

void WritePathsFile(const std::string& dosPath, const PathsRecordType& record) {
  DosFile file;
  int result = file.Open(dosPath, OpenFor::Rewrite);
  if (result != 0) throw IoRunTimeError(result, dosPath);
  WriteRecordZero(file, dosPath, record);
  file.Close();
}

int ReadAndCountPathsFile(const std::string& dosPath, PathsRecordType& record) {
  DosFile file;
  for (;;) {
    int result = file.Open(dosPath, OpenFor::ReadWrite);
    if (result == 0) break;
    // A missing file is the one open error handed back to the caller; the others are waited out or
    // thrown.
    if (result == kDosFileNotFound) return result;
    // Only another node's lock is waited for; a write-protected file is
    // refused for good, as the re-creation of the record would be under DOS.
    if (result != kDosAccessDenied || !file.ShareConflict() || HangupRequested())
      throw IoRunTimeError(result, dosPath);
    WaitForOtherNode();
  }
  ReadRecordZero(file, dosPath, record);
  // Only a record that this door wrote is written back: anything else may
  // be a file the sysop still needs, or no configuration at all.
  if (record.Version() != kZomrelVersion) {
    file.Close();
    return kPathsOtherVersion;
  }
  record.SetRunCount(uint16_t(record.RunCount() + 1));
  // The read left the position behind the record; without going back, the new copy would land at
  // offset 6403 and the old count would stay in record 0.
  int result = file.Seek(0);
  if (result != 0) throw IoRunTimeError(result, dosPath);
  WriteRecordZero(file, dosPath, record);
  file.Close();
  return 0;
}

}  // namespace zm
