// Program-wide state of a door session shared by the archive screens, the
// tools, the viewer and the custom archive.
#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace zm {

// The members of the archive on screen: entries 1 .. MemberCount are used.
constexpr int kMemberTableEntries = 256;
extern std::array<std::string, kMemberTableEntries> MemberName;  // string of 12
extern std::array<int32_t, kMemberTableEntries> MemberSize;
extern std::array<std::string, kMemberTableEntries> MemberDate;  // string of 10
extern std::array<std::string, kMemberTableEntries> MemberTime;  // string of 8
extern uint8_t MemberCount;

// The file the caller chose (string of 12) and the record of its area.
extern std::string SelectedFile;
constexpr size_t kFileAreaRecordSize = 256;
extern std::array<uint8_t, kFileAreaRecordSize> FileAreaRecord;
std::string AreaPath();
uint16_t AreaSecurity();
uint8_t AreaFlags(int set);  // set 0..3 = A..D

// The node's work directory: WorkPath + "ARCV_" + n + "\".
std::string WorkDirectory();

}  // namespace zm
