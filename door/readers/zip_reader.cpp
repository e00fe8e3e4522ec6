#include "door/readers/zip_reader.h"

namespace zm {
// Placeholder until the format's reader lands: registration skips it.
ArchiveReader* CreateZipReader() { return nullptr; }
}  // namespace zm
