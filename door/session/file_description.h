// The uploader's description that travels inside a BBS upload (FILE_ID.DIZ,
// or DESC.SDI where there is none), shown between the archive line and the
// listing when the sysop wants it.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zm {

// The description convention: ten lines of 45 characters.
constexpr size_t kDescriptionLines = 10;
constexpr size_t kDescriptionWidth = 45;
// A larger member is no description; it is neither read nor extracted.
constexpr int64_t kDescriptionMaxBytes = int64_t(64) * 1024;

// The lines of a description as the caller is shown them: CR LF, LF or CR
// end a line, ^Z ends the text, trailing empty lines go, at most
// kDescriptionLines lines of at most kDescriptionWidth characters (longer
// ones cut). ANSI colour codes (ESC [ ... m) are kept and take no width;
// every other escape sequence goes, and any other control byte shows as "?".
std::vector<std::string> DescriptionLines(std::string_view text);

// The description of the archive AreaPath + SelectedFile, in slot `slot`:
// a stored member read straight from the archive, a packed one extracted by
// the slot's archiver into a run directory of its own, which goes with it.
// Empty when the archive holds none at its top level, when it is larger
// than kDescriptionMaxBytes, or when it cannot be read: then nothing is
// said.
std::vector<std::string> ReadFileDescription(const std::string& archive, int slot);

// The lines, each on a line of its own in the listing's colours.
void ShowFileDescription(const std::vector<std::string>& lines);

}  // namespace zm
