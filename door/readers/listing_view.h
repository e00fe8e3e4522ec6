// The listing a caller sees of an archive: the header block above it and one
// line per member, with the page pause. It is drawn on a ListingLine, which
// the door backs with its dual output and zm_list with standard output, so
// the readers know nothing of the caller's line.
#pragma once
#include <string>
#include <string_view>

#include "door/readers/archive_reader.h"

namespace zm {

class ListingLine {
 public:
  virtual ~ListingLine() = default;
  virtual void Write(std::string_view text) = 0;
  // The text, then CR LF.
  virtual void WriteLine(std::string_view text) = 0;
  // The caller's answer to the page pause: one of `valid`, `defaultChoice`
  // for Enter, or kLineGone when the carrier dropped while waiting.
  virtual char Choose(std::string_view valid, char defaultChoice) = 0;
  // The rows of the caller's window where his client reported fewer than
  // the listing's page needs; 0 otherwise.
  virtual int WindowRows() const { return 0; }
  static constexpr char kLineGone = '\0';
};

// The header block: file name, compressor, platform, the reader's InfoLine,
// then the column titles. Starts the reader's EntryNumber at 1 and its
// LineCount at 2.
void ShowHeader(ArchiveReader& reader, ListingLine& line);
// The line of the member in reader.Entry (none for an empty member or a
// directory), and the page pause when the page is full.
void ShowEntry(ArchiveReader& reader, ListingLine& line);

// Why the members of a file are not listed, when none can be read from it.
enum class NotListed : uint8_t {
  No,                // listed (an empty archive too)
  Unreadable,        // no reader knows it: damaged, or of a newer version
  HeadersEncrypted,  // its member headers are encrypted
};
// How a file that reader `reader` took (none: nullptr) and whose walk found
// `members` members stands.
NotListed NotListedReason(const ArchiveReader* reader, int64_t members);
// The line that says so, for `name` as the caller typed it: "Sorry! The
// members of X cannot be listed (...)."
std::string NotListedText(std::string_view name, NotListed reason);

}  // namespace zm
