// Ezycom's session records as the door reads them: the drop file EXITINFO.n
// and the system record CONSTANT (archiver table), and the status line.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "common/host_layouts.h"

namespace zm {

constexpr size_t kExitInfoRecordSize = ExitInfoLayout::kRecordSize;
constexpr size_t kConstantArchiverRecordSize = ConstantLayout::kRecordSize;

// EXITINFO.n, record 0; all zero for a local session without a drop file.
extern std::array<uint8_t, kExitInfoRecordSize> ExitInfoRecord;
// CONSTANT record 0 as read for the archiver table at start-up.
extern std::array<uint8_t, kConstantArchiverRecordSize> ArchiverRecord;

// The caller and the BBS as the host in force gives them (host_model.h):
// for Ezycom, the ExitInfoRecord fields.
uint8_t PortNumber();
std::string CallerName();
uint16_t SecurityLevel();
uint8_t UserFlags(int set);  // set 0..3 = A..D
// The host's page length, or the caller's window rows where his client
// reported fewer.
uint8_t ScreenLength();

// The caller's window as his client reported it; 0 for what is not known.
struct CallerWindowSize {
  uint16_t columns = 0;
  uint16_t rows = 0;
};
CallerWindowSize CallerWindow();
int32_t ConnectSpeed();

// For Ezycom, the ConstantRecord fields (SystemName and ConstSysopName from
// the copy that LoadHostConfig read; the archiver table from ArchiverRecord).
std::string SystemName();
std::string ConstSysopName();
std::string ExtractProgram(int slot);
std::string ExtractOptions(int slot);
std::string AddProgram(int slot);
std::string AddOptions(int slot);

std::string StatusLineText();
void DrawStatusLine();  // row 25 of the local screen, yellow on blue

}  // namespace zm
