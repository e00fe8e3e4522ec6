#include "door/readers/hyp_reader.h"

namespace zm {
// Placeholder until the format's reader lands: registration skips it.
ArchiveReader* CreateHypReader() { return nullptr; }
}  // namespace zm
