/*
 * Makes control bytes in outside text visible, either as one "?" for each byte or as a caret and a
 * character.
 */
#include "common/shown_text.h"

namespace zm {

std::string ScreenSafe(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (IsControlByte(static_cast<unsigned char>(c))) c = '?';
  return out;
}

std::string QuotedField(std::string_view text) {
  constexpr size_t kShownCharacters = 80;
  static const char kHex[] = "0123456789ABCDEF";
  std::string out = "\"";
  // The limit counts bytes read, not characters written: 80 control bytes still come out as 160
  // characters.
  for (size_t i = 0; i < text.size() && i < kShownCharacters; ++i) {
    unsigned char u = static_cast<unsigned char>(text[i]);
    if (IsControlByte(u)) {
      out += '^';
      // Flipping bit 6 gives the caret letter: 1Bh becomes 5Bh, "[", and 7Fh becomes 3Fh, "?".
      out += char(u ^ 0x40);
    } else if (u >= 0x80 && u <= 0x9F) {
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 0xF];
    } else {
      out += char(u);
    }
  }
  if (text.size() > kShownCharacters) out += "...";
  return out + "\"";
}

std::string CaretNotation(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendCaretNotation(out, text);
  return out;
}

// Runs of ordinary bytes are added at once.
void AppendCaretNotation(std::string& out, std::string_view text) {
  // First byte not yet copied. For "ab", ESC, "c" the loop adds "ab" and "^[", and the append
  // after it adds "c".
  size_t runStart = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char u = static_cast<unsigned char>(text[i]);
    if (!IsControlByte(u)) continue;
    out.append(text, runStart, i - runStart);
    out += '^';
    out += char(u ^ 0x40);
    runStart = i + 1;
  }
  out.append(text, runStart, text.size() - runStart);
}

}  // namespace zm
