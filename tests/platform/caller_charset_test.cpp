/*
 * Checks the translation between the door's PC characters and the UTF-8 of a caller's terminal,
 * and how the character set is chosen. A setting can name the set or leave it to the terminal
 * type, which is matched against known names. The encoder and decoder keep state between calls,
 * because a sequence or character may be split over several of them.
 */
#include "platform/caller_charset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zm {
namespace {

// One encoder serves the whole string, since an escape sequence spans many Put() calls.
std::string Encode(const std::string& door) {
  Utf8CallerEncoder encoder;
  std::vector<uint8_t> out;
  for (char c : door) encoder.Put(uint8_t(c), out);
  return std::string(out.begin(), out.end());
}

// Case does not matter, and neither does the hyphen in UTF-8. An unknown word gives no choice at
// all instead of falling back to automatic.
TEST(CallerCharsetTest, ChoiceFromTheVariable) {
  EXPECT_EQ(ParseCharsetChoice(""), CharsetChoice::kAuto);
  EXPECT_EQ(ParseCharsetChoice("auto"), CharsetChoice::kAuto);
  EXPECT_EQ(ParseCharsetChoice("cp437"), CharsetChoice::kCp437);
  EXPECT_EQ(ParseCharsetChoice("CP437"), CharsetChoice::kCp437);
  EXPECT_EQ(ParseCharsetChoice("utf8"), CharsetChoice::kUtf8);
  EXPECT_EQ(ParseCharsetChoice("UTF-8"), CharsetChoice::kUtf8);
  EXPECT_FALSE(ParseCharsetChoice("latin1"));
  EXPECT_FALSE(ParseCharsetChoice("utf"));
}

// Case is ignored, and a known name may carry a suffix after "-" or ".", as in "st-256color". A
// longer word that merely begins like one does not match: "stx" is not "st". Unrecognised types
// get CP437.
TEST(CallerCharsetTest, TerminalTypes) {
  for (const char* type : {"XTERM-256COLOR", "xterm", "screen", "screen.xterm-256color",
                           "tmux-256color", "LINUX", "rxvt-unicode", "VT100", "vt220", "putty",
                           "PUTTY-256COLOR", "st", "st-256color", "konsole", "alacritty"})
    EXPECT_EQ(CharsetForTerminalType(type), CallerCharset::kUtf8) << type;
  for (const char* type : {"", "ANSI-BBS", "ansi", "ANSI", "syncterm", "QODEM", "NetRunner",
                           "mTelnet", "pcansi", "dumb", "unknown", "stx"})
    EXPECT_EQ(CharsetForTerminalType(type), CallerCharset::kCp437) << type;
}

// Faint is removed from colour sequences, so "5;2;33;44" becomes "5;33;44". When faint was the
// only parameter the whole sequence goes, because an empty one would reset the colours. Parameters
// are compared whole, so 22 stays. A full clear gets a cursor home added, as the door expects the
// cursor at the top left afterwards.
TEST(CallerCharsetTest, DoorOutputForAUtf8Terminal) {
  const struct {
    const char* name;
    std::string door, caller;
  } cases[] = {
      {"ASCII as it is", "Enter Filename: \r\n\b \b\a", "Enter Filename: \r\n\b \b\a"},
      {"frame", "\xD5\xCD\xD1\xB8\xB3\xC3\xC4\xC5\xB4\xD4\xCF\xBE",
       "\u2552\u2550\u2564\u2555\u2502\u251C\u2500\u253C\u2524\u2558\u2567\u255B"},
      {"notice square, accents, blank 255", "\xFE \x82\x84\xFF", "\u25A0 \u00E9\u00E4\u00A0"},
      {"DEL glyph", "\x7F", "\u2302"},
      {"clear screen homes", "\x1b[2Jx", "\x1b[2J\x1b[Hx"},
      {"other clears do not", "\x1b[J\x1b[0J\x1b[K", "\x1b[J\x1b[0J\x1b[K"},
      {"faint is left out", "\x1b[0;2;36;40m", "\x1b[0;36;40m"},
      {"bold stays", "\x1b[0;1;37;44m", "\x1b[0;1;37;44m"},
      {"blink stays", "\x1b[5;2;33;44m", "\x1b[5;33;44m"},
      {"faint alone is nothing", "a\x1b[2mb", "ab"},
      {"reset stays", "\x1b[m\x1b[0m", "\x1b[m\x1b[0m"},
      {"22 is no faint", "\x1b[22m", "\x1b[22m"},
      {"cursor sequences unchanged", "\x1b[3;5H\x1b[12D\x1b[1B\x1b[s\x1b[u",
       "\x1b[3;5H\x1b[12D\x1b[1B\x1b[s\x1b[u"},
      {"private modes unchanged", "\x1b[?25l\x1b[=7h", "\x1b[?25l\x1b[=7h"},
      {"ESC without [",
       "\x1b"
       "7\x1b\x1b[2J",
       "\x1b"
       "7\x1b\x1b[2J\x1b[H"},
      {"broken sequence passes", "\x1b[1;\r\xB3", "\x1b[1;\r\u2502"},
  };
  for (const auto& c : cases) EXPECT_EQ(Encode(c.door), c.caller) << c.name;
}

// An unfinished character at the end of a read is held until the next one, so C3 and then A9 give
// a single 82. A valid character without a PC glyph vanishes, while bytes that are not UTF-8 pass
// unchanged.
TEST(CallerCharsetTest, CallersUtf8KeysAsPcCharacters) {
  const struct {
    const char* name;
    std::vector<std::string> reads;
    std::string keys;
  } cases[] = {
      {"ASCII", {"demo.zip\r"}, "demo.zip\r"},
      {"accents", {"caf\u00e9 \u00fc"}, "caf\x82 \x81"},
      {"split across reads",
       {"a\xC3",
        "\xA9"
        "b"},
       "a\x82"
       "b"},
      {"three bytes split", {"\xE2", "\x94", "\x82"}, "\xB3"},
      {"no PC glyph: dropped", {"a\u20ACb"}, "ab"},
      {"no UTF-8: the byte", {"\x82x\xC3z"}, "\x82x\xC3z"},
      {"escape sequences pass", {"\x1b[A\x7F"}, "\x1b[A\x7F"},
  };
  for (const auto& c : cases) {
    // New for each case but shared by all its reads, since it holds the unfinished character.
    Utf8CallerDecoder decoder;
    std::string keys;
    for (const std::string& r : c.reads) decoder.Feed(r, keys);
    EXPECT_EQ(keys, c.keys) << c.name;
  }
}

}  // namespace
}  // namespace zm
