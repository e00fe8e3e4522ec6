/*
 * Answers the door's calls for keys, environment, interrupts and sound from containers that the
 * test fills or inspects. Nothing here blocks: a request without a scripted answer gets zero, an
 * empty string or unchanged registers.
 */
#include "tests/support/stand_ins.h"

#include <cstring>

#include "platform/machine.h"

namespace zm {

void ScriptedKeyboard::Type(std::string_view keys) {
  for (char c : keys) keys_.push_back(uint8_t(c));
}

void ScriptedKeyboard::TypeExtended(uint8_t scanCode) {
  // An extended key takes two ReadKey calls, first 0 and then the scan code: Alt-C arrives as 0,
  // 0x2E.
  keys_.push_back(0);
  keys_.push_back(scanCode);
}

uint8_t ScriptedKeyboard::ReadKey() {
  if (keys_.empty()) return 0;
  uint8_t key = keys_.front();
  keys_.pop_front();
  return key;
}

std::string ScriptedEnvironment::Get(const std::string& name) const {
  for (const std::string& entry : entries) {
    // The size test keeps the index in range, and an entry "A=" still matches name "A" and yields
    // an empty value.
    if (entry.size() > name.size() && entry[name.size()] == '=' &&
        entry.compare(0, name.size(), name) == 0)
      return entry.substr(name.size() + 1);
  }
  return {};
}

std::string ScriptedEnvironment::ParamStr(int index) const {
  if (index < 0 || size_t(index) >= args.size()) return {};
  return args[size_t(index)];
}

void ScriptedInterrupts::Intr(uint8_t number, Registers& regs) {
  auto it = handlers.find(number);
  if (it != handlers.end() && it->second) it->second(regs);
}

void ScriptedInterrupts::ReadMemory(uint16_t segment, uint16_t offset, uint8_t* out, int count) {
  if (!out || count <= 0) return;
  if (memory) {
    memory(segment, offset, out, count);
    return;
  }
  std::memset(out, 0, size_t(count));
}

void RecordingSpeaker::Sound(uint16_t hertz) {
  // The clock is looked up at each event, so one installed later is used; without a clock the time
  // is 0.
  Clock* clock = TheMachine().clock;
  events.push_back(Event{hertz, clock ? clock->Milliseconds() : 0});
}

void RecordingSpeaker::NoSound() {
  Clock* clock = TheMachine().clock;
  events.push_back(Event{0, clock ? clock->Milliseconds() : 0});
}

}  // namespace zm
