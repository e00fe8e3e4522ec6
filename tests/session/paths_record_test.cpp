// The door's start on PATHS.ZM: where it is looked for, the count of starts
// written back, and the refusals: a file that is no record of this version
// is never written to.
#include <gtest/gtest.h>

#include <functional>

#include "tests/support/door_process.h"

namespace zm::doortest {
namespace {

const char kNoPathLine1[] = "You must specify a path to the PATHS.ZM file if it isn't in";
const char kNoPathLine2[] =
    "the current directory! (use ZOMREL -Pc:\\pathtozomrel\\)<-with '\\' at end";

TEST(DoorPathsFile, NoDashPAndNoFileHereIsRefused) {
  Bbs bbs("nop");
  bbs.caller.portNumber = 0;
  bbs.Build();
  Door door(bbs, LocalDoor({"-N1"}));
  EXPECT_EQ(door.Wait(), 0);
  std::string screen = door.Screen();
  EXPECT_NE(screen.find(kNoPathLine1), std::string::npos) << screen;
  EXPECT_NE(screen.find(kNoPathLine2), std::string::npos) << screen;
  // The refusal still runs the exit handler.
  EXPECT_NE(screen.find("Thank-you for using Zomrel 1.08"), std::string::npos) << screen;
  EXPECT_EQ(bbs.RunCount(), 0);
}

TEST(DoorPathsFile, NoDashPReadsTheFileInTheCurrentDirectory) {
  Bbs bbs("cwd");
  bbs.caller.portNumber = 0;
  bbs.Build();
  Door door(bbs, LocalDoor({"-N1"}, (bbs.drive / "DOOR").string()));
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_EQ(bbs.RunCount(), 1);
  EXPECT_NE(door.Screen().find("Supported archive methods on Test BBS:"), std::string::npos);
}

// A -P value given as a host path names the same directory in its DOS
// form, the final separator kept.
TEST(DoorPathsFile, HostPathDashPReadsTheFile) {
  Bbs bbs("hostp");
  bbs.caller.portNumber = 0;
  bbs.Build();
  Door door(bbs, LocalDoor({"-N1", "-P" + (bbs.drive / "DOOR").string() + "/"}));
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_EQ(bbs.RunCount(), 1);
  EXPECT_NE(door.Screen().find("Supported archive methods on Test BBS:"), std::string::npos)
      << door.Screen();
}

struct MissingCase {
  const char* name;
  const char* dashP;
  const char* logged;
};

// A directory without the file, and a door directory given without its
// backslash (C:\DOOR joined to PATHS.ZM is C:\DOORPATHS.ZM).
TEST(DoorPathsFile, NotFoundInTheGivenDirectory) {
  const MissingCase cases[] = {
      {"empty directory", "-PC:\\EZY\\WORK\\", "Error Paths.ZM not found in C:\\EZY\\WORK\\!"},
      {"no backslash", "-PC:\\DOOR", "Error Paths.ZM not found in C:\\DOOR!"},
  };
  for (const MissingCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bbs bbs("missing");
    bbs.caller.portNumber = 0;
    bbs.Build();
    Door door(bbs, LocalDoor({"-N1", c.dashP}));
    EXPECT_EQ(door.Wait(), 0);
    std::string screen = door.Screen();
    EXPECT_NE(screen.find("\u25a0 File (PATHS.ZM) Not Found in specified directory!"),
              std::string::npos)
        << screen;
    EXPECT_NE(screen.find("\u25a0 Run ZM_SETUP.EXE to fix!"), std::string::npos) << screen;
    EXPECT_NE(bbs.Log().find(std::string("  ") + c.logged + "\r\n"), std::string::npos)
        << bbs.Log();
    EXPECT_EQ(bbs.RunCount(), 0);
    // Nothing reached the questionnaire: start-up never got that far.
    EXPECT_EQ(bbs.Questionnaire(), "");
  }
}

// A record of another version, the same followed by more bytes, and a
// megabyte of garbage whose "version" holds bytes of every kind: each start
// is refused with exit 1 and one line on standard error, and the file stays
// byte for byte as it was.
TEST(DoorPathsFile, OtherVersionOrDamagedFileIsRefusedAndLeftAsItWas) {
  std::string garbage(size_t(1) << 20, '\0');
  uint32_t seed = 7;
  for (char& c : garbage) {
    seed = seed * 1103515245u + 12345u;
    c = char(seed >> 23);
  }
  garbage[0] = char(200);
  for (int i = 1; i <= 200; ++i) garbage[size_t(i)] = char(0x80 + i % 32);  // C1 controls
  struct Case {
    const char* what;
    std::function<std::string(const std::string&)> spoil;  // the record as zm_setup wrote it
    std::string shown;                                     // the version on the screen
  } cases[] = {
      {"another version", [](const std::string& r) { return r; }, "Zomrel 1.07"},
      {"another version, longer", [](const std::string& r) { return r + std::string(100, 'x'); },
       "Zomrel 1.07"},
      {"garbage", [&](const std::string&) { return garbage; }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bbs bbs("version");
    bbs.version = "Zomrel 1.07";
    bbs.paths.runCount = 41;
    bbs.caller.portNumber = 0;
    bbs.Build();
    const fs::path file = bbs.drive / "DOOR/PATHS.ZM";
    const std::string before = c.spoil(ReadText(file));
    WriteText(file, before);
    Door door(bbs, LocalDoor());
    EXPECT_EQ(door.Wait(), 1);
    EXPECT_EQ(ReadText(file), before);
    const std::string screen = door.Screen();
    if (!c.shown.empty()) {
      EXPECT_NE(screen.find("Configuration file from " + c.shown + " is incompatible with"),
                std::string::npos)
          << screen;
    }
    EXPECT_NE(screen.find("Zomrel 1.08!  Please run ZM_SETUP.EXE for Zomrel 1.08 to correct."),
              std::string::npos)
        << screen;
    EXPECT_EQ(screen.find("Supported archive methods"), std::string::npos);
    std::vector<std::string> lines = ScreenLines(door.Output());
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    ASSERT_EQ(lines.size(), 1u) << door.Output();
    EXPECT_EQ(lines[0].rfind("zomrel: PATHS.ZM is from \"", 0), 0u) << lines[0];
    EXPECT_LT(lines[0].size(), 600u);  // the version cut to 80 characters
    for (char ch : lines[0]) {
      const auto u = static_cast<unsigned char>(ch);
      EXPECT_FALSE(u < 0x20 || u == 0x7F || (u >= 0x80 && u <= 0x9F)) << int(u);
    }
  }
}

TEST(DoorPathsFile, EveryStartCountsOnce) {
  Bbs bbs("count");
  bbs.caller.portNumber = 0;
  bbs.Build();
  for (int i = 1; i <= 3; ++i) {
    Door door(bbs, LocalDoor());
    EXPECT_EQ(door.Wait(), 0);
    EXPECT_EQ(bbs.RunCount(), i);
  }
}

TEST(DoorPathsFile, ShortFileEndsWithReadError) {
  Bbs bbs("short");
  bbs.caller.portNumber = 0;
  bbs.Build();
  bbs.Put("DOOR/PATHS.ZM", Bytes(6000, 0));
  Door door(bbs, LocalDoor());
  EXPECT_EQ(door.Wait(), 100);
  EXPECT_NE(door.Screen().find("100"), std::string::npos) << door.Screen();
  EXPECT_NE(door.Screen().find("PATHS.ZM"), std::string::npos) << door.Screen();
}

}  // namespace
}  // namespace zm::doortest
