// Many nodes starting the door at once on one configuration.
#include <gtest/gtest.h>

#include <memory>

#include "tests/support/door_process.h"

namespace zm::doortest {
namespace {

// Starts fifty door processes against one shared configuration and holds them at a pipe until all
// exist, so their updates of the run count in PATHS.ZM collide as closely as possible. Each node
// has its own EXITINFO file and questionnaire, so the start count is what they contend for. The
// results are read after each door has ended, and the file is compared once all have.
TEST(MultiNode, FiftyNodesAtOnceAllReachTheBannerAndEachStartIsCounted) {
  constexpr int kNodes = 50;
  Bbs bbs("nodes");
  bbs.paths.runCount = 1000;
  bbs.Build();
  hostsim::ExitInfoFields local = bbs.caller;
  local.portNumber = 0;
  for (int node = 1; node <= kNodes; ++node)
    bbs.Put("EZY/EXITINFO." + std::to_string(node), hostsim::BuildExitInfo(local));
  hostsim::Bytes before = hostsim::ReadHostFile((bbs.drive / "DOOR/PATHS.ZM").string());

  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  std::vector<std::unique_ptr<Door>> doors;
  for (int node = 1; node <= kNodes; ++node) {
    DoorOptions options = LocalDoor({"-N" + std::to_string(node), "-PC:\\DOOR\\"});
    options.tag = std::to_string(node);
    options.gate[0] = gate[0];
    options.gate[1] = gate[1];
    doors.push_back(std::make_unique<Door>(bbs, options));
  }
  // A pipe reader sees end of file only when no write end is left open, so the parent has to give
  // up its own copies.
  close(gate[0]);
  close(gate[1]);  // all nodes go

  for (int node = 1; node <= kNodes; ++node) {
    SCOPED_TRACE(node);
    Door& door = *doors[size_t(node - 1)];
    EXPECT_EQ(door.Wait(60000), 0);
    std::string screen = door.Screen();
    EXPECT_NE(screen.find("Supported archive methods on Test BBS:"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Node " + std::to_string(node) + " - "), std::string::npos);
    // The first Return must stand at the offset where the start-up commands end, so nothing may be
    // written between them.
    EXPECT_EQ(
        ReadText(bbs.drive / "EZY" / ("ZOMREL" + std::to_string(node) + ".Q-A")).find("Return\r\n"),
        std::string("MenuCmnd 7 C:\\DOOR\\ZOMREL.EXE -N*N -PC:\\DOOR\\ *M\r\n"
                    "GoSub Custom\r\nQuit\r\n\r\n:Custom\r\n")
            .size());
  }
  hostsim::Bytes after = hostsim::ReadHostFile((bbs.drive / "DOOR/PATHS.ZM").string());
  ASSERT_EQ(after.size(), 6403u);
  // A start whose update was overwritten by another node's would leave less than 1050 here.
  EXPECT_EQ(GetU16(after, 6401), 1000 + kNodes);
  EXPECT_TRUE(std::equal(after.begin(), after.begin() + 6401, before.begin()));
}

}  // namespace
}  // namespace zm::doortest
