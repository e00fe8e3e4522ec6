#pragma once
#include "door/readers/archive_reader.h"

namespace zm {
// The one instance of the reader, created at start-up and never freed.
ArchiveReader* CreateRar5Reader();
}  // namespace zm
