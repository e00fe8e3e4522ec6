// The archive screens for the file that LookUpFile found: the listing of
// its members and the caller's choices on it.
#pragma once
#include <string>

#include "door/readers/listing_view.h"

namespace zm {

// No handler slot: the file is of no kind the BBS handles.
constexpr int kNoSlot = -1;
// A format that a reader lists but that no slot's archiver unpacks: its
// members are listed, never extracted.
constexpr int kListOnly = -2;

// Lists AreaPath + SelectedFile and serves the caller's picks until he
// leaves the archive.
void ShowArchive();

// The handler slot for a file by its content (several matching slots: the
// highest), else by a self-extractor behind a program named .EXE; kNoSlot
// when neither fits. `selected` is the name as the caller typed it.
int ArchiveSlotOf(const std::string& fileName, const std::string& selected);

// Fills MemberTable from the archive: slot 2 through the ARJ program's
// listing (the whole stored names from the ARJ reader), any other slot and
// kListOnly through the reader that recognises the file. Entries 1 to 255
// at most; MembersFound counts the members beyond them too.
// The result says why no member could be read, when none could.
NotListed FillMemberTable(const std::string& fileName, int slot);

// True when the file exists and begins with "MZ".
bool IsExecutable(const std::string& name);

// Deletes every ordinary file in the node's work directory; a member that
// the archiver left read-only is made writable first. A file that still
// cannot be deleted stays, and the session goes on.
void ClearWorkDirectory();

}  // namespace zm
