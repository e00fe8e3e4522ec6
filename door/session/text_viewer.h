// The text viewer: an extracted member shown page by page, forward and back.
#pragma once
#include <string>
#include <string_view>

namespace zm {

// A line of a viewed text as it may reach the caller's terminal. Colour,
// cursor moves and clearing stay, which ANSI art needs: SGR (ESC [ n;n m),
// ESC [ n A/B/C/D/E/F/G/H/f/d/J/K, ESC [ s and u, ESC 7, 8, D, E and M.
// Removed are the string commands OSC, DCS, APC, PM and SOS (up to their
// BEL or ESC \, or the line's end), every other CSI (device status and
// cursor reports, device attributes, window operations, modes set and
// reset, margins, resets) and every other ESC sequence, and ENQ: each of
// them makes a terminal answer, as if the caller typed it, or changes how
// it works. A lone ESC is dropped with whatever broken sequence it opens.
std::string ViewerSafeLine(std::string_view line);

// Shows ExtractedFile(m) (external_tools.h); returns after the caller quit or
// the end of the file was shown, and Enter was pressed.
void ViewTextFile(int m);

}  // namespace zm
