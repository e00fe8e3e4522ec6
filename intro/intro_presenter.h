// The intro's view of the host terminal: the console's cells as the
// terminal presenter shows them, except that with a VGA every cell on a
// black background is painted in the colour the raster bars gave its text
// row's scan lines (24-bit colour), one frame per display refresh.
#pragma once
#include <array>
#include <string>

#include "platform/console.h"

namespace zm {

class IntroConsole : public Console {
 public:
  explicit IntroConsole(int fd) : fd_(fd) {}
  void Present() override;
  // The text Present would send, without sending it (for tests).
  std::string Render();

 private:
  struct Shown {
    ScreenCell cell;
    uint32_t background = 0;  // 24-bit colour painted behind a black cell
  };
  int fd_;
  bool valid_ = false;
  std::array<Shown, size_t(kScreenColumns) * kScreenRows> shown_{};
  int rows_ = 0, columns_ = 0;
  bool cursorHidden_ = false;
  int cursorX_ = 0, cursorY_ = 0;
};

}  // namespace zm
