// AREAS.ZM: parsing, and the search for a file through the areas in file
// order on a scratch drive.
#include "door/session/area_list.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "platform/dos_files.h"
#include "tests/support/temp_dir.h"

namespace zm {
namespace {

namespace fs = std::filesystem;

// Checks how the text of an area list becomes ListedArea records, and how a file name is then
// looked up through them. The parsing tests hand text straight to ParseAreaList and need no drive.
// The search tests map drive C: to a scratch directory with three area directories in it and
// compare the index that FindInAreas returns, counted from zero, with -1 for a name that no area
// holds. The last test joins both halves: it loads a list from the mapped drive and searches with
// the records it got.
TEST(AreaList, ParsesLevelsFlagsQuotedDirectoriesAndNames) {
  std::vector<ListedArea> areas;
  std::string error;
  ASSERT_TRUE(
      ParseAreaList("# level  flags  directory  name\r\n"
                    "\r\n"
                    "10       -      /srv/files/public   Public files\r\n"
                    "  100\tA1     C:\\FILES\\MEMBERS\\   Members only  \r\n"
                    "200 a1,B2D8 \"/srv/my files\" \n"
                    "   # an indented comment\n"
                    "0 - C:\\X\n"
                    "5 - \"/srv/it's \"\"odd\"\" $x\"\"\" Quoted\n",
                    areas, error))
      << error;
  ASSERT_EQ(areas.size(), 5u);
  EXPECT_EQ(areas[0].security, 10);
  EXPECT_EQ(areas[0].flags, (std::array<uint8_t, 4>{0, 0, 0, 0}));
  EXPECT_EQ(areas[0].directory, "/srv/files/public");
  EXPECT_EQ(areas[0].name, "Public files");
  EXPECT_EQ(areas[0].line, 3);
  EXPECT_EQ(areas[1].security, 100);
  EXPECT_EQ(areas[1].flags, (std::array<uint8_t, 4>{0x01, 0, 0, 0}));
  EXPECT_EQ(areas[1].directory, "C:\\FILES\\MEMBERS\\");
  EXPECT_EQ(areas[1].name, "Members only");
  // The letter picks the byte and the digit the bit: A1 sets bit 0 of byte 0 (0x01), B2 bit 1 of
  // byte 1 (0x02), D8 bit 7 of byte 3 (0x80). Small letters count as capitals, and the comma may
  // be left out.
  EXPECT_EQ(areas[2].flags, (std::array<uint8_t, 4>{0x01, 0x02, 0, 0x80}));
  EXPECT_EQ(areas[2].directory, "/srv/my files");
  // The name may be left out; the area then has an empty one and is no error.
  EXPECT_EQ(areas[2].name, "");
  EXPECT_EQ(areas[3].directory, "C:\\X");
  EXPECT_EQ(areas[3].line, 7);
  // Two double quotes in a quoted directory are one that it holds.
  EXPECT_EQ(areas[4].directory, "/srv/it's \"odd\" $x\"");
  EXPECT_EQ(areas[4].name, "Quoted");
}

struct BadLine {
  const char* text;
  const char* says;
};

class AreaListDamaged : public ::testing::TestWithParam<BadLine> {};

TEST_P(AreaListDamaged, NamesTheLineAndItsFault) {
  std::vector<ListedArea> areas;
  std::string error;
  // The comment line put in front makes the bad line number 2, the number the first case expects.
  EXPECT_FALSE(ParseAreaList(std::string("# areas\n") + GetParam().text, areas, error));
  EXPECT_NE(error.find(GetParam().says), std::string::npos) << error;
}

// Several cases sit just past a limit: 65536 is one more than 16 bits hold, E follows the last
// flag letter D, and 9 follows the last digit 8.
INSTANTIATE_TEST_SUITE_P(Cases, AreaListDamaged,
                         ::testing::Values(BadLine{"ten - /srv Public",
                                                   "line 2: \"ten\" is no security level"},
                                           BadLine{"65536 - /srv Public", "no security level"},
                                           BadLine{"10", "flags are missing"},
                                           BadLine{"10 E1 /srv Public", "\"E1\" are no flags"},
                                           BadLine{"10 A9 /srv Public", "no flags"},
                                           BadLine{"10 A /srv Public", "no flags"},
                                           BadLine{"10 -", "directory is missing"},
                                           BadLine{"10 - \"/srv/open", "closing quote"},
                                           BadLine{"10 - \"/srv\"x Public", "blank must follow"}));

TEST(AreaList, DirectoriesTakeTheirDosFormWithTheClosingBackslash) {
  EXPECT_EQ(AreaDirectory("C:\\FILES\\ONE"), "C:\\FILES\\ONE\\");
  EXPECT_EQ(AreaDirectory("C:\\FILES\\ONE\\"), "C:\\FILES\\ONE\\");
  EXPECT_EQ(AreaDirectory("/"), "Z:\\");
}

class AreaSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* dir : {"one", "two", "three"}) fs::create_directories(root / dir);
    MapDrive('C', root.string());
  }
  void TearDown() override { MapDrive('C', ""); }
  void Put(const char* rel) { std::ofstream(root / rel) << "x"; }
  std::vector<ListedArea> Areas() {
    std::vector<ListedArea> areas(3);
    areas[0].dosDirectory = "C:\\ONE\\";
    areas[1].dosDirectory = "C:\\TWO\\";
    // The third area starts from a host path, so the searches also cover a directory that
    // AreaDirectory had to convert.
    areas[2].dosDirectory = AreaDirectory((root / "three").string());
    return areas;
  }
  TempDir scratch_{"zm_areas"};
  // Must stay below scratch_: members are initialised in the order they are declared, and this one
  // reads scratch_.
  fs::path root = scratch_.Path();
};

TEST_F(AreaSearch, TheFirstAreaInFileOrderThatHoldsTheNameDecides) {
  Put("two/demo.zip");
  Put("three/DEMO.ZIP");
  Put("three/Mixed.Zip");
  fs::create_directories(root / "one" / "SUB.ZIP");  // a directory is no file
  std::vector<size_t> seen;
  auto areas = Areas();
  // Areas 1 and 2 both hold the name. The result is the first, yet the callback hears of both, so
  // the search does not stop at its first hit when a callback is given.
  EXPECT_EQ(FindInAreas(areas, "DEMO.ZIP", [&](size_t n) { seen.push_back(n); }), 1);
  EXPECT_EQ(seen, (std::vector<size_t>{1, 2}));
  EXPECT_EQ(FindInAreas(areas, "MIXED.ZIP"), 2);
  EXPECT_EQ(FindInAreas(areas, "SUB.ZIP"), -1);
  EXPECT_EQ(FindInAreas(areas, "NOSUCH.ZIP"), -1);
  std::vector<ListedArea> none;
  EXPECT_EQ(FindInAreas(none, "DEMO.ZIP"), -1);
}

// The names of a directory are kept between searches: a file that arrives
// later, or leaves, must still be seen, also in a directory whose last
// change is long past.
TEST_F(AreaSearch, UploadsAndRemovalsAfterAnEarlierSearchAreSeen) {
  auto areas = Areas();
  const auto longAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (const char* dir : {"one", "two", "three"}) fs::last_write_time(root / dir, longAgo);
  EXPECT_EQ(FindInAreas(areas, "NEW.ZIP"), -1);
  Put("two/new.zip");
  EXPECT_EQ(FindInAreas(areas, "NEW.ZIP"), 1);
  Put("one/NEW.ZIP");
  // Both areas 0 and 1 hold the file now, and the earlier one wins although its copy arrived
  // later.
  EXPECT_EQ(FindInAreas(areas, "new.zip"), 0);
  fs::remove(root / "one" / "NEW.ZIP");
  fs::remove(root / "two" / "new.zip");
  EXPECT_EQ(FindInAreas(areas, "NEW.ZIP"), -1);
  // An area whose whole directory has gone counts as one without the file; the search still ends
  // with -1.
  fs::remove_all(root / "three");
  EXPECT_EQ(FindInAreas(areas, "NEW.ZIP"), -1);
}

TEST_F(AreaSearch, LoadsTheFileAndRefusesAMissingOne) {
  // The path is written without quotes, so the scratch directory must have no blank in its path.
  // The unnamed stream is closed at the end of the statement, before the list is loaded.
  std::ofstream(root / "AREAS.ZM") << "10 - " << (root / "two").string() << " Two\n"
                                   << "20 A1 C:\\ONE One\n";
  std::vector<ListedArea> areas;
  std::string error;
  ASSERT_TRUE(LoadAreaList("C:\\areas.zm", areas, error)) << error;
  ASSERT_EQ(areas.size(), 2u);
  // Loading also fills in dosDirectory, the field by which the fixture's own areas are searched.
  EXPECT_EQ(areas[1].dosDirectory, "C:\\ONE\\");
  Put("two/x.arj");
  EXPECT_EQ(FindInAreas(areas, "X.ARJ"), 0);
  EXPECT_FALSE(LoadAreaList("C:\\NONE.ZM", areas, error));
  EXPECT_EQ(error, "the file is missing");
}

}  // namespace
}  // namespace zm
