/*
 * Turns UTF-8 or little-endian UTF-16 text into one code page 437 byte per character, and can
 * write a code point as UTF-8. DecodeUtf8 does the strict decoding for IsWideUtf8, which gives up
 * at the first malformed character, and for Utf8ToCp437, which marks it and goes on. Both
 * conversions end in AppendUnicodeAsCp437, so a character gives the same byte from either
 * encoding.
 */
#include "common/name_charset.h"

#include "common/byte_reader.h"
#include "platform/console.h"

namespace zm {
namespace {

constexpr char kUnshown = '?';

// One well-formed UTF-8 character at `pos`: its code point and length, or a
// length of 0 (overlong forms, surrogates and values past U+10FFFF are not
// well formed).
struct Decoded {
  char32_t codePoint = 0;
  size_t length = 0;
};

// `pos` must lie inside the text. After a length of 0 the caller has to choose its own step, or
// its loop would stand still.
Decoded DecodeUtf8(std::string_view text, size_t pos) {
  uint8_t lead = uint8_t(text[pos]);
  if (lead < 0x80) return {lead, 1};
  size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                  : lead >= 0xE0 && lead <= 0xEF ? 3
                  : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                 : 0;
  if (length == 0 || text.size() - pos < length) return {};
  // The mask keeps the lead byte's value bits: 1Fh, 0Fh or 07h for 2, 3 or 4 bytes. E2 82 AC grows
  // from 2 to 82h to 20ACh.
  char32_t cp = lead & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) {
    uint8_t b = uint8_t(text[pos + k]);
    if ((b & 0xC0) != 0x80) return {};
    cp = (cp << 6) | (b & 0x3F);
  }
  static constexpr char32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kSmallest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {};
  return {cp, length};
}

}  // namespace

void AppendUnicodeAsCp437(std::string& out, char32_t codePoint) {
  if (codePoint < 0x80) {
    out += char(codePoint);
    return;
  }
  uint8_t pc = UnicodeToCp437(codePoint);
  // A result below 80h would read as ASCII or a control code in the name.
  out += pc >= 0x80 ? char(pc) : kUnshown;
}

void AppendUtf8(std::string& out, char32_t codePoint) {
  if (codePoint < 0x80) {
    out += char(codePoint);
  } else if (codePoint < 0x800) {
    out += char(0xC0 | (codePoint >> 6));
    out += char(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    out += char(0xE0 | (codePoint >> 12));
    out += char(0x80 | ((codePoint >> 6) & 0x3F));
    out += char(0x80 | (codePoint & 0x3F));
  } else {
    out += char(0xF0 | (codePoint >> 18));
    out += char(0x80 | ((codePoint >> 12) & 0x3F));
    out += char(0x80 | ((codePoint >> 6) & 0x3F));
    out += char(0x80 | (codePoint & 0x3F));
  }
}

bool IsWideUtf8(std::string_view text) {
  bool wide = false;
  for (size_t pos = 0; pos < text.size();) {
    Decoded d = DecodeUtf8(text, pos);
    if (d.length == 0) return false;
    wide = wide || d.length > 1;
    pos += d.length;
  }
  return wide;
}

std::string Utf8ToCp437(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t pos = 0; pos < utf8.size();) {
    Decoded d = DecodeUtf8(utf8, pos);
    if (d.length == 0) {
      out += kUnshown;
      // One byte only, so that a good character right behind a bad byte is still found.
      ++pos;
      continue;
    }
    AppendUnicodeAsCp437(out, d.codePoint);
    pos += d.length;
  }
  return out;
}

std::string Utf16LeToCp437(std::span<const uint8_t> utf16) {
  std::string out;
  ByteReader in(utf16);
  while (in.Remaining() >= 2) {
    char32_t unit = in.U16();
    if (unit >= 0xD800 && unit <= 0xDBFF && in.Remaining() >= 2) {
      // Only peeked at, so a unit that is no low surrogate is decoded by itself next round. D83Dh
      // DE00h joins to 10000h + F400h + 200h = 1F600h.
      char32_t low = in.PeekU16();
      if (low >= 0xDC00 && low <= 0xDFFF) {
        in.Skip(2);
        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
      }
    }
    AppendUnicodeAsCp437(out, unit);
  }
  return out;
}

}  // namespace zm
