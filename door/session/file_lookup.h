// Finding the caller's file through Ezycom's file base: the sorted name
// index FFIDX.BBS, its table of starting points per pair of leading letters
// FFPTR.BBS, and the list of file areas FILEPATH.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/host_layouts.h"
#include "door/session/area_list.h"

namespace zm {

// Asks for a file name, finds it in the index, checks the caller's access
// to its area and that it is on disk. True leaves SelectedFile and
// FileAreaRecord set for the archive screens.
bool LookUpFile();

// The searches behind the prompt, for a typed name with its blanks trimmed:
// through Ezycom's file base, or through the areas of an AREAS.ZM in file
// order. Both answer with the same texts, log lines and access checks.
bool LookUpInFileBase(const std::string& typed);
bool LookUpInAreaList(const std::string& typed, std::vector<ListedArea>& areas);

// IndexBucket, the bucket of a key by its first two characters, is part of
// the file index's layout (common/host_layouts.h).

// The index key of a name as typed (upper case, blanks trimmed): the base
// name brought to 8 characters and the extension, or a name of 12
// characters or more unchanged. `selected` gets the name without any drive
// or directory.
std::string IndexKey(const std::string& name, std::string& selected);

}  // namespace zm
