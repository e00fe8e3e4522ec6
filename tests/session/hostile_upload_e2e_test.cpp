// The door end to end with hostile uploads: a member that does not extract
// while a file of its name beside the door is rewritten, member names and a
// typed name full of control bytes, a work directory that fills up, and
// archive bombs: members too large to extract, listed honestly or not.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "common/byte_reader.h"
#include "common/shown_text.h"
#include "tests/session/archive_test_support.h"
#include "tests/support/door_process.h"

namespace zm::doortest {
namespace {

using archivetest::Members;

const std::string kCustomError = "Error creating custom download file!";
const std::string kAdapters = ZM_BIN_DIR "/archivers";

std::string DosDir(std::string host) {
  std::replace(host.begin(), host.end(), '/', '\\');
  return "Z:" + host + "\\";
}

DoorOptions CallerDoor() {
  DoorOptions options;
  options.path = kAdapters + ":/usr/bin:/bin";
  return options;
}

void PutZip(Bbs& bbs, const std::string& name, const std::string& zip) {
  bbs.Put("FILES/ONE/" + name, hostsim::Bytes(zip.begin(), zip.end()));
}

// Picks member `number` with `action` at the number prompt.
bool Pick(Door& door, int number, char action) {
  door.Send(std::to_string(number) + "\r");
  if (!door.Expect(kChoicePrompt)) return false;
  door.Send(std::string(1, action));
  return true;
}

// Leaves the archive, declines another one (and the offer) and ends.
int Leave(Door& door, bool offered = false) {
  door.Send("\r");
  if (!door.Expect(" (y/N)  ")) return -2;
  door.Send("N");
  if (offered) {
    if (!door.Expect("  (Y/n) ")) return -3;
    door.Send("N");
  }
  if (!door.Expect(kPressEnter)) return -4;
  door.Send("\r");
  return door.Wait();
}

// Every file and directory below `dir`, relative to it.
std::vector<std::string> Entries(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    out.push_back(fs::relative(e.path(), dir).string());
  std::sort(out.begin(), out.end());
  return out;
}

// The door started in its own directory, without -P. The member PATHS.ZM
// does not extract (its method is one unzip lacks), and while the archiver
// runs another node rewrites the door's PATHS.ZM. The door's file stays
// where it is with the other node's contents; the caller is told the
// extraction failed.
TEST(HostileUploads, FileBesideTheDoorRewrittenDuringAFailedExtractionStaysThere) {
  Bbs bbs("race");
  bbs.paths.handlerPath = "C:\\ARCHIVERS\\";
  bbs.index.push_back({"RACE.ZIP", 1});
  bbs.Build();
  std::string zip = archivetest::StoredZip({{"PATHS.ZM", "an archived PATHS.ZM"}});
  const uint16_t kUnknownMethod = 97;
  zip[8] = char(kUnknownMethod);                            // local header
  zip[zip.find("PK\x01\x02") + 10] = char(kUnknownMethod);  // central directory
  PutZip(bbs, "RACE.ZIP", zip);
  const fs::path doorPaths = bbs.drive / "DOOR" / "PATHS.ZM";
  std::string another = ReadText(doorPaths);
  another[6401] = char(another[6401] + 7);  // the run count of another node's start
  WriteText(bbs.root / "ANOTHER.ZM", another);
  // The real adapter, and meanwhile the other node's start.
  WriteText(bbs.drive / "ARCHIVERS" / "PKUNZIP",
            "#!/bin/sh\n\"$ADAPTERS/PKUNZIP\" \"$@\"\nrc=$?\n"
            "cat \"$ANOTHER\" > \"$DOORDIR/PATHS.ZM\"\nexit $rc\n");
  fs::permissions(bbs.drive / "ARCHIVERS" / "PKUNZIP", fs::perms::owner_all);

  DoorOptions options = CallerDoor();
  options.args = {"-N1"};
  options.cwd = (bbs.drive / "DOOR").string();
  options.env = {"ADAPTERS=" + kAdapters, "ANOTHER=" + (bbs.root / "ANOTHER.ZM").string(),
                 "DOORDIR=" + (bbs.drive / "DOOR").string()};
  Door door(bbs, options);
  ASSERT_TRUE(door.Expect("Enter Filename: "));
  door.Send("RACE.ZIP\r");
  ASSERT_TRUE(door.Expect(kNumberPrompt)) << door.Rest();
  ASSERT_TRUE(Pick(door, 1, 'V'));
  ASSERT_TRUE(door.Expect(kExtractError)) << door.Rest();
  ASSERT_TRUE(door.Expect(kPressEnter));
  EXPECT_EQ(ReadText(doorPaths), another);
  EXPECT_TRUE(fs::is_empty(bbs.drive / "EZY/WORK/ARCV_1"));
  door.Send("\r");
  ASSERT_TRUE(door.Expect(kNumberPrompt)) << door.Rest();
  EXPECT_EQ(Leave(door), 0) << door.Rest();
  EXPECT_EQ(ReadText(doorPaths), another);
}

// Member names with ESC sequences (screen clear, cursor report, terminal
// reset), an OSC title, BS, BEL, CR and 7Fh, and a typed name with ESC,
// through a whole session: every member is listed, selected, viewed and
// one downloaded. No control byte of a name reaches the caller, the local
// screen or the log; the names show with "?" and log in caret notation.
TEST(HostileUploads, ControlBytesOfNamesReachNeitherScreenNorLog) {
  const std::vector<std::string> names = {"A\x1b[2JB.TXT",      "G\x1b[6nH.TXT", "Q\x1b\x63R.TXT",
                                          "E\x1b]0;T\x07X.TXT", "B\bS.TXT",      "L\x07L.TXT",
                                          "C\rR.TXT",           "D\x7fL.TXT"};
  Bbs bbs("hostile");
  bbs.paths.handlerPath = DosDir(kAdapters);
  bbs.index.push_back({"HOSTILE.ZIP", 1});
  bbs.Build();
  Members members;
  for (size_t i = 0; i < names.size(); ++i)
    members.push_back({names[i], "text of member " + std::to_string(i + 1) + "\r\n"});
  PutZip(bbs, "HOSTILE.ZIP", archivetest::StoredZip(members));

  Door door(bbs, CallerDoor());
  ASSERT_TRUE(door.Expect("Enter Filename: "));
  door.Send("EV\x1b[2JIL.ZIP\r");
  ASSERT_TRUE(door.Expect(" (y/N)  ")) << door.Rest();
  door.Send("Y");
  ASSERT_TRUE(door.Expect("Enter Filename: "));
  door.Send("HOSTILE.ZIP\r");
  ASSERT_TRUE(door.Expect(kNumberPrompt)) << door.Rest();
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(i + 1);
    const std::string shown = ScreenSafe(names[i]);
    ASSERT_TRUE(Pick(door, int(i + 1), 'V'));
    ASSERT_TRUE(door.Expect("File: " + shown + "  Page: 1")) << door.Rest();
    ASSERT_TRUE(door.Expect("text of member " + std::to_string(i + 1) + "\r\n")) << door.Rest();
    ASSERT_TRUE(door.Expect("End of file - "));
    door.Send("\r");
    ASSERT_TRUE(door.Expect(kNumberPrompt)) << door.Rest();
  }
  ASSERT_TRUE(Pick(door, 1, 'D'));
  ASSERT_TRUE(door.Expect("Adding selected file to archive via PKZIP.EXE"));
  ASSERT_TRUE(door.Expect(kNumberPrompt)) << door.Rest();
  EXPECT_EQ(Leave(door, true), 0) << door.Rest();

  const std::string sent = door.Received();
  for (const std::string& name : names) {
    EXPECT_EQ(sent.find(name), std::string::npos) << CaretNotation(name);
    EXPECT_NE(sent.find(ScreenSafe(name) + "    "), std::string::npos) << CaretNotation(name);
  }
  // The door's own control bytes are line ends and CSI sequences of
  // colour, cursor and clearing; a name's would be anything else.
  for (size_t i = 0; i < sent.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(sent[i]);
    if (c == '\r' || c == '\n') continue;
    ASSERT_FALSE(IsControlByte(c) && c != 0x1b) << "byte " << int(c) << " at " << i;
    if (c != 0x1b) continue;
    ASSERT_EQ(sent[i + 1], '[') << i;
    size_t end = sent.find_first_not_of("0123456789;", i + 2);
    ASSERT_NE(end, std::string::npos);
    EXPECT_NE(std::string("mHJKfABCD").find(sent[end]), std::string::npos)
        << "ESC [ ... " << sent[end] << " at " << i;
  }

  // The local screen still shows the listing, names with "?".
  const std::string screen = door.Screen();
  for (const std::string& name : names)
    EXPECT_NE(screen.find(ScreenSafe(name)), std::string::npos) << screen;

  const std::string log = bbs.Log();
  for (const std::string& name : names)
    EXPECT_NE(log.find("User viewed file " + CaretNotation(name) + "\r\n"), std::string::npos)
        << log;
  EXPECT_NE(log.find("File: " + CaretNotation(names[0]) + " added to"), std::string::npos) << log;
  for (size_t i = 0; i < log.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(log[i]);
    if (c == '\r' && log.compare(i, 2, "\r\n") == 0) {
      ++i;
      continue;
    }
    EXPECT_FALSE(IsControlByte(c)) << "byte " << int(c) << " at " << i;
  }
}

// A small file system of its own for the work directory, unmounted again.
class SmallFileSystem {
 public:
  SmallFileSystem(const fs::path& dir, const char* size) : dir_(dir) {
    std::string options = std::string("size=") + size;
    mounted_ = geteuid() == 0 && mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  bool Mounted() const { return mounted_; }

 private:
  fs::path dir_;
  bool mounted_ = false;
};

// Bytes that no archiver can make smaller.
std::string Noise(size_t size, uint32_t seed) {
  std::string out(size, '\0');
  for (char& c : out) {
    seed = seed * 1103515245u + 12345u;
    c = char(seed >> 23);
  }
  return out;
}

// The work directory on a file system of 1 MB: a View of a larger member is
// refused as too big for the space that is left, a Download whose add does
// not fit is "Error creating custom download file!" (with no archive yet,
// and with one, which stays as it was), and no temporary file is left
// behind.
TEST(HostileUploads, FullWorkDirectoryGivesErrorsAndLeavesNoTemporaryFiles) {
  Bbs bbs("fullwork");
  bbs.paths.handlerPath = DosDir(kAdapters);
  bbs.index.push_back({"FULL.ZIP", 1});
  bbs.Build();
  PutZip(bbs, "FULL.ZIP",
         archivetest::StoredZip({{"BIG.BIN", Noise(size_t(1536) * 1024, 1)},
                                 {"MID.BIN", Noise(size_t(600) * 1024, 2)},
                                 {"SMALL.TXT", std::string(size_t(8) * 1024, 's')}}));
  const fs::path work = bbs.drive / "EZY/WORK";
  SmallFileSystem small(work, "1m");
  if (!small.Mounted()) GTEST_SKIP() << "mounting a tmpfs needs root here";
  auto onlyExpected = [&](const std::vector<std::string>& expected) {
    EXPECT_EQ(Entries(work), expected);
  };

  Door door(bbs, CallerDoor());
  ASSERT_TRUE(door.Expect("Enter Filename: "));
  door.Send("FULL.ZIP\r");
  ASSERT_TRUE(door.Expect(kNumberPrompt)) << door.Rest();

  ASSERT_TRUE(Pick(door, 1, 'V'));
  ASSERT_TRUE(door.Expect("Sorry! BIG.BIN is too big to be viewed here!")) << door.Rest();
  ASSERT_TRUE(door.Expect(kPressEnter));
  EXPECT_EQ(door.Rest().find("Page: 1"), std::string::npos);
  onlyExpected({"ARCV_1"});
  door.Send("\r");
  ASSERT_TRUE(door.Expect(kNumberPrompt)) << door.Rest();

  // MID extracts, but the new archive does not fit beside it.
  ASSERT_TRUE(Pick(door, 2, 'D'));
  ASSERT_TRUE(door.Expect("Adding selected file to archive via PKZIP.EXE")) << door.Rest();
  ASSERT_TRUE(door.Expect(kCustomError)) << door.Rest();
  ASSERT_TRUE(door.Expect(kNumberPrompt)) << door.Rest();
  onlyExpected({"ARCV_1", "ARCV_1/MID.BIN"});

  ASSERT_TRUE(Pick(door, 3, 'D'));
  ASSERT_TRUE(door.Expect(kNumberPrompt)) << door.Rest();
  EXPECT_EQ(door.Rest().find(kCustomError), std::string::npos);
  onlyExpected({"ARCV_1", "ARCV_1/MID.BIN", "ARCV_1/SMALL.TXT", "CUSTOM1.ZIP"});
  const std::string custom = ReadText(work / "CUSTOM1.ZIP");

  // Adding MID again to the archive that exists: it stays as it was.
  ASSERT_TRUE(Pick(door, 2, 'D'));
  ASSERT_TRUE(door.Expect(kCustomError)) << door.Rest();
  ASSERT_TRUE(door.Expect(kNumberPrompt)) << door.Rest();
  EXPECT_EQ(ReadText(work / "CUSTOM1.ZIP"), custom);
  onlyExpected({"ARCV_1", "ARCV_1/MID.BIN", "ARCV_1/SMALL.TXT", "CUSTOM1.ZIP"});

  EXPECT_EQ(Leave(door, true), 0) << door.Rest();
  onlyExpected({"CUSTOM1.ZIP"});
  EXPECT_EQ(archivetest::CommandOutput("unzip -Z1 " + (work / "CUSTOM1.ZIP").string()),
            "SMALL.TXT\n");
}

// A member two gigabytes of zeros that packs into 2 MB, as `zip` makes it
// from a stream: refused for View and for Download before any archiver
// runs, so nothing is written into the work directory.
TEST(HostileUploads, ArchiveBombIsRefusedBeforeAnythingIsExtracted) {
  Bbs bbs("bomb");
  bbs.paths.handlerPath = DosDir(kAdapters);
  bbs.index.push_back({"BOMB.ZIP", 1});
  bbs.Build();
  const fs::path bomb = bbs.drive / "FILES/ONE/BOMB.ZIP";
  ASSERT_EQ(std::system(("head -c 2G /dev/zero | zip -q " + bomb.string() + " -").c_str()), 0);
  ASSERT_LT(fs::file_size(bomb), 4u << 20);
  const fs::path work = bbs.drive / "EZY/WORK";

  Door door(bbs, CallerDoor());
  ASSERT_TRUE(door.Expect("Enter Filename: "));
  door.Send("BOMB.ZIP\r");
  ASSERT_TRUE(door.Expect("2147483648")) << door.Rest();
  ASSERT_TRUE(door.Expect(kNumberPrompt)) << door.Rest();
  const std::pair<char, std::string> refusals[] = {
      {'V', "Sorry! - is too big to be viewed here!"},
      {'D', "Sorry! - is too big to be downloaded here!"}};
  for (const auto& [action, message] : refusals) {
    SCOPED_TRACE(action);
    ASSERT_TRUE(Pick(door, 1, action));
    ASSERT_TRUE(door.Expect(message)) << door.Rest();
    ASSERT_TRUE(door.Expect(kPressEnter));
    EXPECT_EQ(Entries(work), std::vector<std::string>{"ARCV_1"});
    door.Send("\r");
    ASSERT_TRUE(door.Expect(kNumberPrompt)) << door.Rest();
  }
  EXPECT_EQ(door.Received().find("Extracting using"), std::string::npos);
  EXPECT_EQ(Leave(door), 0) << door.Rest();
  EXPECT_TRUE(fs::is_empty(work));
}

// Sets the unpacked size that the local and the central header of `member`
// give, leaving its data as it is.
void ClaimSize(std::string& zip, const std::string& member, uint32_t claimed) {
  auto bytes = [&] {
    return std::span<uint8_t>(reinterpret_cast<uint8_t*>(zip.data()), zip.size());
  };
  for (size_t at = 0; at + 30 <= zip.size() && GetU32(bytes(), at) == 0x04034B50;) {
    const size_t nameLength = GetU16(bytes(), at + 26);
    if (zip.compare(at + 30, nameLength, member) == 0) PutU32(bytes(), at + 22, claimed);
    at += 30 + nameLength + GetU16(bytes(), at + 28) + GetU32(bytes(), at + 18);
  }
  for (size_t at = GetU32(bytes(), zip.size() - 22 + 16);
       at + 46 <= zip.size() && GetU32(bytes(), at) == 0x02014B50;) {
    const size_t nameLength = GetU16(bytes(), at + 28);
    if (zip.compare(at + 46, nameLength, member) == 0) PutU32(bytes(), at + 24, claimed);
    at += 46 + nameLength + GetU16(bytes(), at + 30) + GetU16(bytes(), at + 32);
  }
}

// With a limit of 1 MB, members whose headers claim 1000 bytes: one that
// unpacks to 8 MB (the archiver is stopped at the limit) and one that
// unpacks to one byte more than the limit (it ends, and is found too
// large). Each is refused for View and Download and leaves nothing behind.
// A member of exactly the limit is downloaded; the custom archive's own
// limit of 1 MB then refuses the next member.
TEST(HostileUploads, MembersLargerThanTheirHeadersSayAreStoppedAndRemoved) {
  constexpr size_t kLimit = 1 << 20;
  Bbs bbs("lying");
  bbs.paths.handlerPath = DosDir(kAdapters);
  bbs.index.push_back({"LIE.ZIP", 1});
  bbs.Build();
  const fs::path archive = bbs.drive / "FILES/ONE/LIE.ZIP";
  ASSERT_TRUE(archivetest::Pack(archivetest::Packer::Zip, archive,
                                {{"ZEROS.BIN", std::string(8 * kLimit, '\0')},
                                 {"EDGE.BIN", std::string(kLimit + 1, '\0')},
                                 {"EXACT.BIN", Noise(kLimit, 3)},
                                 {"TINY.TXT", "tiny\r\n"}}));
  std::string zip = ReadText(archive);
  ClaimSize(zip, "ZEROS.BIN", 1000);
  ClaimSize(zip, "EDGE.BIN", 1000);
  WriteText(archive, zip);
  const fs::path work = bbs.drive / "EZY/WORK";

  DoorOptions options = CallerDoor();
  options.env = {"ZM_MAX_MEMBER_MB=1", "ZM_MAX_CUSTOM_MB=1"};
  Door door(bbs, options);
  ASSERT_TRUE(door.Expect("Enter Filename: "));
  door.Send("LIE.ZIP\r");
  ASSERT_TRUE(door.Expect(kNumberPrompt)) << door.Rest();
  struct Case {
    int number;
    char action;
    std::string message;
  } cases[] = {
      {1, 'V', "Sorry! ZEROS.BIN is too big to be viewed here!"},
      {1, 'D', "Sorry! ZEROS.BIN is too big to be downloaded here!"},
      {2, 'V', "Sorry! EDGE.BIN is too big to be viewed here!"},
      {2, 'D', "Sorry! EDGE.BIN is too big to be downloaded here!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ASSERT_TRUE(Pick(door, c.number, c.action));
    ASSERT_TRUE(door.Expect("Extracting using PKUNZIP.EXE")) << door.Rest();
    ASSERT_TRUE(door.Expect(c.message, 30000)) << door.Rest();
    ASSERT_TRUE(door.Expect(kPressEnter));
    EXPECT_EQ(Entries(work), std::vector<std::string>{"ARCV_1"});
    door.Send("\r");
    ASSERT_TRUE(door.Expect(kNumberPrompt)) << door.Rest();
  }

  ASSERT_TRUE(Pick(door, 3, 'D'));
  ASSERT_TRUE(door.Expect("Adding selected file to archive via PKZIP.EXE")) << door.Rest();
  ASSERT_TRUE(door.Expect(kNumberPrompt)) << door.Rest();
  EXPECT_EQ(door.Rest().find(kCustomError), std::string::npos);
  const std::string custom = ReadText(work / "CUSTOM1.ZIP");
  ASSERT_GT(custom.size(), kLimit);
  ASSERT_TRUE(Pick(door, 4, 'D'));
  ASSERT_TRUE(door.Expect("Sorry! TINY.TXT would make your custom download larger than 1 MB!"))
      << door.Rest();
  ASSERT_TRUE(door.Expect(kPressEnter));
  door.Send("\r");
  ASSERT_TRUE(door.Expect(kNumberPrompt)) << door.Rest();
  EXPECT_EQ(ReadText(work / "CUSTOM1.ZIP"), custom);
  EXPECT_EQ(Leave(door, true), 0) << door.Rest();
  EXPECT_EQ(archivetest::CommandOutput("unzip -Z1 " + (work / "CUSTOM1.ZIP").string()),
            "EXACT.BIN\n");
}

}  // namespace
}  // namespace zm::doortest
