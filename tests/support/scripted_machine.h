// A machine made only of test stand-ins (no host terminal, no keys, no line,
// no child programs), installed for the lifetime of the object; the machine
// and the program-wide state before it come back at its end (MachineScope).
#pragma once
#include <string>

#include "platform/child_programs.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/fossil.h"
#include "platform/interrupts.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/speaker.h"
#include "tests/support/machine_scope.h"
#include "tests/support/stand_ins.h"

namespace zm {

// A keyboard nobody sits at; WaitDescriptor may be set to a test's pipe.
class IdleKeyboard : public Keyboard {
 public:
  int descriptor = -1;
  bool KeyPressed() override { return false; }
  uint8_t ReadKey() override { return 0; }
  int WaitDescriptor() const override { return descriptor; }
  bool Present() const override { return false; }
};

// No FOSSIL driver on any port; WaitDescriptor may be set to a test's pipe.
class AbsentFossil : public FossilDriver {
 public:
  int descriptor = -1;
  FossilInitResult Initialise(uint16_t) override { return {}; }
  void FlowControl(uint16_t, uint8_t) override {}
  uint16_t Status(uint16_t) override { return 0; }
  void Transmit(uint16_t, uint8_t) override {}
  uint8_t Receive(uint16_t) override { return 0; }
  void Deinitialise(uint16_t) override {}
  void SetDtr(uint16_t, bool) override {}
  int WaitDescriptor(uint16_t) override { return descriptor; }
};

class MuteSpeaker : public Speaker {
 public:
  void Sound(uint16_t) override {}
  void NoSound() override {}
};

class NoChildPrograms : public ChildPrograms {
 public:
  ExecResult Exec(const ExecRequest&) override {
    ExecResult result;
    result.dosError = 2;
    return result;
  }
};

class ScriptedMachine {
 public:
  ScriptedMachine();  // installs itself
  ScriptedMachine(const ScriptedMachine&) = delete;
  ScriptedMachine& operator=(const ScriptedMachine&) = delete;

  // Sets NAME=value in the environment (replacing an earlier value).
  void SetEnv(const std::string& name, const std::string& value);
  // Re-installs the services (after a test swapped one in TheMachine()).
  void Install();

  // Declared first, so that it puts the machine back after the services
  // below are gone.
  MachineScope scope;
  ScriptedEnvironment environment;
  Console console;
  IdleKeyboard keyboard;
  AbsentFossil fossil;
  MuteSpeaker speaker;
  ScriptedClock clock;
  ScriptedInterrupts interrupts;
  NoChildPrograms children;
};

}  // namespace zm
