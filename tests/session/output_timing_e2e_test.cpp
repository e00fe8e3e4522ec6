// What the caller and the sysop see arrives when the door writes it, not
// when the door next waits for a key: a caller that timestamps every byte it
// receives, and the local screen dump read while the door works. Bounds are
// generous (the machine may be loaded); bench/flush_bench has the figures.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "tests/session/archive_test_support.h"
#include "tests/support/door_process.h"

namespace zm::doortest {
namespace {

using Steady = std::chrono::steady_clock;
using archivetest::Members;

const std::string kPause = "More (Y/n/q)? ";

double Ms(Steady::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void PutZip(Bbs& bbs, const std::string& name, const Members& members) {
  std::string zip = archivetest::StoredZip(members);
  bbs.Put("FILES/ONE/" + name, hostsim::Bytes(zip.begin(), zip.end()));
}

DoorOptions CallerDoor() {
  DoorOptions options;
  options.path = ZM_BIN_DIR "/archivers:/usr/bin:/bin";
  return options;
}

// The door rejects a number past the last member with a message that stays
// for a second and is then erased: the caller has it at once and keeps it
// for that second, and so does the local screen.
TEST(OutputTiming, RejectedNumberShowsForTheWholeSecondOnBothScreens) {
  Bbs bbs("rejected");
  bbs.index.push_back({"FIVE.ZIP", 1});
  bbs.Build();
  Members five;
  for (int i = 1; i <= 5; ++i) five.push_back({"M" + std::to_string(i) + ".TXT", "member\r\n"});
  PutZip(bbs, "FIVE.ZIP", five);

  Door door(bbs, CallerDoor());
  ASSERT_TRUE(door.Expect("Enter Filename: "));
  door.Send("FIVE.ZIP\r");
  ASSERT_TRUE(door.Expect(kNumberPrompt)) << door.Rest();
  door.Drain(200);

  const std::string message = "Only numbers 1 through 5 are valid!";
  const size_t from = door.Received().size();
  const Steady::time_point enter = Steady::now();
  door.Send("9\r");
  std::optional<Steady::time_point> localShown, localGone;
  while (Steady::now() - enter < std::chrono::seconds(10)) {
    door.Drain(5);
    bool shows = door.Screen().find(message) != std::string::npos;
    if (shows && !localShown) localShown = Steady::now();
    if (!shows && localShown && !localGone) localGone = Steady::now();
    size_t at = door.Received().find(message, from);
    if (localGone && at != std::string::npos &&
        door.Received().find(kNumberPrompt, at) != std::string::npos)
      break;
  }

  const size_t at = door.Received().find(message, from);
  ASSERT_NE(at, std::string::npos) << door.Rest();
  std::optional<Steady::time_point> shown = door.ArrivedAt(at + message.size());
  const size_t erase = door.Received().find("\x1b[K", at);
  ASSERT_NE(erase, std::string::npos);
  std::optional<Steady::time_point> erased = door.ArrivedAt(erase + 3);
  ASSERT_TRUE(shown && erased);
  ASSERT_TRUE(localShown && localGone) << "the local screen dump never showed the message";
  // Held back, the message would come with its erasure after the second.
  EXPECT_LT(Ms(*shown - enter), 500) << "at the caller";
  EXPECT_GE(Ms(*erased - *shown), 900) << "erased too soon at the caller";
  EXPECT_LT(Ms(*localShown - enter), 500) << "on the local screen";
  EXPECT_GE(Ms(*localGone - *localShown), 900) << "erased too soon on the local screen";
  RecordProperty("caller_ms", int(Ms(*shown - enter)));
  RecordProperty("local_ms", int(Ms(*localShown - enter)));
}

// A ZIP of many members takes the door a while to read: "Please wait while
// the file is processed" is at the caller while it does, well before the
// count of the scan.
TEST(OutputTiming, PleaseWaitArrivesWhileALargeArchiveIsScanned) {
  Bbs bbs("largescan");
  bbs.index.push_back({"MANY.ZIP", 1});
  bbs.Build();
  Members many;
  for (int i = 1; i <= 100000; ++i) many.push_back({"M" + std::to_string(i) + ".TXT", "m\r\n"});
  PutZip(bbs, "MANY.ZIP", many);

  Door door(bbs, CallerDoor());
  ASSERT_TRUE(door.Expect("Enter Filename: "));
  const size_t from = door.Received().size();
  const Steady::time_point enter = Steady::now();
  door.Send("MANY.ZIP\r");
  ASSERT_TRUE(door.Expect(" files found", 60000)) << door.Rest();
  const std::string& got = door.Received();
  const size_t wait = got.find("Please wait while the file is processed", from);
  const size_t found = got.find(" files found", from);
  ASSERT_NE(wait, std::string::npos);
  std::optional<Steady::time_point> waitAt = door.ArrivedAt(wait + 10);
  std::optional<Steady::time_point> foundAt = door.ArrivedAt(found + 12);
  ASSERT_TRUE(waitAt && foundAt);
  // The scan of 100,000 members is most of the time from the Enter to the
  // count; the message came before it, not with the count.
  EXPECT_LT(*waitAt, *foundAt);
  EXPECT_GT(Ms(*foundAt - *waitAt), 0.5 * Ms(*foundAt - enter))
      << "\"Please wait\" came " << Ms(*waitAt - enter) << " ms after the Enter, the count "
      << Ms(*foundAt - enter) << " ms";
  RecordProperty("scan_ms", int(Ms(*foundAt - *waitAt)));
  if (door.Expect(kPause, 2000)) door.Send("Q");
}

}  // namespace
}  // namespace zm::doortest
