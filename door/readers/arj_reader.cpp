#include "door/readers/arj_reader.h"

namespace zm {
// Placeholder until the format's reader lands: registration skips it.
ArchiveReader* CreateArjReader() { return nullptr; }
}  // namespace zm
