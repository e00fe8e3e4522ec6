// Member names that an archive stores in Unicode (a ZIP name flagged UTF-8
// or its Unicode path field, a RAR Unicode name, an LHA name written on
// Unix or in its Unicode field) are shown in code page 437, like the names
// the DOS archivers store in it: a character the PC has is its code page 437
// byte, any other is "?". The table is the console's (UnicodeToCp437).
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zm {

// Adds the code page 437 byte of one character; "?" for a character the PC
// cannot show in a name (also the ones it draws only in the control range).
void AppendUnicodeAsCp437(std::string& out, char32_t codePoint);

// Adds one character as UTF-8, as Linux archivers spell a decoded name.
void AppendUtf8(std::string& out, char32_t codePoint);

// Whether `text` is UTF-8 that needs decoding: well formed, with at least
// one character beyond ASCII.
bool IsWideUtf8(std::string_view text);

// A UTF-8 name in code page 437; a byte that starts no well-formed
// character is "?".
std::string Utf8ToCp437(std::string_view utf8);

// A UTF-16 name (little-endian, surrogate pairs joined) in code page 437.
std::string Utf16LeToCp437(std::span<const uint8_t> utf16);

}  // namespace zm
