// The text viewer: an extracted member shown page by page, forward and back.
#pragma once

namespace zm {

// Shows ExtractedFile(m) (external_tools.h); returns after the caller quit or
// the end of the file was shown, and Enter was pressed.
void ViewTextFile(int m);

}  // namespace zm
