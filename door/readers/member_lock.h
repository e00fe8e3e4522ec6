// A member that the archiver of its slot cannot take out, and why. Readers
// mark the member while walking; the session answers a View or Download of
// it with the reason instead of running the archiver, and the listing shows
// the mark where the Security column stands.
#pragma once
#include <cstdint>
#include <string_view>

namespace zm {

enum class MemberLock : uint8_t {
  None,
  Encrypted,    // packed under a password
  InOtherPart,  // stored in another part of a split archive
};

// The mark of a locked member ("-EN", "-SP"); empty for a member that can be
// taken out.
std::string_view LockMark(MemberLock lock);

}  // namespace zm
