// The archiver table of the adapters delivered with the door
// (tools/archivers/): per handler slot, the DOS archivers' names and the
// options the adapters take. The door uses it where no CONSTANT.EZY names
// the archivers; the Ezycom stand-in writes it into the demo's CONSTANT.EZY.
#pragma once

namespace zm {

struct AdapterArchiver {
  const char* extractProgram;
  const char* extractOptions;
  const char* addProgram;
  const char* addOptions;
};

// Slots 0 ZIP, 1 LZH, 2 ARJ, 3 ARC, 4 PAK, 5 ZOO, 6 SQZ (no adapter), 7 RAR,
// 8 7Z, 9 TAR.
inline constexpr int kAdapterSlots = 10;
inline constexpr AdapterArchiver kAdapterArchivers[kAdapterSlots] = {
    {"PKUNZIP.EXE", "-o", "PKZIP.EXE", "-a"},
    {"LHA.EXE", "e", "LHA.EXE", "a"},
    {"ARJ.EXE", "e -y", "ARJ.EXE", "a -y"},
    {"ARC.EXE", "e", "ARC.EXE", "a"},
    {"PAK.EXE", "e", "PAK.EXE", "a"},
    {"ZOO.EXE", "e", "ZOO.EXE", "a"},
    {"", "", "", ""},
    {"UNRAR.EXE", "e", "RAR.EXE", "a"},
    {"7Z.EXE", "e", "7Z.EXE", "a"},
    {"TAR.EXE", "e", "TAR.EXE", "a"},
};

// Ezycom's archiver table has entries for slots 8 and 9 that boards of
// before 7-Zip and tar leave empty: there the delivered adapters' names
// stand in.
inline constexpr int kFirstDeliveredOnlySlot = 8;
inline constexpr bool TakesDeliveredArchiver(int slot, const char* tableExtractProgram) {
  return slot >= kFirstDeliveredOnlySlot && slot < kAdapterSlots &&
         (tableExtractProgram == nullptr || tableExtractProgram[0] == '\0');
}

}  // namespace zm
