// The archive listing on the caller's line: the listing view's output
// through the dual output, its page pause answered by the caller's keys.
#pragma once
#include "door/readers/listing_view.h"

namespace zm {

ListingLine& CallerListing();

}  // namespace zm
