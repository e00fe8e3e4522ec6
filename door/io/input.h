// Keyboard input from either side, the door's prompts and the sysop's keys.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace zm {

extern std::string UserName;
extern std::string SysopName;
extern std::string VersionText;  // "Zomrel 1.08"
struct TextWindow {
  uint8_t x1 = 1, x2 = 80, y1 = 1, y2 = 24;
};
extern TextWindow DoorWindow;

uint16_t PollKey();
uint16_t GetKey();
char GetChoice(std::string_view valid, char defaultChoice);
std::string ReadLine(bool upcase, uint8_t maxlen);
int16_t ReadNumber(uint8_t maxlen);
void PressEnter();
void Chat();
// Forgets what the key reader holds of both sides: line ends, keys read
// ahead and an escape sequence still arriving (a new caller's line).
void ResetKeyReader();

}  // namespace zm
