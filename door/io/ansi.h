// ANSI emulation of the local screen: what the door sends to the caller is
// rendered on the local console, including ANSI music on the speaker.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zm {

extern bool Bold;
// Set by ESC [=7l, cleared by ESC [=7h and AnsiInit; nothing reads it.
extern bool AnsiWrap;

struct MusicStateRecord {
  uint8_t Octave = 4;           // 1-7
  int32_t NoteLength = 0;       // milliseconds; not reset by AnsiInit
  uint8_t Tempo = 120;          // beats per minute, 32-255
  uint8_t ArticulationNum = 7;  // articulation = num / den: 7/8, 1/1 or 3/4
  uint8_t ArticulationDen = 8;
};
extern MusicStateRecord MusicState;

void AnsiInit();
void AnsiRender(std::string_view s);
// Renders s from `from` on, up to a music sequence that does not begin at
// `from` (the music pauses the screen, so what came before it can be shown
// first); returns where it stopped, s.size() at the end.
size_t AnsiRenderPart(std::string_view s, size_t from);
void AnsiRenderLn(std::string_view s);
void PlayMusic(std::string_view text);

}  // namespace zm
