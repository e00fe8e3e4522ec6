// The PC keyboard: key test and read with extended keys (a 0 byte followed
// by the scan code), as the BIOS and the run time's ReadKey give them.
#pragma once
#include <cstdint>
#include <deque>
#include <string_view>

namespace zm {

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  virtual bool KeyPressed() = 0;
  virtual uint8_t ReadKey() = 0;  // only after KeyPressed said true
  // A descriptor that becomes readable when a key may be waiting, or -1.
  virtual int WaitDescriptor() const { return -1; }
  // False when no one sits at the keyboard (no terminal, no script).
  virtual bool Present() const { return true; }
};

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

}  // namespace zm
