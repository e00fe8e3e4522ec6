#include "common/shown_text.h"

namespace zm {

std::string ScreenSafe(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (IsControlByte(static_cast<unsigned char>(c))) c = '?';
  return out;
}

std::string CaretNotation(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendCaretNotation(out, text);
  return out;
}

void AppendCaretNotation(std::string& out, std::string_view text) {
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if (!IsControlByte(u)) {
      out += c;
      continue;
    }
    out += '^';
    out += char(u ^ 0x40);
  }
}

}  // namespace zm
