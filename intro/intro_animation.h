// The intro program: the picture animated until a key (spinners, scroll
// lane, marquee and, on VGA, the raster bars), the radar-sweep wipe and the
// closing lines. The PC it runs on is the machine's console (text video
// memory), keyboard and clock and the VGA stand-in.
#pragma once
#include <cstdint>
#include <functional>

namespace zm {

enum class MarqueeDirection { Leftward, Rightward };

struct AnimationState {
  uint8_t frame = 0;        // f: 1 to 4, lanes move when it is 1
  uint8_t tick = 0;         // frames with f = 1; the scroll lane moves on odd ticks
  int spinner = 1;          // 1-based index into SpinnerChars
  int scrollPosition = 78;  // 1-based in ScrollText: the next character in
  int marqueePosition = 2;  // 1-based in MarqueeText
  MarqueeDirection marqueeDirection = MarqueeDirection::Leftward;
};

extern bool HasVga;
extern AnimationState Animation;

// BIOS display combination: AL = 1Ah and an active display code of 7 up
// to FEh.
bool DetectVga();

// Start: VGA test, white text, cursor to 68,25 and hidden, raster tables
// reset, the picture copied into video memory, animation state fresh.
void StartIntro();
// One animation frame: on VGA the raster bars (paced by the display),
// otherwise a 15 ms wait; then spinners, scroll lane and marquee.
void AnimationFrame();
// The moving lanes of a frame (spinners, scroll lane, marquee), without
// the bars or the wait.
void AnimateLanes();
// Frames until a key is waiting (at least one), then reads the key.
void AnimateUntilKey();

// Bresenham's line from (x0, y0) to (x1, y1), both ends included, 0-based
// cells; `plot` gets each in order.
void DrawLine(int x0, int y0, int x1, int y1, const std::function<void(int, int)>& plot);
// The radar sweep: 210 lines from the centre, clockwise from the top left,
// each after a vertical retrace, blanking every cell to a space on grey.
// `onLine` (for tests) learns each line's end point.
void Wipe(const std::function<void(int, int)>& onLine = {});
// Clears the screen and writes the closing lines; shows the cursor again.
void ClosingLines();

// The whole program; returns the exit status.
int RunIntro();

}  // namespace zm
