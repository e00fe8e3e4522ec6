// The archive screens over archives as they are made today, end to end: the
// door on a BBS built by the Ezycom stand-in, a scripted caller, the
// project's adapters over Debian's archivers. Members in folders, more
// members than the table holds, formats that can only be listed, members
// whose stored names point out of the work directory.
#include <gtest/gtest.h>

#include <algorithm>

#include "hostsim/demo.h"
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
const std::string kWhite = Color("0;1;37;40"), kLightMagenta = Color("0;1;35;40");
const std::string kLightRed = Color("0;1;31;40"), kCyan = Color("0;2;36;40");
const std::string kPause = "More (Y/n/q)? ";
const std::string kFixtures = ZM_FIXTURE_DIR;

std::string DosDir(std::string host) {
  std::replace(host.begin(), host.end(), '/', '\\');
  return "Z:" + host + "\\";
}
const std::string kArchivers = ZM_BIN_DIR "/archivers";

DoorOptions CallerDoor() {
  DoorOptions options;
  options.path = kArchivers + ":/usr/bin:/bin";
  return options;
}

// A BBS whose archivers are the adapters, with `archive` indexed in area 1.
void Prepare(Bbs& bbs, const std::string& archive) {
  bbs.paths.handlerPath = DosDir(kArchivers);
  bbs.index.push_back({archive, 1});
  bbs.Build();
}

void PutBytes(Bbs& bbs, const std::string& name, const std::string& bytes) {
  bbs.Put("FILES/ONE/" + name, hostsim::Bytes(bytes.begin(), bytes.end()));
}

// The number the listing gave a member: the last row that shows its name,
// or the first.
int NumberOf(const std::string& listing, const std::string& name, bool first = false) {
  const std::string cell = "\xB3" + kLightMagenta + name + " ";
  size_t at = first ? listing.find(cell) : listing.rfind(cell);
  if (at == std::string::npos) return 0;
  size_t row = listing.rfind("\xB3" + kWhite, at);
  if (row == std::string::npos) return 0;
  return std::atoi(listing.c_str() + row + 1 + kWhite.size());
}

// A caller in one archive's screens.
class Caller {
 public:
  explicit Caller(Bbs& bbs) : door(bbs, CallerDoor()) {}

  bool Expect(const std::string& text, int timeoutMs = 10000) {
    bool ok = door.Expect(text, timeoutMs);
    EXPECT_TRUE(ok) << "waiting for: " << text << "\n---\n" << door.Rest();
    return ok;
  }
  // Names the archive and waits for the number prompt; the listing so far.
  // `found` is the scan line's count.
  bool Open(const std::string& archive, const std::string& found) {
    if (!Expect("Enter Filename: ")) return false;
    door.Send(archive + "\r");
    if (!Expect(kCyan + "Scanning files: \r\x1b[K" + found + " files found\r\n")) return false;
    if (!Expect(kNumberPrompt)) return false;
    listing = door.Received();
    return true;
  }
  // Member `number`, then the action key.
  bool Pick(int number, char action) {
    door.Send(std::to_string(number) + "\r");
    if (!Expect(kChoicePrompt)) return false;
    door.Send(std::string(1, action));
    return true;
  }
  // Enter at a wait, then back at the number prompt.
  bool Continue() {
    if (!Expect(kPressEnter)) return false;
    door.Send("\r");
    return Expect(kNumberPrompt);
  }
  // Leaves the archive, declines another one and any custom archive offer.
  int Leave(bool offer) {
    door.Send("\r");
    if (!Expect(" (y/N)  ")) return -1;
    door.Send("N");
    if (offer) {
      if (!Expect("Would you like to download your selected files?")) return -1;
      door.Send("N");
    }
    if (!Expect(kPressEnter)) return -1;
    door.Send("\r");
    return door.Wait();
  }

  Door door;
  std::string listing;
};

TEST(ArchivesOfToday, MembersInFoldersAreViewedAndDownloadedUnderTheirFileNames) {
  // The ARJ slot's table comes from the ARJ program's listing, which shows
  // a member by its file name alone.
  struct Case {
    const char* name;
    Packer packer;
    const char* archive;
    const char* folderMark;
  } cases[] = {
      {"ZIP", Packer::Zip, "FOLDERS.ZIP", "...\\"},
      {"ARJ", Packer::Arj, "FOLDERS.ARJ", ""},
      {"LHA", Packer::Lha, "FOLDERS.LZH", "...\\"},
      {"7Z", Packer::SevenZip, "FOLDERS.7Z", "...\\"},
      {"TGZ", Packer::TarGzip, "FOLDERS.TGZ", "...\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bbs bbs(std::string("folders_") + c.name);
    Prepare(bbs, c.archive);
    // Namesakes at three levels, each of its own size.
    ASSERT_TRUE(Pack(c.packer, bbs.drive / "FILES/ONE" / c.archive,
                     {{"DOCS/SUB/DEEP.TXT", "two folders down\r\n"},
                      {"DOCS/SUB/SAME.TXT", "same, deep\r\n"},
                      {"DOCS/MID.TXT", "one folder down\r\n"},
                      {"DOCS/LONGFILENAME.TEXT", "a long name\r\n"},
                      {"PICS/LOGO.GIF", archivetest::Gif(64, 32)},
                      {"SAME.TXT", "same\r\n"}}));
    Caller caller(bbs);
    ASSERT_TRUE(caller.Open(c.archive, "6"));
    // The listing shows the folders as it always has. Of the two SAME.TXT
    // rows the last is the one at the top.
    const std::string mark = c.folderMark;
    const int deep = NumberOf(caller.listing, mark + "DEEP.TXT");
    const int mid = NumberOf(caller.listing, mark + "MID.TXT");
    const int top = NumberOf(caller.listing, "SAME.TXT");
    const int deepSame = NumberOf(caller.listing, mark + "SAME.TXT", true);
    ASSERT_TRUE(deep && mid && top && deepSame) << caller.listing;
    ASSERT_NE(deepSame, top);

    ASSERT_TRUE(caller.Pick(deep, 'V'));
    ASSERT_TRUE(caller.Expect("File: " + mark + "DEEP.TXT  Page: 1"));
    ASSERT_TRUE(caller.Expect("two folders down\r\n"));
    ASSERT_TRUE(caller.Continue());
    ASSERT_TRUE(caller.Pick(top, 'V'));
    ASSERT_TRUE(caller.Expect("File: SAME.TXT  Page: 1"));
    ASSERT_TRUE(caller.Expect("same\r\n"));
    EXPECT_EQ(caller.door.Rest().find("same, deep"), std::string::npos);
    ASSERT_TRUE(caller.Continue());
    ASSERT_TRUE(caller.Pick(deepSame, 'V'));
    ASSERT_TRUE(caller.Expect("same, deep\r\n"));
    ASSERT_TRUE(caller.Continue());
    // A long name, cut in the listing, lands under its whole name.
    const std::string longShown = c.packer == Packer::Arj ? "LONGFILENAME" : "...\\LONGFILE";
    const int longName = NumberOf(caller.listing, longShown);
    ASSERT_NE(longName, 0) << caller.listing;
    ASSERT_TRUE(caller.Pick(longName, 'V'));
    ASSERT_TRUE(caller.Expect("File: " + longShown + "  Page: 1"));
    ASSERT_TRUE(caller.Expect("a long name\r\n"));
    ASSERT_TRUE(caller.Continue());
    const int gif = NumberOf(caller.listing, mark + "LOGO.GIF");
    ASSERT_NE(gif, 0) << caller.listing;
    ASSERT_TRUE(caller.Pick(gif, 'V'));
    ASSERT_TRUE(caller.Expect("Getting GIF info . . ."));
    ASSERT_TRUE(caller.Expect("LOGO.GIF"));
    ASSERT_TRUE(caller.Expect("GIF89a   [64 32"));
    ASSERT_TRUE(caller.Continue());
    ASSERT_TRUE(caller.Pick(mid, 'D'));
    ASSERT_TRUE(caller.Expect("Adding selected file to archive via PKZIP.EXE"));
    ASSERT_TRUE(caller.Expect(kNumberPrompt));
    EXPECT_EQ(caller.door.Received().find(kExtractError), std::string::npos);
    EXPECT_EQ(caller.door.Received().find("Error creating"), std::string::npos);
    EXPECT_EQ(caller.Leave(true), 0);

    const fs::path custom = bbs.drive / "EZY/WORK/CUSTOM1.ZIP";
    EXPECT_EQ(CommandOutput("unzip -Z1 " + custom.string() + " 2>&1"), "MID.TXT\n");
    EXPECT_EQ(CommandOutput("unzip -p " + custom.string() + " MID.TXT"), "one folder down\r\n");
    EXPECT_FALSE(fs::exists(bbs.drive / "EZY/WORK/ARCV_1"));
  }
}

TEST(ArchivesOfToday, RarMembersInAFolderAreViewed) {
  struct Case {
    const char* fixture;
    const char* count;
    const char* shown;
    const char* content;
  } cases[] = {
      {"/rar/patool_t.rar", "2", "...\\t.txt", "42"},
      {"/rar/libarchive_rar.rar", "5", "...\\test.txt", "test text document\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    Bbs bbs("rar_folder");
    Prepare(bbs, "SAMPLE.RAR");
    PutBytes(bbs, "SAMPLE.RAR", archivetest::Slurp(kFixtures + c.fixture));
    Caller caller(bbs);
    ASSERT_TRUE(caller.Open("SAMPLE.RAR", c.count));
    const int member = NumberOf(caller.listing, c.shown);
    ASSERT_NE(member, 0) << caller.listing;
    ASSERT_TRUE(caller.Pick(member, 'V'));
    ASSERT_TRUE(caller.Expect("Extracting using UNRAR.EXE. . ."));
    ASSERT_TRUE(caller.Expect(std::string("File: ") + c.shown + "  Page: 1"));
    ASSERT_TRUE(caller.Expect(c.content));
    ASSERT_TRUE(caller.Continue());
    EXPECT_EQ(caller.Leave(false), 0);
  }
}

// A RAR 5.0 archive, as WinRAR writes them today, with members in folders
// and a Cyrillic name: listed, viewed and downloaded through unrar-free.
TEST(ArchivesOfToday, Rar5MembersAreListedViewedAndDownloaded) {
  const std::string fixture = kFixtures + "/rar5/sharpcompress_Rar5.rar";
  Bbs bbs("rar5");
  Prepare(bbs, "TODAY.RAR");
  PutBytes(bbs, "TODAY.RAR", archivetest::Slurp(fixture));
  Caller caller(bbs);
  ASSERT_TRUE(caller.Open("TODAY.RAR", "6"));
  const int exe = NumberOf(caller.listing, "...\\test.exe");
  const int jpg = NumberOf(caller.listing, "...\\test.jpg");
  const int text = NumberOf(caller.listing, "????.txt");
  ASSERT_TRUE(exe && jpg && text) << caller.listing;

  ASSERT_TRUE(caller.Pick(text, 'V'));
  ASSERT_TRUE(caller.Expect("Extracting using UNRAR.EXE. . ."));
  ASSERT_TRUE(caller.Expect("File: ????.txt  Page: 1"));
  ASSERT_TRUE(caller.Expect("using System;\r\n"));
  ASSERT_TRUE(caller.Expect("(N/p/q)? "));
  caller.door.Send("Q");
  ASSERT_TRUE(caller.Continue());
  ASSERT_TRUE(caller.Pick(jpg, 'V'));
  ASSERT_TRUE(caller.Expect("JPEG"));
  ASSERT_TRUE(caller.Continue());
  ASSERT_TRUE(caller.Pick(exe, 'D'));
  ASSERT_TRUE(caller.Expect("Adding selected file to archive via PKZIP.EXE"));
  ASSERT_TRUE(caller.Expect(kNumberPrompt));
  EXPECT_EQ(caller.door.Received().find(kExtractError), std::string::npos);
  EXPECT_EQ(caller.Leave(true), 0);

  const fs::path custom = bbs.drive / "EZY/WORK/CUSTOM1.ZIP";
  EXPECT_EQ(CommandOutput("unzip -Z1 " + custom.string() + " 2>&1"), "test.exe\n");
  const std::string packed = CommandOutput("unzip -p " + custom.string() + " test.exe");
  EXPECT_EQ(packed.size(), 45056u);
  EXPECT_EQ(packed, CommandOutput("bsdtar -xOf '" + fixture + "' exe/test.exe"));
}

// What cannot be read says so: an archive whose headers are encrypted gets
// one line instead of a listing, and an encrypted member is marked in the
// listing and answered without running an archiver.
TEST(ArchivesOfToday, EncryptedArchivesAndMembersSayWhy) {
  {
    SCOPED_TRACE("encrypted headers");
    Bbs bbs("locked_headers");
    Prepare(bbs, "LOCKED.RAR");
    PutBytes(bbs, "LOCKED.RAR",
             archivetest::Slurp(kFixtures + "/rar/libarchive_rar_encryption_header.rar"));
    Caller caller(bbs);
    ASSERT_TRUE(caller.Expect("Enter Filename: "));
    caller.door.Send("LOCKED.RAR\r");
    ASSERT_TRUE(caller.Expect(kLightRed +
                              "\r\x1b[KSorry! The members of LOCKED.RAR cannot be listed (the "
                              "archive's headers are encrypted)."));
    ASSERT_TRUE(caller.Expect(" (y/N)  "));
    EXPECT_EQ(caller.door.Received().find("Scanning files"), std::string::npos);
    EXPECT_EQ(caller.door.Received().find(kNumberPrompt), std::string::npos);
    caller.door.Send("N");
    ASSERT_TRUE(caller.Expect(kPressEnter));
    caller.door.Send("\r");
    EXPECT_EQ(caller.door.Wait(), 0);
    EXPECT_NE(bbs.Log().find("Members of LOCKED.RAR cannot be listed: headers encrypted"),
              std::string::npos)
        << bbs.Log();
  }
  {
    SCOPED_TRACE("encrypted member");
    Bbs bbs("locked_member");
    Prepare(bbs, "SECRET.ZIP");
    const fs::path area = bbs.drive / "FILES/ONE";
    ASSERT_EQ(std::system(("cd '" + area.string() +
                           "' && printf 'open\\r\\n' > OPEN.TXT && printf 'secret' > SECRET.TXT && "
                           "zip -q -X -m SECRET.ZIP OPEN.TXT && "
                           "zip -q -X -m -e -P password SECRET.ZIP SECRET.TXT")
                              .c_str()),
              0);
    Caller caller(bbs);
    ASSERT_TRUE(caller.Open("SECRET.ZIP", "2"));
    const int secret = NumberOf(caller.listing, "SECRET.TXT" + kLightRed + " -EN", true);
    ASSERT_EQ(secret, 2) << caller.listing;
    EXPECT_EQ(NumberOf(caller.listing, "OPEN.TXT"), 1);
    for (char action : {'V', 'D'}) {
      ASSERT_TRUE(caller.Pick(secret, action));
      ASSERT_TRUE(
          caller.Expect("Sorry! SECRET.TXT is encrypted and cannot be viewed or downloaded!"));
      ASSERT_TRUE(caller.Continue());
    }
    EXPECT_EQ(caller.door.Received().find("Extracting using"), std::string::npos);
    EXPECT_EQ(caller.door.Received().find("Adding selected file"), std::string::npos);
    EXPECT_EQ(caller.Leave(false), 0);
    EXPECT_FALSE(fs::exists(bbs.drive / "EZY/WORK/CUSTOM1.ZIP"));
  }
}

// Names stored in Unicode are shown in code page 437, but the archivers
// know the members by their stored names: a ZIP name flagged UTF-8 and a
// RAR name in its Unicode form are extracted by those.
TEST(ArchivesOfToday, MembersWithUnicodeNamesAreExtractedByTheirStoredNames) {
  // A stored ZIP whose one name is UTF-8 "café.txt" with bit 11 set in the
  // local and central headers (flags at offsets 6 and 8), made on Unix.
  std::string zip = archivetest::StoredZip({{"caf\xC3\xA9.txt", "un caf\xC3\xA9\r\n"}});
  zip[7] = char(zip[7] | 0x08);
  size_t central = zip.find("PK\x01\x02");
  ASSERT_NE(central, std::string::npos);
  zip[central + 9] = char(zip[central + 9] | 0x08);
  // Made on Unix, as the archivers that flag UTF-8 names on Linux write it.
  zip[central + 5] = 3;
  // The RAR member, a text longer than a screen, is downloaded.
  struct Case {
    const char* archive;
    std::string bytes;
    const char* shown;
    char action;
  } cases[] = {
      {"UNICODE.ZIP", zip, "caf\x82.txt", 'V'},
      {"UNICODE.RAR", archivetest::Slurp(kFixtures + "/rar/sharpcompress_Rar.rar"), "????.txt",
       'D'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive);
    Bbs bbs("unicode_names");
    Prepare(bbs, c.archive);
    PutBytes(bbs, c.archive, c.bytes);
    Caller caller(bbs);
    if (!caller.Expect("Enter Filename: ")) return;
    caller.door.Send(std::string(c.archive) + "\r");
    ASSERT_TRUE(caller.Expect(kNumberPrompt));
    caller.listing = caller.door.Received();
    const int member = NumberOf(caller.listing, c.shown);
    ASSERT_NE(member, 0) << caller.listing;
    ASSERT_TRUE(caller.Pick(member, c.action));
    if (c.action == 'V') {
      ASSERT_TRUE(caller.Expect(std::string("File: ") + c.shown + "  Page: 1"));
      ASSERT_TRUE(caller.Expect("un caf"));
      ASSERT_TRUE(caller.Continue());
    } else {
      ASSERT_TRUE(caller.Expect("Adding selected file to archive via PKZIP.EXE"));
      ASSERT_TRUE(caller.Expect(kNumberPrompt));
    }
    EXPECT_EQ(caller.door.Received().find(kExtractError), std::string::npos);
    EXPECT_EQ(caller.door.Received().find("Error creating"), std::string::npos);
    EXPECT_EQ(caller.Leave(c.action == 'D'), 0);
  }
}

// A program file with an archive behind it is handled with the slot of
// that archive's format and extracted by that slot's archiver. The ARC file
// begins with a stored member (1Ah 02h).
TEST(ArchivesOfToday, SelfExtractorsAndStoredArcMembersAreViewedWithTheirFormatsArchiver) {
  const std::string zipSfx = archivetest::ProgramImage(
      archivetest::StoredZip({{"INSIDE.TXT", "inside a ZIP self-extractor\r\n"}}), 20000);
  struct Case {
    const char* file;
    std::string bytes;  // empty: packed with arj behind a program
    const char* member;
    const char* extractor;
    const char* content;
  } cases[] = {
      {"LHASFX.EXE", archivetest::Slurp(kFixtures + "/lha/lha213_sfx.exe"), "GPL-2", "LHA.EXE",
       "GNU GENERAL PUBLIC LICENSE"},
      {"LH2SFX.EXE", archivetest::Slurp(kFixtures + "/lha/lh2_222_sfx.exe"), "gpl-2.gz", "LHA.EXE",
       nullptr},
      {"RARDOS.EXE", archivetest::Slurp(kFixtures + "/rar/ssokolow_testfile.rar3.dos_sfx.exe"),
       "testfile.txt", "UNRAR.EXE", "Testing 123"},
      {"RARWIN.EXE", archivetest::Slurp(kFixtures + "/rar/ssokolow_testfile.rar3.wincon.sfx.exe"),
       "testfile.txt", "UNRAR.EXE", "Testing 123"},
      {"RARSFX.EXE", archivetest::Slurp(kFixtures + "/rar/libarchive_rar_sfx.exe"), "test.txt",
       "UNRAR.EXE", "test text file"},
      {"ZIPSFX.EXE", zipSfx, "INSIDE.TXT", "PKUNZIP.EXE", "inside a ZIP self-extractor"},
      {"ARJSFX.EXE", "", "INSIDE.TXT", "ARJ.EXE", "inside an ARJ self-extractor"},
      {"STORED.ARC", archivetest::Slurp(kFixtures + "/pak/uniextract_gsarc_PAK251.pak"), "0",
       "ARC.EXE", "GSARCPAK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Bbs bbs("sfx");
    Prepare(bbs, c.file);
    std::string bytes = c.bytes;
    if (bytes.empty()) {
      const fs::path arj = bbs.root / "INSIDE.ARJ";
      ASSERT_TRUE(Pack(Packer::Arj, arj, {{"INSIDE.TXT", "inside an ARJ self-extractor\r\n"}}));
      bytes = archivetest::ProgramImage(archivetest::Slurp(arj), 6000);
    }
    PutBytes(bbs, c.file, bytes);
    Caller caller(bbs);
    ASSERT_TRUE(caller.Expect("Enter Filename: "));
    caller.door.Send(std::string(c.file) + "\r");
    ASSERT_TRUE(caller.Expect(" files found"));
    ASSERT_TRUE(caller.Expect(kNumberPrompt));
    const int number = NumberOf(caller.door.Received(), c.member);
    ASSERT_NE(number, 0) << caller.door.Received();
    ASSERT_TRUE(caller.Pick(number, c.content ? 'V' : 'D'));
    ASSERT_TRUE(caller.Expect(std::string("Extracting using ") + c.extractor + ". . ."));
    if (c.content) {
      ASSERT_TRUE(caller.Expect(std::string("File: ") + c.member + "  Page: 1"));
      ASSERT_TRUE(caller.Expect(c.content));
      caller.door.Drain(300);
      if (caller.door.Rest().find("N)ext page") != std::string::npos) caller.door.Send("Q");
      ASSERT_TRUE(caller.Continue());
    } else {
      // A member that is itself compressed: downloaded into the custom archive.
      ASSERT_TRUE(caller.Expect("Adding selected file to archive via PKZIP.EXE"));
      ASSERT_TRUE(caller.Expect(kNumberPrompt));
    }
    EXPECT_EQ(caller.door.Received().find(kExtractError), std::string::npos);
    EXPECT_EQ(caller.Leave(c.content == nullptr), 0);
    if (!c.content) {
      EXPECT_EQ(CommandOutput("unzip -Z1 " + (bbs.drive / "EZY/WORK/CUSTOM1.ZIP").string()),
                std::string(c.member) + "\n");
    }
  }
}

// The last part of a split ZIP, alone in its area as it was uploaded: every
// member of its central directory is listed; one stored in an earlier part
// is marked and answered for without running an archiver, one stored in
// this part is viewed. A ZIP behind bytes of junk takes the ZIP slot.
TEST(ArchivesOfToday, LastPartOfASplitZipAndAZipBehindJunk) {
  Bbs bbs("split");
  bbs.index.push_back({"JUNK.ZIP", 1});
  Prepare(bbs, "SPLIT.ZIP");
  const fs::path stage = bbs.root / "stage";
  fs::create_directories(stage);
  // zip stores the random bytes: BIG.BIN fills the first parts, and
  // HELLO.TXT and NOTES.TXT fall into the last behind its end.
  ASSERT_EQ(CommandOutput("cd " + stage.string() +
                          " && head -c 150000 /dev/urandom > BIG.BIN && printf 'hello from the "
                          "last part\r\n' > HELLO.TXT && seq 1 5 > NOTES.TXT && zip -q -s 64k "
                          "PARTS.ZIP BIG.BIN HELLO.TXT NOTES.TXT && echo made"),
            "made\n");
  PutBytes(bbs, "SPLIT.ZIP", archivetest::Slurp(stage / "PARTS.ZIP"));
  ASSERT_EQ(CommandOutput("cd " + stage.string() + " && zip -q WHOLE.ZIP HELLO.TXT NOTES.TXT"), "");
  PutBytes(bbs, "JUNK.ZIP", std::string(89, 'J') + archivetest::Slurp(stage / "WHOLE.ZIP"));

  Caller caller(bbs);
  ASSERT_TRUE(caller.Open("SPLIT.ZIP", "3"));
  const std::string marked = "BIG.BIN" + kLightRed + " -SP";
  EXPECT_NE(caller.listing.find("\xB3" + kLightMagenta + marked), std::string::npos)
      << caller.listing;
  const int hello = NumberOf(caller.listing, "HELLO.TXT");
  ASSERT_NE(hello, 0) << caller.listing;
  EXPECT_NE(NumberOf(caller.listing, "NOTES.TXT"), 0) << caller.listing;
  EXPECT_EQ(caller.listing.find("NOTES.TXT" + kLightRed), std::string::npos);
  const std::string sorry =
      kLightRed + "Sorry! BIG.BIN is stored in another part of this split archive!\r\n";
  for (char action : {'V', 'D'}) {
    SCOPED_TRACE(action);
    ASSERT_TRUE(caller.Pick(1, action));
    ASSERT_TRUE(caller.Expect(sorry));
    ASSERT_TRUE(caller.Continue());
  }
  EXPECT_EQ(caller.door.Received().find("Extracting using"), std::string::npos);
  ASSERT_TRUE(caller.Pick(hello, 'V'));
  ASSERT_TRUE(caller.Expect("File: HELLO.TXT  Page: 1"));
  ASSERT_TRUE(caller.Expect("hello from the last part\r\n"));
  ASSERT_TRUE(caller.Continue());

  // Another archive in the same session: the ZIP behind 89 bytes of junk.
  caller.door.Send("\r");
  ASSERT_TRUE(caller.Expect(" (y/N)  "));
  caller.door.Send("Y");
  ASSERT_TRUE(caller.Open("JUNK.ZIP", "2"));
  const int notes = NumberOf(caller.listing, "NOTES.TXT");
  ASSERT_NE(notes, 0) << caller.listing;
  ASSERT_TRUE(caller.Pick(notes, 'V'));
  ASSERT_TRUE(caller.Expect("File: NOTES.TXT  Page: 1"));
  ASSERT_TRUE(caller.Expect("1\r\n2\r\n3\r\n"));
  ASSERT_TRUE(caller.Continue());
  EXPECT_EQ(caller.door.Received().find(kExtractError), std::string::npos);
  EXPECT_EQ(caller.door.Received().find("is not a valid archive type"), std::string::npos);
  EXPECT_EQ(caller.Leave(false), 0);
}

// ExpLZH's Windows self-extractor, which lhasa cannot read: it is listed
// through the LZH slot, and its member is viewed and downloaded.
TEST(ArchivesOfToday, AnLhaSelfExtractorLhasaCannotReadIsViewed) {
  Bbs bbs("explzh_sfx");
  Prepare(bbs, "DECLHA.EXE");
  PutBytes(bbs, "DECLHA.EXE",
           archivetest::Slurp(kFixtures + "/lha/explzh_723_declha_sfx_ansi.exe"));
  Caller caller(bbs);
  ASSERT_TRUE(caller.Open("DECLHA.EXE", "1"));
  ASSERT_EQ(NumberOf(caller.listing, "gpl-2"), 1) << caller.listing;
  ASSERT_TRUE(caller.Pick(1, 'V'));
  ASSERT_TRUE(caller.Expect("Extracting using LHA.EXE. . ."));
  ASSERT_TRUE(caller.Expect("File: gpl-2  Page: 1"));
  ASSERT_TRUE(caller.Expect("GNU GENERAL PUBLIC LICENSE"));
  ASSERT_TRUE(caller.Expect("N)ext page, P)revious page, or Q)uit (N/p/q)? "));
  caller.door.Send("Q");
  ASSERT_TRUE(caller.Continue());
  ASSERT_TRUE(caller.Pick(1, 'D'));
  ASSERT_TRUE(caller.Expect("Adding selected file to archive via PKZIP.EXE"));
  ASSERT_TRUE(caller.Expect(kNumberPrompt));
  EXPECT_EQ(caller.door.Received().find(kExtractError), std::string::npos);
  EXPECT_EQ(caller.Leave(true), 0);
  const fs::path custom = bbs.drive / "EZY/WORK/CUSTOM1.ZIP";
  EXPECT_EQ(CommandOutput("unzip -Z1 " + custom.string() + " 2>&1"), "gpl-2\n");
  EXPECT_EQ(CommandOutput("unzip -p " + custom.string() + " gpl-2 | wc -c"), "18092\n");
}

// A ZOO 2.x archive with long names in folders: the listing shows the
// folder mark as for LHA folders, and the member is viewed and downloaded
// by its long name, which is the name unar writes.
TEST(ArchivesOfToday, ZooLongNamesInFoldersAreViewed) {
  Bbs bbs("zoo_long");
  Prepare(bbs, "LONG.ZOO");
  PutBytes(bbs, "LONG.ZOO",
           archivetest::StoredZoo({{"docs/sub/Long File Name.text", "deep in the zoo\r\n"},
                                   {"other/Long File Name.text", "the other one\r\n"},
                                   {"README.TXT", "top\r\n"}}));
  Caller caller(bbs);
  ASSERT_TRUE(caller.Open("LONG.ZOO", "3"));
  const int deep = NumberOf(caller.listing, "...\\Long Fil", true);
  const int other = NumberOf(caller.listing, "...\\Long Fil");
  ASSERT_TRUE(deep && other && deep != other) << caller.listing;
  ASSERT_TRUE(caller.Pick(deep, 'V'));
  ASSERT_TRUE(caller.Expect("Extracting using ZOO.EXE. . ."));
  ASSERT_TRUE(caller.Expect("File: ...\\Long Fil  Page: 1"));
  ASSERT_TRUE(caller.Expect("deep in the zoo\r\n"));
  ASSERT_TRUE(caller.Continue());
  ASSERT_TRUE(caller.Pick(other, 'D'));
  ASSERT_TRUE(caller.Expect("Adding selected file to archive via PKZIP.EXE"));
  ASSERT_TRUE(caller.Expect(kNumberPrompt));
  EXPECT_EQ(caller.door.Received().find(kExtractError), std::string::npos);
  EXPECT_EQ(caller.Leave(true), 0);
  const fs::path custom = bbs.drive / "EZY/WORK/CUSTOM1.ZIP";
  EXPECT_EQ(CommandOutput("unzip -Z1 " + custom.string() + " 2>&1"), "Long File Name.text\n");
  EXPECT_EQ(CommandOutput("unzip -p " + custom.string() + " 'Long File Name.text'"),
            "the other one\r\n");
}

TEST(ArchivesOfToday, FormatsWithoutASlotAreListedButNotExtracted) {
  struct Case {
    const char* file;
    const char* fixture;
  } cases[] = {
      {"SAMPLE.HYP", "/hyp/uniextract_hyp_HYPER26.hyp"},
      {"SAMPLE.DWC", "/dwc/uniextract_dwc_DWC-A510.dwc"},
      {"SAMPLE.MD", "/mdcd/uniextract_mdcd_MDCD10.md"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Bbs bbs("listonly");
    Prepare(bbs, c.file);
    PutBytes(bbs, c.file, archivetest::Slurp(kFixtures + c.fixture));
    Caller caller(bbs);
    ASSERT_TRUE(caller.Open(c.file, "1"));
    // The framed listing with its one member.
    EXPECT_NE(caller.listing.find("\xB3" + kWhite + "1"), std::string::npos) << caller.listing;
    const std::string ext = std::string(c.file).substr(std::string(c.file).find('.'));
    const std::string sorry = kLightRed + "Sorry! Members of " + ext +
                              " archives can be listed but not viewed or downloaded!\r\n";
    for (char action : {'V', 'D'}) {
      ASSERT_TRUE(caller.Pick(1, action));
      ASSERT_TRUE(caller.Expect(sorry));
      ASSERT_TRUE(caller.Continue());
    }
    const std::string received = caller.door.Received();
    EXPECT_EQ(received.find("Swapping"), std::string::npos);
    EXPECT_EQ(received.find("is not a valid archive type"), std::string::npos);
    EXPECT_EQ(caller.Leave(false), 0);
    EXPECT_FALSE(fs::exists(bbs.drive / "EZY/WORK/CUSTOM1.ZIP"));
    EXPECT_EQ(bbs.Log().find("User attempted to view"), std::string::npos);
  }
}

TEST(ArchivesOfToday, UnknownFilesAndUnusedSlotsKeepTheirMessages) {
  struct Case {
    const char* file;
    std::string bytes;
    const char* shown;
    const char* logged;  // nullptr: no log line
  } cases[] = {
      {"JUNK.HYP", "not an archive at all", "Sorry! JUNK.HYP is not a valid archive type!",
       "User attempted to view a HYP file!"},
      // A ZIP behind a program that is not named .EXE: its format has a
      // slot, which only an .EXE's content chooses.
      {"PROGRAM.COM", archivetest::ProgramImage(archivetest::StoredZip({{"A.TXT", "a"}})),
       "Sorry! PROGRAM.COM is not a valid archive type!", "User attempted to view a COM file!"},
      {"SAMPLE.SQZ", archivetest::Slurp(kFixtures + "/sqz/uniextract_sqz_SQZ1084.sqz"),
       "Sorry, Test BBS does not support the .SQZ format!", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Bbs bbs("unlisted");
    Prepare(bbs, c.file);
    PutBytes(bbs, c.file, c.bytes);
    Caller caller(bbs);
    ASSERT_TRUE(caller.Expect("Enter Filename: "));
    caller.door.Send(std::string(c.file) + "\r");
    ASSERT_TRUE(caller.Expect(std::string("\r\x1b[K") + c.shown));
    EXPECT_EQ(caller.door.Received().find("Scanning files"), std::string::npos);
    ASSERT_TRUE(caller.Expect(" (y/N)  "));
    caller.door.Send("N");
    ASSERT_TRUE(caller.Expect(kPressEnter));
    caller.door.Send("\r");
    EXPECT_EQ(caller.door.Wait(), 0);
    EXPECT_EQ(bbs.Log().find("User attempted to view") != std::string::npos, c.logged != nullptr);
    if (c.logged) {
      EXPECT_NE(bbs.Log().find(c.logged), std::string::npos) << bbs.Log();
    }
  }
}

// A PATHS.ZM of before the 7-Zip and tar slots holds nothing in slots 8
// and 9: the door takes them for 7Z and TAR without an archiver directory.
TEST(ArchivesOfToday, OlderPathsFilesLeaveSevenZipAndTarUnsupported) {
  struct Case {
    const char* file;
    Packer packer;
    const char* type;
  } cases[] = {{"OLD.7Z", Packer::SevenZip, "7Z"}, {"OLD.TGZ", Packer::TarGzip, "TAR"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Bbs bbs("older_paths");
    Prepare(bbs, c.file);
    ASSERT_TRUE(Pack(c.packer, bbs.drive / "FILES/ONE" / c.file, {{"A.TXT", "a\r\n"}}));
    hostsim::Bytes paths = hostsim::ReadHostFile((bbs.drive / "DOOR/PATHS.ZM").string());
    for (int slot : {8, 9}) {
      std::fill_n(paths.begin() + ptrdiff_t(PathsLayout::kHandlerPath.Entry(size_t(slot)).offset),
                  256, 0);
      std::fill_n(paths.begin() + ptrdiff_t(PathsLayout::kHandlerExt.Entry(size_t(slot)).offset),
                  256, 0);
    }
    bbs.Put("DOOR/PATHS.ZM", paths);
    Caller caller(bbs);
    ASSERT_TRUE(caller.Expect("*.RAR  \r\n"));  // nor *.7Z nor *.TAR among the formats
    ASSERT_TRUE(caller.Expect("Enter Filename: "));
    caller.door.Send(std::string(c.file) + "\r");
    ASSERT_TRUE(caller.Expect(std::string("\r\x1b[KSorry, Test BBS does not support the .") +
                              c.type + " format!"));
    ASSERT_TRUE(caller.Expect(" (y/N)  "));
    caller.door.Send("N");
    ASSERT_TRUE(caller.Expect(kPressEnter));
    caller.door.Send("\r");
    EXPECT_EQ(caller.door.Wait(), 0);
  }
}

// A 7-Zip archive behind a program, named .EXE, takes the 7Z slot: listed,
// and a member viewed through the 7Z adapter.
TEST(ArchivesOfToday, SevenZipSelfExtractorIsListedAndViewed) {
  Bbs bbs("sevenzip_sfx");
  Prepare(bbs, "SETUP.EXE");
  const fs::path made = bbs.root / "MADE.7Z";
  ASSERT_TRUE(Pack(Packer::SevenZip, made,
                   {{"README.TXT", "read me first\r\n"}, {"DOCS/G.TXT", "the guide\r\n"}}));
  PutBytes(bbs, "SETUP.EXE", archivetest::ProgramImage(archivetest::Slurp(made.string()), 4096));
  Caller caller(bbs);
  ASSERT_TRUE(caller.Open("SETUP.EXE", "2"));
  const int guide = NumberOf(caller.listing, "...\\G.TXT");
  ASSERT_NE(guide, 0) << caller.listing;
  ASSERT_TRUE(caller.Pick(guide, 'V'));
  ASSERT_TRUE(caller.Expect("Extracting using 7Z.EXE. . ."));
  ASSERT_TRUE(caller.Expect("File: ...\\G.TXT  Page: 1"));
  ASSERT_TRUE(caller.Expect("the guide\r\n"));
  ASSERT_TRUE(caller.Continue());
  EXPECT_EQ(caller.Leave(false), 0);
}

TEST(ArchivesOfToday, AThousandMembersSayHowManyAreShown) {
  Bbs bbs("thousand");
  Prepare(bbs, "MANY.ZIP");
  Members members;
  for (int i = 1; i <= 1000; ++i)
    members.push_back({"M" + std::to_string(i) + ".TXT", "member " + std::to_string(i) + "\r\n"});
  PutBytes(bbs, "MANY.ZIP", archivetest::StoredZip(members));

  Caller caller(bbs);
  ASSERT_TRUE(caller.Expect("Enter Filename: "));
  caller.door.Send("MANY.ZIP\r");
  ASSERT_TRUE(
      caller.Expect(kCyan + "Scanning files: \r\x1b[K1000 files found, first 255 shown\r\n"));
  // 21 rows a page: twelve pauses for 252 rows, then the last three.
  for (int page = 1; page <= 12; ++page) {
    ASSERT_TRUE(caller.Expect(kPause)) << page;
    EXPECT_EQ(caller.door.Received().find("Only the first"), std::string::npos);
    caller.door.Send("Y");
  }
  ASSERT_TRUE(caller.Expect(kLightMagenta + "M255.TXT "));
  ASSERT_TRUE(caller.Expect(kLightRed + "\x1b[KOnly the first 255 of 1000 files are shown.\r\n"));
  ASSERT_TRUE(caller.Expect(kNumberPrompt));
  EXPECT_EQ(caller.door.Received().find("M256.TXT"), std::string::npos);
  caller.door.Send("256\r");
  ASSERT_TRUE(caller.Expect("Only numbers 1 through 255 are valid!"));
  EXPECT_EQ(caller.Leave(false), 0);
}

// Stored names that point out of the work directory, or at a drive: never
// handed to an archiver, and nothing is written outside the work directory.
TEST(ArchivesOfToday, StoredNamesLeavingTheWorkDirectoryStayRefused) {
  Bbs bbs("escape_names");
  Prepare(bbs, "EVIL.ZIP");
  const char* evil[] = {"../x", "C:\\x", "/etc/x", "sub/../../x"};
  Members members;
  for (const char* name : evil) members.push_back({name, "escaped\r\n"});
  members.push_back({"OK.TXT", "fine\r\n"});
  PutBytes(bbs, "EVIL.ZIP", archivetest::StoredZip(members));

  Caller caller(bbs);
  ASSERT_TRUE(caller.Open("EVIL.ZIP", "5"));
  for (int number = 1; number <= 4; ++number) {
    SCOPED_TRACE(evil[number - 1]);
    for (char action : {'V', 'D'}) {
      ASSERT_TRUE(caller.Pick(number, action));
      ASSERT_TRUE(caller.Expect(kExtractError));
      EXPECT_EQ(caller.door.Rest().find("Swapping"), std::string::npos);
      ASSERT_TRUE(caller.Continue());
    }
  }
  ASSERT_TRUE(caller.Pick(5, 'V'));
  ASSERT_TRUE(caller.Expect("fine\r\n"));
  ASSERT_TRUE(caller.Continue());
  EXPECT_EQ(caller.Leave(false), 0);

  for (const auto& e : fs::recursive_directory_iterator(bbs.root))
    EXPECT_NE(e.path().filename().string(), "x") << e.path();
  EXPECT_FALSE(fs::exists(bbs.drive / "EZY/WORK/CUSTOM1.ZIP"));
  EXPECT_FALSE(fs::exists("/etc/x"));
}

// The demo BBS that run-demo.sh builds, with the real samples that the
// README names in its MEMBERS area: each shows what the README says.
TEST(ArchivesOfToday, TheDemoSamplesShowWhatTheReadmeSays) {
  struct Case {
    const char* file;
    const char* found;    // the scan line's count; nullptr: not listed
    const char* member;   // viewed, as the listing shows it
    const char* content;  // what the view shows; nullptr: the listing-only line
  } cases[] = {
      {"SAMPLE.ZOO", "2", "t.txt", "42"},
      {"SAMPLE.RAR", "2", "...\\t.txt", "42"},
      {"SAMPLE5.RAR", "1", "hellowor.txt", "hello libarchive test suite!"},
      {"SAMPLE.PAK", "1", "0", "GSARCPAK"},
      {"LHASFX.EXE", "1", "GPL-2", "GNU GENERAL PUBLIC LICENSE"},
      {"SAMPLE.7Z", "4", "README.TXT", "Welcome to the Demo BBS file areas."},
      {"SAMPLE.TGZ", "4", "README.TXT", "Welcome to the Demo BBS file areas."},
      {"SAMPLE.HYP", "1", "0", nullptr},
      {"SAMPLE.DWC", "1", "0", nullptr},
      {"SAMPLE.MD", "1", "0", nullptr},
      {"SAMPLE.SQZ", nullptr, nullptr, "Sorry, Zomrel Demo BBS does not support the .SQZ format!"},
  };
  Bbs bbs("demo_samples");
  hostsim::DemoOptions demo;
  demo.root = bbs.root.string();
  demo.archivers = kArchivers;
  demo.comspec = ZM_BIN_DIR "/zm_command";
  demo.fixtures = kFixtures;
  demo.portNumber = 1;
  hostsim::DemoResult built = hostsim::BuildDemo(demo);
  ASSERT_TRUE(built.ok) << built.error;
  DoorOptions options = CallerDoor();
  for (const std::string& entry : built.environment) {
    if (entry.starts_with("PATH="))
      options.path = entry.substr(5);
    else
      options.env.push_back(entry);
  }
  Door door(bbs, options);
  auto expect = [&](const std::string& text) {
    bool ok = door.Expect(text);
    EXPECT_TRUE(ok) << "waiting for: " << text << "\n---\n" << door.Rest();
    return ok;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_TRUE(expect("Enter Filename: "));
    door.Send(std::string(c.file) + "\r");
    if (c.found == nullptr) {
      ASSERT_TRUE(expect(std::string("\r\x1b[K") + c.content));
    } else {
      ASSERT_TRUE(expect(std::string("\r\x1b[K") + c.found + " files found\r\n"));
      ASSERT_TRUE(expect(kNumberPrompt));
      const int number = NumberOf(door.Received(), c.member);
      ASSERT_NE(number, 0) << door.Received();
      door.Send(std::to_string(number) + "\rV");
      if (c.content == nullptr) {
        const std::string file = c.file;
        ASSERT_TRUE(expect("Sorry! Members of " + file.substr(file.find('.')) +
                           " archives can be listed but not viewed or downloaded!"));
      } else {
        ASSERT_TRUE(expect(std::string("File: ") + c.member + "  Page: 1"));
        ASSERT_TRUE(expect(c.content));
        // A text longer than a page: its first page is enough.
        door.Drain(300);
        if (door.Rest().find("N)ext page, P)revious page, or Q)uit (N/p/q)? ") != std::string::npos)
          door.Send("Q");
      }
      ASSERT_TRUE(expect(kPressEnter));
      door.Send("\r");
      ASSERT_TRUE(expect(kNumberPrompt));
      door.Send("\r");
    }
    ASSERT_TRUE(expect(" (y/N)  "));
    door.Send("Y");
  }
  ASSERT_TRUE(expect("Enter Filename: "));
  door.Send("\r");
  ASSERT_TRUE(expect(" (y/N)  "));
  door.Send("N");
  ASSERT_TRUE(expect(kPressEnter));
  door.Send("\r");
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_EQ(bbs.Log().find("an error occured"), std::string::npos);
}

}  // namespace
}  // namespace zm::doortest
