// Software interrupts with registers in and out, for the multitasker probes.
#pragma once
#include <cstdint>
#include <functional>
#include <map>

namespace zm {

struct Registers {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, es = 0, ds = 0;
  uint8_t al() const { return ax & 0xFF; }
  uint8_t ah() const { return ax >> 8; }
  uint8_t bl() const { return bx & 0xFF; }
  uint8_t bh() const { return bx >> 8; }
  void set_al(uint8_t v) { ax = (ax & 0xFF00) | v; }
  void set_ah(uint8_t v) { ax = uint16_t((ax & 0x00FF) | (v << 8)); }
};

class Interrupts {
 public:
  virtual ~Interrupts() = default;
  virtual void Intr(uint8_t number, Registers& regs) = 0;
  // Reads `count` bytes of real-mode memory at segment:offset.
  virtual void ReadMemory(uint16_t segment, uint16_t offset, uint8_t* out, int count) = 0;
};

// Plain DOS 5 with no multitasker: what the Linux machine answers.
class PlainDosInterrupts : public Interrupts {
 public:
  void Intr(uint8_t number, Registers& regs) override;
  void ReadMemory(uint16_t segment, uint16_t offset, uint8_t* out, int count) override;
};

}  // namespace zm
