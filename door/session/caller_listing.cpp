/*
 * Carries the listing view's output and questions to the caller through one shared, stateless
 * object.
 */
#include "door/session/caller_listing.h"

#include <string_view>

#include "door/io/dual_output.h"
#include "door/io/input.h"
#include "door/session/host_records.h"

namespace zm {
namespace {

class DualOutputListing final : public ListingLine {
 public:
  void Write(std::string_view text) override { WriteOut(text); }
  void WriteLine(std::string_view text) override { WriteOutLn(text); }
  char Choose(std::string_view valid, char defaultChoice) override {
    char answer = GetChoice(valid, defaultChoice);
    // Looked at after the wait, because the line may drop during it; whatever GetChoice returned
    // is then discarded.
    return Comms.ComStatus == 1 ? kLineGone : answer;
  }
  int WindowRows() const override { return CallerWindow().rows; }
};

}  // namespace

ListingLine& CallerListing() {
  static DualOutputListing line;
  return line;
}

}  // namespace zm
