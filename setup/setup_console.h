// The setup program's local screen and keyboard: windows, colours, keys
// without echo, the console's line input, and the error alert.
#pragma once
#include <cstdint>
#include <string>

namespace zm {

void SetupWindow(int x1, int y1, int x2, int y2);
void SetupColor(uint8_t foreground);
void SetupBackground(uint8_t background);
void SetupClear();
void SetupWrite(const std::string& text);
void SetupWriteLn(const std::string& text = {});

// The next key from the local keyboard (the 0 of an extended key and its
// scan code come as two keys). Ends the program when no one is at the
// keyboard, so that a setup started without a terminal cannot hang.
uint8_t SetupReadKey();
// Reads keys without echo until Enter.
void WaitForEnter();
// Reads keys, upper-cased, until one of `choices`; returns it.
char ReadChoice(const std::string& choices);
// The console's line input: printable keys echoed, Backspace edits, Enter ends.
std::string ReadConsoleLine(size_t maxLength);
// A 200 Hz tone for 100 ms.
void ErrorAlert();

}  // namespace zm
