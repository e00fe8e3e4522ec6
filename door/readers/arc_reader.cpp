#include "door/readers/arc_reader.h"

namespace zm {
// Placeholder until the format's reader lands: registration skips it.
ArchiveReader* CreateArcReader() { return nullptr; }
}  // namespace zm
