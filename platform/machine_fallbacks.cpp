// Stand-ins for Linux services whose own sources have not joined the build:
// a machine without local keys and with a silent speaker.
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/speaker.h"

namespace zm {

namespace {

class AbsentKeyboard : public Keyboard {
 public:
  bool KeyPressed() override { return false; }
  uint8_t ReadKey() override { return 0; }
  bool Present() const override { return false; }
};

class SilentSpeaker : public Speaker {
 public:
  void Sound(uint16_t) override {}
  void NoSound() override {}
};

}  // namespace

__attribute__((weak)) Keyboard* CreateHostKeyboard() { return new AbsentKeyboard; }
__attribute__((weak)) Speaker* CreateHostSpeaker() { return new SilentSpeaker; }

}  // namespace zm
