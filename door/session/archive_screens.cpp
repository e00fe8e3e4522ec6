#include "door/session/archive_screens.h"

namespace zm {

// Stands in until the archive screens are written: a found file goes
// straight on to the "another archive" question.
void ShowArchive() {}

}  // namespace zm
