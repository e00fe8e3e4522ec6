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
