// A door wired to a local screen in memory, scripted local keys, a fake
// caller's line and a clock and idle call that never sleep.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "door/io/dual_output.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "tests/support/fake_line.h"
#include "platform/interrupts.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/speaker.h"
#include "door/io/ansi.h"
#include "tests/support/machine_scope.h"
#include "tests/support/stand_ins.h"

namespace zm {

class DoorLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A wait that never ends is a failing test, not a hanging one.
    interrupts.handlers[0x28] = [this](Registers&) {
      if (++idleCalls == kIdleLimit) {
        ADD_FAILURE() << "the door kept waiting";
        line.DropCarrier();
        keys.SetPresent(false);
      }
    };
    Machine m;
    m.console = &console;
    m.keyboard = &keys;
    m.fossil = &line;
    m.clock = &clock;
    m.interrupts = &interrupts;
    m.speaker = &speaker;
    scope.Install(m);
    AnsiInit();
  }

  // Opens the port as the session driver does for a caller.
  void GoRemote() {
    ASSERT_TRUE(ComOpen());
    line.TakeSent();
  }

  // The text of one row of the local screen, trailing blanks removed.
  std::string ScreenRow(int row) const {
    std::string s;
    for (int col = 1; col <= kScreenColumns; ++col) s += char(console.Cell(col, row).character);
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
  }

  // First, so that the machine and the line's state come back after the
  // services below are gone.
  MachineScope scope;
  Console console;
  ScriptedKeyboard keys;
  FakeLine line;
  ScriptedClock clock;
  ScriptedInterrupts interrupts;
  RecordingSpeaker speaker;
  int idleCalls = 0;
  static constexpr int kIdleLimit = 100000;
};

}  // namespace zm
