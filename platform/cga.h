// A small CGA graphics unit: enough to switch the adapter into BIOS modes
// 4, 5 and 6 for the ANSI mode switches and to know the drawing limits.
// No drawing happens here; the text console stays what the host shows.
#pragma once
#include <cstdint>

namespace zm {

enum CgaModeNumber : int { kCga320Colour = 4, kCga320Mono = 5, kCga640 = 6 };

struct CgaState {
  int Mode = -1;               // BIOS mode set last, -1 before any
  int MaxX = 0, MaxY = 0;      // drawing limits: 319 x 199 or 639 x 199
  int Palette = -1;            // CGA palette chosen at the mode switch
  bool ColourAdapter = false;  // marked in the BIOS equipment byte
};

extern CgaState CgaGraphics;

// Sets a graphics mode the way the unit's initialisation does: the console
// writes through the video BIOS from now on, the equipment byte says colour
// adapter, the BIOS mode set blanks the screen, palette 0, and the limits.
// Other mode numbers are ignored.
void CgaSetMode(int mode);

}  // namespace zm
