// The PC text screen (80 x 25 cells of character and attribute: the video
// memory) and the Pascal-style console on top of it: a text window with a
// window-relative 1-based cursor, a text attribute, clearing, scrolling and
// BEL/BS/CR/LF handling.
#pragma once
#include <array>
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

  // Repaints the host terminal from the cells when a presenter is attached.
  virtual void Present() {}
  // Writes the screen as 25 UTF-8 lines, trailing blanks removed.
  bool DumpTo(const std::string& hostPath) const;

 protected:
  virtual void Beep();

 private:
  void ScrollUp();
  std::array<ScreenCell, kScreenColumns * kScreenRows> cells_{};
  int x1_ = 1, y1_ = 1, x2_ = kScreenColumns, y2_ = kScreenRows;
  int cursorX_ = 1, cursorY_ = 1;  // absolute
  int mode_ = kCo80;
  uint16_t cursorShape_ = 0x0607;
};

// Code page 437 byte as a Unicode code point (for the presenter and dumps).
char32_t Cp437ToUnicode(uint8_t character);
std::string Cp437ToUtf8(std::string_view text);

}  // namespace zm
