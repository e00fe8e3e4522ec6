// Program-wide state of a door session shared by the archive screens, the
// tools, the viewer and the custom archive.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "common/host_layouts.h"
#include "door/readers/member_lock.h"

namespace zm {

// One member of the archive on screen.
struct MemberRow {
  std::string MemberName;  // string of 12, the name the listing shows
  // The member's whole name as the archive stores it, folders included:
  // the name that the archiver is asked for. Empty: MemberName is that name.
  std::string StoredName;
  int64_t MemberSize = 0;  // unpacked size
  std::string MemberDate;  // string of 10, MM-DD-YYYY
  std::string MemberTime;  // string of 8
  // Set for a member that no archiver can be asked for: the listing marks
  // it and View or Download answers for it.
  MemberLock Lock = MemberLock::None;
};

// The members of the archive on screen: rows 1 .. MemberCount are used.
constexpr int kMemberTableEntries = 256;
constexpr int kLastMemberEntry = kMemberTableEntries - 1;
extern std::array<MemberRow, kMemberTableEntries> MemberTable;
extern uint8_t MemberCount;
// How many members the archive holds; more than MemberCount when the table
// could not take them all.
extern int32_t MembersFound;

// Empties every row and sets MemberCount and MembersFound to 0.
void ClearMemberTable();

// The file the caller chose (string of 12) and the record of its area.
extern std::string SelectedFile;
constexpr size_t kFileAreaRecordSize = FileAreaLayout::kRecordSize;
extern std::array<uint8_t, kFileAreaRecordSize> FileAreaRecord;
std::string AreaPath();
uint16_t AreaSecurity();
uint8_t AreaFlags(int set);  // set 0..3 = A..D

// The node's work directory: WorkPath + "ARCV_" + n + "\".
std::string WorkDirectory();

}  // namespace zm
