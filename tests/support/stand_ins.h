// Stand-ins for the PC's services in the tests: keys typed by a script, an
// environment and command line set by the test, a clock that only moves
// when the door waits, software interrupts answered by handlers, and a
// speaker that records its tones.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/interrupts.h"
#include "platform/keyboard.h"
#include "platform/speaker.h"

namespace zm {

// Keys typed by a test.
class ScriptedKeyboard : public Keyboard {
 public:
  void Type(std::string_view keys);
  void TypeExtended(uint8_t scanCode);  // e.g. 0x2E for Alt-C
  bool KeyPressed() override { return !keys_.empty(); }
  uint8_t ReadKey() override;
  bool Present() const override { return present_; }
  void SetPresent(bool present) { present_ = present; }

 private:
  std::deque<uint8_t> keys_;
  bool present_ = true;
};

// A fixed environment and command line for tests.
class ScriptedEnvironment : public Environment {
 public:
  std::vector<std::string> entries;  // "NAME=value"
  std::vector<std::string> args;     // args[0] is the program
  std::string Get(const std::string& name) const override;
  std::vector<std::string> Strings() const override { return entries; }
  int ParamCount() const override { return args.empty() ? 0 : int(args.size()) - 1; }
  std::string ParamStr(int index) const override;
};

// A clock that moves only when a test or a Delay moves it.
class ScriptedClock : public Clock {
 public:
  DosDateTime now;
  uint64_t milliseconds = 0;
  DosDateTime Now() override { return now; }
  uint64_t Milliseconds() override { return milliseconds; }
  void Delay(uint32_t ms) override { milliseconds += ms; }
};

// A machine whose answers a test scripts: for each interrupt number a
// function that edits the registers; unscripted calls leave them unchanged.
class ScriptedInterrupts : public Interrupts {
 public:
  std::map<uint8_t, std::function<void(Registers&)>> handlers;
  std::function<void(uint16_t, uint16_t, uint8_t*, int)> memory;
  void Intr(uint8_t number, Registers& regs) override;
  void ReadMemory(uint16_t segment, uint16_t offset, uint8_t* out, int count) override;
};

// Records what was played, for tests.
class RecordingSpeaker : public Speaker {
 public:
  struct Event {
    uint16_t hertz;
    uint64_t atMs;
  };  // hertz 0 = off
  std::vector<Event> events;
  void Sound(uint16_t hertz) override;
  void NoSound() override;
};

}  // namespace zm
