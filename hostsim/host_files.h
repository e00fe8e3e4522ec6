// The Ezycom stand-in: Ezycom's own files as the door reads them, written
// through the same record layouts (common/host_layouts.h) that the door
// reads them with. Every builder returns the file's bytes; WriteHostFile puts
// them on disk under a host path. Fields the door does not read are zero.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/host_layouts.h"
#include "common/paths_record.h"

namespace zm::hostsim {

using Bytes = std::vector<uint8_t>;

// CONFIG.EZY (or CONFIG.n): the fields the door reads.
struct ConfigFields {
  std::string ezycomVersion = "1.48";
  std::string logNamePattern;  // e.g. C:\EZY\LOG*N.TXT
  std::string workPath;        // with trailing backslash
  std::string fileBasePath;    // with trailing backslash
  bool snowCheck = false;
};
Bytes BuildConfig(const ConfigFields& fields);

// One slot of Ezycom's archiver table.
struct ArchiverSlot {
  std::string extractProgram, extractOptions, addProgram, addOptions;
};
using ArchiverTable = std::array<ArchiverSlot, ConstantLayout::kArchiverSlots>;
// CONSTANT.EZY (or CONSTANT.n).
struct ConstantFields {
  std::string systemName = "Demo BBS";
  std::string sysopName = "Sysop";
  ArchiverTable archivers{};
};
Bytes BuildConstant(const ConstantFields& fields);
// The archiver table of the project's adapters (PKUNZIP.EXE, ARJ.EXE, ...).
ArchiverTable AdapterArchivers();

// EXITINFO.n: the caller's session record.
struct ExitInfoFields {
  uint8_t portNumber = 0;  // 0 local, else the 1-based port
  std::string callerName = "Demo Caller";
  uint16_t securityLevel = 100;
  std::array<uint8_t, kFlagSets> userFlags{};  // sets A..D, flag j = bit j-1
  uint8_t screenLength = 24;
  int32_t connectSpeed = 38400;
};
Bytes BuildExitInfo(const ExitInfoFields& fields);

// FILEPATH.EZY: one 256-byte record per file area, area k at record k-1.
struct FileArea {
  std::string path;  // DOS directory with trailing backslash
  uint16_t security = 0;
  std::array<uint8_t, kFlagSets> flags{};
};
Bytes BuildFilePath(const std::vector<FileArea>& areas);

// FFIDX.BBS and FFPTR.BBS over a list of files.
struct IndexEntry {
  std::string fileName;  // FOO.ZIP (any case)
  uint16_t area = 1;
};
// FOO.ZIP -> "FOO     .ZIP": upper case, base name blank-filled to 8.
std::string IndexNameOf(const std::string& fileName);
// The bucket of an index name by its first two characters; -1 below "A".
int BucketOf(const std::string& indexName);
struct FileIndex {
  Bytes ffidx;  // records sorted by name
  Bytes ffptr;  // where each bucket begins
};
FileIndex BuildFileIndex(const std::vector<IndexEntry>& entries);
// The same from names already in index form and sorted (large indexes).
FileIndex BuildFileIndexSorted(const std::vector<std::string>& indexNames, uint16_t area);

// PATHS.ZM as ZM_SETUP saves it.
struct PathsFields {
  std::string ezycomPath;   // with trailing backslash
  std::string doorPath;     // with trailing backslash
  std::string handlerPath;  // every supported slot's directory
  std::array<bool, 10> supported{true, true, true, true, true, true, false, true, true, true};
  std::string commentFile = kUnused;
  std::string fileToAdd = kUnused;
  uint16_t runCount = 0;
};
PathsRecordType BuildPaths(const PathsFields& fields);

// Writes bytes to a host path (directories must exist). False on failure.
bool WriteHostFile(const std::string& hostPath, std::span<const uint8_t> data);
Bytes ReadHostFile(const std::string& hostPath);

}  // namespace zm::hostsim
