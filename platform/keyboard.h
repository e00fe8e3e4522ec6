// The PC keyboard: key test and read with extended keys (a 0 byte followed
// by the scan code), as the BIOS and the run time's ReadKey give them.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <cstddef>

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
  // Hands the terminal to a child program in its normal line mode and takes
  // it back afterwards (the sysop's shell); both may be called repeatedly.
  virtual void Suspend() {}
  virtual void Resume() {}
};

// Turns bytes from a terminal into PC key bytes: ordinary characters as
// they are (DEL as backspace 8, UTF-8 as the code page 437 character),
// extended keys as 0 and the scan code (ESC + letter is Alt-letter; the
// xterm and Linux console sequences of the cursor and function keys; a
// terminal's reports, unknown sequences and sequences cut short give none).
// Returns how many input bytes were used up. An incomplete sequence at the
// end is left for more input unless `atEnd` says none came in time; then a
// lone ESC is the Esc key.
size_t DecodeTerminalKeys(std::string_view input, bool atEnd, std::deque<uint8_t>& keys);

// Keys from the terminal on standard input in raw mode; the modes are put
// back at exit, on fatal signals and while a child has the terminal.
class TerminalKeyboard : public Keyboard {
 public:
  explicit TerminalKeyboard(int fd);
  ~TerminalKeyboard() override;
  bool KeyPressed() override;
  uint8_t ReadKey() override;
  int WaitDescriptor() const override;
  // False while the program is in a background job (or the terminal is
  // not its own): then it has no local keyboard, as without a terminal.
  bool Present() const override;
  void Suspend() override;
  void Resume() override;

 private:
  bool TakeTerminal();
  void Fill();
  bool ReadAvailable();
  int fd_;
  bool raw_ = false;
  bool suspended_ = false;
  bool heldBeforeSuspend_ = false;
  std::string pending_;
  std::deque<uint8_t> keys_;
};

// No one at the keyboard: no terminal, or the caller is on standard input.
class NoKeyboard : public Keyboard {
 public:
  bool KeyPressed() override;  // still brings the screen up to date
  uint8_t ReadKey() override { return 0; }
  bool Present() const override { return false; }
};

}  // namespace zm
