// The archive screens for the file that LookUpFile found: the listing of
// its members and the caller's choices on it.
#pragma once

namespace zm {

// Lists AreaPath + SelectedFile and serves the caller's picks until he
// leaves the archive.
void ShowArchive();

}  // namespace zm
