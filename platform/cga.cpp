/*
 * Records the chosen CGA mode and its drawing limits, with or without a console; an attached
 * console is cleared and loses DirectVideo.
 */
#include "platform/cga.h"

#include "platform/console.h"
#include "platform/machine.h"

namespace zm {

CgaState CgaGraphics;

void CgaSetMode(int mode) {
  if (mode != kCga320Colour && mode != kCga320Mono && mode != kCga640) return;
  if (Console* console = TheMachine().console) {
    console->DirectVideo = false;
    console->ClearVideoMemory();
  }
  CgaGraphics.ColourAdapter = true;
  CgaGraphics.Mode = mode;
  CgaGraphics.Palette = 0;
  CgaGraphics.MaxX = mode == kCga640 ? 639 : 319;
  CgaGraphics.MaxY = 199;
}

}  // namespace zm
