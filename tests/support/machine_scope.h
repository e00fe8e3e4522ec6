// The machine and the program-wide state as a test found them, put back when
// the test is done, so that tests pass in any order.
#pragma once
#include "platform/machine.h"

namespace zm {

// Puts every program-wide variable of the platform, the host configuration,
// the door's input and output and the session back to the value a program
// starts with: the caller's line (Comms), the host records, the member
// table, the names, the window, the DOS error and file mode.
void ResetProgramState();

// Saves the whole machine (services left null included) and, as the
// outermost scope, starts from the program's start-up state. At the end the
// saved machine is back exactly, the drive map is read again from its
// environment, and the outermost scope leaves the start-up state behind.
class MachineScope {
 public:
  MachineScope();
  // Saves, then puts the services given in `services` in place of the
  // current ones (fields left null keep theirs).
  explicit MachineScope(const Machine& services);
  ~MachineScope();
  MachineScope(const MachineScope&) = delete;
  MachineScope& operator=(const MachineScope&) = delete;

  // Puts the services given in place of the current ones until the scope
  // ends (fields left null keep theirs).
  void Install(const Machine& services);

 private:
  Machine saved_;
  bool outermost_;
};

}  // namespace zm
