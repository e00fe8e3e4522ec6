// The PC text screen (80 x 25 cells of character and attribute: the video
// memory) and the Pascal-style console on top of it: a text window with a
// window-relative 1-based cursor, a text attribute, clearing, scrolling and
// BEL/BS/CR/LF handling.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zm {

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;

struct ScreenCell {
  uint8_t character = ' ';
  uint8_t attribute = 7;
};

// Text modes as the BIOS numbers them.
enum TextModeNumber : int { kBw40 = 0, kCo40 = 1, kBw80 = 2, kCo80 = 3, kMono = 7 };

class Console {
 public:
  Console();
  virtual ~Console() = default;

  // Video memory, 1-based column and row on the whole screen.
  ScreenCell& Cell(int column, int row);
  const ScreenCell& Cell(int column, int row) const;

  void Window(int x1, int y1, int x2, int y2);  // ignored when invalid
  int WindowX1() const { return x1_; }
  int WindowY1() const { return y1_; }
  int WindowX2() const { return x2_; }
  int WindowY2() const { return y2_; }

  void GotoXY(int x, int y);  // window-relative; ignored outside the window
  int WhereX() const;         // window-relative
  int WhereY() const;

  uint8_t TextAttr = 7;
  void TextColor(uint8_t color);       // 0-15, +128 blink
  void TextBackground(uint8_t color);  // 0-7

  void ClrScr();  // the window, with TextAttr; cursor to 1,1
  void ClrEol();  // from the cursor to the window's right edge
  void InsLine();
  void DelLine();
  void Write(uint8_t character);  // BEL, BS, CR, LF handled; others shown
  void Write(std::string_view text);
  void WriteLn(std::string_view text = {});

  int LastMode() const { return mode_; }
  void TextMode(int mode);  // resets the window to the whole screen
  bool CheckSnow = false;
  bool DirectVideo = true;

  // Cursor shape as the BIOS sets it (start and end scan line).
  void SetCursorShape(uint8_t start, uint8_t end);
  uint16_t CursorShape() const { return cursorShape_; }

  // Columns of the current text mode (40 or 80).
  int Columns() const { return columns_; }
  // A BIOS mode set: every cell blank, cursor to the window's home.
  void ClearVideoMemory();

  // Repaints the host terminal from the cells when a presenter is attached.
  virtual void Present() {}
  // Hands the host terminal to a child program (the sysop's shell) and
  // takes it back afterwards, repainting everything.
  virtual void SuspendPresentation() {}
  virtual void ResumePresentation() {}

  // Writes the screen as 25 UTF-8 lines, trailing blanks removed.
  bool DumpTo(const std::string& hostPath) const;
  // The same into an open descriptor without allocating (signal handlers).
  bool DumpToDescriptor(int fd) const;
  static constexpr size_t kDumpBufferSize = kScreenColumns * kScreenRows * 3 + kScreenRows;
  size_t FormatDump(char* out) const;  // out holds kDumpBufferSize bytes

  static constexpr uint32_t kBeepMs = 100;

 protected:
  // BEL: a short tone on the machine's speaker.
  virtual void Beep();

 private:
  void ScrollUp();
  void LineFeed();
  void FillRow(int row, int fromColumn, int toColumn);
  void MoveRows(int from, int to, int count);
  std::array<ScreenCell, size_t(kScreenColumns) * kScreenRows> cells_{};
  int x1_ = 1, y1_ = 1, x2_ = kScreenColumns, y2_ = kScreenRows;
  int cursorX_ = 1, cursorY_ = 1;  // absolute
  int mode_ = kCo80;
  int columns_ = kScreenColumns;
  uint16_t cursorShape_ = 0x0607;
};

// Brings the host terminal up to date with the machine's console; called by
// the code that waits (for keys, for time) and at exit.
void PresentScreen();

// Code page 437 byte as a Unicode code point (for the presenter and dumps).
char32_t Cp437ToUnicode(uint8_t character);
std::string Cp437ToUtf8(std::string_view text);
// Appends one code page 437 character to `out` as UTF-8.
void AppendCp437AsUtf8(std::string& out, uint8_t character);
// The code page 437 byte that shows a code point, or 0 when none does.
uint8_t UnicodeToCp437(char32_t codePoint);

}  // namespace zm
