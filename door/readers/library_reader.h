// The part of the 7-Zip and tar readers that libarchive serves: one walk
// from the first member to the last through LibraryWalk, which stays open
// between ReadFirst and the end (a compressed stream cannot be entered in
// the middle), and the member's facts taken into Entry.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "door/readers/archive_reader.h"
#include "door/readers/library_walk.h"

namespace zm {

class LibraryReader : public ArchiveReader {
 public:
  // The first member from the archive at ReadPos; AtEnd when there is none.
  void ReadFirst() override;
  void ReadNext() override;

 protected:
  // Every archive-wide fact is known once the archive is recognised: a
  // pre-scan reads nothing (a tar's pre-scan would unpack the whole stream
  // once more).
  LibraryReader(LibraryFormat format, std::string_view shortName, std::string_view compressor)
      : ArchiveReader(shortName, compressor, FactsReach::kNone), format_(format) {}
  // Ends a walk that a caller left before its end, so that no file stays
  // open once another archive is recognised.
  void EndWalk() { walk_.Close(); }
  // Whether the archive at ReadPos may be handed to the library at all: a
  // format checks here what the library would otherwise take on trust.
  virtual bool WalkMayStart() { return true; }
  LibraryWalk& Walk() { return walk_; }

 private:
  void TakeNext();

  LibraryFormat format_;
  LibraryWalk walk_;
  LibraryMember member_;
  std::string name_;
};

}  // namespace zm
