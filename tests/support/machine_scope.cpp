/*
 * Keeps what one test does to the program's global state from reaching the next. Scopes may nest:
 * each one saves and restores the machine, while openScopes lets only the outermost reset the
 * variables, so an inner scope leaves the values its enclosing test has set.
 */
#include "tests/support/machine_scope.h"

#include "common/multitasker.h"
#include "common/paths_record.h"
#include "common/util.h"
#include "door/io/ansi.h"
#include "door/io/dos_shell.h"
#include "door/io/dual_output.h"
#include "door/io/input.h"
#include "door/io/session_limits.h"
#include "door/session/host_records.h"
#include "door/session/session_state.h"
#include "platform/cga.h"
#include "platform/dos_files.h"

namespace zm {

namespace {

int openScopes = 0;

}  // namespace

void ResetProgramState() {
  // The platform.
  CgaGraphics = CgaState{};
  LastDosError = 0;
  FileMode = 2;
  ClearIdlePort();
  // The host configuration.
  SystemPath.clear();
  NodeNumber = 1;
  ConfigRecord.fill(0);
  ConstantRecord.fill(0);
  OwnHostDirectories.reset();
  ExitCode = 0;
  SetExitProcedure(nullptr);
  MultitaskerKind = kNoMultitasker;
  PathsRecord = PathsRecordType{};
  // The door's input and output.
  Comms = CommunicationsState{};
  ResetKeyReader();
  ClearScreenHomes = false;
  Bold = false;
  AnsiWrap = false;
  MusicState = MusicStateRecord{};
  ScreenSave = ScreenSaveBuffer{};
  VideoSegment = 0xB800;
  UserName.clear();
  SysopName.clear();
  VersionText = "Zomrel 1.08";
  DoorWindow = TextWindow{};
  SessionLimits = SessionLimitsState{};
  // The session.
  ExitInfoRecord.fill(0);
  ArchiverRecord.fill(0);
  ClearMemberTable();
  SelectedFile.clear();
  FileAreaRecord.fill(0);
}

// With no scope open the old count is 0 and this one is outermost; a second scope sees 1 and
// resets nothing.
MachineScope::MachineScope() : saved_(TheMachine()), outermost_(openScopes++ == 0) {
  if (outermost_) ResetProgramState();
}

// Delegating first means the old machine is already saved when the services are replaced.
MachineScope::MachineScope(const Machine& services) : MachineScope() { Install(services); }

MachineScope::~MachineScope() {
  --openScopes;
  if (outermost_) ResetProgramState();
  // Clear also puts back services that were null when saved, which a plain SetMachine would leave
  // as they are.
  SetMachine(saved_, NullServices::Clear);
  LoadDriveMap();
}

void MachineScope::Install(const Machine& services) { SetMachine(services); }

}  // namespace zm
