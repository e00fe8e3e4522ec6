// Communications through the FOSSIL driver and the dual output: every text
// is rendered on the local screen and sent to the caller.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "common/ansi_codes.h"

namespace zm {

extern uint16_t ComPort;
extern uint16_t ComStatus;  // 0 good, 1 carrier lost, 2 driver not active
extern uint8_t CarrierMask;
extern bool RemoteOut;
extern bool RemoteIn;
extern bool FossilActive;
extern bool LastKeyLocal;
// False for a caller on a plain ASCII terminal: what he is sent loses its
// colour codes (ESC [ ... m); cursor and clear codes stay, and the local
// screen keeps its colours.
extern bool CallerColors;
std::string WithoutColorCodes(std::string_view s);

bool ComOpen();
// Why the last ComOpen failed, as the driver tells it; empty after a success.
extern std::string ComOpenFailure;
void ComClose();
bool ComCarrier();
bool ComCharReady();
uint8_t ComReadChar();
void ComSendChar(uint8_t c);
void ComSetDTR(bool on);
void HangUp();

void WriteOut(std::string_view s);
void WriteOutLn(std::string_view s);
void WriteOutChar(uint8_t c);
void SetColor(uint8_t fg, uint8_t bg);
void InputField(uint8_t fg, uint8_t bg, uint8_t width);
void RingBell();

// ANSI-BBS terminals (and the local emulator) home the cursor on ESC [2J;
// plain xterm-like terminals only clear. When set, ClearScreenCode adds
// ESC [H so that such a caller sees each screen from its top row.
extern bool ClearScreenHomes;
std::string ClearScreenCode();
// ClearEolCode, GotoXYCode, ColorCode and the other sequence builders are
// in common/ansi_codes.h.

}  // namespace zm
