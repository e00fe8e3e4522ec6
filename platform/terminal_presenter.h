// Mirrors the console's cells to the host terminal on standard output:
// code page 437 shown as Unicode, the 16 PC colours, blink, and the cursor
// where the console has it (hidden when the BIOS cursor shape hides it).
// Only the cells that changed since the last repaint are sent.
#pragma once
#include <array>
#include <string>

#include "platform/console.h"

namespace zm {

class TerminalPresenter {
 public:
  explicit TerminalPresenter(int fd) : fd_(fd) {}
  // Brings the terminal up to date with `console`.
  void Present(const Console& console);
  // Forget what the terminal shows: the next Present repaints everything.
  void Invalidate() { valid_ = false; }
  // The text Present would send, without sending it (for tests).
  std::string Render(const Console& console);

 private:
  int fd_;
  bool valid_ = false;
  std::array<ScreenCell, size_t(kScreenColumns) * kScreenRows> shown_{};
  int shownRows_ = 0, shownColumns_ = 0;
  int cursorX_ = 0, cursorY_ = 0;
  bool cursorHidden_ = false;
};

// A console whose Present() repaints the terminal.
class PresentedConsole : public Console {
 public:
  explicit PresentedConsole(int fd);
  void Present() override;
  void SuspendPresentation() override;
  void ResumePresentation() override;

 private:
  int fd_;
  bool suspended_ = false;
  TerminalPresenter presenter_;
};

// The rows and columns of the screen that the terminal on `fd` can show:
// the whole screen, cut to the terminal's window when that is smaller.
void ShownScreenSize(int fd, int& rows, int& columns);
// Sends all of `text` to the terminal on `fd`; gives up when it is gone.
void WriteToTerminal(int fd, const std::string& text);

// A ZM_COM<n> whose line is standard input or output (stdio, stdio-telnet,
// a socket: or raw-socket: on descriptor 0 or 1).
bool CallerOnStdio();

}  // namespace zm
