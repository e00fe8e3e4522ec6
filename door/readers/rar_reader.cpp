#include "door/readers/rar_reader.h"

namespace zm {
// Placeholder until the format's reader lands: registration skips it.
ArchiveReader* CreateRarReader() { return nullptr; }
}  // namespace zm
