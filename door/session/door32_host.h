// The door under a BBS that writes DOOR32.SYS: `zomrel -D<DOOR32.SYS>
// -P<door directory>`. The caller comes from the drop file, the file areas
// from AREAS.ZM in the door directory; the archivers are the adapters that
// come with the door unless a PATHS.ZM says otherwise; the work directory
// is WORK\ARCV_<n> and the log ZOMREL<n>.LOG, both in the door directory.
#pragma once

namespace zm {

// Takes the place of LoadHostConfig when -D is given: reads the drop file
// and the area list and installs the DOOR32.SYS host. A missing or damaged
// file is reported on standard error and the local screen, and the
// program ends with code 1.
void LoadDoor32Host();

// True when the command line names a drop file (-D).
bool Door32Requested();

}  // namespace zm
