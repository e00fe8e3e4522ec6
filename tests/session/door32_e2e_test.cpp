// The door under a BBS that writes DOOR32.SYS: a scripted BBS writes the
// drop file and AREAS.ZM with host paths, hands the door one end of a
// connected socket (descriptor 3, named by the drop file) and plays the
// caller on the other end. No Ezycom files, no PATHS.ZM, no COMSPEC and no
// archivers on PATH: the door finds what it is delivered with.
#include <gtest/gtest.h>

#include <algorithm>

#include "hostsim/demo.h"
#include "platform/child_programs.h"
#include "tests/session/archive_test_support.h"
#include "tests/support/door_process.h"

namespace zm::doortest {
namespace {

using archivetest::CommandOutput;
using archivetest::Pack;
using archivetest::Packer;

// A Linux BBS's tree in a scratch directory: the door's directory, three
// file areas (two of level 10, one of level 100) and one that needs a flag.
struct Door32Bbs {
  explicit Door32Bbs(const std::string& name) : bbs(name) {
    door = bbs.root / "doors" / "zomrel";
    node = bbs.root / "node3";
    for (const fs::path& dir :
         {door, node, Area("public"), Area("uploads"), Area("sysop"), Area("flagged")})
      fs::create_directories(dir);
    areas =
        "# level  flags  directory  name\n"
        "10 - " +
        Area("public").string() +
        " Public files\n"
        "10 - \"" +
        Area("uploads").string() +
        "\" New uploads\n"
        "100 - " +
        Area("sysop").string() +
        "/ Sysop only\n"
        "10 A1 " +
        Area("flagged").string() + " Flag A1 only\n";
  }
  fs::path Area(const std::string& name) const { return bbs.root / "files" / name; }
  fs::path DropFile() const { return node / "door32.sys"; }
  fs::path SendList() const { return node / "send.lst"; }

  void Write(const std::string& emulation = "1") {
    WriteText(door / "AREAS.ZM", areas);
    WriteText(DropFile(),
              "2\r\n3\r\n38400\r\nSynchronet 3.19c\r\n42\r\nJane Public\r\nJane\r\n50\r\n"
              "57\r\n" +
                  emulation + "\r\n3\r\n");
  }

  DoorOptions Options() const {
    DoorOptions options;
    options.args = {"-D" + DropFile().string(), "-P" + door.string() + "/",
                    "-O" + SendList().string()};
    options.lineInDropFile = true;
    options.telnet = true;
    options.comspec = false;
    options.ezycom = false;
    options.cwd = node.string();
    return options;
  }

  Bbs bbs;
  fs::path door, node;
  std::string areas;
};

// The number the listing gave a member.
int NumberOf(const std::string& listing, const std::string& name) {
  size_t at = listing.rfind(name + " ");
  if (at == std::string::npos) return 0;
  size_t row = listing.rfind('\xB3', listing.rfind('\xB3', at) - 1);
  while (row < at && !(listing[row] >= '0' && listing[row] <= '9')) {
    if (listing[row] == '\x1b') row = listing.find('m', row);
    ++row;
  }
  return std::atoi(listing.c_str() + row);
}

TEST(Door32Sessions, AWholeSessionFromTheDropFileAndTheAreaList) {
  Door32Bbs bbs("whole");
  bbs.Write();
  ASSERT_TRUE(
      Pack(Packer::Zip, bbs.Area("uploads") / "demo.zip",
           {{"README.TXT", "Hello from the uploads area.\r\n"}, {"NOTE.TXT", "the download\r\n"}}));
  // The same name in an area further down: the first area decides.
  WriteText(bbs.Area("sysop") / "DEMO.ZIP", "PK\x03\x04 not this one");

  // The BBS sends the archive itself, from the -O file.
  DoorOptions options = bbs.Options();
  options.env = {"ZM_SEND=host"};
  Door door(bbs.bbs, options);
  auto expect = [&](const std::string& text) {
    bool ok = door.Expect(text);
    EXPECT_TRUE(ok) << "waiting for: " << text << "\n---\n" << door.Rest();
    return ok;
  };
  ASSERT_TRUE(expect("Zomrel 1.08"));
  ASSERT_TRUE(expect("Supported archive methods on Synchronet 3.19c:  "));
  ASSERT_TRUE(expect("*.ZIP"));
  ASSERT_TRUE(expect("*.ARJ"));
  // The delivered 7Z and TAR adapters are found beside the others.
  ASSERT_TRUE(expect("*.RAR   *.7Z   *.TAR  \r\n"));
  ASSERT_TRUE(expect("Enter Filename: "));
  door.Send("demo.zip\r");
  ASSERT_TRUE(expect("Searching for DEMO.ZIP Please wait: 00%"));
  ASSERT_TRUE(expect("Found DEMO.ZIP in file LIST, area number 2"));
  ASSERT_TRUE(expect("2 files found"));
  ASSERT_TRUE(expect(kNumberPrompt));
  const std::string listing = door.Received();
  const int readme = NumberOf(listing, "README.TXT"), note = NumberOf(listing, "NOTE.TXT");
  ASSERT_TRUE(readme > 0 && note > 0 && readme != note) << listing;
  EXPECT_NE(listing.find("\x1b[0;1;"), std::string::npos);  // an ANSI caller gets colours

  door.Send(std::to_string(readme) + "\r");
  ASSERT_TRUE(expect(kChoicePrompt));
  door.Send("V");
  ASSERT_TRUE(expect("Extracting using PKUNZIP.EXE. . ."));
  ASSERT_TRUE(expect("Hello from the uploads area."));
  ASSERT_TRUE(expect(kPressEnter));
  door.Send("\r");
  ASSERT_TRUE(expect(kNumberPrompt));
  door.Send(std::to_string(note) + "\r");
  ASSERT_TRUE(expect(kChoicePrompt));
  door.Send("D");
  ASSERT_TRUE(expect("Adding selected file to archive via PKZIP.EXE"));
  ASSERT_TRUE(expect(kNumberPrompt));
  EXPECT_EQ(door.Rest().find("Error creating"), std::string::npos);
  door.Send("\r");
  ASSERT_TRUE(expect(" (y/N)  "));
  door.Send("N");
  ASSERT_TRUE(expect("Custom .ZIP file created! "));
  ASSERT_TRUE(expect("Would you like to download your selected files?"));
  door.Send("Y");
  ASSERT_TRUE(expect("Thank-you for using Zomrel 1.08"));
  ASSERT_TRUE(expect(kPressEnter));
  door.Send("\r");
  ASSERT_TRUE(expect("Now returning to Synchronet 3.19c!"));
  EXPECT_EQ(door.Wait(), 0) << ReadText(bbs.bbs.root / "stdout.txt");

  // The custom archive stays for the BBS, named in the -O file.
  const fs::path custom = bbs.door / "WORK" / "CUSTOM3.ZIP";
  EXPECT_EQ(ReadText(bbs.SendList()), custom.string() + "\n");
  EXPECT_EQ(CommandOutput("unzip -Z1 " + custom.string() + " 2>&1"), "NOTE.TXT\n");
  // The BBS's sending process may be another user of the door's group.
  EXPECT_EQ(fs::status(custom).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_FALSE(fs::exists(bbs.door / "WORK" / "ARCV_3"));
  for (const auto& entry : fs::recursive_directory_iterator(bbs.bbs.root))
    EXPECT_NE(entry.path().extension(), ".Q-A") << entry.path();

  const std::string log = ReadText(bbs.door / "ZOMREL3.LOG");
  EXPECT_NE(log.find("  Zomrel 1.08 started Node: 3\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("  DEMO    .ZIP selected\r\n"), std::string::npos) << log;
  const std::vector<std::string> screen = ScreenLines(door.Screen());
  ASSERT_GE(screen.size(), 25u);
  EXPECT_EQ(screen[24], "User: Jane [50] Node 3 - 38400BPS - Synchronet 3.19c");
}

TEST(Door32Sessions, RefusalsNotFoundAndAPlainAsciiCaller) {
  Door32Bbs bbs("refusals");
  bbs.Write("0");
  WriteText(bbs.Area("sysop") / "SYSOP.ZIP", "PK\x03\x04 sysop");
  WriteText(bbs.Area("flagged") / "FLAGGED.ZIP", "PK\x03\x04 flagged");
  ASSERT_TRUE(Pack(Packer::Arj, bbs.Area("public") / "TOOLS.ARJ", {{"TOOL.TXT", "a tool\r\n"}}));

  Door door(bbs.bbs, bbs.Options());
  auto expect = [&](const std::string& text) {
    bool ok = door.Expect(text);
    EXPECT_TRUE(ok) << "waiting for: " << text << "\n---\n" << door.Rest();
    return ok;
  };
  const struct {
    const char* typed;
    std::string answer;
  } cases[] = {
      {"SYSOP.ZIP",
       "Found SYSOP.ZIP in file LIST, area number 3\r\x1b[K"
       "Insufficient Access to view/download SYSOP.ZIP"},
      {"flagged.zip",
       "Found FLAGGED.ZIP in file LIST, area number 4\r\x1b[K"
       "Insufficient Access to view/download FLAGGED.ZIP"},
      {"NOSUCH.ZIP",
       "\r\x1b[KSorry! NOSUCH.ZIP was not found!  Make sure you entered it properly!"},
      {"*.ZIP", "Wildcards are not accepted in filename!"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(expect("Enter Filename: "));
    door.Send(std::string(c.typed) + "\r");
    ASSERT_TRUE(expect(c.answer));
    ASSERT_TRUE(expect(" (y/N)  "));
    door.Send("Y");
  }
  // The ARJ listing runs the delivered adapter although PATH does not lead
  // to it.
  ASSERT_TRUE(expect("Enter Filename: "));
  door.Send("TOOLS.ARJ\r");
  ASSERT_TRUE(expect("1 files found"));
  ASSERT_TRUE(expect(kNumberPrompt));
  door.Send("\r");
  ASSERT_TRUE(expect(" (y/N)  "));
  door.Send("N");
  ASSERT_TRUE(expect(kPressEnter));
  door.Send("\r");
  EXPECT_EQ(door.Wait(), 0);

  // Emulation 0: cursor and clear codes, never a colour.
  const std::string seen = door.Received();
  EXPECT_NE(seen.find("\x1b[K"), std::string::npos);
  EXPECT_EQ(seen.find("\x1b[0;"), std::string::npos);
  EXPECT_EQ(seen.find("m\x1b"), std::string::npos);
  const std::string log = ReadText(bbs.door / "ZOMREL3.LOG");
  EXPECT_NE(log.find("  NOSUCH  .ZIP selected\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("  File did not exist\r\n"), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(bbs.SendList()));
}

// An area whose directory holds blanks, quotes and a "$": every path the
// door puts on an archiver's command line reaches it whole, and a run that
// fails leaves its command line and exit code in the log.
TEST(Door32Sessions, AnAreaDirectoryWithBlanksQuotesAndADollar) {
  Door32Bbs bbs("oddarea");
  const fs::path odd = bbs.bbs.root / "files" / "for sysop's \"best\" $HOME files";
  fs::create_directories(odd);
  bbs.areas =
      "10 - \"" + bbs.bbs.root.string() + "/files/for sysop's \"\"best\"\" $HOME files\" Odd\n";
  bbs.Write();
  ASSERT_TRUE(Pack(Packer::Zip, odd / "DOCS.ZIP",
                   {{"README.TXT", "Read me from the odd area.\r\n"}, {"NOTE.TXT", "a note\r\n"}}));
  ASSERT_TRUE(Pack(Packer::Arj, odd / "TOOLS.ARJ", {{"TOOL.TXT", "An ARJ member.\r\n"}}));
  // A ZIP whose member's data is damaged: its directory lists, unzip fails.
  std::string body(4000, 'x');
  for (size_t i = 0; i < body.size(); ++i) body[i] = char('a' + (i * 7 + i / 13) % 26);
  ASSERT_TRUE(Pack(Packer::Zip, odd / "BROKEN.ZIP", {{"DATA.TXT", body}}));
  std::string broken = ReadText(odd / "BROKEN.ZIP");
  for (size_t i = 60; i < 200; ++i) broken[i] = char(broken[i] ^ 0x55);
  WriteText(odd / "BROKEN.ZIP", broken);

  DoorOptions options = bbs.Options();
  options.env = {"ZM_SEND=host"};
  Door door(bbs.bbs, options);
  auto expect = [&](const std::string& text) {
    bool ok = door.Expect(text);
    EXPECT_TRUE(ok) << "waiting for: " << text << "\n---\n" << door.Rest();
    return ok;
  };
  auto open = [&](const std::string& name, const std::string& found) {
    if (!expect("Enter Filename: ")) return std::string();
    door.Send(name + "\r");
    if (!expect(found) || !expect(kNumberPrompt)) return std::string();
    return door.Received();
  };
  auto another = [&] {
    door.Send("\r");
    ASSERT_TRUE(expect(" (y/N)  "));
    door.Send("Y");
  };

  std::string listing = open("DOCS.ZIP", "2 files found");
  door.Send(std::to_string(NumberOf(listing, "README.TXT")) + "\r");
  ASSERT_TRUE(expect(kChoicePrompt));
  door.Send("V");
  ASSERT_TRUE(expect("Read me from the odd area."));
  ASSERT_TRUE(expect(kPressEnter));
  door.Send("\r");
  ASSERT_TRUE(expect(kNumberPrompt));
  another();

  listing = open("TOOLS.ARJ", "1 files found");
  door.Send(std::to_string(NumberOf(listing, "TOOL.TXT")) + "\r");
  ASSERT_TRUE(expect(kChoicePrompt));
  door.Send("D");
  ASSERT_TRUE(expect("Adding selected file to archive via PKZIP.EXE"));
  ASSERT_TRUE(expect(kNumberPrompt));
  another();

  listing = open("BROKEN.ZIP", "1 files found");
  door.Send(std::to_string(NumberOf(listing, "DATA.TXT")) + "\r");
  ASSERT_TRUE(expect(kChoicePrompt));
  door.Send("V");
  ASSERT_TRUE(expect(kExtractError));
  ASSERT_TRUE(expect(kPressEnter));
  door.Send("\r");
  ASSERT_TRUE(expect(kNumberPrompt));
  door.Send("\r");
  ASSERT_TRUE(expect(" (y/N)  "));
  door.Send("N");
  ASSERT_TRUE(expect("Would you like to download your selected files?"));
  door.Send("Y");
  ASSERT_TRUE(expect(kPressEnter));
  door.Send("\r");
  EXPECT_EQ(door.Wait(), 0);

  const fs::path custom = bbs.door / "WORK" / "CUSTOM3.ZIP";
  EXPECT_EQ(CommandOutput("unzip -p " + custom.string() + " TOOL.TXT"), "An ARJ member.\r\n");
  const std::string log = ReadText(bbs.door / "ZOMREL3.LOG");
  size_t failed = log.find("  PKUNZIP.EXE failed with exit code ");
  ASSERT_NE(failed, std::string::npos) << log;
  // Only the damaged archive failed.
  EXPECT_GT(failed, log.find("BROKEN  .ZIP selected")) << log;
  EXPECT_EQ(log.find(" failed with exit code "), log.rfind(" failed with exit code ")) << log;
  // The pieces of the command line, joined, hold the archive's whole path.
  std::string command;
  for (size_t at = log.find("\r\n", failed) + 2;
       at < log.size() && log.compare(at + 10, 4, "    ") == 0;) {
    size_t end = log.find("\r\n", at);
    command += log.substr(at + 14, end - at - 14);
    at = end + 2;
  }
  EXPECT_NE(command.find(" -o " + QuotedArgument((odd / "BROKEN.ZIP").string()) + " DATA.TXT "),
            std::string::npos)
      << log;
  EXPECT_NE(ReadText(bbs.bbs.root / "stdout.txt").find("an archiver run failed: "),
            std::string::npos);
}

// The demo that `run-demo.sh --door32` builds: the caller's line is
// ZM_COM1 (comm type 1, port 1), here a telnet socket.
TEST(Door32Sessions, TheDemoRunsFromItsDropFileAndAreaList) {
  Bbs bbs("demo");
  hostsim::DemoOptions demo;
  demo.root = bbs.root.string();
  demo.archivers = ZM_BIN_DIR "/archivers";
  demo.comspec = ZM_BIN_DIR "/zm_command";
  demo.portNumber = 1;
  demo.door32 = true;
  hostsim::DemoResult built = hostsim::BuildDemo(demo);
  ASSERT_TRUE(built.ok) << built.error;
  EXPECT_FALSE(fs::exists(bbs.drive / "EZY"));
  EXPECT_FALSE(fs::exists(bbs.drive / "DOOR" / "PATHS.ZM"));
  // Eleven lines, each ending in CR LF, as a BBS writes the drop file.
  const std::string drop = ReadText(bbs.drive / "DOOR" / "DOOR32.SYS");
  EXPECT_EQ(drop.find("\r\r"), std::string::npos) << drop;
  EXPECT_EQ(std::count(drop.begin(), drop.end(), '\n'), 11) << drop;
  EXPECT_EQ(std::count(drop.begin(), drop.end(), '\r'), 11) << drop;

  DoorOptions options;
  options.args.clear();
  for (size_t at = 0; at < built.doorArguments.size();) {
    size_t end = built.doorArguments.find(' ', at);
    if (end == std::string::npos) end = built.doorArguments.size();
    options.args.push_back(built.doorArguments.substr(at, end - at));
    at = end + 1;
  }
  options.telnet = true;
  options.comspec = false;
  options.ezycom = false;
  Door door(bbs, options);
  auto expect = [&](const std::string& text) {
    bool ok = door.Expect(text);
    EXPECT_TRUE(ok) << "waiting for: " << text << "\n---\n" << door.Rest();
    return ok;
  };
  ASSERT_TRUE(expect("Supported archive methods on Zomrel Demo BBS:  "));
  ASSERT_TRUE(expect("Enter Filename: "));
  door.Send("MEMBERS.ZIP\r");
  ASSERT_TRUE(expect("Found MEMBERS.ZIP in file LIST, area number 2"));
  ASSERT_TRUE(expect("files found"));
  ASSERT_TRUE(expect(kNumberPrompt));
  door.Send("\r");
  ASSERT_TRUE(expect(" (y/N)  "));
  door.Send("Y");
  ASSERT_TRUE(expect("Enter Filename: "));
  door.Send("SYSOP.ZIP\r");
  ASSERT_TRUE(expect("Insufficient Access to view/download SYSOP.ZIP"));
  ASSERT_TRUE(expect(" (y/N)  "));
  door.Send("N");
  ASSERT_TRUE(expect(kPressEnter));
  door.Send("\r");
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_NE(ReadText(bbs.drive / "DOOR" / "ZOMREL1.LOG").find("MEMBERS .ZIP selected"),
            std::string::npos);
}

// A PATHS.ZM in the door directory is read as under Ezycom: its archiver
// directories decide the supported formats, and its run count goes up.
TEST(Door32Sessions, APathsFileInTheDoorDirectoryIsUsed) {
  Door32Bbs bbs("paths");
  bbs.Write();
  hostsim::PathsFields fields;
  fields.doorPath = "C:\\DOOR\\";
  std::string adapters = ZM_BIN_DIR "/archivers";
  std::replace(adapters.begin(), adapters.end(), '/', '\\');
  fields.handlerPath = "Z:" + adapters + "\\";
  fields.supported = {true, false, true, false, false, false, false, false};
  PathsRecordType record = hostsim::BuildPaths(fields);
  WriteText(bbs.door / "PATHS.ZM", std::string(record.bytes.begin(), record.bytes.end()));

  Door door(bbs.bbs, bbs.Options());
  ASSERT_TRUE(door.Expect("      *.GIF   *.ZIP   *.ARJ  \r\n")) << door.Rest();
  ASSERT_TRUE(door.Expect("Enter Filename: "));
  door.Send("\r");
  ASSERT_TRUE(door.Expect(" (y/N)  "));
  door.Send("N");
  ASSERT_TRUE(door.Expect(kPressEnter));
  door.Send("\r");
  EXPECT_EQ(door.Wait(), 0);
  const std::string after = ReadText(bbs.door / "PATHS.ZM");
  ASSERT_EQ(after.size(), 6403u);
  EXPECT_EQ(uint8_t(after[6401]), 1);
}

// Without PATHS.ZM a DOOR32.SYS board shows its uploads' FILE_ID.DIZ when
// a file is picked; ZM_SHOW_DIZ=0 keeps it to the listing.
TEST(Door32Sessions, TheDescriptionIsShownUnlessTheSysopTurnsItOff) {
  const std::pair<std::vector<std::string>, bool> cases[] = {{{}, true},
                                                             {{"ZM_SHOW_DIZ=0"}, false}};
  for (const auto& [env, shown] : cases) {
    SCOPED_TRACE(shown ? "default" : "ZM_SHOW_DIZ=0");
    Door32Bbs bbs(shown ? "diz" : "nodiz");
    bbs.Write();
    ASSERT_TRUE(Pack(Packer::Zip, bbs.Area("public") / "DIZ.ZIP",
                     {{"README.TXT", "read me\r\n"},
                      {"FILE_ID.DIZ", "\x1b[1;33mA described upload\x1b[0m\r\nsecond line\r\n"}}));
    DoorOptions options = bbs.Options();
    options.env = env;
    Door door(bbs.bbs, options);
    ASSERT_TRUE(door.Expect("Enter Filename: ")) << door.Rest();
    door.Send("diz.zip\r");
    ASSERT_TRUE(door.Expect(kNumberPrompt)) << door.Rest();
    const std::string listing = door.Received();
    const size_t archiveLine = listing.find("Zomrel: ");
    const size_t head = listing.find("Number", archiveLine);
    ASSERT_NE(head, std::string::npos) << listing;
    const std::string between = listing.substr(archiveLine, head - archiveLine);
    EXPECT_EQ(between.find("\x1b[1;33mA described upload\x1b[0m\r\n") != std::string::npos, shown)
        << between;
    EXPECT_EQ(between.find("second line") != std::string::npos, shown);
    door.Send("\r");
    ASSERT_TRUE(door.Expect(" (y/N)  "));
    door.Send("N");
    ASSERT_TRUE(door.Expect(kPressEnter));
    door.Send("\r");
    EXPECT_EQ(door.Wait(), 0);
  }
}

// A BBS that bridges the caller itself still writes comm type 2 with a
// handle of its own; the ZM_COM1 that the sysop sets names the line.
TEST(Door32Sessions, AZmCom1InTheEnvironmentNamesTheLine) {
  Door32Bbs bbs("zmcom1");
  bbs.Write();
  WriteText(bbs.DropFile(),
            "2\r\n99\r\n38400\r\nENiGMA 0.0.14\r\n1\r\nJane\r\nJane\r\n50\r\n"
            "57\r\n1\r\n3\r\n");
  DoorOptions options = bbs.Options();
  options.lineInDropFile = false;
  options.telnet = false;  // ZM_COM1=raw-socket:3
  Door door(bbs.bbs, options);
  ASSERT_TRUE(door.Expect("Supported archive methods on ENiGMA 0.0.14:  ")) << door.Rest();
  ASSERT_TRUE(door.Expect("Enter Filename: "));
  door.Send("\r");
  ASSERT_TRUE(door.Expect(" (y/N)  "));
  door.Send("N");
  ASSERT_TRUE(door.Expect(kPressEnter));
  door.Send("\r");
  EXPECT_EQ(door.Wait(), 0);
}

struct DamagedStart {
  const char* name;
  std::string dropFile;  // empty: none written
  std::string areas;     // empty: none written
  std::string says;
  std::string alsoSays = {};  // on standard error, after `says`
};

class Door32DamagedStart : public ::testing::TestWithParam<DamagedStart> {};

TEST_P(Door32DamagedStart, EndsWithCodeOneAndSaysWhy) {
  const DamagedStart& c = GetParam();
  Door32Bbs bbs(c.name);
  if (!c.dropFile.empty()) WriteText(bbs.DropFile(), c.dropFile);
  if (!c.areas.empty()) WriteText(bbs.door / "AREAS.ZM", c.areas);
  Door door(bbs.bbs, bbs.Options());
  EXPECT_EQ(door.Wait(), 1);
  const std::string stderrText = ReadText(bbs.bbs.root / "stdout.txt");
  EXPECT_NE(stderrText.find(c.says), std::string::npos) << stderrText;
  EXPECT_NE(stderrText.find(c.alsoSays, stderrText.find(c.says)), std::string::npos) << stderrText;
  // Whatever the files hold, the reason is one short line.
  EXPECT_LT(stderrText.size(), 800u);
  EXPECT_EQ(std::count(stderrText.begin(), stderrText.end(), '\n'), 1);
  // The error lines wrap at the 80th column, where the dump drops a blank.
  auto unwrapped = [](const std::string& text) {
    std::string out;
    for (char ch : text)
      if (ch != ' ' && ch != '\n') out += ch;
    return out;
  };
  EXPECT_NE(unwrapped(door.Screen()).find(unwrapped(c.says)), std::string::npos) << door.Screen();
  EXPECT_EQ(door.Received(), "");
}

const std::string kGoodDrop = "2\n3\n38400\nMystic\n1\nJane\nJane\n50\n60\n1\n3\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, Door32DamagedStart,
    ::testing::Values(
        DamagedStart{"short", "2\r\n3\r\n38400\r\nMystic\r\n", "10 - /tmp Tmp\n",
                     "it has 4 lines, a DOOR32.SYS has 11"},
        DamagedStart{"garbage", "2\n3\n38400\nMystic\n1\nJane\nJane\nhigh\n60\n1\n3\n",
                     "10 - /tmp Tmp\n", "DOOR32.SYS is damaged: "},
        DamagedStart{"garbageline", "2\n3\n38400\nMystic\n1\nJane\nJane\nhigh\n60\n1\n3\n",
                     "10 - /tmp Tmp\n", "line 8 (\"high\") is not the security level"},
        DamagedStart{"missing", "", "10 - /tmp Tmp\n", "DOOR32.SYS cannot be read: "},
        DamagedStart{"noareas", kGoodDrop, "", "the file is missing"},
        DamagedStart{"badareas", kGoodDrop, "10 - /tmp Tmp\nmany - /tmp Tmp\n",
                     "line 2: \"many\" is no security level"},
        DamagedStart{"hugelevel", kGoodDrop, std::string(1 << 20, '9') + " - /tmp Tmp\n",
                     "line 1: \"" + std::string(80, '9') + "...\" is no security level"},
        DamagedStart{"controlsinlevel", kGoodDrop,
                     "1\x1b[2J\x9b"
                     "6n - /tmp Tmp\n",
                     "line 1: \"1^[[2J\\x9B6n\" is no security level"},
        DamagedStart{"noarea", kGoodDrop, "# no areas yet\n\n", "it names no area"},
        DamagedStart{"missingdirectory", kGoodDrop,
                     "10 - /tmp Tmp\n20 - /tmp/zomrel-no-such-directory Gone\n",
                     "line 2: the directory ", "ZOMREL-NO-SUCH-DIRECTORY) does not exist"},
        DamagedStart{"fileasdirectory", kGoodDrop, "10 - /etc/passwd Passwords\n",
                     "line 1: ", "passwd) is a file, not a directory"},
        // A drop file is read no further than 64 KB: its first line never ends.
        DamagedStart{"hugedropfile", std::string(100000, '1') + "\n" + kGoodDrop, "10 - /tmp Tmp\n",
                     "it has 1 lines, a DOOR32.SYS has 11"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zm::doortest
