// The door end to end where the machine or the archive works against it: a
// work directory that cannot be written, a missing archiver, a ZIP with more
// members than the table holds, a huge sparse ZIP whose sizes point far
// ahead, and two nodes working on one board at the same time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "tests/session/archive_test_support.h"
#include "tests/support/door_process.h"

namespace zm::doortest {
namespace {

using archivetest::CommandOutput;
using archivetest::Members;

const std::string kPause = "More (Y/n/q)? ";
const std::string kCustomError = "Error creating custom download file!";

std::string DosDir(std::string host) {
  std::replace(host.begin(), host.end(), '/', '\\');
  return "Z:" + host + "\\";
}
const std::string kArchivers = ZM_BIN_DIR "/archivers";

DoorOptions CallerDoor(int node = 1) {
  DoorOptions options;
  options.args = {"-N" + std::to_string(node), "-PC:\\DOOR\\"};
  options.path = kArchivers + ":/usr/bin:/bin";
  options.tag = std::to_string(node);
  return options;
}

void PutZip(Bbs& bbs, const std::string& name, const Members& members) {
  std::string zip = archivetest::StoredZip(members);
  bbs.Put("FILES/ONE/" + name, hostsim::Bytes(zip.begin(), zip.end()));
}

// Up to the number prompt, answering a page pause with N.
bool ToPrompt(Door& door) {
  door.Drain(300);
  std::string rest = door.Rest();
  size_t pause = rest.find(kPause), prompt = rest.find(kNumberPrompt);
  if (pause != std::string::npos && (prompt == std::string::npos || pause < prompt)) {
    door.Expect(kPause);
    door.Send("N");
  }
  return door.Expect(kNumberPrompt);
}

// Opens `archive` and goes on to the number prompt.
bool OpenArchive(Door& door, const std::string& archive, bool atName = false) {
  if (!atName && !door.Expect("Enter Filename: ")) return false;
  door.Send(archive + "\r");
  return door.Expect(" files found") && ToPrompt(door);
}

// Leaves the archive, declines another one and ends the session.
int Leave(Door& door) {
  door.Send("\r");
  if (!door.Expect(" (y/N)  ")) return -2;
  door.Send("N");
  if (!door.Expect(kPressEnter)) return -3;
  door.Send("\r");
  return door.Wait();
}

// Sets or clears the immutable attribute (a directory even root cannot
// write into); false when the file system has no such attribute.
bool Immutable(const fs::path& path, bool on) {
  std::string command =
      std::string("chattr ") + (on ? "+i '" : "-i '") + path.string() + "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// Viewing and downloading when the work directory cannot be written, or when
// slot 0's programs are missing: the caller gets the error lines and the
// session goes on to its end.
TEST(DoorRobustness, UnwritableWorkDirectoryAndMissingArchiverGiveErrorLinesOnly) {
  for (bool unwritable : {true, false}) {
    SCOPED_TRACE(unwritable ? "unwritable work directory" : "missing archiver");
    Bbs bbs(unwritable ? "rowork" : "noarchiver");
    bbs.paths.handlerPath = unwritable ? DosDir(kArchivers) : "C:\\NOWHERE\\";
    bbs.index.push_back({"ONE.ZIP", 1});
    bbs.Build();
    PutZip(bbs, "ONE.ZIP", {{"A.TXT", "first\r\n"}, {"B.TXT", "second\r\n"}});
    const fs::path work = bbs.drive / "EZY/WORK", node = work / "ARCV_1";

    Door door(bbs, CallerDoor());
    ASSERT_TRUE(door.Expect("Enter Filename: "));
    if (unwritable) {
      ASSERT_TRUE(fs::is_directory(node));
      if (!Immutable(node, true) || !Immutable(work, true)) {
        Immutable(node, false);
        GTEST_SKIP() << "no immutable attribute here";
      }
    }
    struct Unlock {
      bool on;
      fs::path a, b;
      ~Unlock() {
        if (on) Immutable(a, false), Immutable(b, false);
      }
    } unlock{unwritable, node, work};

    ASSERT_TRUE(OpenArchive(door, "ONE.ZIP", true)) << door.Rest();
    door.Send("1\r");
    ASSERT_TRUE(door.Expect(kChoicePrompt));
    door.Send("V");
    ASSERT_TRUE(door.Expect(kExtractError)) << door.Rest();
    ASSERT_TRUE(door.Expect(kPressEnter));
    door.Send("\r");
    ASSERT_TRUE(ToPrompt(door)) << door.Rest();
    door.Send("2\r");
    ASSERT_TRUE(door.Expect(kChoicePrompt));
    door.Send("D");
    ASSERT_TRUE(door.Expect(kExtractError)) << door.Rest();
    ASSERT_TRUE(door.Expect(kPressEnter));
    door.Send("\r");
    ASSERT_TRUE(ToPrompt(door)) << door.Rest();
    // An empty work directory that cannot be removed at the end is the
    // run-time I/O error 5 of its removal; everything before it went on.
    EXPECT_EQ(Leave(door), unwritable ? 5 : 0) << door.Rest();
    EXPECT_FALSE(fs::exists(work / "CUSTOM1.ZIP"));
    if (!unwritable) {
      EXPECT_EQ(door.Received().find("Runtime error"), std::string::npos);
    }
  }
}

// More members than the table holds: 255 are kept, the listing ends and the
// last kept member can be viewed.
TEST(DoorRobustness, ZipOfSeventyThousandMembersKeepsTheFirst255) {
  Bbs bbs("manymembers");
  bbs.paths.handlerPath = DosDir(kArchivers);
  bbs.index.push_back({"MANY.ZIP", 1});
  bbs.Build();
  Members members;
  for (int i = 1; i <= 70000; ++i)
    members.push_back({"M" + std::to_string(i) + ".TXT", "member " + std::to_string(i) + "\r\n"});
  PutZip(bbs, "MANY.ZIP", members);

  Door door(bbs, CallerDoor());
  ASSERT_TRUE(OpenArchive(door, "MANY.ZIP")) << door.Rest();
  EXPECT_NE(door.Received().find("\r\x1b[K70000 files found, first 255 shown\r\n"),
            std::string::npos);
  door.Send("256\r");
  ASSERT_TRUE(door.Expect("Only numbers 1 through 255 are valid!")) << door.Rest();
  door.Send("255\r");
  ASSERT_TRUE(door.Expect(kChoicePrompt)) << door.Rest();
  door.Send("V");
  ASSERT_TRUE(door.Expect("member 255\r\n", 30000)) << door.Rest();
  ASSERT_TRUE(door.Expect(kPressEnter));
  door.Send("\r");
  ASSERT_TRUE(ToPrompt(door)) << door.Rest();
  EXPECT_EQ(Leave(door), 0);
}

// A sparse 4 GB file that begins with a local header whose compressed size
// points past 2 GB: the walk follows it or ends, it neither crashes nor
// comes round again.
TEST(DoorRobustness, SparseFourGigabyteZipWithSizesPastTwoGigabytes) {
  struct Case {
    const char* name;
    uint32_t packSize;  // of the first member; its data starts at 30 + 5
    bool second;        // a second local header where the first one points
  } cases[] = {
      {"past 2 GB", 0x80000000u, true},
      {"past 3 GB, zeros there", 0xC0000000u, false},
      {"wraps to offset 0", 0xFFFFFFFFu - 35 + 1, false},
      {"wraps just short of 4 GB", 0xFFFFFFFFu - 35, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bbs bbs("sparse");
    bbs.index.push_back({"HUGE.ZIP", 1});
    bbs.Build();
    auto header = [](const std::string& name, uint32_t size) {
      hostsim::Bytes b;
      auto u16 = [&](uint16_t v) {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
      };
      auto u32 = [&](uint32_t v) {
        u16(uint16_t(v));
        u16(uint16_t(v >> 16));
      };
      u32(0x04034B50);
      u16(10);
      u16(0);
      u16(0);
      u16(0x6000);
      u16(0x1C6F);
      u32(0);
      u32(size);
      u32(size);
      u16(uint16_t(name.size()));
      u16(0);
      b.insert(b.end(), name.begin(), name.end());
      return b;
    };
    const fs::path file = bbs.drive / "FILES/ONE/HUGE.ZIP";
    {
      hostsim::Bytes first = header("A.TXT", c.packSize);
      std::ofstream out(file, std::ios::binary);
      out.write(reinterpret_cast<const char*>(first.data()), std::streamsize(first.size()));
      if (c.second) {
        hostsim::Bytes second = header("B.TXT", 7);
        out.seekp(std::streamoff(first.size()) + std::streamoff(c.packSize));
        out.write(reinterpret_cast<const char*>(second.data()), std::streamsize(second.size()));
      }
    }
    fs::resize_file(file, 4ull << 30);

    Door door(bbs, CallerDoor());
    ASSERT_TRUE(OpenArchive(door, "HUGE.ZIP")) << door.Rest();
    std::string listing = door.Received();
    size_t found = listing.find(" files found");
    ASSERT_NE(found, std::string::npos);
    int count = std::atoi(listing.c_str() + listing.rfind('K', found) + 1);
    EXPECT_GE(count, 1);
    EXPECT_LE(count, c.second ? 2 : 1) << listing;
    EXPECT_EQ(Leave(door), 0);
  }
}

// Two nodes list and download on one board at the same time: each keeps its
// own work directory, custom archive and questionnaire.
TEST(DoorRobustness, TwoNodesListAndDownloadAtOnceWithoutMixing) {
  Bbs bbs("twonodes");
  bbs.paths.handlerPath = DosDir(kArchivers);
  bbs.index.push_back({"SHARED.ZIP", 1});
  bbs.Build();
  bbs.Put("EZY/EXITINFO.2", hostsim::BuildExitInfo(bbs.caller));
  Members members;
  for (int i = 1; i <= 6; ++i)
    members.push_back({"F" + std::to_string(i) + ".TXT", std::string(4000, char('a' + i))});
  PutZip(bbs, "SHARED.ZIP", members);

  std::unique_ptr<Door> doors[2] = {std::make_unique<Door>(bbs, CallerDoor(1)),
                                    std::make_unique<Door>(bbs, CallerDoor(2))};
  for (auto& door : doors) ASSERT_TRUE(OpenArchive(*door, "SHARED.ZIP")) << door->Rest();
  // Node 1 takes F1, F3, F5; node 2 F2, F4, F6, one step each in turn.
  for (int round = 0; round < 3; ++round) {
    for (int n = 0; n < 2; ++n) doors[n]->Send(std::to_string(1 + 2 * round + n) + "\r");
    for (auto& door : doors) ASSERT_TRUE(door->Expect(kChoicePrompt)) << door->Rest();
    for (auto& door : doors) door->Send("D");
    for (auto& door : doors) {
      ASSERT_TRUE(door->Expect("Adding selected file to archive via PKZIP.EXE")) << door->Rest();
      ASSERT_TRUE(door->Expect(kNumberPrompt)) << door->Rest();
      EXPECT_EQ(door->Rest().find(kCustomError), std::string::npos);
    }
  }
  for (auto& door : doors) door->Send("\r");
  for (auto& door : doors) ASSERT_TRUE(door->Expect(" (y/N)  ")) << door->Rest();
  for (auto& door : doors) door->Send("N");
  for (auto& door : doors) ASSERT_TRUE(door->Expect("Would you like to download")) << door->Rest();
  for (auto& door : doors) door->Send("Y");
  for (auto& door : doors) ASSERT_TRUE(door->Expect(kPressEnter)) << door->Rest();
  for (auto& door : doors) door->Send("\r");
  for (int n = 0; n < 2; ++n) {
    SCOPED_TRACE(n + 1);
    EXPECT_EQ(doors[n]->Wait(), 0);
    const std::string node = std::to_string(n + 1);
    const fs::path custom = bbs.drive / "EZY/WORK" / ("CUSTOM" + node + ".ZIP");
    std::string expected;
    for (int round = 0; round < 3; ++round)
      expected += "F" + std::to_string(1 + 2 * round + n) + ".TXT\n";
    EXPECT_EQ(CommandOutput("unzip -Z1 " + custom.string() + " 2>&1"), expected);
    EXPECT_EQ(CommandOutput("unzip -tq " + custom.string() + " 2>&1").find("No errors"), 0u);
    std::string form = ReadText(bbs.drive / "EZY" / ("ZOMREL" + node + ".Q-A"));
    EXPECT_NE(form.find("MenuCmnd 48 C:\\EZY\\WORK\\CUSTOM" + node + ".ZIP\r\nReturn\r\n"),
              std::string::npos)
        << form;
    EXPECT_FALSE(fs::exists(bbs.drive / "EZY/WORK" / ("ARCV_" + node)));
  }
}

}  // namespace
}  // namespace zm::doortest
