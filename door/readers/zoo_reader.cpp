#include "door/readers/zoo_reader.h"

namespace zm {
// Placeholder until the format's reader lands: registration skips it.
ArchiveReader* CreateZooReader() { return nullptr; }
}  // namespace zm
