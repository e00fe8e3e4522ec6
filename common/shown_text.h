// Texts that come from an archive or from the caller (member names,
// comments, remarks, a typed file name) are the uploader's to choose: a
// control byte in them would move the cursor, clear the screen or make the
// caller's terminal answer. Every such text is shown through one of these.
#pragma once
#include <string>
#include <string_view>

namespace zm {

// 00h to 1Fh and 7Fh.
constexpr bool IsControlByte(unsigned char c) { return c < 0x20 || c == 0x7F; }

// For the caller's and the local screen: every control byte becomes "?",
// so the text keeps its width in the listing's columns.
std::string ScreenSafe(std::string_view text);

// A field of outside input quoted in a message (standard error, the log,
// an error line), within double quotes: at most 80 of its characters, "..."
// after a longer one, control bytes in caret notation and bytes 80h to 9Fh
// (the C1 controls of a terminal) as \xNN.
std::string QuotedField(std::string_view text);

// For the log and plain listings: every control byte in caret notation,
// "^[" for ESC, "^@" for NUL, "^?" for 7Fh.
std::string CaretNotation(std::string_view text);
// The same, added to the end of `out` (a plain listing reuses one line).
void AppendCaretNotation(std::string& out, std::string_view text);

}  // namespace zm
