/*
 * Holds the single copy of the session's shared state. The area functions decode FileAreaRecord on
 * every call, so they follow a newly chosen area at once.
 */
#include "door/session/session_state.h"

#include "common/byte_reader.h"
#include "common/util.h"

namespace zm {

std::array<MemberRow, kMemberTableEntries> MemberTable;
uint8_t MemberCount = 0;
int32_t MembersFound = 0;

void ClearMemberTable() {
  // Rows past MemberCount are emptied too, so no strings of the previous archive remain.
  MemberTable.fill(MemberRow{});
  MemberCount = 0;
  MembersFound = 0;
}

std::string SelectedFile;
std::array<uint8_t, kFileAreaRecordSize> FileAreaRecord{};

std::string AreaPath() { return ReadField(FileAreaRecord, FileAreaLayout::kAreaPath); }
uint16_t AreaSecurity() { return GetU16(FileAreaRecord, FileAreaLayout::kAreaSecurity); }
uint8_t AreaFlags(int set) {
  if (set < 0 || size_t(set) >= kFlagSets) return 0;
  return FileAreaRecord[FileAreaLayout::kAreaFlags + size_t(set)];
}

std::string WorkDirectory() { return WorkPath() + "ARCV_" + IntToStr(NodeNumber) + "\\"; }

}  // namespace zm
