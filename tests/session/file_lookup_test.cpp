// LookUpFile end to end: a caller types names at "Enter Filename: " and
// the door answers from an index built by the Ezycom stand-in.
#include "door/session/file_lookup.h"

#include <gtest/gtest.h>

#include <regex>

#include "tests/support/door_process.h"

namespace zm::doortest {
namespace {

const std::string kEsc = "\x1b";
const std::string kEol = "\r" + kEsc + "[K";
std::string Color(const char* code) { return kEsc + "[" + code + "m"; }
const std::string kLightRed = Color("0;1;31;40"), kLightGreen = Color("0;1;32;40");

// The file base of every case. Area 3 needs flag 1 of set A and flag 8 of
// set D. ZERO.ZIP and FAR.ZIP name areas that do not exist, although the
// files lie in area 1's directory; GONE.ZIP is indexed but not on disk.
void StockBbs(Bbs& bbs) {
  for (const char* name : {"FOO.ZIP", "FOB.ZIP", "FOP.ZIP", "ABCDEFGH.ZIP", "A.ZIP", "A-B.ZIP",
                           "A1.ZIP", "1STREAD.ZIP", "ZZTOP.ARJ", "_UNDER.ZIP", "NOEXT", "FROG.LZH"})
    bbs.AddFile(1, name);
  bbs.AddFile(2, "MEMBERS.ZIP");
  bbs.AddFile(3, "SYSOP.ZIP");
  bbs.index.push_back({"GONE.ZIP", 1});
  bbs.index.push_back({"ZERO.ZIP", 0});
  bbs.PutFile(1, "ZERO.ZIP");
  bbs.index.push_back({"FAR.ZIP", 9});
  bbs.PutFile(1, "FAR.ZIP");
  bbs.areas[2].flags = {0x01, 0, 0, 0x80};
}

enum class Outcome { Found, Refused };

struct LookupCase {
  const char* typed;
  Outcome outcome;
  std::string expected;  // what follows the typed name
  uint16_t level = 100;
  std::array<uint8_t, 4> flags{};
};

// Types `c.typed` and checks the answer; true when the door found the file.
void RunCase(Bbs& bbs, const LookupCase& c) {
  Door door(bbs);
  ASSERT_TRUE(door.Expect("Enter Filename: "));
  door.Send(std::string(c.typed) + "\r");
  ASSERT_TRUE(door.Expect(c.expected)) << door.Received();
  if (c.outcome == Outcome::Found) {
    // Nothing of a refusal follows the "Found" line.
    door.Drain(200);
    EXPECT_EQ(door.Rest().find("doesn't exist"), std::string::npos) << door.Rest();
    EXPECT_EQ(door.Rest().find("Insufficient"), std::string::npos) << door.Rest();
  } else {
    ASSERT_TRUE(door.Expect(" (y/N)  ")) << door.Received();
  }
  door.HangUp();
  EXPECT_EQ(door.Wait(), 0);
}

std::string Found(const char* name, int area) {
  return kLightGreen + kEol + "Found " + name + " in file LIST, area number " +
         std::to_string(area);
}
std::string NotFound(const char* name) {
  return kEol + "Sorry! " + name + " was not found!  Make sure you entered it properly!";
}
std::string Missing(const char* name) { return kEol + "File (" + name + ") doesn't exist!"; }
std::string NoAccess(const char* name) {
  return kLightRed + kEol + "Insufficient Access to view/download " + name;
}

TEST(FileLookup, NamesAnswers) {
  const LookupCase cases[] = {
      {"foo.zip", Outcome::Found, Found("FOO.ZIP", 1)},
      {"ABCDEFGH.ZIP", Outcome::Found, Found("ABCDEFGH.ZIP", 1)},  // 12 characters, no filling
      {"A.ZIP", Outcome::Found, Found("A.ZIP", 1)},                // blank second: bucket 1
      // A letter and a digit or sign share the letter's first bucket.
      {"A1.ZIP", Outcome::Found, Found("A1.ZIP", 1)},
      {"A-B.ZIP", Outcome::Found, Found("A-B.ZIP", 1)},
      {"1stread.zip", Outcome::Found, Found("1STREAD.ZIP", 1)},  // from record 0
      {"_UNDER.ZIP", Outcome::Found, Found("_UNDER.ZIP", 1)},    // above "Z": bucket 729
      {"ZZTOP.ARJ", Outcome::Found, Found("ZZTOP.ARJ", 1)},
      {"NOEXT", Outcome::Found, Found("NOEXT", 1)},
      {"  FOO.ZIP", Outcome::Found, Found("FOO.ZIP", 1)},        // outer blanks go
      {"X\\FOO.ZIP", Outcome::Found, Found("FOO.ZIP", 1)},       // a directory is dropped
      {"MEMBERS.ZIP", Outcome::Found, Found("MEMBERS.ZIP", 2)},  // level equal to the area's
      {"MEMBERS.ZIP", Outcome::Refused, NoAccess("MEMBERS.ZIP"), 99},
      {"SYSOP.ZIP", Outcome::Found, Found("SYSOP.ZIP", 3), 10, {0x01, 0, 0, 0x80}},
      {"SYSOP.ZIP", Outcome::Refused, NoAccess("SYSOP.ZIP"), 255, {0x01, 0, 0, 0x7F}},
      {"SYSOP.ZIP", Outcome::Refused, NoAccess("SYSOP.ZIP"), 255, {0xFE, 0xFF, 0xFF, 0x80}},
      {"SYSOP.ZIP", Outcome::Refused, NoAccess("SYSOP.ZIP"), 9, {0x01, 0, 0, 0x80}},
      {"*.ZIP", Outcome::Refused, kLightRed + "Wildcards are not accepted in filename!\r\n"},
      {"FO?.ZIP", Outcome::Refused, kLightRed + "Wildcards are not accepted in filename!\r\n"},
      {"A B.ZIP", Outcome::Refused,
       kLightRed + "You are not allowed to have spaces in a file name!\r\n"},
      {"NOSUCH.ZIP", Outcome::Refused, NotFound("NOSUCH.ZIP")},
      {"FOA.ZIP", Outcome::Refused, NotFound("FOA.ZIP")},  // in a bucket that has names
      {"QQQ.ZIP", Outcome::Refused, NotFound("QQQ.ZIP")},  // in an empty bucket
      {"2ND.ZIP", Outcome::Refused, NotFound("2ND.ZIP")},
      {"~X.ZIP", Outcome::Refused, NotFound("~X.ZIP")},
      {"GONE.ZIP", Outcome::Refused, Missing("GONE.ZIP")},
      {"ZERO.ZIP", Outcome::Refused, Found("ZERO.ZIP", 0) + Missing("ZERO.ZIP")},
      {"FAR.ZIP", Outcome::Refused, Found("FAR.ZIP", 9) + Missing("FAR.ZIP")},
  };
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + " at level " + std::to_string(c.level));
    Bbs bbs("lookup");
    StockBbs(bbs);
    bbs.caller.securityLevel = c.level;
    bbs.caller.userFlags = c.flags;
    bbs.Build();
    RunCase(bbs, c);
  }
}

TEST(FileLookup, PromptSearchLineAndProgress) {
  Bbs bbs("bytes");
  StockBbs(bbs);
  bbs.Build();
  Door door(bbs);
  ASSERT_TRUE(door.Expect(Color("0;1;33;40") + "Enter Filename: " + Color("0;1;33;44") +
                          std::string(12, ' ') + kEsc + "[12D"));
  door.Send("foo.zip\r");
  ASSERT_TRUE(door.Expect("FOO.ZIP" + Color("0;1;37;40") + "\r\n" + Color("0;1;34;40") +
                          "Searching for FOO.ZIP Please wait: 00%" + kEsc + "[3D"))
      << door.Received();
  ASSERT_TRUE(door.Expect(Found("FOO.ZIP", 1)));
  // Between the two only progress steps: two digits, "%", back three.
  std::string all = door.Received();
  size_t from = all.find("00%\x1b[3D") + 7;
  size_t to = all.find(kLightGreen + kEol + "Found");
  std::string steps = all.substr(from, to - from);
  EXPECT_TRUE(std::regex_match(steps, std::regex("(\\d\\d%\x1b\\[3D)*"))) << steps;
  door.HangUp();
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_NE(bbs.Log().find("  FOO     .ZIP selected\r\n"), std::string::npos) << bbs.Log();
}

TEST(FileLookup, NotFoundIsLogged) {
  Bbs bbs("log");
  StockBbs(bbs);
  bbs.Build();
  RunCase(bbs, {"NOSUCH.ZIP", Outcome::Refused, NotFound("NOSUCH.ZIP")});
  EXPECT_NE(bbs.Log().find("  NOSUCH  .ZIP selected\r\n"), std::string::npos) << bbs.Log();
  EXPECT_NE(bbs.Log().find("  File did not exist\r\n"), std::string::npos) << bbs.Log();
}

// An area number that names no area never borrows the area record of the
// lookup before it (here area 1, whose directory holds ZERO.ZIP).
TEST(FileLookup, UnknownAreaAfterAnEarlierLookupStillRefuses) {
  Bbs bbs("stale");
  StockBbs(bbs);
  bbs.Build();
  Door door(bbs);
  for (const char* name : {"GONE.ZIP", "ZERO.ZIP", "FAR.ZIP"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(door.Expect("Enter Filename: "));
    door.Send(std::string(name) + "\r");
    ASSERT_TRUE(door.Expect(Missing(name))) << door.Received();
    ASSERT_TRUE(door.Expect(" (y/N)  "));
    door.Send("Y");
  }
  door.HangUp();
  EXPECT_EQ(door.Wait(), 0);
}

// A name that begins below "A" is given up at the first index name that
// begins with a letter: 9LATE, stored out of order behind ABC, is not seen.
TEST(FileLookup, DigitNamesStopAtTheFirstLetter) {
  const LookupCase cases[] = {
      {"1ST.ZIP", Outcome::Found, Found("1ST.ZIP", 1)},
      {"9LATE.ZIP", Outcome::Refused, NotFound("9LATE.ZIP")},
      {"ZZZ.ZIP", Outcome::Found, Found("ZZZ.ZIP", 1)},
  };
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(c.typed);
    Bbs bbs("digits");
    bbs.rawIndex = {"1ST     .ZIP", "ABC     .ZIP", "9LATE   .ZIP", "ZZZ     .ZIP"};
    for (const char* name : {"1ST.ZIP", "ABC.ZIP", "9LATE.ZIP", "ZZZ.ZIP"}) bbs.PutFile(1, name);
    bbs.Build();
    RunCase(bbs, c);
  }
}

// The progress figure steps by 5 once per record read, each time the share
// of the index read so far passes it: twenty names read one by one from
// record 0 show 05 to 95, every one once, before the name is found.
TEST(FileLookup, ProgressStepsOncePerRecordAsTheIndexIsRead) {
  Bbs bbs("progress");
  for (int i = 0; i < 20; ++i) {
    std::string name = (i < 10 ? "0" : "") + std::to_string(i);
    bbs.rawIndex.push_back(name + std::string(8 - name.size(), ' ') + ".ZIP");
    bbs.PutFile(1, name + ".ZIP");
  }
  bbs.Build();
  Door door(bbs);
  ASSERT_TRUE(door.Expect("Enter Filename: "));
  door.Send("19.ZIP\r");
  ASSERT_TRUE(door.Expect("Please wait: 00%" + kEsc + "[3D"));
  std::string steps;
  for (int t = 5; t <= 95; t += 5)
    steps += (t < 10 ? "0" : "") + std::to_string(t) + "%" + kEsc + "[3D";
  ASSERT_TRUE(door.Expect(steps + Found("19.ZIP", 1))) << door.Rest();
  door.HangUp();
  EXPECT_EQ(door.Wait(), 0);
}

// The first record of another bucket ends the search of the key's bucket
// with a jump to the record that FFPTR.BBS gives for bucket 729, read on to
// the end: FOP.ZIP, out of order behind GAA.ZIP, is passed over, and
// FOQ.ZIP, out of order at bucket 729's record, is still found.
TEST(FileLookup, PassedBucketJumpsToTheLastBucket) {
  const LookupCase cases[] = {
      {"FOO.ZIP", Outcome::Found, Found("FOO.ZIP", 1)},
      {"FOP.ZIP", Outcome::Refused, NotFound("FOP.ZIP")},
      {"FOQ.ZIP", Outcome::Found, Found("FOQ.ZIP", 1)},
      {"_LAST.ZIP", Outcome::Found, Found("_LAST.ZIP", 1)},
  };
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(c.typed);
    Bbs bbs("jump");
    bbs.rawIndex = {"FOO     .ZIP", "GAA     .ZIP", "FOP     .ZIP", "FOQ     .ZIP", "_LAST   .ZIP"};
    for (const char* name : {"FOO.ZIP", "GAA.ZIP", "FOP.ZIP", "FOQ.ZIP", "_LAST.ZIP"})
      bbs.PutFile(1, name);
    bbs.Build();
    Bytes pointers(2920, 0);
    PutU32(pointers, size_t(4) * 156, 0);  // "FO"
    PutU32(pointers, size_t(4) * 729, 3);
    bbs.Put("EZY/FILEBASE/FFPTR.BBS", pointers);
    RunCase(bbs, c);
  }
}

// Another node or Ezycom's maintenance holding FFPTR.BBS, the area list or
// the file itself makes the lookup wait, not fail; it goes on once the file
// is free.
TEST(FileLookup, LockedFilesAreWaitedFor) {
  struct LockCase {
    const char* locked;
    std::string then;  // what follows once the lock is gone
  };
  const LockCase cases[] = {
      {"EZY/FILEBASE/FFPTR.BBS", Found("FOO.ZIP", 1)},
      {"EZY/FILEPATH.EZY", Found("FOO.ZIP", 1)},
      {"FILES/ONE/FOO.ZIP", "Zomrel: "},
  };
  for (const LockCase& c : cases) {
    SCOPED_TRACE(c.locked);
    Bbs bbs("locked");
    StockBbs(bbs);
    bbs.Build();
    Door door(bbs);
    ASSERT_TRUE(door.Expect("Enter Filename: "));
    HeldLock lock(bbs.drive / c.locked);
    ASSERT_TRUE(lock.Held());
    door.Send("FOO.ZIP\r");
    ASSERT_TRUE(door.Expect("FOO.ZIP"));  // the echo
    door.Drain(1200);
    EXPECT_EQ(door.Rest().find(c.then), std::string::npos) << door.Rest();
    EXPECT_EQ(door.Rest().find("Not Found"), std::string::npos) << door.Rest();
    EXPECT_EQ(door.Rest().find("doesn't exist"), std::string::npos) << door.Rest();
    lock.Release();
    ASSERT_TRUE(door.Expect(c.then)) << door.Rest();
    EXPECT_EQ(door.Received().find("doesn't exist"), std::string::npos) << door.Received();
    door.HangUp();
    EXPECT_EQ(door.Wait(), 0);
  }
}

struct BrokenBaseCase {
  const char* name;
  void (*breakIt)(Bbs&);
  std::string toCaller;  // empty: nothing of it reaches the caller
  const char* onScreen;  // what the sysop sees
};

TEST(FileLookup, MissingFileBaseFiles) {
  const BrokenBaseCase cases[] = {
      {"no FFPTR.BBS", [](Bbs& b) { b.writePointers = false; },
       "\xfe File (C:\\EZY\\FILEBASE\\FFPTR.BBS) Not Found! Inform SysOp!\r\n",
       "\u25a0 File (C:\\EZY\\FILEBASE\\FFPTR.BBS) Not Found! Inform SysOp!"},
      {"no FILEPATH.EZY", [](Bbs& b) { b.writeFilePath = false; },
       "\xfe File (C:\\EZY\\FILEPATH.EZY) Not Found! Inform SysOp!\r\n",
       "\u25a0 File (C:\\EZY\\FILEPATH.EZY) Not Found! Inform SysOp!"},
      {"no FFIDX.BBS", [](Bbs& b) { b.writeIndex = false; }, "", "\u25a0 FFIDX.BBS not found!"},
      {"empty FFIDX.BBS", [](Bbs& b) { b.index.clear(); }, NotFound("FOO.ZIP"), "Sorry! FOO.ZIP"},
  };
  for (const BrokenBaseCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bbs bbs("broken");
    StockBbs(bbs);
    c.breakIt(bbs);
    bbs.Build();
    Door door(bbs);
    ASSERT_TRUE(door.Expect("Enter Filename: "));
    door.Send("FOO.ZIP\r");
    if (!c.toCaller.empty()) {
      ASSERT_TRUE(door.Expect(c.toCaller)) << door.Received();
    }
    ASSERT_TRUE(door.Expect(" (y/N)  "));
    door.HangUp();
    EXPECT_EQ(door.Wait(), 0);
    EXPECT_NE(door.Screen().find(c.onScreen), std::string::npos) << door.Screen();
    if (c.toCaller.empty()) {
      EXPECT_EQ(door.Received().find("FFIDX.BBS not found"), std::string::npos);
    }
  }
}

// The key and bucket rules on their own.
TEST(FileLookupKeys, KeysAndBuckets) {
  struct KeyCase {
    const char* typed;
    const char* key;
    const char* selected;
  };
  const KeyCase keys[] = {
      {"FOO.ZIP", "FOO     .ZIP", "FOO.ZIP"},
      {"ABCDEFGH.ZIP", "ABCDEFGH.ZIP", "ABCDEFGH.ZIP"},
      {"ABCDEFGHIJ", "ABCDEFGH", "ABCDEFGHIJ"},  // cut to 8 for the key only
      {"C:\\FOO.ZIP", "FOO     .ZIP", "FOO.ZIP"},
      {"C:\\DIR\\A.ZIP", "C:\\DIR\\A.ZIP", "A.ZIP"},  // 12 typed: the key is as typed
      {"NOEXT", "NOEXT   ", "NOEXT"},
      {"A.B.C", "A.B     .C", "A.B.C"},
  };
  for (const KeyCase& k : keys) {
    std::string selected;
    EXPECT_EQ(IndexKey(k.typed, selected), k.key) << k.typed;
    EXPECT_EQ(selected, k.selected) << k.typed;
  }
  EXPECT_EQ(IndexBucket('A', ' '), 1);
  EXPECT_EQ(IndexBucket('A', 'A'), 2);
  EXPECT_EQ(IndexBucket('A', 'Z'), 27);
  EXPECT_EQ(IndexBucket('A', '_'), 28);
  EXPECT_EQ(IndexBucket('F', 'O'), 1 + 28 * 5 + 15);
  EXPECT_EQ(IndexBucket('Z', 'Z'), 727);
  EXPECT_EQ(IndexBucket('Z', '~'), 728);
  EXPECT_EQ(IndexBucket('[', 'A'), 729);
  EXPECT_EQ(IndexBucket('9', 'A'), -1);
}

}  // namespace
}  // namespace zm::doortest
