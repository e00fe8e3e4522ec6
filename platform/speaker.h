// The PC speaker: a tone on, a tone off.
#pragma once
#include <cstdint>
#include <vector>

namespace zm {

class Speaker {
 public:
  virtual ~Speaker() = default;
  virtual void Sound(uint16_t hertz) = 0;
  virtual void NoSound() = 0;
};

}  // namespace zm
