#include "tests/support/scripted_machine.h"

#include "platform/dos_files.h"

namespace zm {

ScriptedMachine::ScriptedMachine() {
  environment.args = {"test"};
  Install();
}

void ScriptedMachine::SetEnv(const std::string& name, const std::string& value) {
  // The "=" belongs to the match, so setting PATH does not overwrite an entry such as PATHEXT=x.
  std::string prefix = name + "=";
  for (auto& entry : environment.entries) {
    if (entry.compare(0, prefix.size(), prefix) == 0) {
      entry = prefix + value;
      LoadDriveMap();
      return;
    }
  }
  environment.entries.push_back(prefix + value);
  LoadDriveMap();
}

void ScriptedMachine::Install() {
  Machine m;
  m.environment = &environment;
  m.console = &console;
  m.keyboard = &keyboard;
  m.fossil = &fossil;
  m.speaker = &speaker;
  m.clock = &clock;
  m.interrupts = &interrupts;
  m.children = &children;
  SetMachine(m);
  LoadDriveMap();
}

}  // namespace zm
