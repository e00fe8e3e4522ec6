/*
 * Passes the setup's output on to the machine's console, which holds the window and colours
 * between calls, and builds its input on one blocking key read. The line, choice and Enter readers
 * all take their keys from SetupReadKey, so each of them also shows pending output and can end the
 * program.
 */
#include "setup/setup_console.h"

#include <cctype>

#include "common/util.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/failure_report.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/speaker.h"

namespace zm {

namespace {
Console& Screen() { return *TheMachine().console; }
}  // namespace

void SetupWindow(int x1, int y1, int x2, int y2) { Screen().Window(x1, y1, x2, y2); }
void SetupColor(uint8_t foreground) { Screen().TextColor(foreground); }
void SetupBackground(uint8_t background) { Screen().TextBackground(background); }
void SetupClear() { Screen().ClrScr(); }
void SetupWrite(const std::string& text) { Screen().Write(text); }
void SetupWriteLn(const std::string& text) { Screen().WriteLn(text); }

uint8_t SetupReadKey() {
  Keyboard& keyboard = *TheMachine().keyboard;
  // Presented before the wait, so that a prompt just written is on the terminal while the user
  // decides.
  Screen().Present();
  while (!keyboard.KeyPressed()) {
    // Checked only while no key is waiting, so keys already typed are still delivered after a
    // hangup request.
    if (HangupRequested()) Halt(1);
    if (!keyboard.Present()) {
      ReportFailure("no keyboard to answer the questions",
                    "standard input is no terminal, or zm_setup runs in a background job",
                    "run zm_setup in the foreground of a terminal");
      Halt(1);
    }
    IdleWait(50);
  }
  return keyboard.ReadKey();
}

void WaitForEnter() {
  while (SetupReadKey() != 13) {
  }
}

char ReadChoice(const std::string& choices) {
  for (;;) {
    char key = char(std::toupper(SetupReadKey()));
    if (key != 0 && choices.find(key) != std::string::npos) return key;
  }
}

std::string ReadConsoleLine(size_t maxLength) {
  std::string line;
  for (;;) {
    uint8_t key = SetupReadKey();
    if (key == 0) {  // extended key: drop its scan code too
      SetupReadKey();
      continue;
    }
    if (key == 13) break;
    if (key == 8) {
      if (!line.empty()) {
        line.pop_back();
        // Steps back, overwrites the character with a blank and steps back again.
        SetupWrite("\b \b");
      }
      continue;
    }
    // Enter and Backspace are handled above, so both still work once the line is full.
    if (key < 32 || line.size() >= maxLength) continue;
    line.push_back(char(key));
    SetupWrite(std::string(1, char(key)));
  }
  SetupWriteLn();
  return line;
}

void ErrorAlert() {
  Speaker& speaker = *TheMachine().speaker;
  speaker.Sound(200);
  TheMachine().clock->Delay(100);
  speaker.NoSound();
}

}  // namespace zm
