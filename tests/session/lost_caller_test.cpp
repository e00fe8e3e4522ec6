// A caller lost at every kind of wait of a session, by a closed line or by
// the signals a BBS sends a door it stops: the door ends with 0 through its
// exit handler, the questionnaire gets its "Return", the work directory is
// emptied and no archiver it started is left running.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <functional>
#include <map>

#include "tests/session/archive_test_support.h"
#include "tests/support/door_process.h"
#include "tests/support/temp_dir.h"

namespace zm::doortest {
namespace {

using archivetest::Members;
using archivetest::Pack;
using archivetest::Packer;

const std::string kStartForm =
    "MenuCmnd 7 C:\\DOOR\\ZOMREL.EXE -N*N -PC:\\DOOR\\ *M\r\nGoSub Custom\r\n"
    "Quit\r\n\r\n:Custom\r\n";
const std::string kArchivers = ZM_BIN_DIR "/archivers";

std::string DosDir(std::string host) {
  std::replace(host.begin(), host.end(), '/', '\\');
  return "Z:" + host + "\\";
}

// README.TXT first (two viewer pages), then fillers for a listing pause.
Members LongMembers(int fillers) {
  std::string text;
  for (int i = 1; i <= 60; ++i) text += "Viewer line " + std::to_string(i) + "\r\n";
  Members members = {{"README.TXT", text}};
  for (int i = 1; i <= fillers; ++i)
    members.push_back({"FILL" + std::to_string(i) + ".TXT", "filler"});
  return members;
}

// Slot 0 extracts with a stand-in that records its process and an
// archiver's child of its own, then sleeps as a hung archiver does.
void UseSleepingExtractor(Bbs& bbs) {
  bbs.constant.archivers[0].extractProgram = "SLOW.EXE";
  bbs.constant.archivers[0].extractOptions = "x";
  WriteText(bbs.drive / "BIN/SLOW",
            "#!/bin/sh\necho $$ > \"$0.pid\"\nsleep 30 &\necho $! > \"$0.child\"\nwait\n");
  fs::permissions(bbs.drive / "BIN/SLOW", fs::perms::owner_all);
}

void PointSlotZeroAt(Bbs& bbs, const std::string& dir) {
  hostsim::Bytes raw = hostsim::ReadHostFile((bbs.drive / "DOOR/PATHS.ZM").string());
  PathsRecordType paths;
  std::copy(raw.begin(), raw.end(), paths.bytes.begin());
  paths.SetHandlerPath(0, dir);
  bbs.Put("DOOR/PATHS.ZM", hostsim::Bytes(paths.bytes.begin(), paths.bytes.end()));
}

bool Running(const fs::path& pidFile) {
  std::string text = ReadText(pidFile);
  if (text.empty()) return false;
  pid_t pid = std::atoi(text.c_str());
  if (pid <= 0 || kill(pid, 0) != 0) return false;
  // An orphan that ended but nobody reaped is no longer running.
  std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
  size_t paren = stat.rfind(')');
  return paren == std::string::npos || paren + 2 >= stat.size() || stat[paren + 2] != 'Z';
}

enum class Loss { LineClosed, Term, Hangup };

struct StopCase {
  const char* name;
  bool sleepingExtractor;
  uint8_t screenLength;
  int fillers;
  // Brings the door to the wait; false when it never got there.
  std::function<bool(Door&)> reach;
};

const std::string kPause = "More (Y/n/q)? ";

bool ToPause(Door& door) {
  if (!door.Expect("Enter Filename: ")) return false;
  door.Send("LONG.ZIP\r");
  return door.Expect(kPause);
}
bool ToNumber(Door& door) {
  if (!ToPause(door)) return false;
  door.Send("N");
  return door.Expect(kNumberPrompt);
}
bool ToChoice(Door& door) {
  if (!ToNumber(door)) return false;
  door.Send("1\r");
  return door.Expect(kChoicePrompt);
}

TEST(LostCaller, EveryWaitEndsWithZeroReturnAndAnEmptyWorkDirectory) {
  const StopCase cases[] = {
      {"file prompt", false, 24, 30, [](Door& d) { return d.Expect("Enter Filename: "); }},
      {"listing pause", false, 24, 30, ToPause},
      {"number prompt", false, 24, 30, ToNumber},
      {"view or download", false, 24, 30, ToChoice},
      {"viewer pause", false, 24, 30,
       [](Door& d) {
         if (!ToChoice(d)) return false;
         d.Send("V");
         return d.Expect("N)ext page, P)revious page, or Q)uit (N/p/q)? ");
       }},
      {"custom archive offer", false, 24, 30,
       [](Door& d) {
         if (!ToChoice(d)) return false;
         d.Send("D");
         if (!d.Expect("Adding selected file to archive via PKZIP.EXE")) return false;
         if (!d.Expect(kPause)) return false;
         d.Send("N");
         if (!d.Expect(kNumberPrompt)) return false;
         d.Send("\r");
         if (!d.Expect(" (y/N)  ")) return false;
         d.Send("N");
         return d.Expect("Would you like to download your selected files?");
       }},
      {"extraction under way", true, 24, 30,
       [](Door& d) {
         if (!ToChoice(d)) return false;
         d.Send("V");
         if (!d.Expect("Extracting using SLOW.EXE")) return false;
         d.Drain(500);  // the stand-in is asleep
         return true;
       }},
      // No pause in a listing of thousands of rows, and a caller who stopped
      // reading: the door is held sending.
      {"long listing", false, 0, 6000,
       [](Door& d) {
         if (!d.Expect("Enter Filename: ")) return false;
         d.Send("LONG.ZIP\r");
         if (!d.Expect("FILL1.TXT", 20000)) return false;
         std::this_thread::sleep_for(std::chrono::milliseconds(500));
         return true;
       }},
  };
  const std::pair<Loss, const char*> losses[] = {
      {Loss::LineClosed, "line closed"}, {Loss::Term, "SIGTERM"}, {Loss::Hangup, "SIGHUP"}};
  TempDir packed("zm_lost");
  std::map<int, fs::path> archives;  // filler count -> a packed archive
  for (const auto& c : cases) {
    for (const auto& [loss, lossName] : losses) {
      SCOPED_TRACE(std::string(c.name) + ", " + lossName);
      Bbs bbs("lost");
      bbs.paths.handlerPath = DosDir(kArchivers);
      bbs.caller.screenLength = c.screenLength;
      if (c.sleepingExtractor) UseSleepingExtractor(bbs);
      bbs.index.push_back({"LONG.ZIP", 1});
      bbs.Build();
      if (c.sleepingExtractor) PointSlotZeroAt(bbs, "C:\\BIN\\");
      fs::path archive = bbs.drive / "FILES/ONE/LONG.ZIP";
      if (!archives.count(c.fillers)) {
        fs::path kept = packed.Join(std::to_string(c.fillers) + ".zip");
        ASSERT_TRUE(Pack(Packer::Zip, kept, LongMembers(c.fillers)));
        archives[c.fillers] = kept;
      }
      fs::copy_file(archives[c.fillers], archive);

      DoorOptions options;
      options.path = kArchivers + ":/usr/bin:/bin";
      Door door(bbs, options);
      ASSERT_TRUE(c.reach(door)) << door.Rest();
      if (loss == Loss::LineClosed) door.HangUp();
      if (loss == Loss::Term) door.Signal(SIGTERM);
      if (loss == Loss::Hangup) door.Signal(SIGHUP);
      if (loss != Loss::LineClosed) door.Drain(200);  // a caller still reading
      EXPECT_EQ(door.Wait(10000), 0);
      EXPECT_EQ(bbs.Questionnaire(), kStartForm + "Return\r\n");
      const fs::path work = bbs.drive / "EZY/WORK/ARCV_1";
      EXPECT_TRUE(!fs::exists(work) || fs::is_empty(work));
      EXPECT_FALSE(Running(bbs.drive / "BIN/SLOW.pid"));
      EXPECT_FALSE(Running(bbs.drive / "BIN/SLOW.child"));
    }
  }
}

}  // namespace
}  // namespace zm::doortest

namespace zm::doortest {
namespace {

// Odd page lengths from the caller's record: the listing and the viewer
// still reach their prompts and the session ends normally. An empty member
// named .GIF is no picture: the viewer shows its end at once.
TEST(OddScreenLength, ListingAndViewerEndNormally) {
  for (uint8_t length : {1, 2, 3, 255}) {
    SCOPED_TRACE(int(length));
    Bbs bbs("length");
    bbs.paths.handlerPath = DosDir(kArchivers);
    bbs.caller.screenLength = length;
    bbs.index.push_back({"LONG.ZIP", 1});
    bbs.Build();
    Members members = LongMembers(30);
    members.push_back({"EMPTY.GIF", ""});
    ASSERT_TRUE(Pack(Packer::Zip, bbs.drive / "FILES/ONE/LONG.ZIP", members));
    DoorOptions options;
    options.path = kArchivers + ":/usr/bin:/bin";
    Door door(bbs, options);
    ASSERT_TRUE(door.Expect("Enter Filename: "));
    door.Send("LONG.ZIP\r");
    // Every pause is answered Y, every viewer page N: the caller reads on.
    auto until = [&](const std::string& text) {
      for (int i = 0; i < 400; ++i) {
        if (door.Expect(text, 300)) return true;
        std::string rest = door.Rest();
        if (rest.find("More (Y/n/q)? ") != std::string::npos ||
            rest.find("(N/p/q)? ") != std::string::npos) {
          door.Expect(rest.find("More") != std::string::npos ? "More (Y/n/q)? " : "(N/p/q)? ");
          door.Send(rest.find("More") != std::string::npos ? "Y" : "N");
        }
      }
      return false;
    };
    ASSERT_TRUE(until(kNumberPrompt)) << door.Rest();
    door.Send("1\r");
    ASSERT_TRUE(door.Expect(kChoicePrompt));
    door.Send("V");
    ASSERT_TRUE(until("Press [ENTER] to Continue...")) << door.Rest();
    door.Send("\r");
    ASSERT_TRUE(until(kNumberPrompt));
    door.Send("32\r");
    ASSERT_TRUE(door.Expect("EMPTY.GIF")) << door.Rest();
    ASSERT_TRUE(door.Expect(kChoicePrompt));
    door.Send("V");
    ASSERT_TRUE(door.Expect("End of file - ")) << door.Rest();
    ASSERT_TRUE(door.Expect("Press [ENTER] to Continue...")) << door.Rest();
    door.Send("\r");
    ASSERT_TRUE(until(kNumberPrompt));
    door.Send("\r");
    ASSERT_TRUE(door.Expect(" (y/N)  "));
    door.Send("N");
    ASSERT_TRUE(door.Expect("Press [ENTER] to Continue..."));
    door.Send("\r");
    EXPECT_EQ(door.Wait(), 0);
    EXPECT_EQ(bbs.Questionnaire(), kStartForm + "Return\r\n");
  }
}

}  // namespace
}  // namespace zm::doortest
