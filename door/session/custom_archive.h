// The custom download archive: members the caller downloads are gathered
// into CUSTOM<n>.ZIP in the work path, which Ezycom sends after the door has
// ended when the caller takes it.
#pragma once
#include <string>

namespace zm {

// WorkPath + "CUSTOM" + n + ".ZIP".
std::string CustomArchiveName();

// A Download of member m of an archive of slot s: extracted with slot s's
// program, added with slot 0's add program. The archive as a whole stays
// within ZM_MAX_CUSTOM_MB megabytes (512 when unset): a member that would
// take it past that is refused before it is extracted.
void AddToCustomArchive(int m, int s);

// At the end of the session: the archive's size, the caller's choice, and
// for a yes the download line in the questionnaire and the finishing touch.
void OfferCustomArchive();

// The finishing command of slot 0's add program: the program to run and
// its arguments (through the command processor when a comment file is set).
struct FinishingCommand {
  std::string program;
  std::string arguments;
};
FinishingCommand CustomArchiveFinishing();

}  // namespace zm
