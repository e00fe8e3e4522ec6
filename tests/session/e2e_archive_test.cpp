// The archive screens and the custom download archive end to end: the door
// on a BBS built by the Ezycom stand-in, a scripted caller on its line, the
// archiver adapters as the BBS's archivers and the command processor.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/session/archive_test_support.h"
#include "tests/support/door_process.h"

namespace zm::doortest {
namespace {

using archivetest::CommandOutput;
using archivetest::Members;
using archivetest::Pack;
using archivetest::Packer;

const std::string kEsc = "\x1b";
std::string Color(const char* code) { return kEsc + "[" + code + "m"; }
const std::string kWhite = Color("0;1;37;40"), kLightBlue = Color("0;1;34;40");
const std::string kLightMagenta = Color("0;1;35;40"), kCyan = Color("0;2;36;40");
const std::string kStartForm =
    "MenuCmnd 7 C:\\DOOR\\ZOMREL.EXE -N*N -PC:\\DOOR\\ *M\r\nGoSub Custom\r\n"
    "Quit\r\n\r\n:Custom\r\n";
const std::string kPause = "More (Y/n/q)? ";
const std::string kViewerPause = "N)ext page, P)revious page, or Q)uit (N/p/q)? ";

// The DOS form of a host directory on drive Z: (the root), with a backslash.
std::string DosDir(std::string host) {
  std::replace(host.begin(), host.end(), '/', '\\');
  return "Z:" + host + "\\";
}
const std::string kArchivers = ZM_BIN_DIR "/archivers";

// The BBS of these tests: the archivers are the adapters, also on PATH for
// the ARJ listing.
void UseAdapters(Bbs& bbs) { bbs.paths.handlerPath = DosDir(kArchivers); }
DoorOptions CallerDoor() {
  DoorOptions options;
  options.path = kArchivers + ":/usr/bin:/bin";
  return options;
}

// The number the listing gave a member: the row that shows its name.
int NumberOf(const std::string& listing, const std::string& name) {
  size_t at = listing.rfind("\xB3" + kLightMagenta + name + " ");
  if (at == std::string::npos) return 0;
  size_t row = listing.rfind("\xB3" + kWhite, at);
  if (row == std::string::npos) return 0;
  return std::atoi(listing.c_str() + row + 1 + kWhite.size());
}

std::string ViewerText() {
  std::string text;
  for (int i = 1; i <= 60; ++i) text += "Viewer line " + std::to_string(i) + "\r\n";
  return text;
}

// The members of the archive that every format's session works on, then
// fillers enough for a second page at 24 lines.
Members SessionMembers() {
  Members members = {
      {"README.TXT", ViewerText()},
      {"NESTED.ZIP", archivetest::StoredZip({{"DEEP.TXT", "deep"}, {"DEEPER.TXT", "deeper"}})},
      {"PIC.GIF", archivetest::Gif(320, 200)},
      {"PROG.EXE", archivetest::ProgramImage("program")},
      {"NOTE2.TXT", "the second download\r\n"}};
  for (int i = 1; i <= 20; ++i) members.push_back({"FILL" + std::to_string(i) + ".TXT", "filler"});
  return members;
}

// One caller's whole session on `archive`: the listing with its pause, the
// viewer paged N, P, Q, a ZIP member, a GIF member, a program member, two
// downloads, then the custom archive offer answered `offer`.
void RunSession(Bbs& bbs, const std::string& archive, const std::string& extractor, char offer,
                bool viewAll) {
  Door door(bbs, CallerDoor());
  auto expect = [&](const std::string& text) {
    bool ok = door.Expect(text);
    EXPECT_TRUE(ok) << "waiting for: " << text << "\n---\n" << door.Rest();
    return ok;
  };
  // A page pause appears before the number prompt whenever more than 21
  // rows are listed: answered N, so the prompt follows at once.
  auto toPrompt = [&] {
    if (!expect(kPause)) return false;
    door.Send("N");
    return expect(kNumberPrompt + Color("0;1;36;40") + ":  ");
  };
  auto pick = [&](int number, char action) {
    if (!toPrompt()) return false;
    door.Send(std::to_string(number) + "\r");
    if (!expect(kChoicePrompt)) return false;
    door.Send(std::string(1, action));
    return true;
  };

  ASSERT_TRUE(expect("Enter Filename: "));
  door.Send(archive + "\r");
  ASSERT_TRUE(expect(kCyan + "Scanning files: \r\x1b[K25 files found\r\n"));
  // The first page: 21 rows, then the pause; Y brings the rest from row 3.
  ASSERT_TRUE(expect(kPause));
  std::string firstPage = door.Received();
  firstPage = firstPage.substr(firstPage.rfind("\x1b[2J"));
  size_t rows = 0;
  for (size_t at = firstPage.find("\x1b[K\xB3" + kWhite); at != std::string::npos;
       at = firstPage.find("\x1b[K\xB3" + kWhite, at + 1))
    ++rows;
  EXPECT_EQ(rows, 21u);
  door.Send("Y");
  ASSERT_TRUE(expect("Yes \r\x1b[K\x1b[3;1H"));
  ASSERT_TRUE(expect(kNumberPrompt));
  const std::string listing = door.Received();
  const int readme = NumberOf(listing, "README.TXT"), nested = NumberOf(listing, "NESTED.ZIP");
  const int gif = NumberOf(listing, "PIC.GIF"), program = NumberOf(listing, "PROG.EXE");
  const int note = NumberOf(listing, "NOTE2.TXT");
  ASSERT_TRUE(readme && nested && gif && program && note) << listing;
  EXPECT_NE(NumberOf(listing, "FILL20.TXT"), 0);

  door.Send(std::to_string(readme) + "\r");
  ASSERT_TRUE(expect(kChoicePrompt));
  if (viewAll) {
    door.Send("V");
    ASSERT_TRUE(expect("Extracting using " + extractor + ". . ."));
    ASSERT_TRUE(expect("File: README.TXT  Page: 1"));
    ASSERT_TRUE(expect("Viewer line 22\r\n"));
    ASSERT_TRUE(expect(kViewerPause));
    EXPECT_EQ(door.Rest().find("Viewer line 23"), std::string::npos);
    door.Send("N");
    ASSERT_TRUE(expect("File: README.TXT  Page: 2"));
    ASSERT_TRUE(expect("Viewer line 23\r\n"));
    ASSERT_TRUE(expect("Viewer line 43\r\n"));
    ASSERT_TRUE(expect(kViewerPause));
    door.Send("P");
    ASSERT_TRUE(expect("File: README.TXT  Page: 1"));
    ASSERT_TRUE(expect("Viewer line 1\r\n"));
    ASSERT_TRUE(expect(kViewerPause));
    door.Send("Q");
    ASSERT_TRUE(expect("End of file - "));
    ASSERT_TRUE(expect(kPressEnter));
    door.Send("\r");

    ASSERT_TRUE(pick(nested, 'V'));
    ASSERT_TRUE(expect("Filename    : NESTED.ZIP"));
    ASSERT_TRUE(expect("DEEP.TXT"));
    ASSERT_TRUE(expect("DEEPER.TXT"));
    ASSERT_TRUE(expect(kPressEnter));
    door.Send("\r");

    ASSERT_TRUE(pick(gif, 'V'));
    ASSERT_TRUE(expect("Getting GIF info . . ."));
    ASSERT_TRUE(expect("PIC.GIF"));
    ASSERT_TRUE(expect("GIF89a   [320 200"));
    ASSERT_TRUE(expect(kPressEnter));
    door.Send("\r");

    ASSERT_TRUE(pick(program, 'V'));
    ASSERT_TRUE(expect("\n\rEXEcutable files cannot be viewed!\r\n"));
    ASSERT_TRUE(expect(kPressEnter));
    door.Send("\r");
    ASSERT_TRUE(pick(readme, 'D'));
  } else {
    door.Send("D");
  }
  ASSERT_TRUE(expect("Adding selected file to archive via PKZIP.EXE"));
  ASSERT_TRUE(pick(note, 'D'));
  ASSERT_TRUE(expect("Adding selected file to archive via PKZIP.EXE"));
  EXPECT_EQ(door.Rest().find("Error creating"), std::string::npos);

  // Enter leaves the archive; no to another one; the offer; the exit.
  ASSERT_TRUE(toPrompt());
  door.Send("\r");
  ASSERT_TRUE(expect("Please wait while temporary files are cleared"));
  ASSERT_TRUE(expect(" (y/N)  "));
  door.Send("N");
  ASSERT_TRUE(expect("Custom .ZIP file created! "));
  ASSERT_TRUE(expect("Would you like to download your selected files?"));
  door.Send(std::string(1, offer));
  ASSERT_TRUE(expect("Thank-you for using Zomrel 1.08"));
  ASSERT_TRUE(expect(kPressEnter));
  door.Send("\r");
  EXPECT_EQ(door.Wait(), 0);
}

std::string CustomNames(const Bbs& bbs) {
  return CommandOutput("unzip -Z1 " + (bbs.drive / "EZY/WORK/CUSTOM1.ZIP").string() + " 2>&1");
}

struct FormatCase {
  const char* name;
  Packer packer;
  const char* archive;
  const char* extractor;  // the slot's extract program
};

TEST(ArchiveSessions, ListViewDownloadAndTheOfferForEachFormat) {
  const FormatCase cases[] = {
      {"ZIP", Packer::Zip, "DEMO.ZIP", "PKUNZIP.EXE"},
      {"ARJ", Packer::Arj, "DEMO.ARJ", "ARJ.EXE"},
      {"LHA", Packer::Lha, "DEMO.LZH", "LHA.EXE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bbs bbs(std::string("session_") + c.name);
    UseAdapters(bbs);
    bbs.index.push_back({c.archive, 1});
    bbs.Build();
    ASSERT_TRUE(Pack(c.packer, bbs.drive / "FILES/ONE" / c.archive, SessionMembers()));

    // First session: everything viewed, two downloads, the offer declined.
    RunSession(bbs, c.archive, c.extractor, 'N', true);
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_EQ(bbs.Questionnaire(), kStartForm + "Return\r\n");
    EXPECT_EQ(CustomNames(bbs), "README.TXT\nNOTE2.TXT\n");
    EXPECT_FALSE(fs::exists(bbs.drive / "EZY/WORK/ARCV_1"));

    // Second session: the leftover archive goes at start-up, the same two
    // downloads, the offer taken.
    RunSession(bbs, c.archive, c.extractor, 'Y', false);
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_EQ(bbs.Questionnaire(),
              kStartForm + "MenuCmnd 48 C:\\EZY\\WORK\\CUSTOM1.ZIP\r\nReturn\r\n");
    EXPECT_EQ(CustomNames(bbs), "README.TXT\nNOTE2.TXT\n");
    std::string listed = CommandOutput("unzip -l " + (bbs.drive / "EZY/WORK/CUSTOM1.ZIP").string());
    EXPECT_NE(listed.find("2 files"), std::string::npos) << listed;
    EXPECT_FALSE(fs::exists(bbs.drive / "EZY/WORK/ARCV_1"));
    std::string log = bbs.Log();
    EXPECT_NE(log.find("File: NOTE2.TXT added to C:\\EZY\\WORK\\CUSTOM1.ZIP"), std::string::npos)
        << log;
  }
}

// Views members one after another: number, V, then `shown` in order, then
// Enter for the wait that ends each view.
struct ViewStep {
  std::string member;
  std::vector<std::string> shown;
};

void ViewMembers(Bbs& bbs, const std::string& archive, const std::vector<ViewStep>& steps) {
  Door door(bbs, CallerDoor());
  auto expect = [&](const std::string& text) {
    bool ok = door.Expect(text);
    EXPECT_TRUE(ok) << "waiting for: " << text << "\n---\n" << door.Rest();
    return ok;
  };
  ASSERT_TRUE(expect("Enter Filename: "));
  door.Send(archive + "\r");
  ASSERT_TRUE(expect(kNumberPrompt));
  const std::string listing = door.Received();
  for (const ViewStep& step : steps) {
    SCOPED_TRACE(step.member);
    int number = NumberOf(listing, step.member);
    ASSERT_NE(number, 0) << listing;
    door.Send(std::to_string(number) + "\r");
    ASSERT_TRUE(expect(kChoicePrompt));
    door.Send("V");
    for (const std::string& piece : step.shown) ASSERT_TRUE(expect(piece));
    ASSERT_TRUE(expect(kPressEnter));
    door.Send("\r");
    ASSERT_TRUE(expect(kNumberPrompt));
  }
  door.Send("\r");
  ASSERT_TRUE(expect(" (y/N)  "));
  door.Send("N");
  ASSERT_TRUE(expect(kPressEnter));
  door.Send("\r");
  EXPECT_EQ(door.Wait(), 0);
}

TEST(ArchiveSessions, ArchivesOfEveryHeaderOnlyFormatInsideAZip) {
  Bbs bbs("inner_formats");
  UseAdapters(bbs);
  bbs.index.push_back({"OLDIES.ZIP", 1});
  bbs.Build();
  const std::string real = ZM_FIXTURE_DIR;
  struct Inner {
    const char* member;
    const char* fixture;
    const char* compressor;
    const char* shownName;  // the one member "0", as the reader shows it
  } inner[] = {
      {"SAMPLE.SQZ", "/sqz/uniextract_sqz_SQZ1084.sqz", " Compressor: Squeeze", "...\\0"},
      {"SAMPLE.HYP", "/hyp/uniextract_hyp_HYPER26.hyp", " Compressor: Hyper", "0"},
      {"SAMPLE.DWC", "/dwc/uniextract_dwc_DWC-A510.dwc", " Compressor: DWC", "0"},
      {"SAMPLE.MD", "/mdcd/uniextract_mdcd_MDCD10.md", " Compressor: MDCD", "...\\0"},
  };
  Members members;
  std::vector<ViewStep> steps;
  for (const auto& i : inner) {
    members.push_back({i.member, archivetest::Slurp(real + i.fixture)});
    // The reader's header, then its one member as row 1 of its table.
    steps.push_back({i.member,
                     {std::string("Filename    : ") + i.member, i.compressor,
                      "\xB3" + kWhite + "1" + kLightBlue + " -   " + kCyan + "\xB3" +
                          kLightMagenta + i.shownName + "    "}});
  }
  ASSERT_TRUE(Pack(Packer::Zip, bbs.drive / "FILES/ONE/OLDIES.ZIP", members));
  ViewMembers(bbs, "OLDIES.ZIP", steps);
  EXPECT_FALSE(fs::exists(bbs.drive / "EZY/WORK/ARCV_1"));
}

TEST(ArchiveSessions, MembersNamedOutOfTheWorkDirectoryAreNeverExtracted) {
  Bbs bbs("escape");
  UseAdapters(bbs);
  bbs.index.push_back({"EVIL.ZIP", 1});
  bbs.Build();
  bbs.Put("FILES/ONE/EVIL.ZIP", [] {
    std::string zip = archivetest::StoredZip(
        {{"../../x", "escaped"}, {"..\\..\\y", "escaped"}, {"OK.TXT", "fine\r\n"}});
    return hostsim::Bytes(zip.begin(), zip.end());
  }());
  const bool tmpXBefore = fs::exists(fs::temp_directory_path() / "x");

  Door door(bbs, CallerDoor());
  ASSERT_TRUE(door.Expect("Enter Filename: "));
  door.Send("EVIL.ZIP\r");
  ASSERT_TRUE(door.Expect("3 files found"));
  ASSERT_TRUE(door.Expect(kNumberPrompt)) << door.Rest();
  // Both are listed, with the reader's directory marker.
  std::string listing = door.Received();
  EXPECT_EQ(NumberOf(listing, "...\\x"), 1) << listing;
  EXPECT_EQ(NumberOf(listing, "...\\y"), 2);
  for (const char* number : {"1", "2"}) {
    door.Send(std::string(number) + "\r");
    ASSERT_TRUE(door.Expect(kChoicePrompt));
    door.Send("V");
    ASSERT_TRUE(door.Expect(kExtractError)) << door.Rest();
    EXPECT_EQ(door.Rest().find("Swapping"), std::string::npos);
    ASSERT_TRUE(door.Expect(kPressEnter));
    door.Send("\r");
    ASSERT_TRUE(door.Expect(kNumberPrompt));
  }
  door.Send("3\r");
  ASSERT_TRUE(door.Expect(kChoicePrompt));
  door.Send("V");
  ASSERT_TRUE(door.Expect("fine\r\n"));
  ASSERT_TRUE(door.Expect(kPressEnter));
  door.Send("\r");
  ASSERT_TRUE(door.Expect(kNumberPrompt));
  door.Send("\r");
  ASSERT_TRUE(door.Expect(" (y/N)  "));
  door.Send("N");
  ASSERT_TRUE(door.Expect(kPressEnter));
  door.Send("\r");
  EXPECT_EQ(door.Wait(), 0);

  for (const auto& e : fs::recursive_directory_iterator(bbs.root)) {
    std::string base = e.path().filename().string();
    EXPECT_TRUE(base != "x" && base != "X" && base != "y" && base != "Y") << e.path();
  }
  EXPECT_EQ(fs::exists(fs::temp_directory_path() / "x"), tmpXBefore);
}

// Slot 0's extract program leaves members read-only: the work directory is
// still emptied when the caller leaves the archive, and when he hangs up
// inside it the exit handler empties it.
TEST(ArchiveSessions, ReadOnlyMembersAreClearedOnLeavingAndOnHangUp) {
  for (bool hangUp : {false, true}) {
    SCOPED_TRACE(hangUp ? "hang-up" : "leave");
    Bbs bbs("readonly");
    UseAdapters(bbs);
    bbs.constant.archivers[0].extractProgram = "RO.EXE";
    bbs.constant.archivers[0].extractOptions = "x";
    bbs.index.push_back({"RO.ZIP", 1});
    bbs.Build();
    ASSERT_TRUE(Pack(Packer::Zip, bbs.drive / "FILES/ONE/RO.ZIP", {{"RO.TXT", "read only\r\n"}}));
    // The tail is "x ARCHIVE MEMBER TARGET\": the member goes in read-only.
    WriteText(bbs.drive / "BIN/RO",
              "#!/bin/sh\nprintf 'read only\\r\\n' > \"$4$3\"\nchmod 444 \"$4$3\"\n");
    fs::permissions(bbs.drive / "BIN/RO", fs::perms::owner_all);
    hostsim::Bytes raw = hostsim::ReadHostFile((bbs.drive / "DOOR/PATHS.ZM").string());
    PathsRecordType paths;
    std::copy(raw.begin(), raw.end(), paths.bytes.begin());
    paths.SetHandlerPath(0, "C:\\BIN\\");
    bbs.Put("DOOR/PATHS.ZM", hostsim::Bytes(paths.bytes.begin(), paths.bytes.end()));

    Door door(bbs, CallerDoor());
    ASSERT_TRUE(door.Expect("Enter Filename: "));
    door.Send("RO.ZIP\r");
    ASSERT_TRUE(door.Expect(kNumberPrompt));
    door.Send("1\r");
    ASSERT_TRUE(door.Expect(kChoicePrompt));
    door.Send("V");
    ASSERT_TRUE(door.Expect("read only\r\n")) << door.Rest();
    ASSERT_TRUE(door.Expect(kPressEnter));
    const fs::path member = bbs.drive / "EZY/WORK/ARCV_1/RO.TXT";
    ASSERT_TRUE(fs::exists(member));
    EXPECT_EQ(fs::status(member).permissions() & fs::perms::owner_write, fs::perms::none);
    if (hangUp) {
      door.HangUp();
      EXPECT_EQ(door.Wait(), 0);
      EXPECT_FALSE(fs::exists(bbs.drive / "EZY/WORK/ARCV_1"));  // emptied and removed
      continue;
    }
    door.Send("\r");
    ASSERT_TRUE(door.Expect(kNumberPrompt));
    door.Send("\r");
    ASSERT_TRUE(door.Expect("Please wait while temporary files are cleared"));
    ASSERT_TRUE(door.Expect(" (y/N)  "));
    EXPECT_FALSE(fs::exists(member));
    door.Send("N");
    ASSERT_TRUE(door.Expect(kPressEnter));
    door.Send("\r");
    EXPECT_EQ(door.Wait(), 0);
    EXPECT_FALSE(fs::exists(bbs.drive / "EZY/WORK/ARCV_1"));
  }
}

}  // namespace
}  // namespace zm::doortest

namespace zm::doortest {
namespace {

// Callers on plain terminals get ESC [H after each clear screen when the
// sysop asks for it; BBS terminals get the clear screen alone.
TEST(ArchiveSessions, ClearScreenHomesTheCursorOnlyWhenAskedTo) {
  struct Case {
    const char* setting;
    bool homes;
  };
  for (const Case& c :
       {Case{nullptr, false}, Case{"ZM_CLEAR_HOME=1", true}, Case{"ZM_CLEAR_HOME=0", false}}) {
    Bbs bbs("clearhome");
    UseAdapters(bbs);
    bbs.index.push_back({"ONE.ZIP", 1});
    bbs.Build();
    bbs.Put("FILES/ONE/ONE.ZIP", [] {
      std::string zip = archivetest::StoredZip({{"OK.TXT", "fine\r\n"}});
      return hostsim::Bytes(zip.begin(), zip.end());
    }());
    DoorOptions options = CallerDoor();
    if (c.setting) options.env.push_back(c.setting);
    Door door(bbs, options);
    ASSERT_TRUE(door.Expect("Enter Filename: "));
    door.Send("ONE.ZIP\r");
    ASSERT_TRUE(door.Expect(kNumberPrompt)) << door.Rest();
    std::string received = door.Received();
    EXPECT_NE(received.find("\x1b[2J"), std::string::npos) << c.setting;
    EXPECT_EQ(received.find("\x1b[2J\x1b[H") != std::string::npos, c.homes) << c.setting;
    door.HangUp();
    EXPECT_EQ(door.Wait(), 0);
  }
}

}  // namespace
}  // namespace zm::doortest
