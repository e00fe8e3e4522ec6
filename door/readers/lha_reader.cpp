#include "door/readers/lha_reader.h"

namespace zm {
// Placeholder until the format's reader lands: registration skips it.
ArchiveReader* CreateLhaReader() { return nullptr; }
}  // namespace zm
