// The three raster bars: a sine table for the bars' tops, one colour per
// scan line built each frame, and its playback through colour 0 of the VGA
// palette, one scan line at a time.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace zm {

constexpr size_t kSineSteps = 256;
constexpr size_t kRasterLines = 300;
constexpr int kBarEdge = 64;  // scan lines of a bar's rising (and falling) edge

// T[i] = 86 + 86 x sin(2 pi i / 255), the product rounded half away from
// zero: the top scan line of a bar, 0 to 172.
extern std::array<int16_t, kSineSteps> SineTable;
// Positions in SineTable of the red, green and blue bars.
extern std::array<uint16_t, 3> BarPhase;
// Red, green and blue (0-63) of colour 0 for each of the first 300 scan lines.
extern std::array<std::array<uint8_t, 3>, kRasterLines> RasterTable;

void FillSineTable();
// Clears RasterTable and sets the phases to 0, 25 and 50.
void ResetRasterBars();
// Draws the three bars at their phases into RasterTable, then moves each
// phase on (1 to 255, then 1 again).
void BuildRasterTable();
// Waits for the start of the next vertical retrace, then sets colour 0 for
// each of the 300 scan lines, each in the horizontal blanking before it.
void PlayRasterTable();
// Waits until vertical retrace is over and the next one begins.
void WaitVerticalRetrace();

}  // namespace zm
