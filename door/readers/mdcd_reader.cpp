#include "door/readers/mdcd_reader.h"

namespace zm {
// Placeholder until the format's reader lands: registration skips it.
ArchiveReader* CreateMdcdReader() { return nullptr; }
}  // namespace zm
