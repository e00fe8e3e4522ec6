#include "door/readers/dwc_reader.h"

namespace zm {
// Placeholder until the format's reader lands: registration skips it.
ArchiveReader* CreateDwcReader() { return nullptr; }
}  // namespace zm
