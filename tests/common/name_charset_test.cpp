// Unicode member names in code page 437.
#include "common/name_charset.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zm {
namespace {

// A character without a counterpart gives one question mark however many bytes it has, while
// malformed input gives one per bad byte: C0 AF ED A0 80 becomes five. The last column is true
// only for valid text with a character beyond ASCII, so malformed names give false.
TEST(NameCharset, Utf8NamesInCodePage437) {
  struct Case {
    const char* what;
    std::string utf8;
    std::string shown;
    bool wide;
  } cases[] = {
      {"ASCII stays", "README.TXT", "README.TXT", false},
      {"letters the PC has", "Größe Café ñ",
       "Gr\x94\xE1"
       "e Caf\x82 \xA4",
       true},
      {"box drawing and Greek", "╔═╗ αΣ", "\xC9\xCD\xBB \xE0\xE4", true},
      {"characters it lacks", "€ тест 日本", "? ???? ??", true},
      {"four-byte character",
       "a\xF0\x9F\x98\x80"
       "b",
       "a?b", true},
      {"glyphs only of the control range", "§¶☺", "???", true},
      {"a byte that starts no character",
       "a\xFF"
       "b\xC3",
       "a?b?", false},
      {"overlong form and surrogate", "\xC0\xAF\xED\xA0\x80", "?????", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Utf8ToCp437(c.utf8), c.shown);
    EXPECT_EQ(IsWideUtf8(c.utf8), c.wide);
  }
}

// The units are little-endian, so 3D D8 00 DE is the pair D83Dh DE00h and gives one question mark.
// A lone surrogate also gives one, and the odd byte at the end is dropped.
TEST(NameCharset, Utf16NamesInCodePage437) {
  struct Case {
    const char* what;
    std::vector<uint8_t> utf16;
    std::string shown;
  } cases[] = {
      {"letters", {'G', 0, 'r', 0, 0xF6, 0, 0xDF, 0}, "Gr\x94\xE1"},
      {"surrogate pair", {'a', 0, 0x3D, 0xD8, 0x00, 0xDE, 'b', 0}, "a?b"},
      {"lone surrogate, odd byte", {0x3D, 0xD8, 'c', 0, 'x'}, "?c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Utf16LeToCp437(c.utf16), c.shown);
  }
}

}  // namespace
}  // namespace zm
