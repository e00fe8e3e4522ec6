// A demo BBS for the door: Ezycom's system directory and file base, three
// file areas with archives made by the real archivers, a caller, PATHS.ZM,
// and the drive map and environment that run the door on it.
#pragma once
#include <string>
#include <vector>

#include "hostsim/host_files.h"

namespace zm::hostsim {

struct DemoOptions {
  std::string root;        // host directory that receives the demo
  std::string archivers;   // host directory of the archiver adapters
  std::string comspec;     // host path of the command-processor stand-in
  std::string fixtures;    // optional: real archives to add (ZOO, RAR, ...)
  uint8_t portNumber = 0;  // EXITINFO's port: 0 local, 1 for ZM_COM1
  uint8_t node = 1;
  // A BBS that writes DOOR32.SYS instead of Ezycom: the drop file and
  // AREAS.ZM in the door's directory, no Ezycom files and no PATHS.ZM; the
  // door finds its own adapters and command processor.
  bool door32 = false;
};

struct DemoResult {
  bool ok = false;
  std::string error;
  std::vector<std::string> environment;  // NAME=value, in order
  std::vector<std::string> notes;        // what was made or skipped
  std::string doorArguments;             // -N1 -PC:\DOOR\ ...
};

DemoResult BuildDemo(const DemoOptions& options);

// A small valid GIF89a image (global colour table, one image, LZW data).
Bytes MakeGif(uint16_t width, uint16_t height);

// Runs a program with arguments in a directory, output discarded; its exit
// code, or -1 when it could not be started.
int RunTool(const std::vector<std::string>& argv, const std::string& directory);

}  // namespace zm::hostsim
