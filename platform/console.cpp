/*
 * Turns console output into changes of an in-memory array of cells and reads that array back as
 * UTF-8 text. Both Write overloads store glyphs at the cursor with the current TextAttr and go
 * through LineFeed, which scrolls the window at its bottom row. Window edges and cursor are kept
 * as absolute 1-based screen positions; GotoXY, WhereX and WhereY convert from and to
 * window-relative ones. A row takes 80 cells in the array in every text mode, so a 40-column mode
 * narrows the window and not the storage. Drawing on the host terminal is left to the virtual
 * Present, which PresentScreen calls.
 */
#include "platform/console.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/clock.h"
#include "platform/machine.h"
#include "platform/speaker.h"

namespace zm {

namespace {

// Code page 437 with the PC's glyphs for the control range: the screen shows
// a face for 1 and a note for 14, never a control action. NUL shows as a
// blank cell, as it does in video memory.
constexpr char16_t kCp437[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 28
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 38
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 48
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 58
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 68
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  // 78
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// Returns the number of bytes written, at most three: the table's code points all lie below
// 0x10000, so the four-byte form is not needed. The full block 0x2588 becomes E2 96 88.
size_t PutUtf8(char32_t cp, char* out) {
  if (cp < 0x80) {
    out[0] = char(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = char(0xC0 | (cp >> 6));
    out[1] = char(0x80 | (cp & 0x3F));
    return 2;
  }
  out[0] = char(0xE0 | (cp >> 12));
  out[1] = char(0x80 | ((cp >> 6) & 0x3F));
  out[2] = char(0x80 | (cp & 0x3F));
  return 3;
}

// The attribute does not count, so a coloured blank at the end of a row is trimmed from a dump
// too.
bool IsBlankCell(const ScreenCell& cell) { return cell.character == ' ' || cell.character == 0; }

}  // namespace

char32_t Cp437ToUnicode(uint8_t character) { return kCp437[character]; }

std::string Cp437ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  char buf[4];
  // PutUtf8 fills buf while the arguments are evaluated, before append reads it. A byte gives one
  // to three bytes, so the reservation above is only a lower bound.
  for (char c : text) out.append(buf, PutUtf8(Cp437ToUnicode(uint8_t(c)), buf));
  return out;
}

void AppendCp437AsUtf8(std::string& out, uint8_t character) {
  char buf[4];
  out.append(buf, PutUtf8(Cp437ToUnicode(character), buf));
}

// The table holds glyphs for 1 to 31, so U+266B gives 14 while a real control code such as U+000D
// gives 0.
uint8_t UnicodeToCp437(char32_t codePoint) {
  if (codePoint >= 0x20 && codePoint < 0x7F) return uint8_t(codePoint);
  for (int i = 0x80; i < 256; ++i)
    if (kCp437[i] == codePoint) return uint8_t(i);
  for (int i = 1; i < 0x20; ++i)
    if (kCp437[i] == codePoint) return uint8_t(i);
  // 0x7F lies outside both loops and the ASCII shortcut, so its glyph needs a test of its own.
  if (codePoint == 0x2302) return 0x7F;
  return 0;
}

Console::Console() { cells_.fill(ScreenCell{}); }

ScreenCell& Console::Cell(int column, int row) {
  // The index is not checked: callers keep to columns 1 to 80 and rows 1 to 25. Column 80 of row
  // 25 is index 24 * 80 + 79 = 1999, the last cell.
  return cells_[size_t(row - 1) * size_t(kScreenColumns) + size_t(column - 1)];
}

const ScreenCell& Console::Cell(int column, int row) const {
  return cells_[size_t(row - 1) * size_t(kScreenColumns) + size_t(column - 1)];
}

void Console::Window(int x1, int y1, int x2, int y2) {
  // An invalid window leaves the old window and the cursor untouched. The right edge is held to
  // the mode's columns, so 40 is the limit in a 40-column mode.
  if (x1 < 1 || y1 < 1 || x1 > x2 || y1 > y2 || x2 > columns_ || y2 > kScreenRows) return;
  x1_ = x1;
  y1_ = y1;
  x2_ = x2;
  y2_ = y2;
  cursorX_ = x1;
  cursorY_ = y1;
}

void Console::GotoXY(int x, int y) {
  // Window column 1 is the left edge itself: in a window starting at column 11, x = 5 means screen
  // column 15.
  int ax = x1_ + x - 1, ay = y1_ + y - 1;
  if (x < 1 || y < 1 || ax > x2_ || ay > y2_) return;
  cursorX_ = ax;
  cursorY_ = ay;
}

int Console::WhereX() const { return cursorX_ - x1_ + 1; }
int Console::WhereY() const { return cursorY_ - y1_ + 1; }

// Bits 4 to 6 hold the background and bit 7 the blink. The blink comes from the colour, so a
// colour without 128 switches it off: 0x1E with colour 7 becomes 0x17.
void Console::TextColor(uint8_t color) { TextAttr = uint8_t((TextAttr & 0x70) | (color & 0x8F)); }

void Console::TextBackground(uint8_t color) {
  // Blink and foreground stay as they are: 0x1E with background 4 becomes 0x4E.
  TextAttr = uint8_t((TextAttr & 0x8F) | ((color & 7) << 4));
}

// Takes absolute columns, both ends included. New blanks get the current TextAttr, so cleared
// areas take on the background set last.
void Console::FillRow(int row, int fromColumn, int toColumn) {
  for (int x = fromColumn; x <= toColumn; ++x) Cell(x, row) = ScreenCell{' ', TextAttr};
}

void Console::ClrScr() {
  for (int y = y1_; y <= y2_; ++y) FillRow(y, x1_, x2_);
  cursorX_ = x1_;
  cursorY_ = y1_;
}

void Console::ClrEol() { FillRow(cursorY_, cursorX_, x2_); }

void Console::MoveRows(int from, int to, int count) {
  // Copies `count` window rows starting at absolute row `from` to `to`,
  // overlapping either way.
  int width = x2_ - x1_ + 1;
  // The count is 0 when the cursor is on the window's bottom row. This test must come before any
  // Cell call, since `from` may then be row 26, outside the array.
  if (count <= 0) return;
  if (width == kScreenColumns) {  // whole rows lie back to back
    std::memmove(&Cell(1, to), &Cell(1, from), size_t(count) * kScreenColumns * sizeof(ScreenCell));
    return;
  }
  // In a narrower window each row is copied by itself, so the order matters. Moving up starts with
  // the top row and moving down with the bottom one; otherwise a row would be overwritten before
  // it was copied.
  if (to < from) {
    for (int i = 0; i < count; ++i)
      std::memmove(&Cell(x1_, to + i), &Cell(x1_, from + i), size_t(width) * sizeof(ScreenCell));
  } else {
    for (int i = count - 1; i >= 0; --i)
      std::memmove(&Cell(x1_, to + i), &Cell(x1_, from + i), size_t(width) * sizeof(ScreenCell));
  }
}

// The window's bottom row is lost and the cursor stays. With the cursor on row 5 and the bottom at
// 10, rows 5 to 9 move to 6 to 10 and row 5 is blanked.
void Console::InsLine() {
  MoveRows(cursorY_, cursorY_ + 1, y2_ - cursorY_);
  FillRow(cursorY_, x1_, x2_);
}

void Console::DelLine() {
  MoveRows(cursorY_ + 1, cursorY_, y2_ - cursorY_);
  FillRow(y2_, x1_, x2_);
}

void Console::ScrollUp() {
  MoveRows(y1_ + 1, y1_, y2_ - y1_);
  FillRow(y2_, x1_, x2_);
}

// Keeps the column, as a bare LF does; the carriage return is a separate step.
void Console::LineFeed() {
  if (cursorY_ < y2_) {
    ++cursorY_;
    return;
  }
  ScrollUp();
}

void Console::Write(uint8_t character) {
  switch (character) {
    case 7:
      Beep();
      return;
    case 8:
      // Backspace only moves the cursor: it erases nothing and stops at the window's left edge.
      if (cursorX_ > x1_) --cursorX_;
      return;
    case 13:
      cursorX_ = x1_;
      return;
    case 10:
      LineFeed();
      return;
    default:
      break;
  }
  Cell(cursorX_, cursorY_) = ScreenCell{character, TextAttr};
  // The console wraps at once: a glyph in the window's last column moves
  // the cursor to the next row, scrolling at the bottom.
  if (++cursorX_ > x2_) {
    cursorX_ = x1_;
    LineFeed();
  }
}

void Console::Write(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    uint8_t c = uint8_t(text[i]);
    if (c == 7 || c == 8 || c == 10 || c == 13) {
      Write(c);
      ++i;
      continue;
    }
    // A run of glyphs up to the window's right edge goes straight into the
    // row: output of whole screens is mostly such runs.
    ScreenCell* row = &Cell(cursorX_, cursorY_);
    // The cursor never rests beyond the right edge, so there is room for at least one glyph and
    // each pass uses up at least one byte. The row pointer is taken afresh on each pass, because a
    // line feed changes the row.
    int room = x2_ - cursorX_ + 1;
    int n = 0;
    while (n < room && i < text.size()) {
      c = uint8_t(text[i]);
      if (c == 7 || c == 8 || c == 10 || c == 13) break;
      row[n++] = ScreenCell{c, TextAttr};
      ++i;
    }
    cursorX_ += n;
    if (cursorX_ > x2_) {
      cursorX_ = x1_;
      LineFeed();
    }
  }
}

void Console::WriteLn(std::string_view text) {
  Write(text);
  Write(uint8_t(13));
  Write(uint8_t(10));
}

void Console::TextMode(int mode) {
  mode_ = mode;
  // A mode other than the two 40-column ones counts as 80 columns.
  columns_ = (mode == kBw40 || mode == kCo40) ? 40 : kScreenColumns;
  cells_.fill(ScreenCell{});
  x1_ = 1;
  y1_ = 1;
  x2_ = columns_;
  y2_ = kScreenRows;
  cursorX_ = 1;
  cursorY_ = 1;
  TextAttr = 7;
  DirectVideo = true;
  cursorShape_ = mode == kMono ? 0x0B0C : 0x0607;
}

void Console::SetCursorShape(uint8_t start, uint8_t end) {
  cursorShape_ = uint16_t((start << 8) | end);
}

// Unlike ClrScr this blanks the whole screen, not just the window, and uses the default attribute
// 7 instead of TextAttr. The window itself stays.
void Console::ClearVideoMemory() {
  cells_.fill(ScreenCell{});
  cursorX_ = x1_;
  cursorY_ = y1_;
}

// The result has no terminating NUL. The worst case is 25 rows of 80 three-byte glyphs and a
// newline each, 6025 bytes, which is exactly kDumpBufferSize.
size_t Console::FormatDump(char* out) const {
  size_t n = 0;
  for (int y = 1; y <= kScreenRows; ++y) {
    int last = kScreenColumns;
    while (last >= 1 && IsBlankCell(Cell(last, y))) --last;
    for (int x = 1; x <= last; ++x) n += PutUtf8(Cp437ToUnicode(Cell(x, y).character), out + n);
    out[n++] = '\n';
  }
  return n;
}

bool Console::DumpToDescriptor(int fd) const {
  char buf[kDumpBufferSize];
  size_t n = FormatDump(buf);
  size_t done = 0;
  while (done < n) {
    // A write may take only part of the data or be interrupted by a signal, so the loop goes on
    // from what was accepted.
    ssize_t w = ::write(fd, buf + done, n - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += size_t(w);
  }
  return true;
}

bool Console::DumpTo(const std::string& hostPath) const {
  int fd = ::open(hostPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = DumpToDescriptor(fd);
  // The close comes first so that the descriptor is released even after a failed dump. Its result
  // counts because some file systems report a write error only then.
  return ::close(fd) == 0 && ok;
}

void Console::Beep() {
  Machine& m = TheMachine();
  // Without a speaker or a clock BEL is silent. Otherwise the caller waits in Delay until the tone
  // ends.
  if (!m.speaker || !m.clock) return;
  m.speaker->Sound(800);
  m.clock->Delay(kBeepMs);
  m.speaker->NoSound();
}

void PresentScreen() {
  if (Console* console = TheMachine().console) console->Present();
}

}  // namespace zm
