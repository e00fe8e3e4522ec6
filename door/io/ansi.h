// ANSI emulation of the local screen: what the door sends to the caller is
// rendered on the local console, including ANSI music on the speaker.
#pragma once
#include <string_view>

namespace zm {

extern bool Bold;

void AnsiInit();
void AnsiRender(std::string_view s);
void AnsiRenderLn(std::string_view s);
void PlayMusic(std::string_view text);

}  // namespace zm
