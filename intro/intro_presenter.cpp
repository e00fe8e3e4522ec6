/*
 * Draws the console's cells on a terminal as escape sequences, sending only what changed. Render
 * compares each shown cell with a remembered copy of what was last drawn and updates that copy as
 * it builds the string; Present writes the string out. While valid_ is false the copy does not
 * count, and the next Render clears the screen and draws everything.
 */
#include "intro/intro_presenter.h"

#include <algorithm>

#include "platform/host_terminal.h"
#include "platform/terminal_presenter.h"
#include "platform/vga.h"

namespace zm {

namespace {

// PC colours have blue in bit 0 and red in bit 2, ANSI the reverse, so those bits swap: PC 1,
// blue, is ANSI 4.
constexpr int kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr uint32_t kNoPaint = 0xFFFFFFFF;  // black shown as the terminal's black

void AppendGlyph(std::string& out, uint8_t character) { AppendCp437AsUtf8(out, character); }

void AppendGoto(std::string& out, int column, int row) {
  out += "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

// The colours of a cell; `paint` is the 24-bit colour behind a black cell.
void AppendAttribute(std::string& out, uint8_t attribute, uint32_t paint) {
  int fg = attribute & 0x0F, bg = (attribute >> 4) & 7;
  // The leading 0 clears a blink left from the previous cell. Attribute 1Eh, yellow on blue, gives
  // 0;93;44.
  out += "\x1b[0;" + std::to_string((fg >= 8 ? 90 : 30) + kPcToAnsi[fg & 7]) + ";";
  if (bg == 0 && paint != kNoPaint) {
    out += "48;2;" + std::to_string(paint >> 16) + ";" + std::to_string((paint >> 8) & 0xFF) + ";" +
           std::to_string(paint & 0xFF);
  } else {
    out += std::to_string(40 + kPcToAnsi[bg]);
  }
  if (attribute & 0x80) out += ";5";
  out += 'm';
}

}  // namespace

std::string IntroConsole::Render() {
  int rows = 0, columns = 0;
  ShownScreenSize(fd_, rows, columns);
  std::string out;
  if (!valid_ || rows != rows_ || columns != columns_) {
    out += "\x1b[0m\x1b[H\x1b[2J";
    valid_ = false;
  }
  int atX = -1, atY = -1;
  uint8_t attribute = 0;
  uint32_t painted = 0;
  bool haveAttribute = false;
  for (int y = 1; y <= rows; ++y) {
    uint32_t paint = kNoPaint;
    uint8_t r, g, b;
    if (VgaRowBackground(y, r, g, b)) paint = (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
    for (int x = 1; x <= columns; ++x) {
      const ScreenCell& cell = Cell(x, y);
      // The index uses kScreenColumns, not the shown width, so a cell keeps its slot when the
      // terminal is resized.
      Shown& shown = shown_[size_t(y - 1) * size_t(kScreenColumns) + size_t(x - 1)];
      uint32_t behind = (cell.attribute & 0x70) == 0 ? paint : kNoPaint;
      if (valid_ && shown.cell.character == cell.character &&
          shown.cell.attribute == cell.attribute && shown.background == behind)
        continue;
      // Printing moves the terminal's cursor one to the right, so a run of changed cells needs a
      // single goto.
      if (atX != x || atY != y) AppendGoto(out, x, y);
      if (!haveAttribute || attribute != cell.attribute || painted != behind) {
        AppendAttribute(out, cell.attribute, behind);
        attribute = cell.attribute;
        painted = behind;
        haveAttribute = true;
      }
      AppendGlyph(out, cell.character);
      shown.cell = cell;
      shown.background = behind;
      atX = x + 1;
      atY = y;
    }
  }
  if (haveAttribute) out += "\x1b[0m";

  // The BIOS hides the cursor when bit 5 of the start line is set (2607h).
  bool hidden = (CursorShape() >> 8) & 0x20;
  int cx = WindowX1() + WhereX() - 1;
  int cy = WindowY1() + WhereY() - 1;
  // Drawing leaves the cursor after the last glyph, so any output means placing it again, held
  // within the shown rows and columns.
  if (!out.empty() || !valid_ || hidden != cursorHidden_ || cx != cursorX_ || cy != cursorY_) {
    if (hidden) {
      out += "\x1b[?25l";
    } else {
      AppendGoto(out, std::min(cx, columns), std::min(cy, rows));
      out += "\x1b[?25h";
    }
  }
  cursorHidden_ = hidden;
  cursorX_ = cx;
  cursorY_ = cy;
  rows_ = rows;
  columns_ = columns;
  valid_ = true;
  return out;
}

void IntroConsole::Present() {
  // In a background job the intro plays in memory and is drawn whole again
  // once it has the terminal back.
  if (!OwnsTerminal(fd_)) {
    valid_ = false;
    return;
  }
  std::string out = Render();
  if (!out.empty()) WriteToTerminal(fd_, out);
}

}  // namespace zm
