#include "platform/interrupts.h"

#include <cstring>

#include "platform/machine.h"

namespace zm {

namespace {
// How long one DOS idle call (int 28h) gives the processor away: briefly
// when some input cannot wake it (a scripted keyboard), else until input
// comes or half a second has passed (a modem's carrier is looked at then).
constexpr int kIdleSliceMs = 5;
constexpr int kLongIdleSliceMs = 500;
}  // namespace

// Plain DOS 5 on a machine without a multitasker. Only the calls whose
// unchanged registers could look like a multitasker's answer are served;
// every other call leaves the registers as they came.
void PlainDosInterrupts::Intr(uint8_t number, Registers& regs) {
  switch (number) {
    case 0x21:
      if (regs.ax == 0x3000) {  // DOS version 5.0
        regs.ax = 0x0005;
        regs.bx = 0;
        regs.cx = 0;
        return;
      }
      if (regs.ah() == 0x2B) {  // set date: the probe's date is invalid
        regs.set_al(0xFF);
        return;
      }
      if (regs.ah() == 0x35) {  // get vector: a handler in the BIOS segment
        regs.es = 0xF000;
        regs.bx = uint16_t(0xE000 + regs.al() * 4);
        return;
      }
      return;
    case 0x28:  // DOS idle: give the processor away until input may wait
      IdleTimeSlice(kIdleSliceMs, kLongIdleSliceMs);
      return;
    default:
      return;
  }
}

void PlainDosInterrupts::ReadMemory(uint16_t, uint16_t, uint8_t* out, int count) {
  if (out && count > 0) std::memset(out, 0, size_t(count));
}

}  // namespace zm
