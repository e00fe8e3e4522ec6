// The stored picture of the intro and the texts it animates.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zm {

constexpr int kIntroColumns = 80;
constexpr int kIntroRows = 25;
constexpr size_t kIntroScreenSize = size_t(kIntroColumns) * kIntroRows * 2;

// 80 x 25 cells from the top left, each a character byte (code page 437)
// and an attribute byte, ready to be copied into text video memory.
extern const std::array<uint8_t, kIntroScreenSize> IntroScreen;

// The BBS's message, 254 characters, shown through the scroll lane; the
// picture already holds its first 77 in the lane.
extern const std::string_view ScrollText;
constexpr size_t kScrollTextLength = 254;
// Panned back and forth through the marquee lane.
extern const std::string_view MarqueeText;
constexpr size_t kMarqueeTextLength = 35;
// The spinner cells' characters in turn: "|", "/", a horizontal line, "\".
extern const std::array<uint8_t, 4> SpinnerChars;

// Lane geometry, 1-based columns and rows of the screen.
constexpr int kScrollRow = 21;
constexpr int kScrollFirstColumn = 2;
constexpr int kScrollLastColumn = 78;
constexpr int kMarqueeRow = 25;
constexpr int kMarqueeFirstColumn = 69;
constexpr int kMarqueeLastColumn = 78;
constexpr int kSpinnerLeftColumn = 68;
constexpr int kSpinnerRightColumn = 79;

// The colours a lane character is shown in.
uint8_t ScrollColour(uint8_t character);   // 4Fh a-z, 47h A-Z and 0-9, else 40h
uint8_t MarqueeColour(uint8_t character);  // 7 from "a" (61h) up, else 8

}  // namespace zm
