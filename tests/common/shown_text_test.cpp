// Texts from archives and callers on the screens and in the log: every
// control byte replaced, everything else (code page 437 included) kept.
#include "common/shown_text.h"

#include <gtest/gtest.h>

namespace zm {
namespace {

TEST(ShownTextTest, ControlBytesOnScreenAndInCaretNotation) {
  struct Case {
    std::string text, screen, caret;
  } cases[] = {
      {"README.TXT", "README.TXT", "README.TXT"},
      {"A\x1b[2JB.TXT", "A?[2JB.TXT", "A^[[2JB.TXT"},
      {"\x1b]0;T\x07X", "?]0;T?X", "^[]0;T^GX"},
      {"B\bS\rC\nL\t", "B?S?C?L?", "B^HS^MC^JL^I"},
      {std::string("N\0X", 3), "N?X", "N^@X"},
      {"D\x7fL", "D?L", "D^?L"},
      {"\x1f", "?", "^_"},
      {"caf\x82 \xb3\xff ~", "caf\x82 \xb3\xff ~", "caf\x82 \xb3\xff ~"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caret);
    EXPECT_EQ(ScreenSafe(c.text), c.screen);
    EXPECT_EQ(ScreenSafe(c.text).size(), c.text.size());
    EXPECT_EQ(CaretNotation(c.text), c.caret);
  }
}

// Fields quoted in messages: cut after 80 characters, C0 controls and 7Fh
// in caret notation, the C1 controls 80h-9Fh as \xNN, other bytes kept.
TEST(ShownTextTest, QuotedFieldsAreShortAndHoldNoControls) {
  struct Case {
    std::string text, quoted;
  } cases[] = {
      {"many", "\"many\""},
      {"", "\"\""},
      {"1\x1b[6n", "\"1^[[6n\""},
      {"\x9b"
       "6n\x80\x9f\xa0\xff",
       "\"\\x9B6n\\x80\\x9F\xa0\xff\""},
      {std::string(80, 'x'), "\"" + std::string(80, 'x') + "\""},
      {std::string(81, 'x'), "\"" + std::string(80, 'x') + "...\""},
      {std::string(1 << 20, '\x85'), "\"" +
                                         [] {
                                           std::string out;
                                           for (int i = 0; i < 80; ++i) out += "\\x85";
                                           return out;
                                         }() +
                                         "...\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quoted.substr(0, 40));
    EXPECT_EQ(QuotedField(c.text), c.quoted);
  }
}

}  // namespace
}  // namespace zm
