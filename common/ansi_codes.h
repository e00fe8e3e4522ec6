// The ANSI sequences the door sends to a caller, built as text: the dual
// output sends them, the listing view and the reader's stamp text embed
// them. PC colours 0-15 (bit 3 bright) map to ANSI colours through ColorMap.
#pragma once
#include <cstdint>
#include <string>

namespace zm {

extern const uint8_t ColorMap[8];

std::string ClearEolCode();
std::string GotoXYCode(uint16_t col, uint16_t row);
std::string CursorDownCode(uint16_t n);
std::string CursorLeftCode(uint16_t n);
std::string ColorCode(uint8_t fg, uint8_t bg);

}  // namespace zm
