#include "door/readers/sqz_reader.h"

namespace zm {
// Placeholder until the format's reader lands: registration skips it.
ArchiveReader* CreateSqzReader() { return nullptr; }
}  // namespace zm
