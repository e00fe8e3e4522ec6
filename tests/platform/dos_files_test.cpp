/*
 * Checks the DOS view of host files: names found without regard to case, DOS error codes, sharing
 * between open files, wildcard searches, packed times and the drive map. Tests that need files
 * share a fixture that maps drive C: to a scratch tree, act through DOS paths and then compare
 * with what the host side holds. Errors come back as return values, and searches also leave theirs
 * in LastDosError. The current directory, the time zone and FileMode belong to the whole process,
 * so what a test changes there is put back afterwards.
 */
#include "platform/dos_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "tests/support/scripted_machine.h"
#include "tests/support/temp_dir.h"

namespace zm {
namespace {

// A view, not a copy, so the string must outlive it. A temporary made in the argument of a call
// lasts until that call has returned.
std::span<const uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Reads from the current position, which is the start for a file just opened to read. Trimming to
// the count makes a short read show up as shorter text.
std::string ReadAll(DosFile& file) {
  std::string out(size_t(file.Size()), '\0');
  size_t got = 0;
  file.Read({reinterpret_cast<uint8_t*>(out.data()), out.size()}, got);
  out.resize(got);
  return out;
}

// Drive C: is a scratch directory laid out like a small BBS.
class DosFilesTest : public ::testing::Test {
 protected:
  // Some tests change the current directory to a place inside the scratch tree, so the old one is
  // noted here to go back to.
  void SetUp() override {
    char buffer[4096];
    ASSERT_NE(getcwd(buffer, sizeof buffer), nullptr);
    savedCwd_ = buffer;
    dir_.WriteFile("c/files/Upload/Game.Zip", "PK\3\4game");
    dir_.WriteFile("c/Ezy/Config.Ezy", "config");
    // Lies beside the root of drive C:, where a path that climbed out of the drive would find it.
    dir_.WriteFile("outside.txt", "not on drive C");
    machine_.SetEnv("ZM_DRIVE_C", dir_.Join("c"));
  }
  // Runs before the members are destroyed, so the process has left the scratch tree when the tree
  // goes away.
  void TearDown() override { ASSERT_EQ(chdir(savedCwd_.c_str()), 0); }

  // Turns a path below the drive's root into the host path, in the host's spelling.
  std::string C(const std::string& relative) const { return dir_.Join("c/" + relative); }

  TempDir dir_;
  ScriptedMachine machine_;
  std::string savedCwd_;
};

TEST_F(DosFilesTest, MixedCaseHostFileOpensByItsDosName) {
  DosFile file;
  ASSERT_EQ(file.Open("C:\\FILES\\UPLOAD\\GAME.ZIP", OpenFor::ReadShared), kDosOk);
  EXPECT_EQ(file.HostPath(), C("files/Upload/Game.Zip"));
  EXPECT_EQ(ReadAll(file), std::string("PK\3\4game"));
  // Four bytes of signature and four of text.
  EXPECT_EQ(file.Size(), 8);
}

// Needs a host file system that tells case apart, since three files differ in nothing else. For
// rEAD.me no exact match exists, and READ.ME is taken because it comes first in byte order.
TEST_F(DosFilesTest, ExactSpellingWinsOverOtherCases) {
  dir_.WriteFile("c/Read.me", "mixed");
  dir_.WriteFile("c/READ.ME", "upper");
  dir_.WriteFile("c/read.me", "lower");
  struct Case {
    const char* dos;
    const char* host;
  };
  for (Case c : {Case{"C:\\Read.me", "Read.me"}, Case{"C:\\read.me", "read.me"},
                 Case{"C:\\READ.ME", "READ.ME"}, Case{"C:\\rEAD.me", "READ.ME"}}) {
    ResolvedPath r = ResolveDosPath(c.dos);
    EXPECT_TRUE(r.exists) << c.dos;
    EXPECT_EQ(r.host, C(c.host)) << c.dos;
  }
}

// A directory whose stamps have settled is read once for names in mixed
// case; a change to it (a file added, renamed or removed by anyone) moves
// its stamps and the next lookup sees the change.
TEST_F(DosFilesTest, MixedCaseLookupsFollowChangesToASettledDirectory) {
  dir_.WriteFile("c/area/Game.Zip", "one");
  dir_.WriteFile("c/area/gAME.zIP", "two");  // the first spelling in byte order wins
  const std::string area = C("area");
  // Moves the directory's access and modification times back by a minute. A change made afterwards
  // then gives it a clearly different time, even where the clock of the file system is coarse.
  auto settle = [&] {
    const timespec past[2] = {{time(nullptr) - 60, 0}, {time(nullptr) - 60, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, area.c_str(), past, 0), 0);
  };
  auto host = [](const char* dos) {
    ResolvedPath r = ResolveDosPath(dos);
    return r.exists ? r.host : std::string();
  };
  settle();
  // G sorts before g in byte order, so Game.Zip wins over gAME.zIP. Neither spelling asked for
  // here exists exactly, so both lookups have to go through the names in the directory.
  EXPECT_EQ(host("C:\\AREA\\GaMe.ZiP"), C("area/Game.Zip"));
  EXPECT_EQ(host("C:\\AREA\\gAmE.zIp"), C("area/Game.Zip"));

  dir_.WriteFile("c/area/New.Arj", "new");  // added behind the index's back
  EXPECT_EQ(host("C:\\AREA\\NeW.aRJ"), C("area/New.Arj"));
  settle();
  ASSERT_EQ(rename(C("area/New.Arj").c_str(), C("area/Renamed.Arj").c_str()), 0);
  // After a rename the old name must be gone and the new one present, which shows that the names
  // read earlier were dropped and not just added to.
  EXPECT_EQ(host("C:\\AREA\\NeW.aRJ"), "");
  EXPECT_EQ(host("C:\\AREA\\ReNaMeD.aRJ"), C("area/Renamed.Arj"));
  settle();
  ASSERT_EQ(unlink(C("area/Game.Zip").c_str()), 0);
  // With the first spelling deleted, the second one answers to the same DOS name.
  EXPECT_EQ(host("C:\\AREA\\GaMe.ZiP"), C("area/gAME.zIP"));
}

TEST_F(DosFilesTest, NewFilesAndDirectoriesGetUpperCaseNames) {
  DosFile file;
  // The directories exist and are matched in their own spelling, while the new last part is stored
  // in upper case. The result is files/Upload/NEW.TXT.
  ASSERT_EQ(file.Open("c:\\files\\upload\\new.txt", OpenFor::Rewrite), kDosOk);
  ASSERT_EQ(file.Write(Bytes("hello")), kDosOk);
  file.Close();
  EXPECT_EQ(dir_.ReadFile("c/files/Upload/NEW.TXT"), "hello");
  ASSERT_EQ(MakeDosDir("C:\\files\\arcv_3"), kDosOk);
  struct stat st {};
  EXPECT_EQ(stat(C("files/ARCV_3").c_str(), &st), 0);
  EXPECT_EQ(MakeDosDir("C:\\FILES\\ARCV_3"), kDosAccessDenied);  // exists already
}

TEST_F(DosFilesTest, DotDotNeverLeavesTheDrive) {
  // The path is worked out as text: a .. at the root is dropped, so both vanish here, and no file
  // has to exist.
  EXPECT_EQ(FullDosPath("C:\\..\\..\\etc\\passwd"), "C:\\ETC\\PASSWD");
  ResolvedPath r = ResolveDosPath("C:\\..\\..\\etc\\passwd");
  EXPECT_EQ(r.error, kDosPathNotFound);  // there is no ETC on drive C:
  DosFile file;
  // Reduces to C:\OUTSIDE.TXT, which the drive doesn't have. Following each .. on the host would
  // have reached the file beside the root.
  EXPECT_EQ(file.Open("C:\\FILES\\..\\..\\..\\OUTSIDE.TXT", OpenFor::ReadShared), kDosFileNotFound);
  EXPECT_EQ(file.Open("C:\\FILES\\..\\..\\FILES\\UPLOAD\\GAME.ZIP", OpenFor::ReadShared), kDosOk);
}

TEST_F(DosFilesTest, FullDosPathForms) {
  // Relative forms start from here. Thus C: alone gives C:\EZY and .. gives C:\, while \files
  // starts at the root of the current drive. The current directory isn't on D:, so D:foo starts at
  // the root there. A separator at the end is kept.
  ASSERT_EQ(chdir(C("Ezy").c_str()), 0);
  struct Case {
    const char* in;
    const char* out;
  };
  for (Case c : {Case{"C:\\EZY\\..\\X.TXT", "C:\\X.TXT"}, Case{"c:/a/./b/", "C:\\A\\B\\"},
                 Case{"C:\\", "C:\\"}, Case{"C:", "C:\\EZY"},
                 Case{"work\\f.txt", "C:\\EZY\\WORK\\F.TXT"}, Case{"\\files", "C:\\FILES"},
                 Case{"..", "C:\\"}, Case{"", "C:\\EZY"}, Case{"D:foo", "D:\\FOO"}}) {
    EXPECT_EQ(FullDosPath(c.in), c.out) << c.in;
  }
}

TEST_F(DosFilesTest, MissingFileAndMissingDirectoryDiffer) {
  struct Case {
    const char* path;
    // Only a missing last part counts as file not found. A missing directory, a file used as a
    // directory and an unmapped drive all give path not found, and opening, reading attributes and
    // deleting must agree on this.
    int error;
  };
  for (Case c : {Case{"C:\\FILES\\UPLOAD\\NOPE.ZIP", kDosFileNotFound},
                 Case{"C:\\FILES\\NOPE\\GAME.ZIP", kDosPathNotFound},
                 Case{"C:\\FILES\\UPLOAD\\GAME.ZIP\\X", kDosPathNotFound},
                 Case{"Q:\\GAME.ZIP", kDosPathNotFound}}) {
    DosFile file;
    EXPECT_EQ(file.Open(c.path, OpenFor::ReadShared), c.error) << c.path;
    EXPECT_FALSE(file.IsOpen());
    uint8_t attributes = 0;
    EXPECT_EQ(GetFileAttributes(c.path, attributes), c.error) << c.path;
    EXPECT_EQ(DeleteDosFile(c.path), c.error) << c.path;
  }
  DosFile file;
  // Rewrite creates a missing file but not a missing directory, and Append creates neither.
  EXPECT_EQ(file.Open("C:\\FILES\\NOPE\\NEW.TXT", OpenFor::Rewrite), kDosPathNotFound);
  EXPECT_EQ(file.Open("C:\\FILES\\NEW.TXT", OpenFor::Append), kDosFileNotFound);
  EXPECT_EQ(file.Open("C:\\FILES", OpenFor::ReadShared), kDosAccessDenied);  // a directory
  // A directory is refused with the same code as a file in use. This flag is what tells the two
  // apart.
  EXPECT_FALSE(file.ShareConflict());
}

TEST_F(DosFilesTest, SharingConflictsAreErrorFive) {
  struct Case {
    // Two shared readers are the one pair that gets along; every listed pair with a writer
    // conflicts, whichever side came first.
    OpenFor held, wanted;
    bool conflict;
  };
  const Case cases[] = {
      {OpenFor::ReadShared, OpenFor::ReadShared, false},
      {OpenFor::ReadShared, OpenFor::Rewrite, true},
      {OpenFor::ReadShared, OpenFor::ReadWrite, true},
      {OpenFor::ReadShared, OpenFor::Append, true},
      {OpenFor::Rewrite, OpenFor::ReadShared, true},
      {OpenFor::ReadWrite, OpenFor::ReadShared, true},
      {OpenFor::Append, OpenFor::Append, true},
  };
  for (const Case& c : cases) {
    // Written anew in each round, because a round with Rewrite leaves the file empty.
    dir_.WriteFile("c/Ezy/Constant.Ezy", "record");
    DosFile holder, other;
    ASSERT_EQ(holder.Open("C:\\EZY\\CONSTANT.EZY", c.held), kDosOk);
    // Both files are open in one process. Locks that belong to a process, such as those of fcntl
    // with F_SETLK, wouldn't conflict here, so the sharing has to work from open to open.
    int error = other.Open("C:\\EZY\\CONSTANT.EZY", c.wanted);
    EXPECT_EQ(error, c.conflict ? kDosAccessDenied : kDosOk) << int(c.held) << "/" << int(c.wanted);
    EXPECT_EQ(other.ShareConflict(), c.conflict);
    EXPECT_EQ(other.IsOpen(), !c.conflict);
    if (c.held == OpenFor::ReadShared && c.wanted == OpenFor::Rewrite) {
      // The conflict must be found before the file is emptied; opening with truncation first would
      // destroy the holder's data.
      EXPECT_EQ(dir_.ReadFile("c/Ezy/Constant.Ezy"), "record");  // not truncated
    }
    holder.Close();
    other.Close();
    EXPECT_EQ(other.Open("C:\\EZY\\CONSTANT.EZY", c.wanted), kDosOk);  // free again
  }
}

TEST_F(DosFilesTest, AHeldFileCannotBeDeleted) {
  DosFile holder;
  ASSERT_EQ(holder.Open("C:\\EZY\\CONFIG.EZY", OpenFor::ReadShared), kDosOk);
  // Unix removes the name of an open file without complaint, so the refusal has to come from the
  // sharing check.
  EXPECT_EQ(DeleteDosFile("C:\\EZY\\CONFIG.EZY"), kDosAccessDenied);
  holder.Close();
  EXPECT_EQ(DeleteDosFile("C:\\EZY\\CONFIG.EZY"), kDosOk);
  EXPECT_FALSE(dir_.Exists("c/Ezy/Config.Ezy"));
}

// Delay releases the holder on its third call: the open must have waited
// three 500 ms steps and then succeeded.
class ReleasingClock : public ScriptedClock {
 public:
  // Not owned. It must be set before the third call of Delay; a test that expects no delay can
  // leave it null.
  DosFile* holder = nullptr;
  std::vector<uint32_t> delays;
  // Replaces the wait with a note of its length, so the test takes no real time.
  void Delay(uint32_t ms) override {
    delays.push_back(ms);
    if (delays.size() == 3) holder->Close();
  }
};

TEST_F(DosFilesTest, ShareRetryWaitsInHalfSecondStepsUntilReleased) {
  DosFile holder;
  ASSERT_EQ(holder.Open("C:\\EZY\\CONFIG.EZY", OpenFor::Rewrite), kDosOk);
  ReleasingClock clock;
  clock.holder = &holder;
  MachineScope scope(Machine{.clock = &clock});
  DosFile file;
  EXPECT_EQ(OpenWithShareRetry(file, "C:\\EZY\\CONFIG.EZY", OpenFor::ReadShared), kDosOk);
  // The first open fails, each of the three waits is followed by another try, and the last one
  // succeeds because the holder was closed during the third wait.
  EXPECT_EQ(clock.delays, (std::vector<uint32_t>{500, 500, 500}));
}

TEST_F(DosFilesTest, ShareRetryDoesNotWaitForOtherErrors) {
  ReleasingClock clock;
  MachineScope scope(Machine{.clock = &clock});
  DosFile file;
  // A directory gives access denied just as a sharing conflict does, yet must not be waited for,
  // so the retry can't go by the error code alone. The clock has no holder here, as no delay may
  // happen.
  EXPECT_EQ(OpenWithShareRetry(file, "C:\\FILES", OpenFor::ReadShared), kDosAccessDenied);
  EXPECT_EQ(OpenWithShareRetry(file, "C:\\FILES\\NONE", OpenFor::ReadShared), kDosFileNotFound);
  EXPECT_TRUE(clock.delays.empty());
}

TEST_F(DosFilesTest, Attributes) {
  dir_.WriteFile("c/files/.hidden", "x");
  dir_.WriteFile("c/files/locked.txt", "x");
  // Without write permission the host file shows as read-only on the DOS side. In the same way, a
  // leading dot in the name shows as hidden.
  chmod(C("files/locked.txt").c_str(), 0444);
  struct Case {
    const char* path;
    uint8_t attributes;
  };
  for (Case c : {Case{"C:\\FILES\\UPLOAD\\GAME.ZIP", kAttrArchive},
                 Case{"C:\\FILES\\.HIDDEN", kAttrArchive | kAttrHidden},
                 Case{"C:\\FILES\\LOCKED.TXT", kAttrArchive | kAttrReadOnly},
                 Case{"C:\\FILES\\UPLOAD", kAttrDirectory}, Case{"C:\\", kAttrDirectory}}) {
    // Starts with every bit set, so a call that reported success without storing a value would be
    // noticed.
    uint8_t attributes = 0xFF;
    EXPECT_EQ(GetFileAttributes(c.path, attributes), kDosOk) << c.path;
    EXPECT_EQ(attributes, c.attributes) << c.path;
  }
  // Unix would allow this, as deleting needs write permission on the directory and not on the
  // file. DOS goes by the file's own attribute.
  EXPECT_EQ(DeleteDosFile("C:\\FILES\\LOCKED.TXT"), kDosAccessDenied);
}

TEST_F(DosFilesTest, FindFirstNextWithWildcardsAndAttributes) {
  TempDir& d = dir_;
  d.WriteFile("c/list/GAME.ZIP", "1");
  d.WriteFile("c/list/Game2.zip", "22");
  d.WriteFile("c/list/readme", "333");
  d.WriteFile("c/list/ReadMe.txt", "4444");
  d.WriteFile("c/list/a.b.c", "");
  d.WriteFile("c/list/.hidden", "");
  d.MakeDir("c/list/Sub");
  struct Case {
    // Ordinary files match an attribute of 0, while hidden ones and directories are added only
    // when their bit is given. For a mask, the extension is what follows the last dot, so *.C
    // finds A.B.C. A question mark at the end of a part may stand for nothing: GAME?.ZIP finds
    // GAME.ZIP as well. A lone * finds everything that *.* does, but R* leaves out README.TXT.
    const char* mask;
    uint8_t attributes;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"*.*", 0, {"A.B.C", "GAME.ZIP", "GAME2.ZIP", "README", "README.TXT"}},
      {"*.*", kAttrDirectory, {"A.B.C", "GAME.ZIP", "GAME2.ZIP", "README", "README.TXT", "SUB"}},
      {"*.*", kAttrHidden, {".HIDDEN", "A.B.C", "GAME.ZIP", "GAME2.ZIP", "README", "README.TXT"}},
      {"*", 0, {"A.B.C", "GAME.ZIP", "GAME2.ZIP", "README", "README.TXT"}},
      {"*.zip", 0, {"GAME.ZIP", "GAME2.ZIP"}},
      {"GAME?.ZIP", 0, {"GAME.ZIP", "GAME2.ZIP"}},
      {"?AME.ZIP", 0, {"GAME.ZIP"}},
      {"GA*", 0, {}},  // without a dot only names without an extension match
      {"R*", 0, {"README"}},
      {"README.*", 0, {"README", "README.TXT"}},
      {"readme", 0, {"README"}},
      {"*.C", 0, {"A.B.C"}},
      {"SUB", 0, {}},
      {"SUB", kAttrDirectory, {"SUB"}},
      {"*.*", kAttrVolumeLabel, {}},
      {"NOTHING.*", kAttrAnyFile, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> names;
    DosFind find;
    DosSearchRec rec;
    int error = find.First(std::string("C:\\LIST\\") + c.mask, c.attributes, rec);
    // First already delivers a match, so Next is called only after a name has been taken. A mask
    // without matches ends the loop at once, with the same code as a search that has run out.
    for (; error == kDosOk; error = find.Next(rec)) names.push_back(rec.name);
    EXPECT_EQ(error, kDosNoMoreFiles);
    EXPECT_EQ(LastDosError, kDosNoMoreFiles);
    // The host lists a directory in no fixed order.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.names) << c.mask << " attr " << int(c.attributes);
  }
}

TEST_F(DosFilesTest, FindRecordCarriesSizeAttributesAndTime) {
  dir_.WriteFile("c/list/ReadMe.txt", "4444");
  // The high half holds the year since 1980, the month and the day, here 14, 6 and 15. The low
  // half holds the hour, the minute and half the seconds, here 13, 45 and 15. An even second was
  // needed, as an odd one wouldn't survive the round trip.
  const uint32_t packed = (uint32_t(14) << 9 | 6 << 5 | 15) << 16 | (13 << 11 | 45 << 5 | 15);
  ASSERT_EQ(SetFileTime("C:\\LIST\\README.TXT", packed), kDosOk);  // 15 Jun 1994 13:45:30
  DosFind find;
  DosSearchRec rec;
  ASSERT_EQ(find.First("C:\\LIST\\*.TXT", 0, rec), kDosOk);
  EXPECT_EQ(rec.name, "README.TXT");
  EXPECT_EQ(rec.size, 4);
  EXPECT_EQ(rec.attributes, kAttrArchive);
  EXPECT_EQ(rec.packedTime, packed);
  uint32_t again = 0;
  EXPECT_EQ(GetFileTime("C:\\LIST\\README.TXT", again), kDosOk);
  EXPECT_EQ(again, packed);
}

TEST_F(DosFilesTest, FindInMissingDirectoryIsPathNotFound) {
  DosFind find;
  DosSearchRec rec;
  EXPECT_EQ(find.First("C:\\NOPE\\*.*", kAttrAnyFile, rec), kDosPathNotFound);
  EXPECT_EQ(LastDosError, kDosPathNotFound);
  // A search that finds nothing in an existing directory reports no more files, where an open of
  // the same name would report file not found.
  EXPECT_EQ(find.First("C:\\EZY\\NOPE.EZY", kAttrAnyFile, rec), kDosNoMoreFiles);
  // A name without wildcards is a valid search, and the same search object can be started again
  // after a failure.
  EXPECT_EQ(find.First("C:\\EZY\\CONFIG.EZY", kAttrAnyFile, rec), kDosOk);
  EXPECT_EQ(rec.name, "CONFIG.EZY");
}

TEST(PackDosTimeTest, PacksLocalTimeAndClampsBefore1980) {
  tm local{};
  local.tm_year = 1994 - 1900;
  local.tm_mon = 5;
  local.tm_mday = 15;
  local.tm_hour = 13;
  local.tm_min = 45;
  // An odd second, packed as 31 / 2 = 15, which stands for 30 seconds.
  local.tm_sec = 31;
  // Leaves it to mktime to decide whether daylight saving time applied on that day.
  local.tm_isdst = -1;
  time_t t = mktime(&local);
  EXPECT_EQ(PackDosTime(t), (uint32_t(14) << 9 | 6 << 5 | 15) << 16 | (13 << 11 | 45 << 5 | 15));
  // The format can't hold a year before 1980, so 1970 becomes its earliest date: year 0, month 1,
  // day 1.
  EXPECT_EQ(PackDosTime(0), uint32_t(1 << 5 | 1) << 16);  // 1 Jan 1980 00:00:00
}

// Stamps around the changes of offset of zones that change on the hour,
// on the half hour and at a minute past midnight, asked in an order that
// moves back and forth and from zone to zone: every stamp is the one the C
// library's local time gives.
TEST(PackDosTimeTest, EveryStampIsTheLocalTimeAcrossOffsetChanges) {
  const char* saved = std::getenv("TZ");
  // Copied at once, because the text getenv points to may change or go away when the variable is
  // set.
  const std::string savedZone = saved ? saved : "";
  const struct {
    const char* zone;
    int64_t change;  // a change of offset, seconds since 1970 (UTC)
  } zones[] = {
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1616893200},           // 28 Mar 2021 01:00 UTC
      {"NST3:30NDT,M3.2.0/0:01,M11.1.0/0:01", 1268537460},  // 14 Mar 2010 03:31 UTC
      {"LHST-10:30LHDT-11,M10.1.0,M4.1.0", 1633273200},     // 3 Oct 2021 15:00 UTC
      {"UTC0", 1616893200},
  };
  // Packs what localtime_r gives, field by field. It does nothing special before 1980, which is
  // enough for the dates used here.
  auto reference = [](int64_t t) {
    time_t seconds = time_t(t);
    tm local{};
    localtime_r(&seconds, &local);
    return (uint32_t(local.tm_year + 1900 - 1980) << 9 | uint32_t(local.tm_mon + 1) << 5 |
            uint32_t(local.tm_mday))
               << 16 |
           (uint32_t(local.tm_hour) << 11 | uint32_t(local.tm_min) << 5 |
            uint32_t(local.tm_sec / 2));
  };
  // Both sides of the change itself and of the minute and the hour around it. At these points a
  // remembered offset or a remembered start of an hour would go wrong first.
  const int64_t steps[] = {-7200, -3601, -3600, -61, -60, -1, 0, 1, 59, 60, 3599, 3600, 7200};
  // The second round comes back to each zone after the others, so anything kept from another zone
  // would show.
  for (int round = 0; round < 2; ++round) {
    for (const auto& z : zones) {
      SCOPED_TRACE(z.zone);
      setenv("TZ", z.zone, 1);
      // localtime_r isn't required to look at TZ again by itself, so the new zone has to be
      // announced.
      tzset();
      for (int64_t step : steps) {
        // The mirrored time jumps across the change and back, and the extra second gives both even
        // and odd values, which pack to half their number.
        for (int64_t t : {z.change + step, z.change - step, z.change + step + 1}) {
          EXPECT_EQ(PackDosTime(t), reference(t)) << t;
        }
      }
    }
  }
  // The pointer is only tested here, to tell a variable that was unset from one that was empty;
  // the text comes from the copy.
  if (saved) {
    setenv("TZ", savedZone.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST_F(DosFilesTest, DeleteRenameAndDirectories) {
  // The new name is stored in upper case, as for a newly created file.
  ASSERT_EQ(RenameDosFile("C:\\FILES\\UPLOAD\\GAME.ZIP", "C:\\FILES\\moved.zip"), kDosOk);
  EXPECT_EQ(dir_.ReadFile("c/files/MOVED.ZIP"), std::string("PK\3\4game"));
  EXPECT_EQ(RenameDosFile("C:\\FILES\\UPLOAD\\GAME.ZIP", "C:\\FILES\\X.ZIP"), kDosFileNotFound);
  EXPECT_EQ(RenameDosFile("C:\\FILES\\MOVED.ZIP", "C:\\NOPE\\X.ZIP"), kDosPathNotFound);
  // The rename function of Unix would replace the target without a word, while DOS refuses when it
  // exists.
  EXPECT_EQ(RenameDosFile("C:\\FILES\\MOVED.ZIP", "C:\\EZY\\CONFIG.EZY"), kDosAccessDenied);

  EXPECT_EQ(RemoveDosDir("C:\\FILES"), kDosAccessDenied);  // not empty
  // Works only because the rename above moved the one file out of this directory.
  EXPECT_EQ(RemoveDosDir("C:\\FILES\\UPLOAD"), kDosOk);
  EXPECT_EQ(RemoveDosDir("C:\\FILES\\UPLOAD"), kDosPathNotFound);
  EXPECT_EQ(DeleteDosFile("C:\\FILES\\MOVED.ZIP"), kDosOk);
  EXPECT_EQ(DeleteDosFile("C:\\FILES"), kDosAccessDenied);
  EXPECT_EQ(MakeDosDir("C:\\NOPE\\SUB"), kDosPathNotFound);
}

TEST_F(DosFilesTest, CurrentDriveAndDirectoryFollowTheLongestMatch) {
  dir_.MakeDir("c/files/Upload/Deep");
  // D: now lies inside C:, so a host directory below files belongs to both drives. The longer root
  // wins, and C:\FILES\UPLOAD is reported as D:\UPLOAD.
  MapDrive('D', C("files"));
  ASSERT_EQ(chdir(C("Ezy").c_str()), 0);
  EXPECT_EQ(CurrentDrive(), 'C');
  EXPECT_EQ(CurrentDosDir(), "C:\\EZY");
  ASSERT_EQ(ChangeDosDir("C:\\FILES\\UPLOAD"), kDosOk);
  EXPECT_EQ(CurrentDrive(), 'D');
  EXPECT_EQ(CurrentDosDir(), "D:\\UPLOAD");
  ASSERT_EQ(ChangeDosDir("deep"), kDosOk);
  EXPECT_EQ(CurrentDosDir(), "D:\\UPLOAD\\DEEP");
  EXPECT_EQ(ChangeDosDir("C:\\NOPE"), kDosPathNotFound);
  ASSERT_EQ(ChangeDosDir("..\\.."), kDosOk);
  EXPECT_EQ(CurrentDosDir(), "D:\\");
  // On the host the parent of this directory is the root of C:, so following .. there would have
  // changed drives.
  ASSERT_EQ(ChangeDosDir(".."), kDosOk);  // stays at the drive's root
  EXPECT_EQ(CurrentDosDir(), "D:\\");
  ASSERT_EQ(chdir("/"), 0);
  // No root of C: or D: contains the host's root, so Z: is used, which stands for the whole host
  // tree.
  EXPECT_EQ(CurrentDosDir(), "Z:\\");
}

TEST_F(DosFilesTest, HostPathsInDosForm) {
  MapDrive('D', C("files"));
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"/usr/bin", "Z:\\USR\\BIN"},
      {"/", "Z:\\"},
      {C("Ezy"), "C:\\EZY"},
      {C("Ezy") + "/", "C:\\EZY\\"},
      {C("files/Upload"), "D:\\UPLOAD"},
      {C("files/Upload/../../Ezy"), "C:\\EZY"},
      {"C:\\EZY", "C:\\EZY"},
      {"work", "work"},
  };
  // Any .. is resolved before a drive is chosen, so the path that passes through files and ends in
  // Ezy belongs to C: and not to D:. Text that doesn't start at the host's root, such as a DOS
  // path or the word work, comes back unchanged.
  for (const Case& c : cases) EXPECT_EQ(HostToDosPath(c.in), c.out) << c.in;
}

TEST_F(DosFilesTest, ReadWriteSeekAndTruncate) {
  DosFile file;
  ASSERT_EQ(file.Open("C:\\EZY\\DATA.BIN", OpenFor::Rewrite), kDosOk);
  ASSERT_EQ(file.Write(Bytes("0123456789")), kDosOk);
  ASSERT_EQ(file.Seek(4), kDosOk);
  // Cuts at the current position, 4, which leaves 0123.
  ASSERT_EQ(file.Truncate(), kDosOk);
  EXPECT_EQ(file.Size(), 4);
  file.Close();
  uint8_t buffer[8];
  // A value that can't be right, so that the count being set to 0 on failure is seen.
  size_t got = 99;
  EXPECT_EQ(file.Read(buffer, got), kRtFileNotOpen);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(file.Write(Bytes("x")), kRtFileNotOpen);

  ASSERT_EQ(file.Open("C:\\EZY\\DATA.BIN", OpenFor::Append), kDosOk);
  ASSERT_EQ(file.Write(Bytes("ab")), kDosOk);
  file.Close();
  ASSERT_EQ(file.Open("C:\\EZY\\DATA.BIN", OpenFor::ReadWrite), kDosOk);
  // The file now holds 0123ab. From position 2 there are four bytes left for a buffer of eight, so
  // the read succeeds with a count of 4 and ends at position 6.
  ASSERT_EQ(file.Seek(2), kDosOk);
  ASSERT_EQ(file.Read(buffer, got), kDosOk);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), got), "23ab");  // short read at the end
  EXPECT_EQ(file.Position(), 6);
}

TEST(FileModeTest, DefaultsToReadWriteAndPicksTheOpen) {
  EXPECT_EQ(FileMode, 2);
  EXPECT_EQ(OpenForFileMode(), OpenFor::ReadWrite);
  FileMode = 64;
  EXPECT_EQ(OpenForFileMode(), OpenFor::ReadShared);
  // FileMode is global, and later tests in this process count on the default. The checks above
  // don't leave the test when they fail, so this line is reached in any case.
  FileMode = 2;
}

TEST(DosWildcardTest, EightThreeSemantics) {
  struct Case {
    const char* mask;
    const char* name;
    bool match;
  };
  // In A?.TXT the question mark has no character left and matches nothing. In ?A it takes the only
  // letter, so nothing is left for the A. Case doesn't matter, and AB has to match the whole name,
  // so ABC fails.
  for (Case c :
       {Case{"*.*", "NOEXT", true}, Case{"*.*", "A.B", true}, Case{"A?.TXT", "A.TXT", true},
        Case{"?A", "A", false}, Case{"*.T?T", "x.txt", true}, Case{"*.TXT", "A.TX", false},
        Case{"AB*.Z*", "ABCDEF.ZIP", true}, Case{"AB", "ABC", false}}) {
    EXPECT_EQ(DosWildcardMatch(c.mask, c.name), c.match) << c.mask << " " << c.name;
  }
}

}  // namespace
}  // namespace zm

namespace zm {
namespace {

// Readers open one archive again for every header; the second open takes
// the remembered host file, and must never outlive a change of it.
TEST_F(DosFilesTest, RepeatedReadOpensFollowTheFileWhenItChanges) {
  const char* name = "C:\\FILES\\UPLOAD\\GAME.ZIP";
  DosFile file;
  ASSERT_EQ(file.Open(name, OpenFor::ReadShared), kDosOk);
  file.Close();
  // Replaced behind the door's back under another spelling.
  ASSERT_EQ(unlink(C("files/Upload/Game.Zip").c_str()), 0);
  // The same DOS name, but another host file: both the remembered path and the remembered contents
  // would now be wrong.
  dir_.WriteFile("c/files/Upload/GAME.zip", "PK\3\4new");
  ASSERT_EQ(file.Open(name, OpenFor::ReadShared), kDosOk);
  EXPECT_EQ(file.HostPath(), C("files/Upload/GAME.zip"));
  uint8_t buf[8];
  size_t got = 0;
  // Starts behind the four bytes of signature and gets the remaining three, although the buffer
  // has room for eight.
  ASSERT_EQ(file.ReadAt(4, buf, got), kDosOk);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), got), "new");
  file.Close();
  // Gone: not found, not a stale handle.
  ASSERT_EQ(unlink(C("files/Upload/GAME.zip").c_str()), 0);
  EXPECT_EQ(file.Open(name, OpenFor::ReadShared), kDosFileNotFound);
  // Another drive map: the same DOS name is another file.
  dir_.WriteFile("d/files/Upload/GAME.ZIP", "PK\3\4other drive");
  // Creates the file again on the first drive map. The read that follows gives the next open
  // something to remember just before the map changes.
  ASSERT_EQ(file.Open(name, OpenFor::Rewrite), kDosOk);
  file.Close();
  ASSERT_EQ(file.Open(name, OpenFor::ReadShared), kDosOk);
  file.Close();
  MapDrive('C', dir_.Join("d"));
  ASSERT_EQ(file.Open(name, OpenFor::ReadShared), kDosOk);
  // The file on the old map still exists and is unchanged, so looking at that file alone wouldn't
  // reveal the change; the drive map has to count as well.
  EXPECT_EQ(file.HostPath(), dir_.Join("d/files/Upload/GAME.ZIP"));
}

}  // namespace
}  // namespace zm
