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

// Slots 0 ZIP, 1 LZH, 2 ARJ, 3 ARC, 4 PAK, 5 ZOO, 6 SQZ (no adapter), 7 RAR.
inline constexpr int kAdapterSlots = 8;
inline constexpr AdapterArchiver kAdapterArchivers[kAdapterSlots] = {
    {"PKUNZIP.EXE", "-o", "PKZIP.EXE", "-a"},
    {"LHA.EXE", "e", "LHA.EXE", "a"},
    {"ARJ.EXE", "e -y", "ARJ.EXE", "a -y"},
    {"ARC.EXE", "e", "ARC.EXE", "a"},
    {"PAK.EXE", "e", "PAK.EXE", "a"},
    {"ZOO.EXE", "e", "ZOO.EXE", "a"},
    {"", "", "", ""},
    {"UNRAR.EXE", "e", "RAR.EXE", "a"},
};

}  // namespace zm
