/*
 * Draws the console's in-memory screen on a real terminal, sending only what changed. Render
 * compares each visible cell with shown_, its record of what the terminal holds, and returns the
 * escape sequences that close the gap; Present writes them. The record is only right while nobody
 * else writes to the terminal, so PresentedConsole invalidates it after a child program or a spell
 * in the background, and the next pass redraws everything. The rest picks the console at start-up
 * and checks whether the caller uses standard input or output.
 */
#include "platform/terminal_presenter.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/host_terminal.h"
#include "platform/machine.h"

extern char** environ;

namespace zm {

namespace {

// PC colour 0-7 to the ANSI colour number (and back: it is its own inverse).
constexpr int kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void AppendNumber(std::string& out, int n) { out += std::to_string(n); }

// Attribute 0x1E has foreground 14 and background 1, giving 90 + 3 and 40 + 4: ESC[0;93;44m. The
// leading 0 clears a blink left by the cell before.
void AppendAttribute(std::string& out, uint8_t attribute) {
  int fg = attribute & 0x0F, bg = (attribute >> 4) & 7;
  out += "\x1b[0;";
  AppendNumber(out, (fg >= 8 ? 90 : 30) + kPcToAnsi[fg & 7]);
  out += ';';
  AppendNumber(out, 40 + kPcToAnsi[bg]);
  if (attribute & 0x80) out += ";5";
  out += 'm';
}

void AppendGoto(std::string& out, int column, int row) {
  // The sequence takes the row first, the reverse of the parameters; both count from 1.
  out += "\x1b[";
  AppendNumber(out, row);
  out += ';';
  AppendNumber(out, column);
  out += 'H';
}

void AppendGlyph(std::string& out, uint8_t character) { AppendCp437AsUtf8(out, character); }

bool CursorHidden(const Console& console) {
  // The BIOS hides the cursor when bit 5 of the start line is set (2607h).
  return (console.CursorShape() >> 8) & 0x20;
}

}  // namespace

void ShownScreenSize(int fd, int& rows, int& columns) {
  rows = kScreenRows;
  columns = kScreenColumns;
  winsize size{};
  // A terminal that reports 0 rows or columns does not know its size, so the full screen is
  // assumed.
  if (fd >= 0 && ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_row && size.ws_col) {
    rows = std::min<int>(rows, size.ws_row);
    columns = std::min<int>(columns, size.ws_col);
  }
}

void WriteToTerminal(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t w = ::write(fd, text.data() + done, text.size() - done);
    // A short write resumes at the first unsent byte; an error other than these two drops the rest
    // of the text.
    if (w < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (w <= 0) return;
    done += size_t(w);
  }
}

// Records the screen as shown before anything is written, so the returned text must reach the
// terminal or later passes will skip cells that never appeared.
std::string TerminalPresenter::Render(const Console& console) {
  int rows = 0, columns = 0;
  ShownScreenSize(fd_, rows, columns);
  std::string out;
  if (!valid_ || rows != shownRows_ || columns != shownColumns_) {
    out += "\x1b[0m\x1b[H\x1b[2J";
    // After a size change too, this makes the loop send every cell and the cursor.
    valid_ = false;
  }
  int attribute = -1;
  int atX = -1, atY = -1;  // where the terminal's cursor stands after our writes
  for (int y = 1; y <= rows; ++y) {
    for (int x = 1; x <= columns; ++x) {
      const ScreenCell& cell = console.Cell(x, y);
      // The stride is the full screen width even on a narrower terminal, so a cell keeps its slot
      // when the size changes.
      ScreenCell& shown = shown_[size_t(y - 1) * size_t(kScreenColumns) + size_t(x - 1)];
      if (valid_ && shown.character == cell.character && shown.attribute == cell.attribute)
        continue;
      if (atX != x || atY != y) AppendGoto(out, x, y);
      if (attribute != cell.attribute) {
        AppendAttribute(out, cell.attribute);
        attribute = cell.attribute;
      }
      AppendGlyph(out, cell.character);
      shown = cell;
      // Neighbouring changed cells need one cursor move between them. Past the last column atY no
      // longer matches, so nothing relies on the terminal wrapping.
      atX = x + 1;
      atY = y;
    }
  }
  if (attribute >= 0) out += "\x1b[0m";

  // WhereX counts from the window's edge: a window starting at column 10 with WhereX 3 puts the
  // cursor at 12.
  int cx = console.WindowX1() + console.WhereX() - 1;
  int cy = console.WindowY1() + console.WhereY() - 1;
  bool hidden = CursorHidden(console);
  // Drawing moved the terminal's cursor, so it must be put back even if the console's own stayed
  // where it was.
  bool drew = !out.empty();
  bool changed = !valid_ || hidden != cursorHidden_;
  if (hidden) {
    if (changed) out += "\x1b[?25l";
  } else if (changed || drew || cx != cursorX_ || cy != cursorY_) {
    AppendGoto(out, std::min(cx, columns), std::min(cy, rows));
    out += "\x1b[?25h";
  }
  cursorHidden_ = hidden;
  cursorX_ = cx;
  cursorY_ = cy;
  shownRows_ = rows;
  shownColumns_ = columns;
  valid_ = true;
  return out;
}

void TerminalPresenter::Present(const Console& console) {
  std::string out = Render(console);
  if (!out.empty()) WriteToTerminal(fd_, out);
}

PresentedConsole::PresentedConsole(int fd) : fd_(fd), presenter_(fd) {}

void PresentedConsole::Present() {
  if (suspended_) return;
  // In a background job the screen lives in memory; it is drawn whole
  // again once the program has the terminal back.
  if (!OwnsTerminal(fd_)) {
    presenter_.Invalidate();
    return;
  }
  presenter_.Present(*this);
}

void PresentedConsole::SuspendPresentation() {
  if (suspended_) return;
  // Must come before the flag is set, since Present does nothing while suspended.
  Present();
  suspended_ = true;
  // The child starts where the console's cursor is, in plain colours.
  WriteToTerminal(fd_, "\x1b[0m\x1b[?25h");
}

void PresentedConsole::ResumePresentation() {
  if (!suspended_) return;
  suspended_ = false;
  presenter_.Invalidate();
  Present();
}

bool CallerOnStdio() {
  for (char** e = environ; e && *e; ++e) {
    const char* entry = *e;
    if (std::strncmp(entry, "ZM_COM", 6) != 0) continue;
    const char* p = entry + 6;
    if (*p < '0' || *p > '9') continue;
    while (*p >= '0' && *p <= '9') ++p;
    // Steps past the equals sign to the value. ZM_COM1=stdio matches; ZM_COM=stdio and
    // ZM_COM1X=stdio are passed over.
    if (*p++ != '=') continue;
    for (const char* line :
         {"stdio", "stdio-telnet", "socket:0", "socket:1", "raw-socket:0", "raw-socket:1"})
      if (std::strcmp(p, line) == 0) return true;
  }
  return false;
}

Console* CreateHostConsole() {
  Console* console = nullptr;
  if (isatty(STDOUT_FILENO) && !LocalSideOff()) {
    auto* presented = new PresentedConsole(STDOUT_FILENO);
    SetPresenter(presented);
    console = presented;
  } else {
    console = new Console;
  }
  if (const char* dump = std::getenv("ZM_SCREEN_DUMP")) SetScreenDump(console, dump);
  InstallTerminalCleanup();
  return console;
}

}  // namespace zm
