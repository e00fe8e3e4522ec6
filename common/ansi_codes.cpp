/*
 * Builds ANSI escape sequences as strings and sends nothing itself.
 */
#include "common/ansi_codes.h"

#include <string>

namespace zm {

// Swaps the red and blue bits between PC and ANSI colour order: 1 (blue) becomes 4.
const uint8_t ColorMap[8] = {0, 4, 2, 6, 1, 5, 3, 7};

std::string ClearEolCode() { return "\x1b[K"; }

std::string GotoXYCode(uint16_t col, uint16_t row) {
  // ANSI takes the row first, the reverse of the parameters here.
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H";
}

std::string CursorDownCode(uint16_t n) { return "\x1b[" + std::to_string(n) + "B"; }

std::string CursorLeftCode(uint16_t n) { return "\x1b[" + std::to_string(n) + "D"; }

// Foreground 14 on background 1 gives ESC[0;1;33;44m; a background above 7 becomes blink plus its
// low three bits.
std::string ColorCode(uint8_t fg, uint8_t bg) {
  std::string s = "\x1b[";
  s += bg > 7 ? "5;" : "0;";
  s += fg > 7 ? "1;" : "2;";
  s += std::to_string(30 + ColorMap[fg % 8]);
  s += ";";
  s += std::to_string(40 + ColorMap[bg % 8]);
  s += "m";
  return s;
}

}  // namespace zm
