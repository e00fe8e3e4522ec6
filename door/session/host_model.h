// The host the door runs under, seen by the session through one interface:
// who the caller is and what he may reach, the BBS's name, the archiver
// table, where a typed file name is looked up, and how the custom archive
// is handed back. Two implementations: Ezycom's records (EXITINFO, CONSTANT,
// the file base and the questionnaire file) and a DOOR32.SYS drop file with
// an AREAS.ZM area list. The accessors of host_records.h read the one in use.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "common/paths_record.h"

namespace zm {

struct ArchiverCommands {
  std::string extractProgram, extractOptions, addProgram, addOptions;
};

class HostModel {
 public:
  virtual ~HostModel() = default;

  // The caller and the BBS.
  virtual uint8_t PortNumber() const = 0;  // 0 local, else FOSSIL port + 1
  virtual std::string CallerName() const = 0;
  virtual uint16_t SecurityLevel() const = 0;
  virtual uint8_t UserFlags(int set) const = 0;  // set 0..3 = A..D
  virtual uint8_t ScreenLength() const = 0;
  virtual int32_t ConnectSpeed() const = 0;
  virtual std::string SystemName() const = 0;
  virtual std::string SysopName() const = 0;
  virtual ArchiverCommands Archiver(int slot) const = 0;  // empty outside 0..9
  // Where the caller's line was named, for a message about it: "EXITINFO
  // names port 1", "DOOR32.SYS line 1 is comm type 2 (telnet), line 2 the
  // socket's descriptor 5".
  virtual std::string LineOrigin() const = 0;
  // The minutes the caller has left on the BBS, which bound the session;
  // 0 when the host gives none.
  virtual int32_t MinutesLeft() const { return 0; }

  // Start-up, in this order. A host that brings its own configuration
  // fills `paths` and returns true when PATHS.ZM is absent.
  virtual bool DefaultPaths(PathsRecordType& paths) const = 0;
  // The caller's record; false ends start-up early with a local session.
  virtual bool ReadCaller() = 0;
  // The archiver table, once the caller's line is open.
  virtual void ReadArchiverTable() = 0;
  virtual void AnnounceStart() = 0;

  // The file lookup once the typed name (blanks trimmed, not empty) is
  // known: true leaves SelectedFile and the found area set.
  virtual bool FindFile(const std::string& typed) = 0;

  // True when the host sends the custom archive to the caller after the
  // door has ended (Ezycom does, from its questionnaire).
  virtual bool SendsDownloads() const = 0;
  // The caller takes the custom archive; the door ends.
  virtual void DownloadAccepted(const std::string& archive) = 0;
  virtual void SessionEnded() = 0;
};

// The host in force: Ezycom's records until UseHost installs another.
HostModel& Host();
void UseHost(std::unique_ptr<HostModel> host);

// Ezycom's records, read at their offsets from ExitInfoRecord, ConstantRecord
// and ArchiverRecord.
std::unique_ptr<HostModel> MakeEzycomHost();

}  // namespace zm
